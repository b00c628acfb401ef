/*
 * Builds the period report dialog and, when asked, previews a report. The dialog has three lists:
 * report type, year, and range. The year list is filled from the year dictionary through the
 * dialog's own connection. typeChanged refills the range list with months or quarters. generate
 * turns the three choices into a period with parsePeriod and periodBounds. It then selects the
 * rows of the profile's table that periodCondition matches on the profile's date field. Finally it
 * previews the profile's report template through the management window's connection.
 */
#include "periodwindow.h"

#include "facebutton.h"
#include "managementwindow.h"
#include "paths.h"
#include "period.h"
#include "prompts.h"
#include "report.h"

#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <QGroupBox>
#include <QLabel>

namespace tc::tmpl {

namespace {
// Gives a drop-down a minimum width at which its own items and `more` show whole.
void fitToItems(QComboBox *c, const QStringList &more) {
  // Starts from `more` so that items the list will only get later count too; the range list is
  // still empty at construction.
  QStringList texts = more;
  for (int i = 0; i < c->count(); ++i)
    texts << c->itemText(i);
  int widest = 0;
  for (const QString &t : texts)
    widest = std::max(widest, c->fontMetrics().horizontalAdvance(t));
  // sizeFromContents adds the style's frame and arrow to the widest text, so the minimum covers
  // the whole drop-down rather than the bare text.
  QStyleOptionComboBox opt;
  opt.initFrom(c);
  const QSize contents(widest, c->fontMetrics().height());
  c->setMinimumWidth(c->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, contents, c).width());
}
} // namespace

bool fillYearList(Db &db, QComboBox *years) {
  auto rs = db.query(QStringLiteral("SELECT \"年份\" FROM \"字典_年份\" ORDER BY rowid"));
  // A failed query leaves rs empty, so the loop adds nothing and the list stays empty.
  for (size_t i = 0; rs && i < rs->size(); ++i)
    years->addItem(rs->text(i, 0));
  // For the year 2026 this looks for "2026年"; findText gives -1 when it is absent, which leaves no
  // current item.
  years->setCurrentIndex(years->findText(QStringLiteral("%1年").arg(QDate::currentDate().year())));
  return rs.has_value();
}

PeriodReportWindow::PeriodReportWindow(ManagementWindow &window) : QDialog(&window), window_(window) {
  setObjectName(QStringLiteral("生成报表"));
  setWindowTitle(QStringLiteral("生成报表"));
  resize(440, 120);
  auto *group = new QGroupBox(QStringLiteral("选择报表相关信息"), this);
  group->setObjectName(QStringLiteral("分组框_选择生成的类型1"));
  auto *grid = new QGridLayout(group);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setHorizontalSpacing(6);
  auto label = [&](const QString &text, int column) {
    auto *l = new QLabel(text, group);
    grid->addWidget(l, 0, column);
    return l;
  };
  auto combo = [&](const QString &name, int column) {
    auto *c = new QComboBox(group);
    c->setObjectName(name);
    grid->addWidget(c, 0, column);
    return c;
  };
  label(QStringLiteral("报表类型："), 0);
  type_ = combo(QStringLiteral("组合框_报表类型"), 1);
  type_->addItems({QStringLiteral("按月份生成"), QStringLiteral("按季度生成"), QStringLiteral("全部生成")});
  // No type is chosen at first and typeChanged is not yet connected, so the range list stays empty
  // until the user picks a type.
  type_->setCurrentIndex(-1);
  label(QStringLiteral("年份："), 2);
  year_ = combo(QStringLiteral("组合框_报表年份"), 3);
  rangeLabel_ = label(QStringLiteral("范围："), 4);
  rangeLabel_->setObjectName(QStringLiteral("透明标签2"));
  range_ = combo(QStringLiteral("组合框_时间范围"), 5);
  auto *generateButton = new FaceButton(QStringLiteral("生成报表"), group);
  generateButton->setObjectName(QStringLiteral("超级按钮1"));
  auto *back = new FaceButton(QStringLiteral("返回"), group);
  back->setObjectName(QStringLiteral("超级按钮2"));
  for (auto *b : {generateButton, back})
    b->setFixedSize(80, 20);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(generateButton);
  buttons->addSpacing(12);
  buttons->addWidget(back);
  grid->addLayout(buttons, 1, 0, 1, 6);
  FaceButton::setButtonFaces({generateButton, back}, QStringLiteral("80X20"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(7, 8, 7, 8);
  outer->addWidget(group);

  // The window's own connection, for the year list and the report header.
  if (db_.openProgramDatabase())
    fillYearList(db_, year_);
  // The lists open wide enough for every item they can hold, so "按季度生成" is never cut.
  fitToItems(type_, {});
  fitToItems(year_, {});
  fitToItems(range_, {QStringLiteral("12月"), QStringLiteral("第4季度")});

  // Connected after the lists are filled, so building the dialog never runs typeChanged.
  connect(type_, &QComboBox::currentTextChanged, this, [this](const QString &t) { typeChanged(t); });
  connect(generateButton, &QPushButton::clicked, this, [this] { generate(); });
  connect(back, &QPushButton::clicked, this, &QDialog::reject);
}

PeriodReportWindow::~PeriodReportWindow() = default;

void PeriodReportWindow::typeChanged(const QString &type) {
  // Choosing 全部生成 disables year and range, so generate passes empty text for both; the range list
  // keeps its old items because neither branch below runs.
  const bool all = type == QStringLiteral("全部生成");
  year_->setEnabled(!all);
  range_->setEnabled(!all);
  if (type == QStringLiteral("按月份生成")) {
    rangeLabel_->setText(QStringLiteral("月份："));
    range_->clear();
    for (int m = 1; m <= 12; ++m)
      range_->addItem(QStringLiteral("%1月").arg(m));
    // The refilled list has no current item, so the user must pick a month or quarter.
    range_->setCurrentIndex(-1);
  } else if (type == QStringLiteral("按季度生成")) {
    rangeLabel_->setText(QStringLiteral("季度："));
    range_->clear();
    for (int q = 1; q <= 4; ++q)
      range_->addItem(QStringLiteral("第%1季度").arg(q));
    range_->setCurrentIndex(-1);
  }
}

void PeriodReportWindow::generate() {
  const ModuleProfile &p = window_.profile();
  QString error;
  // A disabled list contributes empty text rather than whatever it last showed.
  const auto period = parsePeriod(type_->currentText(), year_->isEnabled() ? year_->currentText() : QString(),
                                  range_->isEnabled() ? range_->currentText() : QString(), &error);
  if (!period) {
    // A rejection without error text returns silently.
    if (!error.isEmpty())
      fail(this, error);
    return;
  }
  const auto range = periodBounds(*period, &error);
  if (!range) {
    if (!error.isEmpty())
      fail(this, error);
    return;
  }
  // Stored before the preview because the initialise callback reads it for the subtitle.
  periodText_ = tc::periodText(*period);
  QVariantList params;
  // periodCondition appends its bound values to params; an empty condition adds no WHERE, and the
  // report covers the whole table in rowid order.
  const QString condition = periodCondition(p.periodDateField, *range, &params);
  QString sql = QStringLiteral("SELECT * FROM %1").arg(Db::quote(p.table));
  if (!condition.isEmpty())
    sql += QStringLiteral(" WHERE ") + condition;
  sql += QStringLiteral(" ORDER BY rowid");

  Report report;
  report.load(programPath(QStringLiteral("报表/") + p.reportTemplate));
  report.setConnection(&window_.db());
  report.setTitle(window_.title());
  report.setOnInitialise([this](Report &r) {
    r.setText(QStringLiteral("主标题"), window_.title() + QStringLiteral("表"));
    r.setText(QStringLiteral("副标题"), periodText_);
    // Falls back to the management window's connection when the dialog's own connection did not
    // open.
    r.setText(QStringLiteral("系统信息"), churchLine(db_.isOpen() ? db_ : window_.db()));
  });
  report.setQuery(sql, params);
  report.preview(this);
  // Only the current choices are cleared; the list items and the chosen type stay.
  year_->setCurrentIndex(-1);
  range_->setCurrentIndex(-1);
}

} // namespace tc::tmpl
