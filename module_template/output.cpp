// The output commands of the management window: printing through the report engine, the two
// forms of Excel export, and the call into the Excel import library.
#include "output.h"

#include "excel.h"
#include "gridmodel.h"
#include "library.h"
#include "managementwindow.h"
#include "module_abi.h"
#include "paths.h"
#include "periodwindow.h"
#include "prompts.h"
#include "report.h"
#include "searchwindow.h"

#include <QFileInfo>
#include <algorithm>

namespace tc::tmpl {
namespace {

const QString kExcelFilter = QStringLiteral("EXCEL文件 (*.xlsx)");

// The save dialog of the export; "" when cancelled. The file always ends in ".xlsx" (a typed
// ".xls" becomes ".xlsx": the file holds the newer format). When the export replaces files, the
// dialog asks about the name it was given, and a changed name that exists is not replaced unasked.
// The sheet form adds its sheet to an existing workbook and replaces nothing: the dialog does not
// ask whether to replace it, and the export asks its own question.
QString askExportPath(QWidget *owner, bool replaces) {
  const QString chosen = prompts().saveFile(owner, QStringLiteral("导出数据"), QString(), kExcelFilter, replaces);
  if (chosen.isEmpty())
    return chosen;
  QString path = chosen;
  // Suffixes in any letter case: "名单.XLS" becomes "名单.xlsx", never "名单.XLSx" beside it.
  const QString suffix = QFileInfo(path).suffix();
  if (suffix.compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
    path = path.left(path.size() - suffix.size()) + QStringLiteral("xlsx");
  else if (suffix.compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0)
    path += QStringLiteral(".xlsx");
  if (replaces && path != chosen && QFileInfo::exists(path) &&
      !askYesNo(owner, QStringLiteral("提示"),
                QStringLiteral("文件“%1”已经存在，要替换它吗？").arg(QFileInfo(path).fileName())))
    return QString();
  return path;
}

// How both forms of the export write a column: money and date columns (shown in those formats,
// or fields of those kinds) typed, and so are the text fields that hold dates as typed (a cell
// that reads whole as a date becomes one); every other column as text.
excel::ColumnKind columnKind(CellFormat shown, FieldKind kind) {
  if (shown == CellFormat::Money || kind == FieldKind::Money)
    return excel::ColumnKind::Money;
  if (shown == CellFormat::Date || shown == CellFormat::DateText || kind == FieldKind::DateTime)
    return excel::ColumnKind::Date;
  return excel::ColumnKind::Text;
}

std::vector<excel::ColumnKind> columnKinds(const GridModel &grid, const std::vector<Field> &fields) {
  std::vector<excel::ColumnKind> kinds(size_t(std::max(grid.columnCount(), 0)), excel::ColumnKind::Text);
  for (int c = 1; c < grid.columnCount(); ++c) // a column captioned otherwise keeps its field
    kinds[size_t(c)] = columnKind(grid.columnFormat(c),
                                  fieldKind(fields, grid.fields().value(c - 1)).value_or(FieldKind::Text));
  return kinds;
}

// Workbook form: the grid cell by cell as it shows, header row and the empty column 0 included;
// money and dates typed, the rest as text.
void exportGrid(QWidget *owner, const GridModel &grid, const std::vector<Field> &fields) {
  const QString path = askExportPath(owner, true);
  if (path.isEmpty())
    return;
  std::vector<QByteArray> header;
  for (int c = 0; c < grid.columnCount(); ++c)
    header.push_back(grid.header(c).toUtf8());
  // Straight from the grid's own UTF-8 texts where it shows them as stored: no copy of
  // 100,000 rows on the way.
  QByteArray shown;
  auto cell = [&](size_t r, int c) -> std::string_view {
    if (r == 0)
      return {header[size_t(c)].constData(), size_t(header[size_t(c)].size())};
    if (const auto u = grid.storedUtf8(int(r - 1), c))
      return *u;
    shown = grid.text(int(r - 1), c).toUtf8();
    return {shown.constData(), size_t(shown.size())};
  };
  QString error;
  if (!excel::writeGridWorkbook(path, size_t(grid.recordCount()) + 1, grid.columnCount(), cell,
                                columnKinds(grid, fields), &error))
    fail(owner, QStringLiteral("导出失败！\r\n") + error);
}

// Sheet form: a new sheet named after the table, from the whole table, on the window's own
// connection (which stays open). The path goes only to the writer.
void exportTable(ManagementWindow &window) {
  const QString path = askExportPath(&window, false);
  if (path.isEmpty())
    return;
  const QString table = window.profile().table;
  if (QFileInfo::exists(path) &&
      !askYesNo(&window, QStringLiteral("提示"),
                QStringLiteral("文件“%1”已经存在。要把“%2”作为新的工作表添加到这个工作簿中吗？")
                    .arg(messageExcerpt(QFileInfo(path).fileName()), table)))
    return;
  const std::vector<Field> fields = window.db().fields(table);
  // The columns typed as the module's grids show them (a date kept as typed text is a date).
  std::vector<excel::ColumnKind> kinds;
  for (const Field &f : fields)
    kinds.push_back(columnKind(SearchWindow::shownFormat(window.profile(), f.name), f.kind));
  QString error;
  const bool ok = excel::writeQuerySheet(path, table, fields, window.db(),
                                         QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(Db::quote(table)),
                                         &error, kinds);
  if (ok)
    inform(&window, QStringLiteral("“%1”导出成功！\r\n").arg(table));
  else
    inform(&window, QStringLiteral("“%1”导出失败！\r\n%2").arg(table, error));
}

void showReport(ManagementWindow &window, const QString &templateFile) {
  Report report;
  report.load(programPath(QStringLiteral("报表/") + templateFile));
  report.setConnection(&window.db());
  if (window.db().isOpen())
    setReportHeader(report, window.db(), window.title());
  report.setTitle(window.title());
  report.setQuery(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(Db::quote(window.profile().table)));
  report.preview(&window);
}

} // namespace

void printCommand(ManagementWindow &window) {
  const ModuleProfile &p = window.profile();
  switch (p.print) {
  case PrintKind::PersonReport: {
    const Answer a = prompts().message(&window, Icon::Question, QStringLiteral("提示"),
                                       QStringLiteral("请问：生成的报表是否要带照片？"), Buttons::YesNo);
    showReport(window, p.reportWord + (a == Answer::Yes ? QStringLiteral("人员信息表_带照片.grf")
                                                         : QStringLiteral("人员信息表.grf")));
    return;
  }
  case PrintKind::OneTemplate:
    showReport(window, p.reportTemplate);
    return;
  case PrintKind::PeriodWindow: {
    PeriodReportWindow w(window);
    prompts().exec(&w);
    return;
  }
  case PrintKind::Own:
    if (p.hooks.print)
      p.hooks.print(window);
    return;
  }
}

void exportCommand(ManagementWindow &window) {
  if (window.profile().exportKind == ExportKind::Workbook)
    exportGrid(&window, window.model(), window.db().fields(window.profile().table));
  else
    exportTable(window);
}

void importCommand(ManagementWindow &window) {
  QString error;
  const QString path = moduleLibraryPath(QStringLiteral("dll_excelimport.dll"));
  void *lib = path.isEmpty() ? nullptr : loadLibrary(path, &error);
  auto fn = lib ? reinterpret_cast<tc_import_fn>(findSymbol(lib, exports::importExcel)) : nullptr;
  if (!fn) {
    fail(&window, QStringLiteral("无法载入导入模块“dll_excelimport”，不能导入数据。"));
    return;
  }
  const QByteArray title = window.title().toUtf8();
  const QByteArray widths = window.defaultColumnWidths().toUtf8();
  const QByteArray table = window.profile().table.toUtf8();
  fn(title.constData(), widths.constData(), table.constData());
}

void exportSearchResults(QWidget *owner, const GridModel &grid, const std::vector<Field> &fields) {
  exportGrid(owner, grid, fields);
}

} // namespace tc::tmpl
