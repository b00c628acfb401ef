#pragma once
// The module profile: everything a grid module declares to get the management window, its
// add/edit dialog and its search window. See README.md in this folder.
#include "gridmodel.h"
#include "tc_export.h"

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace tc {
class Db;
}

namespace tc::tmpl {

class ManagementWindow;
class RecordDialog;
class SearchWindow;
class GridModel;

// An input of the add/edit dialog, or a criterion of the search window.
// Edit boxes and drop-downs take their kind from the name's prefix; a date-entry box is an
// edit box that shows and takes dates; a date picker is one that opens on today's date; a
// multi-line box is an edit box several lines high in the dialog (a one-line edit box as a search
// criterion).
enum class InputKind { ByName, DateBox, DatePicker, MultiLine };

struct TC_API Input {
  QString name;       // object name; its prefix gives the kind: "编辑框_姓名", "组合框_性别"
  QString field;      // the field it shows and writes (or searches); "" for an input with no field
  QString dictionary; // the table that fills the drop-down ("字典_性别"); "" for none
  bool required = true;
  InputKind kind = InputKind::ByName;
  // People pickers: the tables whose 姓名 fill the drop-down after the dictionary, in this
  // order, every record in table order, duplicates kept.
  QStringList nameSources;
  QStringList items;  // fixed items of a drop-down, before any filled from tables
  QString caption;    // the label's text when it is not the field name ("开始时间"); "：" is added unless it ends with one
  QString group;      // the group box holding it ("早上礼拜"); "" for the profile's one box
  // Search criterion compared for the same day instead of LIKE, run when the box loses the focus
  // or Return is pressed; its text is a date such as 2009年11月8日 or 2009-11-8.
  bool sameDay = false;
  // Multi-line box: its size in the dialog, where it takes a row of its own; with labelAbove its
  // label stands on the row above it and the box takes the whole width.
  QSize boxSize;
  bool labelAbove = false;

  bool isCombo() const;
  QString label() const; // "姓名："
};
// An edit box for a field: name "编辑框_" + field.
TC_API Input edit(const QString &field);
// An editable drop-down for a field, filled from "字典_" + field: name "组合框_" + field.
TC_API Input combo(const QString &field);
// An editable drop-down that nothing fills.
TC_API Input plainCombo(const QString &field);
// An editable drop-down offering the 姓名 of every record of the tables, in their order.
TC_API Input picker(const QString &field, const QStringList &tables);
// A date-entry box for a field: name "编辑框_" + field.
TC_API Input dateBox(const QString &field);
// A date picker (DatePicker) with its own name: it opens on today's date in add mode and gives
// the field an ISO date, or nothing when left empty.
TC_API Input datePicker(const QString &name, const QString &field);
// A multi-line box for a field, at least `size` in the dialog: name "编辑框_" + field. Return makes a
// new line; Tab goes on to the next input.
TC_API Input multiLine(const QString &field, QSize size);

// The add/edit dialog frames. Register: three face buttons (save, 返回, 默认照片), the photo box
// and the next number; Service: the next number and two face buttons; Roster: two face buttons
// and no number; Own: the module opens its own dialog (Hooks::openDialog).
enum class DialogFrame { Register, Service, Roster, Own };
enum class PrintKind { PersonReport, OneTemplate, PeriodWindow, Own };
enum class ExportKind { Workbook, Jet };

// Values of a record by field name, in field order.
using FieldValues = QList<QPair<QString, QVariant>>;

// What a module does beyond the profile. Every hook is optional.
struct Hooks {
  // Own grid filler (the filler variant): fills the model from the window's connection.
  std::function<void(ManagementWindow &, GridModel &)> fillGrid;
  // Own add/edit dialog (frame Own). mode 1 add, 2 modify; rowid of the chosen row in modify mode.
  std::function<void(ManagementWindow &, int mode, qint64 rowid)> openDialog;
  // Runs once a frame dialog is built, its drop-downs filled and its record loaded.
  std::function<void(RecordDialog &)> dialogReady;
  // Own save for the frame's save button, instead of the generic checked save.
  std::function<void(RecordDialog &)> save;
  // Further writes of an add, run in the same transaction as the new record: false with *error
  // undoes the whole add.
  std::function<bool(Db &, const RecordDialog &, const FieldValues &, QString *error)> afterAppend;
  // Own print command (PrintKind::Own).
  std::function<void(ManagementWindow &)> print;
  // Own search window for the 查找 command, instead of the generic one.
  std::function<void(ManagementWindow &)> openSearch;
  // Fields a save writes besides the inputs, derived from them (the roster's communion mark).
  std::function<void(const RecordDialog &, FieldValues &)> deriveValues;
  // Own search conditions, joined with AND: false when the criteria give no query (the
  // search then counts as failed). Values are bound through params (?1, ?2 ...).
  std::function<bool(const SearchWindow &, QStringList *where, QVariantList *params)> searchConditions;
};

struct ModuleProfile {
  QString table;           // module_table
  QString widthKey;        // menu code whose 个性列宽 the grid reads and saves
  QSize windowSize{800, 600};
  int firstColumnWidth = 10; // the grids' empty column 0
  // Grids show date-time fields as "2009年10月5日" and the search compares that text.
  bool datesAsShown = false;
  bool searchCommand = true; // false: ten toolbar buttons, no 查找

  DialogFrame dialogFrame = DialogFrame::Register;
  QString faceSize = QStringLiteral("80X20");
  QSize dialogSize{440, 260};
  QString dialogGroup;     // caption of the dialog's group box
  QList<Input> dialogInputs; // in field order; laid out two per row
  QString photoField;      // register frame: the field that keeps the photo bytes
  QString note;            // register frame: the line under the inputs

  QString searchTitle;     // the search window keeps this caption
  QSize searchSize{485, 350};
  QString searchGroup;
  QList<Input> searchInputs; // laid out three per row; each is one LIKE criterion
  // Shown (error icon) when the search query fails; the grid then keeps its rows. Empty: a
  // failed query silently leaves the header row only.
  QString searchFailedMessage;
  // Shown (error icon) when a search finds no row, or a same-day criterion is no date; the grid
  // keeps its header row only. Empty: no message.
  QString searchEmptyMessage;

  // Columns of the main and search grids shown as date text or money (right-aligned), and the
  // text fields that hold dates as typed (DateText): date and money columns open wide enough
  // for their longest value.
  QList<QPair<QString, CellFormat>> columnFormats;
  // Header captions of the main and search grids for fields whose name is no caption (field, caption).
  QList<QPair<QString, QString>> columnCaptions;

  PrintKind print = PrintKind::PersonReport;
  QString printMenuItem = QStringLiteral("打印报表"); // the pop-up menu's print item
  QString reportWord;      // person report: 报表/<word>人员信息表[_带照片].grf
  QString reportTemplate;  // one-template and period reports: file name in 报表/
  QString periodDateField; // period report: the date field
  ExportKind exportKind = ExportKind::Workbook;
  bool import = true;

  Hooks hooks;
};

} // namespace tc::tmpl
