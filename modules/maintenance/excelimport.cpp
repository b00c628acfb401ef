#include "excelimport.h"

#include "contract.h"
#include "facebutton.h"
#include "grid.h"
#include "gridmodel.h"
#include "module_abi.h"
#include "prompts.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

namespace tc::excelimport {

namespace {
// Column letters of a 0-based sheet column: A .. Z, AA ..
QString columnLetters(int col) {
  QString s;
  for (int n = col + 1; n > 0; n = (n - 1) / 26)
    s.prepend(QChar(u'A' + (n - 1) % 26));
  return s;
}
} // namespace

bool isImportTable(const QString &table) {
  static const QStringList tables = {
      QStringLiteral("人员管理_信徒人员管理"), QStringLiteral("人员管理_堂委人员管理"),
      QStringLiteral("人员管理_证道人员管理"), QStringLiteral("人员管理_诗班人员管理"),
      QStringLiteral("人员管理_乐队人员管理"), QStringLiteral("人员管理_探访人员管理"),
      QStringLiteral("人员管理_马大人员管理"), QStringLiteral("小组管理_主日学管理"),
      QStringLiteral("圣工管理_主日圣工"),     QStringLiteral("圣工管理_丧事圣工"),
      QStringLiteral("圣工管理_探访圣工"),     QStringLiteral("小组管理_食堂"),
      QStringLiteral("事工安排_主日事工"),     QStringLiteral("存款管理"),
      QStringLiteral("收入管理"),             QStringLiteral("支出管理"),
      QStringLiteral("资产管理_资产管理"),     QStringLiteral("图书借出管理"),
      QStringLiteral("图书还入管理")};
  return tables.contains(table);
}

ImportWindow::ImportWindow(const QString &title, const QString &widths, const QString &table, QWidget *parent)
    : QDialog(parent), table_(table) {
  setObjectName(QStringLiteral("导入EXCEL数据"));
  setWindowTitle(title + QStringLiteral("——导入EXCEL数据"));
  resize(600, 450);
  for (const QString &piece : widths.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int w = piece.trimmed().toInt(&ok);
    widths_.push_back(ok && w > 0 && w <= tmpl::kMaxColumnWidth ? w : tmpl::kDefaultColumnWidth);
  }

  auto *group = new QGroupBox(QStringLiteral("操作"), this);
  group->setGeometry(4, 4, 585, 45);
  auto *label = new QLabel(QStringLiteral("工作表："), group);
  label->setGeometry(9, 16, 45, 20);
  sheets_ = new QComboBox(group);
  sheets_->setObjectName(QStringLiteral("组合框1"));
  sheets_->setGeometry(56, 14, 200, 22);
  auto *open = new FaceButton(QStringLiteral("导入EXCEL"), group);
  open->setObjectName(QStringLiteral("超级按钮1"));
  open->setGeometry(299, 16, 80, 20);
  auto *saveButton = new FaceButton(QStringLiteral("保存到数据库"), group);
  saveButton->setObjectName(QStringLiteral("超级按钮3"));
  saveButton->setGeometry(397, 16, 80, 20);
  auto *quit = new FaceButton(QStringLiteral("退出"), group);
  quit->setObjectName(QStringLiteral("超级按钮2"));
  quit->setGeometry(488, 16, 80, 20);
  FaceButton::setButtonFaces({open, saveButton, quit}, QStringLiteral("80X20"));

  model_ = new tmpl::GridModel(this);
  grid_ = tmpl::makeGrid(this, model_);
  grid_->setGeometry(4, 54, 585, 360);

  connect(open, &QPushButton::clicked, this, [this] { openWorkbook(); });
  connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
  connect(quit, &QPushButton::clicked, this, &QDialog::close);
  connect(sheets_, &QComboBox::activated, this, [this](int i) { loadSheet(sheets_->itemText(i)); });
}

ImportWindow::~ImportWindow() = default;

void ImportWindow::openWorkbook() {
  const QString path = prompts().openFile(this, QStringLiteral("导入EXCEL"), QString(),
                                          QStringLiteral("Excel文件 (*.xls *.xlsx)"));
  if (path.isEmpty())
    return;
  QString error;
  const QStringList names = excel::listSheets(path, &error);
  if (!error.isEmpty()) {
    prompts().message(this, Icon::None, QString(), error, Buttons::Ok);
    return;
  }
  workbook_ = path;
  sheets_->clear();
  sheets_->addItems(names);
  sheets_->setCurrentIndex(-1);
  sheet_.reset();
  model_->setColumns({});
  if (!names.isEmpty())
    loadSheet(names.first());
}

void ImportWindow::loadSheet(const QString &name) {
  if (workbook_.isEmpty())
    return;
  QString error;
  auto table = excel::readSheet(workbook_, name, &error);
  // Whatever was shown before belongs to another sheet: it must not be saved under this name.
  sheet_.reset();
  model_->setColumns({});
  if (!table) {
    prompts().message(this, Icon::None, QString(), error, Buttons::Ok);
    return;
  }
  // A sheet wider than the caller's grid is not shown, and nothing can be saved from it.
  if (table->columns > static_cast<int>(widths_.size())) {
    warn(this, QStringLiteral("工作表“%1”有%2列，而“%3”只有%4个字段，不能显示，也不能导入。")
                   .arg(name)
                   .arg(table->columns)
                   .arg(table_)
                   .arg(widths_.size()));
    return;
  }
  if (table->rows.empty())
    return;
  QStringList header = table->rows.front();
  std::vector<Row> rows;
  rows.reserve(table->rows.size() - 1);
  for (size_t r = 1; r < table->rows.size(); ++r) {
    Row row;
    for (const QString &cell : table->rows[r])
      row.values << cell;
    rows.push_back(std::move(row));
  }
  model_->setColumns(header);
  model_->setRows(std::move(rows));
  std::vector<std::optional<int>> widths;
  for (int w : widths_)
    widths.emplace_back(w);
  tmpl::applyWidths(grid_, widths);
  sheet_ = std::move(*table);
  sheetName_ = name;
}

void ImportWindow::save() {
  // Only the grid modules' tables take imported rows, whatever name the caller handed over.
  if (!isImportTable(table_)) {
    fail(this, QStringLiteral("数据库打开失败！"));
    close();
    return;
  }
  Db db;
  QString error;
  if (!db.openProgramDatabase(&error)) {
    fail(this, error);
    close();
    return;
  }
  const std::vector<Field> fields = db.fields(table_);
  if (fields.empty()) {
    fail(this, QStringLiteral("数据库打开失败！"));
    close();
    return;
  }

  if (!sheet_) {
    warn(this, QStringLiteral("没有可以导入的工作表，没有导入任何数据。"));
    return;
  }
  // Sheet column c (0-based from the first used column) goes into field c; column 0 stands in
  // the place of the record number, which the database gives. Every cell is checked first.
  std::vector<QList<QPair<QString, QVariant>>> records;
  {
    const int columns = std::min(sheet_->columns, static_cast<int>(fields.size()));
    for (size_t r = 1; r < sheet_->rows.size(); ++r) {
      const QStringList &cells = sheet_->rows[r];
      bool empty = true;
      for (int c = 1; c < columns; ++c)
        empty = empty && cells[c].trimmed().isEmpty();
      if (empty)
        continue;
      QList<QPair<QString, QVariant>> values;
      for (int c = 1; c < columns; ++c) {
        const Field &f = fields[static_cast<size_t>(c)];
        if (f.kind == FieldKind::Bytes || f.kind == FieldKind::AutoNumber)
          continue; // photos are not imported; the number is the database's
        QString why;
        auto v = convertForField(f, cells[c], &why);
        if (!v) {
          fail(this, QStringLiteral("第%1行第%2列（“%3”）的内容不能导入：%4\r\n没有导入任何数据。")
                         .arg(sheet_->firstRow + static_cast<int>(r) + 1)
                         .arg(columnLetters(sheet_->firstColumn + c), f.name, why));
          return;
        }
        values.append({f.name, *v});
      }
      records.push_back(std::move(values));
    }
  }

  if (records.empty() || records.front().isEmpty()) {
    warn(this, QStringLiteral("工作表“%1”中没有可以导入的数据行，没有导入任何数据。").arg(sheetName_));
    return;
  }
  // Every record has the same fields (in the same order); they go in as multi-row inserts of at
  // most 999 bound values each, all in one transaction.
  Transaction t(db);
  {
    QStringList columns;
    for (const auto &v : records.front())
      columns << Db::quote(v.first);
    const int perRow = static_cast<int>(columns.size());
    const int perBatch = std::max(1, 999 / perRow);
    const QString head = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(Db::quote(table_), columns.join(QLatin1Char(',')));
    QString one = QStringLiteral("(") + QStringLiteral("?,").repeated(perRow);
    one.chop(1);
    one += QLatin1Char(')');
    for (size_t start = 0; start < records.size(); start += static_cast<size_t>(perBatch)) {
      const size_t end = std::min(records.size(), start + static_cast<size_t>(perBatch));
      QStringList tuples;
      QVariantList params;
      params.reserve(static_cast<qsizetype>((end - start) * static_cast<size_t>(perRow)));
      for (size_t i = start; i < end; ++i) {
        tuples << one;
        for (const auto &v : records[i])
          params << v.second;
      }
      if (!db.exec(head + tuples.join(QLatin1Char(',')), params, &error)) {
        fail(this, QStringLiteral("导入失败，没有导入任何数据：%1").arg(error));
        return;
      }
    }
  }
  if (!t.commit(&error)) {
    fail(this, QStringLiteral("导入失败，没有导入任何数据：%1").arg(error));
    return;
  }
  inform(this, QStringLiteral("导入数据成功！重新打开菜单就能显示导入的信息！\r\n"
                              "注：导入数据不能成功导入照片的，这点请注意，只能导入数据。"));
}

} // namespace tc::excelimport

// The module contract opens the window modeless, without a title prefix and without a table.
TC_MODULE_EXPORTS("033", "导入EXCEL数据", [](tc::tmpl::Module &) -> QWidget * {
  auto *w = new tc::excelimport::ImportWindow(QString(), QString(), QString());
  w->setAttribute(Qt::WA_DeleteOnClose);
  return w;
})

extern "C" TC_API void 外部接口_导入EXCEL数据(const char *title, const char *widths, const char *table) {
  tc::excelimport::ImportWindow w(tc::tmpl::argumentText(title), tc::tmpl::argumentText(widths),
                                  tc::tmpl::argumentText(table));
  tc::prompts().exec(&w);
}
static_assert(std::is_same_v<decltype(&外部接口_导入EXCEL数据), tc_import_fn>);
