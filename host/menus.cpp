/*
 * Turns the menu table and a user's permission list into the rows the toolbar and roll-up menu
 * show. parsePermissions splits the list, loadMenuTable reads 菜单表, and toolbarRows and rollupRows
 * filter the loaded rows by those permissions. Lookups are linear scans that take the first match.
 */
#include "menus.h"
#include "db.h"

#include <algorithm>

namespace tc::host {

Permissions parsePermissions(const QString &list) {
  Permissions p;
  if (list == QLatin1String("*")) {
    p.all = true;
    return p;
  }
  // Example: ",01,01_02," loses its framing commas to "01,01_02", which splits into toolbar code
  // "01" and entry "01_02"; empty pieces from doubled commas are skipped.
  QString body = list;
  if (!body.isEmpty())
    body.remove(0, 1);
  if (!body.isEmpty())
    body.chop(1);
  for (const QString &piece : body.split(QLatin1Char(','))) {
    if (piece.isEmpty())
      continue;
    // An underscore marks a roll-up item code; every other piece is taken as a toolbar code.
    if (piece.contains(QLatin1Char('_')))
      p.entries << piece;
    else
      p.toolbarCodes << piece;
  }
  return p;
}

std::optional<MenuRow> rowByCaption(const QList<MenuRow> &table, const QString &caption) {
  for (const MenuRow &r : table)
    if (r.caption == caption)
      return r;
  return std::nullopt;
}

namespace {
const MenuRow *rowByCode(const QList<MenuRow> &table, const QString &code) {
  for (const MenuRow &r : table)
    if (r.code == code)
      return &r;
  return nullptr;
}
} // namespace

QList<MenuRow> toolbarRows(const QList<MenuRow> &table, const Permissions &p) {
  QList<MenuRow> out;
  if (p.all) {
    for (const MenuRow &r : table)
      if (r.kind == QStringLiteral("工具条"))
        out << r;
    // Codes sort as byte strings; stable so that equal codes keep table order.
    std::stable_sort(out.begin(), out.end(), [](const MenuRow &a, const MenuRow &b) {
      return a.code.toUtf8() < b.code.toUtf8();
    });
    return out;
  }
  // A code listed twice gives two buttons, since the list is walked as it stands.
  for (const QString &code : p.toolbarCodes)
    if (const MenuRow *r = rowByCode(table, code))
      out << *r;
  return out;
}

QList<MenuRow> rollupRows(const QList<MenuRow> &table, const Permissions &p, const QString &caption) {
  QList<MenuRow> out;
  const auto entry = rowByCaption(table, caption);
  if (!entry)
    return out;
  const QString parent = entry->code;
  if (p.all) {
    for (const MenuRow &r : table)
      if (r.parent == parent && !r.caption.isEmpty())
        out << r;
    return out;
  }
  // The toolbar entry's own code must be in the list; otherwise its items stay hidden even when
  // they are listed.
  if (!p.toolbarCodes.contains(parent))
    return out;
  for (const QString &code : p.entries) {
    for (const MenuRow &r : table) {
      // The first row with both the code and the parent ends the scan, so a later duplicate adds
      // nothing, and a captionless match hides the item instead of moving on.
      if (r.code == code && r.parent == parent) {
        if (!r.caption.isEmpty())
          out << r;
        break;
      }
    }
  }
  return out;
}

std::optional<QList<MenuRow>> loadMenuTable(Db &db, QString *error) {
  const auto rs = db.query(QStringLiteral(
      "SELECT \"编号\", \"菜单名\", \"上级编号\", \"图标\", \"调用DLL\", \"菜单类别\" "
      "FROM \"菜单表\" ORDER BY rowid"), {}, error);
  if (!rs)
    return std::nullopt;
  QList<MenuRow> rows;
  for (size_t i = 0; i < rs->size(); ++i) {
    MenuRow r;
    r.code = rs->text(i, 0);
    r.caption = rs->text(i, 1);
    r.parent = rs->text(i, 2);
    bool ok = false;
    // A 图标 that is not a whole number, such as "" or "x", becomes -1; "3" gives 3.
    r.icon = rs->text(i, 3).toInt(&ok);
    if (!ok)
      r.icon = -1;
    r.library = rs->text(i, 4);
    r.kind = rs->text(i, 5);
    rows << r;
  }
  return rows;
}

} // namespace tc::host
