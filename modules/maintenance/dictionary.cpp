/*
 * Backs the dictionary window, which on opening lists every table whose name contains "字典", each
 * shown by its first field's name and tagged with its real table name. Choosing a dictionary sets
 * table_ and field_ and reloads the values list from that table, keeping each value's rowid on its
 * item. Add, modify and delete act on table_ and field_ through the window's own connection db_.
 * After each write, finish reloads the values so that the list shows the table as it now is. While
 * no dictionary is chosen, table_ is empty and every command returns without acting.
 */
#include "dictionary.h"

#include "contract.h"
#include "facebutton.h"
#include "prompts.h"
#include "shell.h"
#include "widgets.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>

namespace tc::dictionary {

namespace {
constexpr int kTableRole = Qt::UserRole;
// This is the same role number as kTableRole, but it is set on items of the values list, never on
// the dictionary list, so the two never meet on one item.
constexpr int kRowidRole = Qt::UserRole;

// An input with its label on the line above it (the column is too narrow for one beside it).
QLineEdit *lineEdit(const char *name, const char *label, QWidget *parent, int y) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QString::fromUtf8(name));
  e->setGeometry(10, y, 80, 20);
  auto *l = new QLabel(QString::fromUtf8(label), parent);
  // The label's name takes everything after the first underscore of the edit's name: "编辑框_增加"
  // gives "标签_增加".
  l->setObjectName(QStringLiteral("标签_") + e->objectName().section(QLatin1Char('_'), 1));
  // The label sits one pixel above the 20-pixel input and is 18 pixels high.
  l->setGeometry(10, y - 19, 80, 18);
  l->setBuddy(e);
  return e;
}

FaceButton *button(const char *name, const char *text, QWidget *parent, int y) {
  return maintenance::faceButton(name, text, parent, QRect(10, y, 80, 20));
}
} // namespace

// Lays out the three boxes, wires the lists and buttons, and fills the dictionary list only if db_
// opens.
DictionaryWindow::DictionaryWindow(const QString &title, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("数据字典"));
  setWindowTitle(title);
  resize(600, 350);

  auto *listGroup = new QGroupBox(QStringLiteral("字典列表"), this);
  listGroup->setGeometry(8, 8, 335, 305);
  dictionaries_ = maintenance::choiceList("超级列表框_参数管理", listGroup, QRect(7, 20, 320, 276));

  valueGroup_ = new QGroupBox(QStringLiteral("字典"), this);
  valueGroup_->setGeometry(350, 8, 130, 305);
  values_ = maintenance::choiceList("列表框1", valueGroup_, QRect(7, 20, 115, 276));

  auto *actions = new QGroupBox(QStringLiteral("操作"), this);
  actions->setGeometry(488, 8, 100, 305);
  addEdit_ = lineEdit("编辑框_增加", "增加内容：", actions, 40);
  auto *add = button("超级按钮1", "增加", actions, 76);
  modifyEdit_ = lineEdit("编辑框_修改", "修改内容：", actions, 120);
  auto *modify = button("超级按钮2", "修改", actions, 164);
  auto *remove = button("超级按钮3", "删除", actions, 208);
  auto *back = button("超级按钮4", "返回", actions, 256);
  FaceButton::setButtonFaces({add, modify, remove, back}, QStringLiteral("80X20"));

  // The chosen dictionary and value are the lists' current rows, however they became current:
  // a click, the arrow keys or typing. A click on the row already chosen reads it again.
  connect(dictionaries_, &QListWidget::itemSelectionChanged, this, [this] { dictionaryChosen(); });
  connect(dictionaries_, &QListWidget::itemClicked, this, [this] { dictionaryChosen(); });
  connect(values_, &QListWidget::itemSelectionChanged, this, [this] { valueChosen(); });
  connect(values_, &QListWidget::itemClicked, this, [this] { valueChosen(); });
  connect(add, &QPushButton::clicked, this, [this] { addValue(); });
  connect(modify, &QPushButton::clicked, this, [this] { modifyValue(); });
  connect(remove, &QPushButton::clicked, this, [this] { deleteValue(); });
  connect(back, &QPushButton::clicked, this, &QWidget::close);

  // A database that cannot be opened leaves the list empty.
  if (db_.openProgramDatabase())
    listDictionaries();
  trimMemory();
}

DictionaryWindow::~DictionaryWindow() = default;

void DictionaryWindow::listDictionaries() {
  dictionaries_->clear();
  const QIcon icon = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
  // Each matching table is inserted at row 0, so the list ends up in the reverse of the order
  // db_.tables() gives; a table with no fields is left out because it has nothing to show.
  for (const QString &table : db_.tables()) {
    if (!table.contains(QStringLiteral("字典")))
      continue;
    const std::vector<Field> fields = db_.fields(table);
    if (fields.empty())
      continue;
    auto *item = new QListWidgetItem(icon, fields.front().name);
    item->setData(kTableRole, table);
    dictionaries_->insertItem(0, item);
  }
}

void DictionaryWindow::showValues(int row) {
  // item() gives null for a row out of range, and then nothing changes.
  QListWidgetItem *item = dictionaries_->item(row);
  if (!item)
    return;
  // The table is reopened by the name the database listed, whatever its field is called.
  table_ = item->data(kTableRole).toString();
  field_ = item->text();
  valueGroup_->setTitle(QStringLiteral("字典：") + field_);
  reloadValues();
}

void DictionaryWindow::dictionaryChosen() {
  const QList<QListWidgetItem *> chosen = dictionaries_->selectedItems();
  if (!chosen.isEmpty())
    return showValues(dictionaries_->row(chosen.front()));
  // None chosen any more: the buttons must not reach the dictionary shown before.
  table_.clear();
  field_.clear();
  valueGroup_->setTitle(QStringLiteral("字典"));
  values_->clear();
}

void DictionaryWindow::valueChosen() {
  const QList<QListWidgetItem *> chosen = values_->selectedItems();
  if (!chosen.isEmpty())
    modifyEdit_->setText(chosen.front()->text());
}

void DictionaryWindow::reloadValues() {
  values_->clear();
  if (table_.isEmpty())
    return;
  const std::vector<Field> fields = db_.fields(table_);
  if (fields.empty())
    return;
  // field_ is read again from the table's current first field, so writes do not depend on the text
  // the list item showed.
  field_ = fields.front().name;
  auto rs = db_.query(QStringLiteral("SELECT rowid AS rowid, %1 FROM %2 ORDER BY rowid")
                          .arg(Db::quote(field_), Db::quote(table_)));
  if (!rs)
    return;
  for (size_t i = 0; i < rs->size(); ++i) {
    const QString value = rs->text(i, 0);
    if (value.trimmed().isEmpty())
      continue; // stored, but nothing to pick
    auto *item = new QListWidgetItem(value);
    // The rowid travels with the item, so modify and delete address the row by rowid rather than
    // by its text, and equal texts in several rows stay distinct.
    item->setData(kRowidRole, rs->rows[i].rowid);
    values_->addItem(item);
  }
}

qint64 DictionaryWindow::chosenRowid() const {
  const QList<QListWidgetItem *> chosen = values_->selectedItems();
  // 0 stands for nothing chosen; modifyValue and deleteValue both stop on it.
  return chosen.isEmpty() ? 0 : chosen.front()->data(kRowidRole).toLongLong();
}

void DictionaryWindow::addValue() {
  if (table_.isEmpty())
    return;
  const QString value = typedValue(addEdit_, QStringLiteral("请输入要增加的字典内容！"));
  if (value.isEmpty())
    return;
  QString error;
  // The new row gets only the dictionary's first field set.
  const bool added = db_.insert(table_, {{field_, value}}, &error).has_value();
  finish(added, addEdit_, QStringLiteral("增加"), error);
}

void DictionaryWindow::modifyValue() {
  const qint64 rowid = chosenRowid();
  if (table_.isEmpty() || rowid == 0)
    return;
  const QString value = typedValue(modifyEdit_, QStringLiteral("请输入修改后的字典内容！"));
  if (value.isEmpty())
    return;
  QString error;
  const bool modified = db_.update(table_, rowid, {{field_, value}}, &error);
  finish(modified, modifyEdit_, QStringLiteral("修改"), error);
}

void DictionaryWindow::deleteValue() {
  const qint64 rowid = chosenRowid();
  if (table_.isEmpty() || rowid == 0)
    return;
  if (!askYesNo(this, QStringLiteral("删除提示"), QStringLiteral("你确定要删除这条记录吗？")))
    return;
  QString error;
  const bool deleted = db_.remove(table_, rowid, &error);
  // The modify input is the one cleared, because its text belonged to the row just removed.
  finish(deleted, modifyEdit_, QStringLiteral("删除"), error);
}

QString DictionaryWindow::typedValue(QLineEdit *input, const QString &warning) {
  // A value of blanks would be stored but never offered in a list.
  const QString value = input->text().trimmed();
  if (value.isEmpty())
    warn(this, warning);
  return value;
}

void DictionaryWindow::finish(bool done, QLineEdit *input, const QString &verb, const QString &error) {
  // The list shows the change (or the table as it is after a failure) behind the message.
  reloadValues();
  input->clear();
  if (done)
    inform(this, verb + QStringLiteral("成功！"));
  else
    fail(this, verb + QStringLiteral("失败！") + error);
}

} // namespace tc::dictionary

// Creates the window with the shell's title; WA_DeleteOnClose frees it when it closes.
TC_MODULE_EXPORTS("020", "数据字典", [](tc::tmpl::Module &m) -> QWidget * {
  auto *w = new tc::dictionary::DictionaryWindow(m.state().title);
  w->setAttribute(Qt::WA_DeleteOnClose);
  return w;
})
