#pragma once
#include "db.h"
#include "reporttemplate.h"
#include "tc_export.h"

#include <QHash>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

class QWidget;
class QPrinter;
class QPagedPaintDevice;

namespace tc {

// Our report engine: a template (reporttemplate.h) from 报表/, its named text boxes set by name,
// and a detail table fed by a query on the caller's open connection. Generates pages with the
// report header, column titles repeated on every page, optional group rows with sums, a grand
// total and page numbers; shows them in a print preview, prints them or writes a PDF.
//
// A report object lives as long as its module; loading a template replaces the previous one,
// with the texts of its boxes reset to the template's own.
class TC_API Report {
public:
  Report();
  ~Report();
  Report(const Report &) = delete;
  Report &operator=(const Report &) = delete;

  // Loads a template file. On failure the report holds no template and error() says why; every
  // later preview, print or render shows that message instead of pages.
  bool load(const QString &path);
  bool isLoaded() const;
  QString error() const { return error_; }

  // The named text box's text ("主标题", "系统信息", "副标题"). False when the template has no
  // box of that name (nothing is set then).
  bool setText(const QString &box, const QString &text);
  QString text(const QString &box) const;

  // The title of the preview window and of the print job.
  void setTitle(const QString &title) { title_ = title; }
  QString title() const { return title_; }

  // The detail table: a query on the caller's open connection (not owned; it must stay open
  // until the report is shown). Values are bound parameters.
  void setConnection(Db *db) { db_ = db; }
  void setQuery(const QString &sql, const QVariantList &params = {});
  // Or rows the caller already holds (the query is then not run).
  void setRows(const RecordSet &rows);

  // Runs while the report is being generated, before its boxes are printed (the place to fill
  // the header from the database).
  void setOnInitialise(std::function<void(Report &)> handler) { onInitialise_ = std::move(handler); }

  // Shows the print preview modally (through the prompts service), from which the user prints.
  // When the template or the query fails it shows the message instead and returns false.
  bool preview(QWidget *parent);
  // Prints onto a printer (or any paged device). False with a message in *error on failure.
  bool print(QPrinter *printer, QString *error = nullptr);
  // Renders to a PDF file without a screen.
  bool renderPdf(const QString &file, QString *error = nullptr);
  // Generates the report and lays it out on the pages renderPdf would draw, without drawing
  // them (pageCount() then tells how many): what a report costs before anything is shown.
  bool paginate(QString *error = nullptr);
  // Pages of the last generated report.
  int pageCount() const { return pages_; }
  // The preview reads the rows first; when that takes longer than this, a progress window
  // "报表进度" shows how many were read and can cancel the report.
  void setProgressAfter(int milliseconds) { progressAfterMs_ = milliseconds; }

  struct Generated;

private:
  bool generate(QString *error);
  // The query's rows with print-sized pictures; eachRow (when set) is told of every row and
  // answers whether to go on.
  std::optional<RecordSet> readRows(const QHash<QString, QSizeF> &pictureBoxes,
                                    const std::function<bool()> &eachRow, QString *error);
  // Reads the query's rows into prefetched_, in the progress window when that takes long.
  // True when there is nothing to read first or the rows were read; false when cancelled or
  // failed.
  bool readWithProgress(QWidget *parent, QString *error, bool *cancelled);
  // With draw false, only lays the pages out.
  bool paint(QPagedPaintDevice *device, QString *error, bool draw = true);
  void applyPageLayout(QPagedPaintDevice *device) const;

  std::unique_ptr<ReportTemplate> template_;
  QString templatePath_;
  QString error_;
  QHash<QString, QString> texts_;
  QString title_;
  Db *db_ = nullptr;
  QString sql_;
  QVariantList params_;
  std::unique_ptr<RecordSet> givenRows_;
  std::function<void(Report &)> onInitialise_;
  std::unique_ptr<Generated> generated_;
  std::unique_ptr<RecordSet> prefetched_;
  int pages_ = 0;
  int progressAfterMs_ = 400;
};

// The church line of the report header from the first row of 系统信息表:
// "教会名称：X  地址：Y  联系电话：Z" (labels without values when the table is empty).
TC_API QString churchLine(Db &db);

// The report header of a module: "主标题" := title + "表", "系统信息" := the church line.
TC_API void setReportHeader(Report &report, Db &db, const QString &moduleTitle);

} // namespace tc
