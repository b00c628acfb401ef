#include "periodwindow.h"

#include "facebutton.h"
#include "managementwindow.h"
#include "paths.h"
#include "period.h"
#include "prompts.h"
#include "report.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

namespace tc::tmpl {

PeriodReportWindow::PeriodReportWindow(ManagementWindow &window) : QDialog(&window), window_(window) {
  setObjectName(QStringLiteral("生成报表"));
  setWindowTitle(QStringLiteral("生成报表"));
  resize(440, 120);
  auto *group = new QGroupBox(QStringLiteral("选择报表相关信息"), this);
  group->setObjectName(QStringLiteral("分组框_选择生成的类型1"));
  group->setGeometry(7, 8, 420, 75);
  auto label = [&](const QString &text, int x) {
    auto *l = new QLabel(text, group);
    l->move(x, 20);
    return l;
  };
  label(QStringLiteral("报表类型："), 8);
  type_ = new QComboBox(group);
  type_->setObjectName(QStringLiteral("组合框_报表类型"));
  type_->setGeometry(71, 18, 80, 22);
  type_->addItems({QStringLiteral("按月份生成"), QStringLiteral("按季度生成"), QStringLiteral("全部生成")});
  type_->setCurrentIndex(-1);
  label(QStringLiteral("年份："), 159);
  year_ = new QComboBox(group);
  year_->setObjectName(QStringLiteral("组合框_报表年份"));
  year_->setGeometry(197, 18, 80, 22);
  rangeLabel_ = label(QStringLiteral("范围："), 285);
  rangeLabel_->setObjectName(QStringLiteral("透明标签2"));
  range_ = new QComboBox(group);
  range_->setObjectName(QStringLiteral("组合框_时间范围"));
  range_->setGeometry(327, 18, 85, 22);
  auto *generateButton = new FaceButton(QStringLiteral("生成报表"), group);
  generateButton->setObjectName(QStringLiteral("超级按钮1"));
  generateButton->setGeometry(232, 48, 80, 20);
  auto *back = new FaceButton(QStringLiteral("返回"), group);
  back->setObjectName(QStringLiteral("超级按钮2"));
  back->setGeometry(324, 48, 80, 20);
  FaceButton::setButtonFaces({generateButton, back}, QStringLiteral("80X20"));

  // The window's own connection, for the year list and the report header.
  if (db_.openProgramDatabase()) {
    if (auto rs = db_.query(QStringLiteral("SELECT \"年份\" FROM \"字典_年份\" ORDER BY rowid")))
      for (size_t i = 0; i < rs->size(); ++i)
        year_->addItem(rs->text(i, 0));
  }
  year_->setCurrentIndex(-1);

  connect(type_, &QComboBox::currentTextChanged, this, [this](const QString &t) { typeChanged(t); });
  connect(generateButton, &QPushButton::clicked, this, [this] { generate(); });
  connect(back, &QPushButton::clicked, this, &QDialog::reject);
}

PeriodReportWindow::~PeriodReportWindow() = default;

void PeriodReportWindow::typeChanged(const QString &type) {
  const bool all = type == QStringLiteral("全部生成");
  year_->setEnabled(!all);
  range_->setEnabled(!all);
  if (type == QStringLiteral("按月份生成")) {
    rangeLabel_->setText(QStringLiteral("月份："));
    range_->clear();
    for (int m = 1; m <= 12; ++m)
      range_->addItem(QStringLiteral("%1月").arg(m));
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
  const auto period = parsePeriod(type_->currentText(), year_->isEnabled() ? year_->currentText() : QString(),
                                  range_->isEnabled() ? range_->currentText() : QString(), &error);
  if (!period) {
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
  periodText_ = tc::periodText(*period);
  QVariantList params;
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
    r.setText(QStringLiteral("系统信息"), churchLine(db_.isOpen() ? db_ : window_.db()));
  });
  report.setQuery(sql, params);
  report.preview(this);
  year_->setCurrentIndex(-1);
  range_->setCurrentIndex(-1);
}

} // namespace tc::tmpl
