#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tc {
class Db;
}

namespace tc::host {

// One row of 菜单表 as the menus use it.
struct MenuRow {
  QString code;    // 编号
  QString caption; // 菜单名
  QString parent;  // 上级编号
  int icon = 0;    // 图标
  QString library; // 调用DLL
  QString kind;    // 菜单类别
  bool operator==(const MenuRow &) const = default;
};

// A user's permission list (用户管理.权限) taken apart.
struct Permissions {
  bool all = false;          // "*"
  QStringList toolbarCodes;  // codes without "_", in list order
  QStringList entries;       // codes with "_", in list order
};

// "*" allows everything. Any other list loses its first and last character (the framing commas)
// and is split at the commas; a malformed list simply names codes that match no row.
Permissions parsePermissions(const QString &list);

// The toolbar rows a user sees, from the menu table in table order. With "*": every row whose
// 菜单类别 is "工具条", sorted by 编号. Otherwise the first row of each listed toolbar code, in
// list order, whatever its 菜单类别; a code that matches no row gives no button.
QList<MenuRow> toolbarRows(const QList<MenuRow> &table, const Permissions &p);

// The roll-up items under the toolbar entry with that caption. The entry is the first row whose
// 菜单名 equals the caption; an unknown caption gives no items. With "*": every row under it with
// a caption, in table order. Otherwise the listed item codes under it, in list order; nothing
// shows under an entry the list does not allow itself.
QList<MenuRow> rollupRows(const QList<MenuRow> &table, const Permissions &p, const QString &caption);

// The first row whose caption equals caption.
std::optional<MenuRow> rowByCaption(const QList<MenuRow> &table, const QString &caption);

// Reads 菜单表 in table order; nullopt when it cannot be read.
std::optional<QList<MenuRow>> loadMenuTable(Db &db, QString *error = nullptr);

} // namespace tc::host
