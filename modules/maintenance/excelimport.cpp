#include "excelimport.h"

#include "contract.h"
#include "facebutton.h"
#include "grid.h"
#include "gridmodel.h"
#include "module_abi.h"
#include "prompts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <memory>

namespace tc::excelimport {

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

  // The controls start below the box's title line.
  auto *group = controls_ = new QGroupBox(QStringLiteral("操作"), this);
  group->setGeometry(4, 4, 585, 52);
  auto *label = new QLabel(QStringLiteral("工作表："), group);
  label->setGeometry(9, 22, 45, 20);
  sheets_ = new QComboBox(group);
  sheets_->setObjectName(QStringLiteral("组合框1"));
  sheets_->setGeometry(56, 20, 200, 22);
  auto *open = new FaceButton(QStringLiteral("导入EXCEL"), group);
  open->setObjectName(QStringLiteral("超级按钮1"));
  open->setGeometry(299, 22, 80, 20);
  auto *saveButton = new FaceButton(QStringLiteral("保存到数据库"), group);
  saveButton->setObjectName(QStringLiteral("超级按钮3"));
  saveButton->setGeometry(397, 22, 80, 20);
  auto *quit = new FaceButton(QStringLiteral("退出"), group);
  quit->setObjectName(QStringLiteral("超级按钮2"));
  quit->setGeometry(488, 22, 80, 20);
  FaceButton::setButtonFaces({open, saveButton, quit}, QStringLiteral("80X20"));

  model_ = new tmpl::GridModel(this);
  grid_ = tmpl::makeGrid(this, model_);
  grid_->setGeometry(4, 61, 585, 353);
  // Shown only while a sheet is read or saved.
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("进度条"));
  progress_->setGeometry(4, 420, 585, 20);
  progress_->setAlignment(Qt::AlignCenter);
  progress_->hide();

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
  // The list is read off the window's thread as a sheet is: a file that is slow to read leaves
  // the window painting, and closing it while the list is read closes it once the read ends.
  QString error;
  QStringList names;
  runBusy(QStringLiteral("正在读取工作簿“%1”……").arg(messageExcerpt(QFileInfo(path).fileName())),
          [&] { names = excel::listSheets(path, &error); });
  if (closeIfAsked())
    return;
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

void ImportWindow::closeEvent(QCloseEvent *event) {
  if (busy_) {
    stop_ = true;
    closeAsked_ = true;
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void ImportWindow::reject() {
  if (busy_) {
    stop_ = true;
    closeAsked_ = true;
    return;
  }
  QDialog::reject();
}

bool ImportWindow::closeIfAsked() {
  if (!closeAsked_)
    return false;
  closeAsked_ = false;
  close();
  return true;
}

bool ImportWindow::report(qint64 done, qint64 total) {
  total_ = total;
  done_ = done;
  return !stop_;
}

void ImportWindow::runBusy(const QString &format, const std::function<void()> &work) {
  busy_ = true;
  stop_ = false;
  done_ = 0;
  total_ = 0;
  controls_->setEnabled(false);
  progress_->setFormat(format);
  // At 0 until the work first tells how far it is: a bar without a range draws no text, and
  // the text says what the window is doing.
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  progress_->show();
  QTimer tick;
  connect(&tick, &QTimer::timeout, this, [this] {
    const qint64 total = total_, done = done_;
    if (total > 0)
      progress_->setValue(int(std::min<qint64>(1000, done * 1000 / total)));
  });
  tick.start(50);
  QEventLoop loop;
  std::unique_ptr<QThread> thread(QThread::create(work));
  connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
  thread->start();
  loop.exec();
  thread->wait();
  tick.stop();
  progress_->hide();
  controls_->setEnabled(true);
  busy_ = false;
}

void ImportWindow::loadSheet(const QString &name) {
  if (workbook_.isEmpty())
    return;
  // Whatever was shown before belongs to another sheet: it must not be saved under this name.
  sheet_.reset();
  model_->setColumns({});
  QString error;
  std::optional<excel::CompactSheet> table;
  const QString path = workbook_;
  // A sheet wider than the fields comes back as its shape alone: it is not shown anyway, and its
  // table might be far larger than the cells in it (one stray cell far out to the right).
  const int fields = static_cast<int>(widths_.size());
  runBusy(QStringLiteral("正在读取工作表“%1”…… %p%").arg(name), [&] {
    table = excel::readSheetCompact(
        path, name, &error, [this](qint64 done, qint64 total) { return report(done, total); }, fields);
  });
  if (closeIfAsked())
    return;
  if (!table) {
    prompts().message(this, Icon::None, QString(), error, Buttons::Ok);
    return;
  }
  // A sheet wider than the caller's grid is not shown, and nothing can be saved from it.
  if (table->columns > fields) {
    warn(this, QStringLiteral("工作表“%1”有%2列，而“%3”只有%4个字段，不能显示，也不能导入。")
                   .arg(name)
                   .arg(table->columns)
                   .arg(table_)
                   .arg(widths_.size()));
    return;
  }
  if (table->rows == 0)
    return;
  // Row 1 is the header; the rest become the grid's rows as they are, without a copy per cell.
  QStringList header;
  for (int c = 0; c < table->columns; ++c) {
    const std::string_view cell = table->cell(0, c);
    header << QString::fromUtf8(cell.data(), qsizetype(cell.size()));
  }
  const auto cells = qsizetype(table->columns);
  const quint32 headerBytes = table->ends[size_t(cells) - 1]; // when back to back
  tmpl::GridModel::Store store;
  store.rowids.assign(table->rows - 1, 0);
  store.pool = std::move(table->pool);
  store.ends = std::move(table->ends);
  store.ends.erase(store.ends.begin(), store.ends.begin() + cells);
  if (table->begins.empty()) {
    // Back to back: the header's texts stand first, and the rest move up into their place.
    store.pool.erase(0, headerBytes);
    for (quint32 &end : store.ends)
      end -= headerBytes;
  } else {
    // Cells point into the pool, perhaps at a text the header shows too: the header's texts stay.
    store.begins = std::move(table->begins);
    store.begins.erase(store.begins.begin(), store.begins.begin() + cells);
  }
  const Shown shown{name, table->firstRow, table->firstColumn, table->columns};
  table.reset();
  model_->setColumns(header);
  model_->setFetched(std::move(store));
  std::vector<std::optional<int>> widths;
  for (int w : widths_)
    widths.emplace_back(w);
  tmpl::applyWidths(grid_, widths);
  sheet_ = shown;
}

namespace {

// What a save came to, told on the window's thread.
struct Outcome {
  enum Kind { Saved, NotOpened, NoTable, NoSheet, BadCell, NoRows, Failed } kind = Saved;
  QString text;
};

// Converts and writes the sheet's rows (the model's rows are sheet rows 2..) into the table on
// the calling thread's own connection. Sheet column c (0-based from the first used column) goes
// into field c; column 0 stands in the place of the record number, which the database gives.
// Every record has the same fields in the same order; they go in as multi-row inserts of at most
// 999 bound values each, all in one transaction, which a refused cell leaves unwritten too.
// sheet is null when no sheet is shown.
template <typename Sheet>
Outcome writeRows(const QString &table, const Sheet *sheet, const tmpl::GridModel &model,
                  const std::function<void(qint64, qint64)> &progress) {
  Db db;
  QString error;
  if (!db.openProgramDatabase(&error))
    return {Outcome::NotOpened, error};
  const std::vector<Field> fields = db.fields(table);
  if (fields.empty())
    return {Outcome::NoTable, {}};
  if (!sheet)
    return {Outcome::NoSheet, {}};
  const int firstRow = sheet->firstRow, firstColumn = sheet->firstColumn;
  const int columns = std::min(sheet->columns, static_cast<int>(fields.size()));
  std::vector<int> written; // photos are not imported; the number is the database's
  for (int c = 1; c < columns; ++c)
    if (fields[size_t(c)].kind != FieldKind::Bytes && fields[size_t(c)].kind != FieldKind::AutoNumber)
      written.push_back(c);
  if (written.empty())
    return {Outcome::NoRows, {}};

  QStringList names;
  for (int c : written)
    names << Db::quote(fields[size_t(c)].name);
  const int perRow = static_cast<int>(written.size());
  const int perBatch = std::max(1, 999 / perRow);
  const QString head = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(Db::quote(table), names.join(QLatin1Char(',')));
  QString one = QStringLiteral("(") + QStringLiteral("?,").repeated(perRow);
  one.chop(1);
  one += QLatin1Char(')');

  Transaction t(db);
  QVariantList params;
  int pending = 0;
  // A batch of long texts (32,767 characters a cell) goes in before it holds more than this many
  // characters, so that a save holds a few rows' texts at a time, not 999 cells' worth.
  constexpr qsizetype kBatchChars = 1 << 20;
  qsizetype pendingChars = 0;
  bool any = false;
  // The insert of a whole batch is prepared once, at its first use; only a batch cut short (the
  // last, or one of long texts) needs a statement of its own.
  auto statement = [&](int tuples) {
    QString sql = head;
    for (int i = 0; i < tuples; ++i)
      sql += (i ? QStringLiteral(",") : QString()) + one;
    return db.prepare(sql, &error);
  };
  std::unique_ptr<Statement> wholeBatch;
  auto flush = [&] {
    if (pending == 0)
      return true;
    if (pending == perBatch && !wholeBatch)
      wholeBatch = statement(perBatch);
    const std::unique_ptr<Statement> shorter = pending == perBatch ? nullptr : statement(pending);
    Statement *insert = pending == perBatch ? wholeBatch.get() : shorter.get();
    const bool ok = insert && insert->run(params, &error);
    params.clear();
    pending = 0;
    pendingChars = 0;
    return ok;
  };
  const int rows = model.recordCount();
  std::vector<QString> cells(size_t(std::max(columns, 1)));
  for (int r = 0; r < rows; ++r) {
    if (r % 1024 == 0)
      progress(r, rows);
    // Each cell's text once: the model keeps it as UTF-8.
    bool empty = true;
    for (int c = 1; c < columns; ++c) {
      cells[size_t(c)] = model.text(r, c + 1);
      empty = empty && cells[size_t(c)].trimmed().isEmpty();
    }
    if (empty)
      continue;
    for (int c : written) {
      const Field &f = fields[size_t(c)];
      QString why;
      auto v = convertForField(f, cells[size_t(c)], &why);
      if (!v)
        return {Outcome::BadCell, QStringLiteral("工作表“%1”第%2行第%3列（“%4”）的内容不能导入：%5\r\n没有导入任何数据。")
                                      .arg(sheet->name)
                                      .arg(firstRow + r + 2)
                                      .arg(excel::columnLetters(firstColumn + c), f.name, why)};
      params << *v;
      pendingChars += cells[size_t(c)].size();
    }
    any = true;
    if ((++pending == perBatch || pendingChars > kBatchChars) && !flush())
      return {Outcome::Failed, QStringLiteral("导入失败，没有导入任何数据：%1").arg(error)};
  }
  if (!any)
    return {Outcome::NoRows, {}};
  if (!flush() || !t.commit(&error))
    return {Outcome::Failed, QStringLiteral("导入失败，没有导入任何数据：%1").arg(error)};
  return {Outcome::Saved, {}};
}

} // namespace

void ImportWindow::save() {
  // Only the grid modules' tables take imported rows, whatever name the caller handed over.
  if (!isImportTable(table_)) {
    fail(this, QStringLiteral("数据库打开失败！"));
    close();
    return;
  }
  Outcome out;
  const std::optional<Shown> shown = sheet_;
  runBusy(QStringLiteral("正在保存到数据库…… %p%"), [&] {
    out = writeRows(table_, shown ? &*shown : nullptr, *model_,
                    [this](qint64 done, qint64 total) { report(done, total); });
  });
  switch (out.kind) {
  case Outcome::NotOpened:
  case Outcome::NoTable:
    fail(this, out.kind == Outcome::NotOpened ? out.text : QStringLiteral("数据库打开失败！"));
    close();
    return;
  case Outcome::NoSheet:
    warn(this, QStringLiteral("没有可以导入的工作表，没有导入任何数据。"));
    break;
  case Outcome::BadCell:
  case Outcome::Failed:
    fail(this, out.text);
    break;
  case Outcome::NoRows:
    warn(this, QStringLiteral("工作表“%1”中没有可以导入的数据行，没有导入任何数据。").arg(shown->name));
    break;
  case Outcome::Saved:
    inform(this, QStringLiteral("导入数据成功！重新打开菜单就能显示导入的信息！\r\n"
                                "注：导入数据不能成功导入照片的，这点请注意，只能导入数据。"));
    break;
  }
  closeIfAsked();
}

} // namespace tc::excelimport

// The module contract opens the window modeless, without a title prefix and without a table:
// nothing can be imported from there, so the window says so once and offers nothing to press but
// 退出 (otherwise a workbook would be refused as wider than a table of no fields and a save
// would fail).
TC_MODULE_EXPORTS("033", "导入EXCEL数据", [](tc::tmpl::Module &) -> QWidget * {
  auto *w = new tc::excelimport::ImportWindow(QString(), QString(), QString());
  w->setAttribute(Qt::WA_DeleteOnClose);
  for (const char *name : {"超级按钮1", "超级按钮3"})
    if (auto *b = w->findChild<QWidget *>(QString::fromUtf8(name)))
      b->setEnabled(false);
  QTimer::singleShot(0, w, [w] {
    tc::inform(w, QStringLiteral("这里没有要导入数据的数据表。\r\n"
                                 "导入EXCEL数据，请打开要导入数据的模块窗口，使用其中的“导入数据”命令。"));
  });
  return w;
})

extern "C" TC_API void 外部接口_导入EXCEL数据(const char *title, const char *widths, const char *table) {
  tc::excelimport::ImportWindow w(tc::tmpl::argumentText(title), tc::tmpl::argumentText(widths),
                                  tc::tmpl::argumentText(table));
  tc::prompts().exec(&w);
}
static_assert(std::is_same_v<decltype(&外部接口_导入EXCEL数据), tc_import_fn>);
