#pragma once
// Entry points of the print, Excel export and import commands (kept apart from the window so that
// their implementation can change on its own).
#include "db.h"
#include "tc_export.h"

#include <vector>

class QWidget;

namespace tc::tmpl {

class ManagementWindow;
class GridModel;

// 打印: the profile's print kind (person report, one template, period window).
TC_API void printCommand(ManagementWindow &window);
// 导出数据: the profile's export kind (workbook from the grid, or the whole table).
TC_API void exportCommand(ManagementWindow &window);
// 导入数据: hands title, opening widths and table to the Excel import library.
TC_API void importCommand(ManagementWindow &window);
// The search window's 导出结果: the result grid into a new workbook, its money and date columns
// typed (those shown in those formats, and the fields of those kinds among `fields`).
TC_API void exportSearchResults(QWidget *owner, const GridModel &grid, const std::vector<Field> &fields = {});

} // namespace tc::tmpl
