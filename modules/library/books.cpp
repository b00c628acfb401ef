/*
 * Shared code of the library modules: a form of book and person inputs found by object name, a
 * list window that searches a book table as the form is typed, the add and edit dialog, and the
 * stock accounting behind it. libraryProfile hooks these into a management window: fillBookGrid
 * fills its grid, its dialog is a BookDialog whose pick and save buttons run the functions of the
 * dialog's Setup, and its search is a BookListWindow. writeBook writes a dialog's record, a
 * StockChanges and an optional further step in one transaction, and checkedQuantity is the check
 * of the inputs before it. Every input's name comes from inputName, so the form, the searches and
 * the checks agree on it.
 */
#include "books.h"

#include "dictionarybox.h"
#include "editdialog.h"
#include "facebutton.h"
#include "grid.h"
#include "managementwindow.h"
#include "output.h"
#include "prompts.h"
#include "searchwindow.h"
#include "shell.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace tc::library {
namespace {

const QString kCategory = QStringLiteral("图书分类");
const QString kPrice = QStringLiteral("价格");
// Given by bookRecord when the rowid matches no row.
const QString kRecordGone = QStringLiteral("要修改的记录已不存在，请刷新后重试。");

// The four date fields of the book tables: their grid cells hold date text, and a search on them
// also matches the date as shown.
bool isDateField(const QString &f) {
  return f == QStringLiteral("出版日期") || f == QStringLiteral("入库日期") ||
         f == QStringLiteral("借书日期") || f == QStringLiteral("还书日期");
}

// The stock rule's numbers: NULL and text that is no number count as 0.
QString stockNumber(const char *field) {
  // The name goes between double quotes in the SQL text; the callers here pass only the stock
  // columns 数量 and 库存数量.
  return QStringLiteral("CAST(coalesce(\"%1\", 0) AS INTEGER)").arg(QString::fromUtf8(field));
}

class PriceDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
  }
};

} // namespace

// Spreads short names to the width of a four-character one: 书名 gives 书    名：, 出版社 gives 出 版 社：,
// 出版日期 stays 出版日期：.
QString fieldLabel(const QString &field) {
  QString shown = field;
  if (field.size() == 2)
    shown = QString(field[0]) + QStringLiteral("    ") + field[1];
  else if (field.size() == 3)
    shown = QString(field[0]) + QLatin1Char(' ') + field[1] + QLatin1Char(' ') + field[2];
  return shown + QStringLiteral("：");
}

// The object name of a field's input: 组合框_图书分类 for the category, 编辑框_ and the field for all
// others, such as 编辑框_书名.
QString inputName(const QString &field) {
  return (field == kCategory ? QStringLiteral("组合框_") : QStringLiteral("编辑框_")) + field;
}

// fields_ lists the book fields then the person fields; that order is the order of onChange's
// connections, values() and focusFirstInput's search.
BookForm::BookForm(QWidget *owner, QVBoxLayout *layout, Db &db, const QStringList &bookFields,
                   const QString &personGroup, const QStringList &personFields)
    : owner_(owner), fields_(bookFields + personFields) {
  // Labels of one width and inputs wide enough for a date text, so that the columns of both
  // groups line up.
  const QFontMetrics metrics(owner->font());
  const int labelWidth = metrics.horizontalAdvance(QStringLiteral("出版日期：")) + 4;
  const int inputWidth = metrics.horizontalAdvance(QStringLiteral("2009年12月20日")) + 16;
  auto addGroup = [&](const QString &caption, const QStringList &fields) {
    auto *group = new QGroupBox(caption, owner);
    auto *g = new QGridLayout(group);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(6);
    // Columns 1, 3 and 5 hold inputs and take the spare width; the label columns 0, 2 and 4 keep
    // their minimum.
    for (int c = 1; c < 6; c += 2)
      g->setColumnStretch(c, 1);
    for (int i = 0; i < fields.size(); ++i) {
      const QString &f = fields[i];
      // Three fields to a row: the fifth (i = 4) goes to row 1, its label in column 2 and its
      // input in column 3.
      const int row = i / 3, col = (i % 3) * 2;
      auto *label = new QLabel(fieldLabel(f), group);
      label->setMinimumWidth(labelWidth);
      label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      g->addWidget(label, row, col);
      QWidget *w;
      if (f == kCategory) {
        auto *c = new QComboBox(group);
        makeDictionaryBox(c);
        tmpl::RecordDialog::fillComboFromTable(db, QStringLiteral("字典_") + kCategory, QString(), c);
        c->setCurrentIndex(-1);
        c->setEditText(QString());
        w = c;
      } else {
        w = new QLineEdit(group);
      }
      w->setObjectName(inputName(f));
      w->setMinimumWidth(inputWidth);
      label->setBuddy(w);
      g->addWidget(w, row, col + 1);
    }
    layout->addWidget(group);
    return group;
  };
  addGroup(QStringLiteral("图书信息"), bookFields);
  if (!personFields.isEmpty())
    personBox_ = addGroup(personGroup, personFields);
}

// nullptr for the category, which is a drop-down, and for a field the form does not have.
QLineEdit *BookForm::edit(const QString &field) const {
  return owner_->findChild<QLineEdit *>(inputName(field));
}

QString BookForm::text(const QString &field) const {
  const QString name = inputName(field);
  if (auto *e = owner_->findChild<QLineEdit *>(name))
    return e->text();
  if (auto *c = owner_->findChild<QComboBox *>(name))
    return c->currentText();
  return {};
}

// A drop-down takes the text as its edit text, so a value not in the dictionary still shows; a
// field with no input is ignored.
void BookForm::setText(const QString &field, const QString &text) {
  const QString name = inputName(field);
  if (auto *e = owner_->findChild<QLineEdit *>(name))
    e->setText(text);
  else if (auto *c = owner_->findChild<QComboBox *>(name))
    c->setEditText(text);
}

// changed runs on every edit of any input, typed or set by setText; the owner is each connection's
// context, so the connections end with it.
void BookForm::onChange(const std::function<void()> &changed) {
  for (const QString &f : fields_) {
    const QString name = inputName(f);
    if (auto *e = owner_->findChild<QLineEdit *>(name))
      QObject::connect(e, &QLineEdit::textChanged, owner_, [changed] { changed(); });
    else if (auto *c = owner_->findChild<QComboBox *>(name))
      QObject::connect(c, &QComboBox::currentTextChanged, owner_, [changed] { changed(); });
  }
}

QStringList tableFields(Db &db, const QString &table) {
  QStringList out;
  for (const Field &f : db.fields(table))
    out << f.name;
  return out;
}

// Loads every field of the table as a column, rows in table order, narrowed by where and its
// params when given. Dates and the price are converted to their shown text in the rows themselves,
// so the model holds 2010年5月1日 and 25.00 rather than the stored values. false when the table has
// no fields or the query fails.
bool fillBookGrid(Db &db, const QString &table, GridModel &model, const QString &where,
                  const QVariantList &params) {
  const QStringList fields = tableFields(db, table);
  // The dates and the price are put into the rows as shown; marked so, their columns open wide
  // enough for them.
  for (const QString &f : fields)
    if (isDateField(f))
      model.setColumnFormat(f, tmpl::CellFormat::DateText);
    else if (f == kPrice)
      model.setColumnFormat(f, tmpl::CellFormat::Money);
  model.setColumns(fields);
  if (fields.isEmpty())
    return false;
  QStringList select{QStringLiteral("rowid AS rowid")};
  for (const QString &f : fields)
    select << Db::quote(f);
  QString sql = QStringLiteral("SELECT %1 FROM %2").arg(select.join(QLatin1Char(',')), Db::quote(table));
  if (!where.isEmpty())
    sql += QStringLiteral(" WHERE ") + where;
  auto rs = db.query(sql + QStringLiteral(" ORDER BY rowid"), params);
  if (!rs)
    return false;
  for (int c = 0; c < rs->columns.size(); ++c) {
    const QString &f = rs->columns[c];
    if (!isDateField(f) && f != kPrice)
      continue;
    for (Row &row : rs->rows) {
      QVariant &v = row.values[c];
      if (!v.isValid() || v.isNull())
        continue;
      v = isDateField(f) ? displayDate(GridModel::display(v)) : displayMoney(v);
    }
  }
  model.setRows(std::move(rs->rows));
  return true;
}

void alignPrice(QTableView *grid, const GridModel &model) {
  // Field i of the model is grid column i + 1, as in cell(); a table with no price field gives
  // column 0 and is left alone.
  const int column = model.fields().indexOf(kPrice) + 1;
  // The delegate is added once: fillGrid runs on every refresh and finds the one already there.
  if (column < 1 || dynamic_cast<PriceDelegate *>(grid->itemDelegateForColumn(column)))
    return;
  grid->setItemDelegateForColumn(column, new PriceDelegate(grid));
}

// Each pair is a field and its typed text; the conditions are joined with AND, their values
// appended to params in order, and when none is added the result is empty and fillBookGrid adds no
// WHERE.
QString searchCondition(const QList<QPair<QString, QString>> &criteria, QVariantList *params) {
  QStringList where;
  for (const auto &[field, typed] : criteria) {
    // Dates and the price match as the grids show them too ("2010年5月1日", "25.00").
    const tmpl::CellFormat shown = isDateField(field) ? tmpl::CellFormat::Date
                                   : field == kPrice  ? tmpl::CellFormat::Money
                                                      : tmpl::CellFormat::Text;
    tmpl::SearchWindow::addCriterion(&where, Db::quote(field), typed, params, shown);
  }
  return where.join(QStringLiteral(" AND "));
}

// Builds the form over the grid, fills the grid with the whole table, then applies the stored
// widths and fits the others when the setup names deciding columns.
BookListWindow::BookListWindow(QWidget *parent, Db &db, Setup setup)
    : QDialog(parent), db_(db), setup_(std::move(setup)) {
  setObjectName(setup_.objectName);
  setWindowTitle(setup_.title);
  resize(setup_.size);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(7, 5, 7, 7);
  form_ = new BookForm(this, outer, db, setup_.bookFields, setup_.personGroup, setup_.personFields);
  grid_ = tmpl::makeGrid(this, &model_);
  if (setup_.gridGroup.isEmpty()) {
    outer->addWidget(grid_, 1);
  } else {
    auto *group = new QGroupBox(setup_.gridGroup, this);
    auto *v = new QVBoxLayout(group);
    v->addWidget(grid_);
    outer->addWidget(group, 1);
  }
  // The menu opens on the grid's context-menu request and exports the current rows with the
  // table's field list.
  if (setup_.exportMenu) {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("菜单"));
    QAction *a = menu_->addAction(QStringLiteral("导出结果"));
    a->setObjectName(QStringLiteral("导出结果"));
    connect(a, &QAction::triggered, this,
            [this] { tmpl::exportSearchResults(this, model_, db_.fields(setup_.table)); });
    connect(grid_, &QTableView::customContextMenuRequested, this,
            [this](const QPoint &pos) { menu_->popup(grid_->viewport()->mapToGlobal(pos)); });
  }
  fillBookGrid(db_, setup_.table, model_);
  alignPrice(grid_, model_);
  const auto stored = tmpl::parseWidthList(setup_.widths);
  tmpl::applyWidths(grid_, stored);
  if (!setup_.deciding.isEmpty())
    fitUnstoredColumns(stored);
  trimMemory();
  // Connected once the lists are filled, so that filling them searches nothing.
  form_->onChange([this] { runSearch(); });
}

// fitted_ records which columns were fitted, the only ones showDecidingColumns may narrow later. A
// text 420 pixels wide fits to 300, which columnWidthWithinRule may still adjust.
void BookListWindow::fitUnstoredColumns(const std::vector<std::optional<int>> &stored) {
  // A stored width is the user's; the others fit their texts, so that the columns a choice
  // depends on come into view. One very long text must not push them out again.
  constexpr int kMaxFittedWidth = 300;
  for (int k = 1; k < model_.columnCount(); ++k) {
    const size_t i = static_cast<size_t>(k - 1);
    if (i < stored.size() && stored[i])
      continue;
    grid_->resizeColumnToContents(k);
    grid_->horizontalHeader()->resizeSection(
        k, tmpl::columnWidthWithinRule(std::min(grid_->horizontalHeader()->sectionSize(k), kMaxFittedWidth)));
    fitted_ << k;
  }
}

// Widening needs the laid-out grid and the screen, known only once shown; widened_ keeps a second
// show from widening again.
void BookListWindow::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!widened_) {
    widened_ = true;
    showDecidingColumns();
  }
}

// Brings the rightmost deciding column into view: first by widening the window up to the screen,
// then, if that is not enough, by narrowing fitted columns left of it.
void BookListWindow::showDecidingColumns() {
  int last = 0;
  // last becomes the grid column of the rightmost deciding field; fields the model does not have
  // count as 0, and with none found there is nothing to do.
  for (const QString &f : setup_.deciding)
    last = std::max(last, static_cast<int>(model_.fields().indexOf(f)) + 1);
  if (last < 1)
    return;
  // The grid is laid out by now. The vertical scroll bar counts even before it shows.
  QHeaderView *h = grid_->horizontalHeader();
  const int bar = grid_->verticalScrollBar()->isVisible()
                      ? 0
                      : grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_->verticalScrollBar());
  // How many pixels the right edge of column last lies past the viewport, the scroll bar counted:
  // position 700, size 120, bar 17 and viewport 760 give 77.
  auto missing = [&] { return h->sectionPosition(last) + h->sectionSize(last) + bar - grid_->viewport()->width(); };
  if (missing() <= 0)
    return;
  int wanted = width() + missing();
  if (const QScreen *s = screen())
    wanted = std::min(wanted, s->availableGeometry().width() - 16);
  const int viewportBefore = grid_->viewport()->width();
  int grown = 0;
  if (wanted > width()) {
    grown = wanted - width();
    resize(wanted, height());
    adjustPosition(parentWidget());
  }
  // Should the layout not have run yet, the viewport grows by as much as the window.
  const int lack = missing() - (grid_->viewport()->width() == viewportBefore ? grown : 0);
  // With 77 missing, the window allowed to grow only 50 and the viewport not yet resized, 27 are
  // still lacking.
  if (lack <= 0)
    return;
  // The screen is too narrow: the fitted columns before the last deciding one that decide
  // nothing give up width, in proportion to what they have above a floor.
  const int floor = fontMetrics().horizontalAdvance(QStringLiteral("数量")) + 12;
  QList<int> giving;
  int slack = 0;
  for (int k : fitted_)
    if (k < last && !setup_.deciding.contains(model_.header(k)) && h->sectionSize(k) > floor) {
      giving << k;
      slack += h->sectionSize(k) - floor;
    }
  if (slack <= 0)
    return;
  const int taken = std::min(lack, slack);
  for (int k : giving) {
    const int above = h->sectionSize(k) - floor;
    // Each gives its share of taken in proportion to its width above the floor, rounded up and
    // never more than that width: 27 taken from excesses 60 and 30 (slack 90) takes 18 and 9.
    const int take = std::min(above, static_cast<int>((static_cast<qint64>(above) * taken + slack - 1) / slack));
    h->resizeSection(k, h->sectionSize(k) - take);
  }
}

// Runs on every change of any form input: each field with its current text, empty or not, becomes
// a criterion; a failed load empties the grid.
void BookListWindow::runSearch() {
  QList<QPair<QString, QString>> criteria;
  for (const QString &f : form_->fields())
    criteria.append({f, form_->text(f)});
  QVariantList params;
  if (!fillBookGrid(db_, setup_.table, model_, searchCondition(criteria, &params), params))
    model_.clearRows();
  trimMemory();
}

// The field's column is found through the model's field list shifted by one, as in alignPrice.
QString BookListWindow::cell(int row, const QString &field) const {
  return model_.text(row, model_.fields().indexOf(field) + 1);
}

// The book fields and a person group of name, the setup's date field and telephone, with the
// setup's hint and three buttons under the person fields. An add shows the number the record will
// get; an edit loads the record, and loaded_ tells the module's openDialog whether to show the
// dialog at all.
BookDialog::BookDialog(tmpl::ManagementWindow &window, int mode, qint64 rowid, Setup setup)
    : QDialog(&window), window_(window), mode_(mode), rowid_(rowid), setup_(std::move(setup)) {
  setObjectName(QStringLiteral("edit_dialog"));
  const bool add = mode == tmpl::RecordDialog::Add;
  setWindowTitle(window.title() + (add ? QStringLiteral("——信息增加") : QStringLiteral("——信息修改")));
  resize(480, 235);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(7, 5, 7, 7);
  Db &db = window.db();
  form_ = new BookForm(this, outer, db, bookFields(), setup_.personGroup,
                       {QStringLiteral("姓名"), setup_.dateField, QStringLiteral("联系电话")});
  // The number is shown for information; no save writes it.
  form_->edit(QStringLiteral("编号"))->setReadOnly(true);

  auto *box = form_->personBox();
  auto *rows = qobject_cast<QGridLayout *>(box->layout());
  auto *hint = new QLabel(setup_.hint, box);
  hint->setObjectName(QStringLiteral("标签_提示"));
  // The person group's three fields fill row 0 of its grid, so row 1 takes the hint and row 2 the
  // buttons.
  rows->addWidget(hint, 1, 0, 1, 4);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto *pick = new FaceButton(setup_.pickerCaption, box);
  pick->setObjectName(QStringLiteral("超级按钮_查找书库信息"));
  auto *save = new FaceButton(add ? QStringLiteral("增加") : QStringLiteral("修改"), box);
  save->setObjectName(QStringLiteral("超级按钮1"));
  auto *back = new FaceButton(QStringLiteral("返回"), box);
  back->setObjectName(QStringLiteral("超级按钮2"));
  for (FaceButton *b : {pick, save, back}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  rows->addLayout(buttons, 2, 0, 1, 6);
  FaceButton::setButtonFaces({pick, save, back}, QStringLiteral("80X20"));
  connect(pick, &QPushButton::clicked, this, [this] { setup_.pick(*this); });
  connect(save, &QPushButton::clicked, this, [this] { setup_.save(*this); });
  connect(back, &QPushButton::clicked, this, &QDialog::reject);

  if (add)
    showNextNumber();
  else
    loaded_ = load();
}

// A missing record or failed read is reported over the management window and gives false. Dates
// are shown through displayDate, the other fields through the profile's stored-input conversion;
// fields the record lacks stay blank.
bool BookDialog::load() {
  Db &db = window_.db();
  QString error;
  auto rs = bookRecord(db, window_.profile().table, rowid_, &error);
  if (!rs) {
    fail(&window_, QStringLiteral("读取数据失败！\n") + error);
    return false;
  }
  const std::vector<Field> fields = db.fields(window_.profile().table);
  for (const QString &f : form_->fields()) {
    if (rs->columnIndex(f) < 0)
      continue;
    form_->setText(f, isDateField(f) ? displayDate(rs->text(0, f))
                                     : tmpl::storedInputText(window_.profile(), fields, *rs, f));
  }
  // The focus passes over the date boxes and rests on the number.
  for (const QString &f : {QStringLiteral("出版日期"), QStringLiteral("入库日期"), setup_.dateField,
                           QStringLiteral("编号")})
    form_->edit(f)->setFocus();
  return true;
}

// The first empty input in this order is refused with focus on it; with all filled, the quantity
// must parse, else badQuantity is shown. nullopt for either refusal, the quantity otherwise.
std::optional<qint64> BookDialog::checkedQuantity(const QString &badQuantity) {
  // The order of the checks: the category before the date the title entered the stock.
  for (const QString &f : {QStringLiteral("编号"), QStringLiteral("书名"), QStringLiteral("作者"),
                           QStringLiteral("出版日期"), kPrice, QStringLiteral("出版社"), QStringLiteral("数量"),
                           kCategory, QStringLiteral("入库日期"), QStringLiteral("姓名"), setup_.dateField,
                           QStringLiteral("联系电话")})
    if (form_->text(f).isEmpty()) {
      fail(this, kEmptyInputMessage);
      if (QWidget *w = findChild<QWidget *>(inputName(f)))
        w->setFocus();
      return std::nullopt;
    }
  const auto quantity = parseQuantity(form_->text(QStringLiteral("数量")));
  if (!quantity)
    fail(this, badQuantity);
  return quantity;
}

// Runs a list window modally over the dialog; each double-click on its grid calls pick with the
// row. The lambda holds picker and pick by reference; both outlive it, since exec returns before
// this function does.
void BookDialog::runPicker(const BookListWindow::Setup &setup,
                           const std::function<void(BookListWindow &, int row)> &pick) {
  BookListWindow picker(this, window_.db(), setup);
  connect(picker.grid(), &QTableView::doubleClicked, &picker,
          [&](const QModelIndex &at) { pick(picker, at.row()); });
  prompts().exec(&picker);
  QLineEdit *quantity = form_->edit(QStringLiteral("数量"));
  quantity->setFocus();
  // Typing replaces what the pick copied ("1" gives 1, not "21").
  quantity->selectAll();
}

void BookDialog::showNextNumber() {
  form_->setText(QStringLiteral("编号"), tmpl::RecordDialog::nextNumber(window_.db(), window_.profile().table));
}

// Focuses the first input in form order for which takesTyping holds; nothing changes when none
// does.
void BookDialog::focusFirstInput() {
  for (const QString &f : form_->fields())
    if (QWidget *w = findChild<QWidget *>(inputName(f)); tmpl::takesTyping(w)) {
      tmpl::focusForTyping(w);
      return;
    }
}

// Every field but the number, each as its input's text: dates, price and quantity are written as
// typed.
QList<QPair<QString, QVariant>> BookDialog::values() const {
  QList<QPair<QString, QVariant>> out;
  for (const QString &f : form_->fields())
    if (f != QStringLiteral("编号"))
      out.append({f, form_->text(f)});
  return out;
}

// One to nine digits with optional spaces around: " 12 " gives 12; 0, 1.5, -3 and a ten-digit
// number give nullopt. Nine digits keep the value far inside qint64.
std::optional<qint64> parseQuantity(const QString &typed) {
  static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,9})\\s*$"));
  const auto m = re.match(typed);
  if (!m.hasMatch())
    return std::nullopt;
  const qint64 q = m.captured(1).toLongLong();
  if (q <= 0)
    return std::nullopt;
  return q;
}

namespace {
// The first row in table order that where selects: the title, the owned count (数量) and the stock
// count (库存数量), both through stockNumber; nullopt when the query fails or finds nothing.
std::optional<StockRow> readStock(Db &db, const QString &where, const QVariantList &params) {
  auto rs = db.query(QStringLiteral("SELECT rowid AS rowid, \"书名\", %1, %2 FROM \"图书库存管理\" "
                                    "WHERE %3 ORDER BY rowid LIMIT 1")
                         .arg(stockNumber("数量"), stockNumber("库存数量"), where),
                     params);
  if (!rs || rs->empty())
    return std::nullopt;
  StockRow s;
  s.rowid = rs->rows[0].rowid;
  s.title = rs->text(0, 0);
  s.owned = rs->text(0, 1).toLongLong();
  s.stock = rs->text(0, 2).toLongLong();
  return s;
}
} // namespace

std::optional<StockRow> stockRow(Db &db, qint64 rowid) {
  return readStock(db, QStringLiteral("rowid = ?1"), {rowid});
}

// Matches the title exactly; of several books with one title, the first in the table.
std::optional<StockRow> stockRowOfTitle(Db &db, const QString &title) {
  return readStock(db, QStringLiteral("\"书名\" = ?1"), {title});
}

// One UPDATE checks the row's values at that moment, not those read earlier: the result may not go
// below 0, and an increase may not go above the owned count. With stock 3 and owned 5, +3 (6) and
// -4 (-1) are refused and -2 gives 1. A refusal and a missing row both change no row and give the
// stock-changed message, so error must point to a string.
bool changeStock(Db &db, qint64 rowid, qint64 delta, QString *error) {
  const QString stock = stockNumber("库存数量");
  const QString sql =
      QStringLiteral("UPDATE \"图书库存管理\" SET \"库存数量\" = %1 + ?2 WHERE rowid = ?1 "
                     "AND %1 + ?2 >= 0 AND (?2 <= 0 OR %1 + ?2 <= %2)")
          .arg(stock, stockNumber("数量"));
  if (!db.exec(sql, {rowid, delta}, error))
    return false;
  if (db.changes() != 1) {
    *error = QStringLiteral("图书库存已被改变，请刷新后重试。");
    return false;
  }
  return true;
}

// Deltas of one row are added together, so taking one copy and returning one leaves 0, which apply
// skips; no row or a zero delta adds nothing.
void StockChanges::add(const std::optional<StockRow> &row, qint64 delta) {
  if (!row || delta == 0)
    return;
  for (auto &c : changes_)
    if (c.first.rowid == row->rowid) {
      c.second += delta;
      return;
    }
  changes_.append({*row, delta});
}

// Checks against the counts read into each row, in the order rows were added; the first result
// below 0 (flag true) or, for an increase, above the owned count (flag false) is returned.
std::optional<StockChanges::Problem> StockChanges::check() const {
  for (const auto &[row, delta] : changes_) {
    const qint64 after = row.stock + delta;
    if (after < 0)
      return Problem{row, delta, true};
    if (delta > 0 && after > row.owned)
      return Problem{row, delta, false};
  }
  return std::nullopt;
}

// Stops at the first refused change; the changes already made are not undone here, and writeBook
// then does not commit.
bool StockChanges::apply(Db &db, QString *error) const {
  for (const auto &[row, delta] : changes_)
    if (delta != 0 && !changeStock(db, row.rowid, delta, error))
      return false;
  return true;
}

// The book fields in form order, three to a row: number, title, author; publication date, price,
// publisher; quantity, entry date, category.
QStringList bookFields() {
  return {QStringLiteral("编号"),   QStringLiteral("书名"),   QStringLiteral("作者"),
          QStringLiteral("出版日期"), kPrice,                 QStringLiteral("出版社"),
          QStringLiteral("数量"),   QStringLiteral("入库日期"), kCategory};
}

tmpl::ModuleProfile libraryProfile(const Library &library) {
  tmpl::ModuleProfile p;
  p.table = library.table;
  p.widthKey = library.widthKey;
  p.windowSize = QSize(800, 600);
  p.dialogFrame = tmpl::DialogFrame::Own;
  p.searchTitle = library.searchTitle;
  p.print = tmpl::PrintKind::PeriodWindow;
  p.reportTemplate = library.reportTemplate;
  p.periodDateField = library.dialog.dateField;
  p.exportKind = tmpl::ExportKind::Jet;
  p.import = true;
  p.hooks.fillGrid = [](tmpl::ManagementWindow &w, GridModel &model) {
    fillBookGrid(w.db(), w.profile().table, model);
    alignPrice(w.grid(), model);
  };
  p.hooks.openDialog = [dialogSetup = library.dialog](tmpl::ManagementWindow &w, int mode, qint64 rowid) {
    BookDialog dialog(w, mode, rowid, dialogSetup);
    // A failed load has already been reported, so the dialog is not shown.
    if (dialog.isLoaded())
      prompts().exec(&dialog);
  };
  p.hooks.openSearch = [library](tmpl::ManagementWindow &w) {
    BookListWindow::Setup s;
    s.objectName = QStringLiteral("search_window");
    s.title = library.searchTitle;
    s.size = library.searchSize;
    s.table = library.table;
    s.bookFields = bookFields();
    s.personGroup = library.dialog.personGroup;
    // No deciding columns are set, so the search window fits no columns and never widens itself.
    s.personFields = {QStringLiteral("姓名"), library.dialog.dateField, QStringLiteral("联系电话")};
    s.widths = tmpl::readWidthList(w.db(), library.widthKey);
    s.exportMenu = true;
    BookListWindow find(&w, w.db(), s);
    prompts().exec(&find);
  };
  return p;
}

// A failed query gives nullopt with the database's error, a missing row nullopt with kRecordGone.
std::optional<RecordSet> bookRecord(Db &db, const QString &table, qint64 rowid, QString *error) {
  auto rs = db.query(QStringLiteral("SELECT rowid AS rowid, * FROM %1 WHERE rowid=?1").arg(Db::quote(table)),
                     {rowid}, error);
  if (rs && rs->empty()) {
    *error = kRecordGone;
    return std::nullopt;
  }
  return rs;
}

// Inserts for an add and updates rowid otherwise, then applies the stock changes, then more when
// given, and commits; a failure at any step reports its error and gives false. After a success an
// add dialog stays open for the next record.
bool writeBook(BookDialog &dialog, const StockChanges &changes,
               const std::function<bool(Db &, QString *)> &more) {
  tmpl::ManagementWindow &w = dialog.window();
  Db &db = w.db();
  const bool add = dialog.mode() == tmpl::RecordDialog::Add;
  QString error;
  bool ok = false;
  {
    // The record, the stock and the loan's mark land together or not at all.
    Transaction tx(db);
    ok = tx.ok() &&
         (add ? db.insert(w.profile().table, dialog.values(), &error).has_value()
              : db.update(w.profile().table, dialog.rowid(), dialog.values(), &error)) &&
         changes.apply(db, &error) && (!more || more(db, &error)) && tx.commit(&error);
    // A step can fail without writing error; the database's last error is shown then.
    if (!ok && error.isEmpty())
      error = db.lastError();
  }
  if (!ok) {
    fail(&dialog, (add ? QStringLiteral("添加数据失败！\n") : QStringLiteral("修改数据失败！\n")) + error);
    return false;
  }
  inform(&dialog, add ? QStringLiteral("添加数据成功！") : QStringLiteral("修改数据成功！"));
  w.restoreDisplay();
  // The next record is typed over this one: the number shown stays the one it will get. The
  // Return that closed the message must not find the save button again.
  if (add) {
    dialog.showNextNumber();
    dialog.focusFirstInput();
  }
  return true;
}

} // namespace tc::library
