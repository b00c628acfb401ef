#pragma once
// The grid of the management and search windows (QTableView `高级表格1` over a GridModel), the
// generic loader and the column widths: the stored Column-width list, its save, and the fit.
#include "db.h"
#include "gridmodel.h"
#include "tc_export.h"

#include <QFontMetrics>
#include <QString>
#include <optional>
#include <vector>

class QTableView;
class QWidget;

namespace tc::tmpl {

inline constexpr int kDefaultColumnWidth = 100;
inline constexpr int kFirstColumnWidth = 10;
// The one width rule of fitting, dragging, saving and loading: a column is kMinColumnWidth to
// kMaxColumnWidth pixels wide. The header lets a drag go no further, a fit is held to it, and a
// stored piece within 1..kMaxColumnWidth is shown within it, so that whatever 保存设置 stores
// comes back; pieces beyond are damage and leave the column at its default.
inline constexpr int kMinColumnWidth = 5;
inline constexpr int kMaxColumnWidth = 5000;
// A width held to the rule.
TC_API int columnWidthWithinRule(int width);

// A grid named `高级表格1`: whole rows are selected, one at a time; every cell is centred.
TC_API QTableView *makeGrid(QWidget *parent, GridModel *model);
// The current row is the selected row (model row, 0-based), never the focus index; -1 for none.
TC_API int selectedRow(const QTableView *grid);

// The columns a grid reads from a table: the rowid, then every field in order, a picture field
// as NULL (its cells show nothing, and photos are never held by the grid); with datesAsShown a
// date-time field as the grids show dates ("2009年10月5日"), else as stored.
TC_API QString gridSelectList(Db &db, const QString &table, bool datesAsShown = false);
// An SQL expression (quoted field or other) as the grids show dates: an ISO value as
// "2009年10月5日", any other value as it is.
TC_API QString dateAsShown(const QString &expression);
// A field as an SQL expression of the text the grid shows: a date-time field's ISO value as
// "2009年10月5日" (any other value as stored), every other field itself.
TC_API QString fieldAsShown(Db &db, const QString &table, const QString &field);

// load_table_into_grid: the whole table in natural order into the grid, then column 0 at its
// narrow width and the stored widths of the width key. False (grid left with header only, or
// empty) when the table cannot be read.
TC_API bool loadTableIntoGrid(Db &db, const QString &table, const QString &widthKey,
                              QTableView *grid, GridModel *model, QString *error = nullptr,
                              bool datesAsShown = false);

// A Column-width list as stored: "" gives an empty list; a piece that is not a decimal number
// in 1..kMaxColumnWidth gives nullopt (that column keeps its default width).
TC_API std::vector<std::optional<int>> parseWidthList(const QString &text);
// The stored list of a width key ("" when the row or the field is missing or unreadable).
TC_API QString readWidthList(Db &db, const QString &widthKey);
// Column 0 := firstColumn; column k := entry k as far as both reach. Every other column keeps its
// default width, except date and money columns, which open wide enough for the whole of their
// longest value and of their header in the grid's font (a date column at least for the longest
// date): a column in the date, date-text or money format, or one of datesAsText (fields read as
// the grids show dates).
TC_API void applyWidths(QTableView *grid, const std::vector<std::optional<int>> &widths,
                        int firstColumn = kFirstColumnWidth, const QStringList &datesAsText = {});
// The date-time fields of a table.
TC_API QStringList dateTimeFields(Db &db, const QString &table);
// current_column_widths: widths of columns 1.. joined by ","; "" for a grid with column 0 only.
TC_API QString currentColumnWidths(const QTableView *grid);
// save_column_widths: warns when the widths are those the window opened with, else saves them
// into the 菜单表 row of the width key and reports success, or "保存设置失败！" when the statement
// fails or changes no row.
TC_API void saveColumnWidths(QWidget *parent, Db &db, const QString &widthKey,
                             const QString &current, const QString &opened);

// The fit rule: half the width of the text's first two bytes (GBK), scaled by 0.85 and
// truncated, per byte, plus a margin of 12 pixels; "" needs 12.
TC_API int fitWidth(const QFontMetrics &metrics, const QString &text);
// The room a cell of the grid needs besides its text's advance: the style's text margins, the
// grid line and a pixel for rounding.
TC_API int cellTextMargin(const QTableView *grid);
// auto_fit_columns: every column, column 0 and the header row included, to its widest need: the
// fit rule's estimate, and never less than the whole of its longest cell text and its header.
TC_API void autoFitColumns(QTableView *grid);

} // namespace tc::tmpl
