#pragma once
// The period report window (生成报表): report type, year and month or quarter, then the preview of
// the records of the module's table whose date falls into that period.
#include "db.h"
#include "tc_export.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;

namespace tc::tmpl {

class ManagementWindow;

// Fills a year list with the years of 字典_年份 in table order and opens it on this year's
// ("2026年") when the dictionary holds it, as most reports are of this year; else it opens
// empty. False when the dictionary cannot be read.
TC_API bool fillYearList(Db &db, QComboBox *years);

class TC_API PeriodReportWindow : public QDialog {
public:
  // The report's template and date field come from the window's profile.
  explicit PeriodReportWindow(ManagementWindow &window);
  ~PeriodReportWindow() override;

  // 生成报表: checks the choice and shows the preview; the year and range lists are emptied after.
  void generate();
  // What "副标题" showed in the last report.
  const QString &periodText() const { return periodText_; }

private:
  void typeChanged(const QString &type);

  ManagementWindow &window_;
  Db db_;
  QComboBox *type_ = nullptr;
  QComboBox *year_ = nullptr;
  QComboBox *range_ = nullptr;
  QLabel *rangeLabel_ = nullptr;
  QString periodText_;
};

} // namespace tc::tmpl
