// The Sunday preaching roster: the date from a picker, the communion mark from the date, a
// search on the day, and printing by month, quarter or year.
#include "editdialog.h"
#include "grid.h"
#include "profiles.h"
#include "searchwindow.h"

#include <QDate>

namespace {
using namespace tc::services;
using tc::tmpl::edit;
using tc::tmpl::picker;

const QString kTable = QStringLiteral("事工安排_主日事工");

QList<tc::tmpl::Input> inputs(bool dialog) {
  tc::tmpl::Input date = dialog ? tc::tmpl::datePicker(QStringLiteral("日期框1"), QStringLiteral("日期"))
                                : tc::tmpl::dateBox(QStringLiteral("日期"));
  // The picker always holds a date; an empty search date means any day.
  date.required = false;
  date.caption = QStringLiteral("日期");
  return {date,
          picker("上午主礼", {kCommittee}),
          picker("上午证道", {kPreachers}),
          picker("晚上主礼", {kCommittee}),
          picker("晚上证道", {kPreachers}),
          tc::tmpl::multiLine("备注", QSize(415, 60))};
}

// A Sunday in the first seven days of its month is a communion Sunday.
void communionMark(const tc::tmpl::RecordDialog &dialog, tc::tmpl::FieldValues &values) {
  const QDate d = QDate::fromString(dialog.text(QStringLiteral("日期框1")), Qt::ISODate);
  values.append({QStringLiteral("是否圣餐"), d.isValid() && d.day() <= 7 ? QStringLiteral("√") : QString()});
}

// The day compared by its date part (a stored time does not hide a record); a date box text that
// is no date gives no query.
bool searchConditions(const tc::tmpl::SearchWindow &search, QStringList *where, QVariantList *params) {
  const QString typed = search.text(QStringLiteral("编辑框_日期"));
  if (!typed.isEmpty()) {
    const auto day = tc::tmpl::SearchWindow::sameDayCondition(QStringLiteral("日期"), typed, params);
    if (!day)
      return false;
    *where << *day;
  }
  for (const QString field : {QStringLiteral("上午主礼"), QStringLiteral("上午证道"), QStringLiteral("晚上主礼"),
                              QStringLiteral("晚上证道")})
    tc::tmpl::SearchWindow::addCriterion(where, tc::Db::quote(field), search.text(QStringLiteral("组合框_") + field),
                                         params);
  tc::tmpl::SearchWindow::addCriterion(where, QStringLiteral("\"备注\""), search.text(QStringLiteral("编辑框_备注")),
                                       params);
  return true;
}

void fillRecordGrid(tc::tmpl::ManagementWindow &window, tc::tmpl::GridModel &model) {
  tc::Db &db = window.db();
  if (!model.loadQuery(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                               .arg(tc::tmpl::gridSelectList(db, kTable, true), tc::Db::quote(kTable)))) {
    QStringList names;
    for (const tc::Field &f : db.fields(kTable))
      names << f.name;
    model.setColumns(names);
  }
}

tc::tmpl::ModuleProfile profile() {
  tc::tmpl::ModuleProfile p = recordProfile(kTable, QStringLiteral("1002_01"), inputs(true), inputs(false));
  p.firstColumnWidth = 20;
  p.datesAsShown = true;
  p.dialogFrame = tc::tmpl::DialogFrame::Roster;
  p.dialogSize = QSize(490, 220);
  p.dialogGroup = QStringLiteral("增加信息");
  p.searchTitle = QStringLiteral("主日证道事工信息查找");
  p.searchSize = QSize(470, 320);
  p.searchGroup = QStringLiteral("查找信息");
  p.searchFailedMessage = QStringLiteral("查询失败!");
  p.print = tc::tmpl::PrintKind::PeriodWindow;
  p.reportTemplate = QStringLiteral("主日证道安排表.grf");
  p.periodDateField = QStringLiteral("日期");
  p.hooks.fillGrid = fillRecordGrid;
  p.hooks.deriveValues = communionMark;
  p.hooks.searchConditions = searchConditions;
  return p;
}
} // namespace

TC_GRID_MODULE("026", "主日证道事工安排", profile)
