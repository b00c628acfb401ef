#pragma once
#include "tc_export.h"
#include <QDate>
#include <QString>
#include <QVariantList>
#include <optional>

namespace tc {

// The choices of a period report: everything, a month or a quarter of a year.
enum class PeriodType { All, Month, Quarter };

struct Period {
  PeriodType type = PeriodType::All;
  int year = 0; // 0: no year chosen
  int part = 0; // month 1..12 or quarter 1..4; 0: the whole year
};

// A record belongs to the period when its date is on or after `first` and before `next`
// (the next period's first day), so a record with a time of day on the last day of the period
// before stays out. `all` means no bounds.
struct PeriodRange {
  bool all = true;
  QDate first;
  QDate next;
};

// Bounds of a period. A month or quarter report without a year is refused with
// "请选择相应的年份！"; a part outside 1..12 (1..4) gives nullopt with an empty message.
TC_API std::optional<PeriodRange> periodBounds(const Period &period, QString *error = nullptr);

// Reads the texts of the report window's lists: type "按月份生成" / "按季度生成" / "全部生成",
// year "2009年" or "2009" (or ""), range "3月" / "第2季度" (or ""). "" type:
// "请选择相应的报表类型！"; a month or quarter type without a year: "请选择相应的年份！";
// a text that is none of the offered items gives nullopt with an empty message.
TC_API std::optional<Period> parsePeriod(const QString &typeText, const QString &yearText,
                                         const QString &rangeText, QString *error = nullptr);

// What the report's "副标题" shows: "全部记录", "2009年", "2009年3月", "2009年第2季度".
TC_API QString periodText(const Period &period);

// The condition on a date field for a range: "\"field\" >= ?N AND \"field\" < ?N+1" with the two
// ISO dates appended to params (N counted from params' size); "" for all records.
TC_API QString periodCondition(const QString &field, const PeriodRange &range, QVariantList *params);

} // namespace tc
