#pragma once
#include "tc_export.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tc {

// The report templates kept under their .grf names in 报表/ are JSON of our own format
// (assets/reports/README.md). This is their parsed form; every length is in millimetres.
struct ReportFont {
  QString family;  // "" = the template's font
  double size = 0; // points; 0 = the template's size
  bool bold = false;
};

enum class ReportAlign { Left, Center, Right };
// Check: "√" for a flag that is set; Yes: "√" for a typed "是", nothing for "否", other text as typed.
enum class ColumnFormat { Text, Date, Money, Number, Check, Yes, Picture };

// A named text box of the report header ("主标题", "系统信息", "副标题").
struct ReportBox {
  QString name;
  QString text;
  double height = 7;
  ReportFont font;
  ReportAlign align = ReportAlign::Center;
  bool everyPage = false;
};

struct ReportColumn {
  QString field;
  QString title;
  double width = 20; // relative: the columns share the page width in proportion
  ColumnFormat format = ColumnFormat::Text;
  ReportAlign align = ReportAlign::Center;
  double pictureHeight = 30; // picture columns: the height a row with a picture takes
};

// Rows grouped by one field's value, with a footer row of sums per group.
struct ReportGroup {
  QString field;
  QString header;     // text of the group's header row, "{value}" is the group value; "" = none
  QString footer;     // label of the sum row
  QStringList sums;   // fields (template columns) summed
  bool sortRows = true; // stable sort by the group field so that each value forms one group
};

struct ReportTotal {
  QString label;
  QStringList sums;
};

struct ReportTemplate {
  QString pageSize = QStringLiteral("A4"); // A3, A4, A5, B5, Letter, Legal
  bool landscape = false;
  double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
  ReportFont font; // family and size always set after parsing
  std::vector<ReportBox> header;
  std::vector<ReportColumn> columns;
  double titleHeight = 8;
  double rowHeight = 7;
  std::optional<ReportGroup> group;
  std::optional<ReportTotal> total;
  QString footerText; // "{page}" and "{pages}" are replaced
  double footerHeight = 6;
  ReportAlign footerAlign = ReportAlign::Center;

  const ReportColumn *column(const QString &field) const;
};

// Largest template file read.
inline constexpr qint64 kMaxReportTemplateBytes = 1 << 20;

// Parses a template. On failure returns nullopt and a message naming what is wrong.
TC_API std::optional<ReportTemplate> parseReportTemplate(const QByteArray &json, QString *error);

} // namespace tc
