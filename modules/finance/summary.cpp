// The summary report by category: income or expenses of a period, grouped by category with a
// subtotal per category and a grand total (the grouping and sums are the template's).
#include "contract.h"
#include "datebox.h"
#include "dictionarybox.h"
#include "facebutton.h"
#include "finance.h"
#include "paths.h"
#include "period.h"
#include "periodwindow.h"
#include "prompts.h"
#include "report.h"
#include "shell.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

using tc::finance::Ledger;

// Their order is the order of the items in way_, of groups_ and buttons_, and of generate's
// argument, so an index chosen in way_ is the way itself.
const QString kWays[] = {QStringLiteral("方式一"), QStringLiteral("方式二"), QStringLiteral("方式三")};

class SummaryWindow : public QDialog {
public:
  explicit SummaryWindow(tc::tmpl::Module &module) : module_(module) {
    setObjectName(QStringLiteral("财务分类汇总报表"));
    setWindowTitle(module.state().title);
    resize(490, 280);
    auto *outer = new QVBoxLayout(this);
    auto *options = new QGroupBox(QStringLiteral("相关选项"), this);
    outer->addWidget(options);
    auto *g = new QGridLayout(options);

    ledger_ = new QComboBox(options);
    ledger_->setObjectName(QStringLiteral("组合框_分类"));
    ledger_->addItems({tc::finance::incomeLedger().table, tc::finance::expenseLedger().table});
    way_ = new QComboBox(options);
    way_->setObjectName(QStringLiteral("组合框_方式"));
    for (const QString &w : kWays)
      way_->addItem(w);
    // The field the report groups by, named as in the chosen ledger; picking a ledger fills in its
    // default, and a typed name must still match a field of that table.
    category_ = new QLineEdit(options);
    category_->setObjectName(QStringLiteral("编辑框_分类名称"));
    year_ = new QComboBox(options);
    year_->setObjectName(QStringLiteral("组合框_年份"));
    tc::makeDictionaryBox(year_);
    // Puts a label in column c and its input in column c + 1, the label the input's buddy; columns
    // 1 and 3, the inputs, take the spare width.
    auto row = [&](int r, int c, const QString &label, QWidget *w) {
      auto *l = new QLabel(label, options);
      l->setBuddy(w);
      g->addWidget(l, r, c, Qt::AlignRight);
      g->addWidget(w, r, c + 1);
    };
    row(0, 0, QStringLiteral("收入/支出："), ledger_);
    row(0, 2, QStringLiteral("方式："), way_);
    row(1, 0, QStringLiteral("分类名称："), category_);
    row(1, 2, QStringLiteral("年份："), year_);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);

    // 方式一: between two dates.
    groups_[0] = new QGroupBox(kWays[0], options);
    auto *g1 = new QHBoxLayout(groups_[0]);
    start_ = dateBox(QStringLiteral("日期框_起始日期"));
    end_ = dateBox(QStringLiteral("日期框_截止日期"));
    g1->addWidget(new QLabel(QStringLiteral("起始日期："), groups_[0]));
    g1->addWidget(start_);
    g1->addWidget(new QLabel(QStringLiteral("截止日期："), groups_[0]));
    g1->addWidget(end_);
    g1->addStretch(1);
    buttons_[0] = button(1, g1);
    // 方式二: a month, or the whole year.
    groups_[1] = new QGroupBox(kWays[1], options);
    auto *g2 = new QGridLayout(groups_[1]);
    // Twelve radio buttons in two rows of six: month m goes to row (m - 1) / 6 and column (m - 1)
    // % 6, so 7月 starts the second row; the button sits in column 6 across both rows.
    for (int m = 1; m <= 12; ++m)
      g2->addWidget(radio(QStringLiteral("%1月").arg(m), &chosenMonth_), (m - 1) / 6, (m - 1) % 6);
    auto *b2 = new QHBoxLayout;
    g2->addLayout(b2, 0, 6, 2, 1);
    buttons_[1] = button(2, b2);
    // 方式三: a quarter, or the whole year.
    groups_[2] = new QGroupBox(kWays[2], options);
    auto *g3 = new QHBoxLayout(groups_[2]);
    for (int q = 1; q <= 4; ++q)
      g3->addWidget(radio(QStringLiteral("第%1季度").arg(q), &chosenQuarter_));
    g3->addStretch(1);
    buttons_[2] = button(3, g3);
    for (int i = 0; i < 3; ++i)
      g->addWidget(groups_[i], 2 + i, 0, 1, 4);
    tc::FaceButton::setButtonFaces({buttons_[0], buttons_[1], buttons_[2]}, QStringLiteral("80X20"));

    // The year list is filled only when the program database opens; otherwise the year box stays
    // empty and ways two and three are refused.
    if (db_.openProgramDatabase())
      tc::tmpl::fillYearList(db_, year_);
    // Both start with nothing chosen, so generate refuses until a ledger and a way have been
    // picked.
    for (QComboBox *c : {ledger_, way_})
      c->setCurrentIndex(-1);
    connect(ledger_, &QComboBox::activated, this, [this] {
      if (const Ledger *l = tc::finance::ledgerByTable(ledger_->currentText()))
        category_->setText(l->categoryField);
    });
    // activated gives the picked item's index, which is the way: only that way's group and button
    // stay enabled, and the year box only for ways two and three, the first having its own dates.
    connect(way_, &QComboBox::activated, this, [this](int chosen) {
      for (int i = 0; i < 3; ++i) {
        groups_[i]->setEnabled(i == chosen);
        buttons_[i]->setEnabled(i == chosen);
      }
      year_->setEnabled(chosen != 0);
    });
    tc::trimMemory();
  }

  // 生成报表 of way 0, 1 or 2.
  void generate(int way) {
    // The checks run in the order of the window, each refusal focusing the input at fault; a
    // button of a way other than the one chosen in way_ does nothing.
    if (ledger_->currentText().isEmpty())
      return refuse(ledger_, QStringLiteral("请选择相应的分类！"));
    if (way_->currentText().isEmpty())
      return refuse(way_, QStringLiteral("请选择相应的方式！"));
    if (way > 0 && year_->currentText().isEmpty())
      return refuse(year_, QStringLiteral("请选择相应的年份！"));
    if (way_->currentText() != kWays[way])
      return;
    const Ledger *ledger = tc::finance::ledgerByTable(ledger_->currentText());
    if (!ledger)
      return;
    // The category is one of the ledger's own fields, named as the database names it.
    QString category;
    // Compared exactly with the field names the database reports for the ledger's table, so a
    // typed name must match one of them character for character.
    for (const tc::Field &f : db_.fields(ledger->table))
      if (f.name == category_->text())
        category = f.name;
    if (category.isEmpty())
      return refuse(category_, QStringLiteral("分类名称必须是“%1”表的字段名，“%2”不是。")
                                   .arg(ledger->table, category_->text()));

    tc::PeriodRange range;
    range.all = false;
    if (way == 0) {
      // A typed date that is no date is refused, never replaced by another one.
      for (tc::tmpl::DatePicker *box : {start_, end_})
        if (!box->date().isValid())
          return refuse(box, QStringLiteral("“%1”不是有效的日期！请按“2009年10月5日”的形式输入。")
                                 .arg(box == start_ ? QStringLiteral("起始日期") : QStringLiteral("截止日期")));
      range.first = start_->date();
      // next is the day after the end date, so the end date itself is included: 2009-10-01 to
      // 2009-10-31 gives next 2009-11-01.
      range.next = end_->date().addDays(1);
      subtitle_ = QStringLiteral("%1 至 %2").arg(dateText(start_->date()), dateText(end_->date()));
    } else {
      // A year shown as 2009年 becomes 2009 in the box as well as in the number.
      QString y = year_->currentText();
      y.remove(QStringLiteral("年"));
      year_->setEditText(y);
      bool ok = false;
      const int year = y.trimmed().toInt(&ok);
      if (!ok || year < 1 || year > 9999)
        return refuse(year_, QStringLiteral("请选择相应的年份！"));
      tc::Period period{way == 1 ? tc::PeriodType::Month : tc::PeriodType::Quarter, year, 0};
      if (way == 1) {
        QString m = chosenMonth_;
        // chosenMonth_ holds the caption of the last month clicked: 7月 gives part 7; before any
        // click it is empty, toInt gives 0 and the period is the whole year, subtitled 2009年.
        period.part = m.remove(QStringLiteral("月")).toInt();
        subtitle_ = period.part ? QStringLiteral("%1年%2月").arg(year).arg(period.part)
                                : QStringLiteral("%1年").arg(year);
      } else {
        QString q = chosenQuarter_;
        // 第3季度 gives part 3; no quarter clicked gives 0 and the whole year.
        period.part = q.remove(QStringLiteral("第")).remove(QStringLiteral("季度")).toInt();
        subtitle_ = period.part ? QStringLiteral("%1年 第%2季度").arg(year).arg(period.part)
                                : QStringLiteral("%1年 所有季度").arg(year);
      }
      // When periodBounds gives no range, no report is made and nothing is shown.
      const auto bounds = tc::periodBounds(period);
      if (!bounds)
        return;
      range = *bounds;
    }
    QVariantList params;
    const QString sql = tc::finance::summaryQuery(*ledger, category, range, &params);
    report_.load(tc::programPath(QStringLiteral("报表/") + ledger->summaryTemplate));
    report_.setConnection(&db_);
    report_.setTitle(windowTitle());
    // The texts are set when the report initialises, from the title and from subtitle_ as this
    // generate left it.
    report_.setOnInitialise([this](tc::Report &r) {
      r.setText(QStringLiteral("主标题"), module_.state().title + QStringLiteral("表"));
      r.setText(QStringLiteral("副标题"), subtitle_);
      r.setText(QStringLiteral("系统信息"), tc::churchLine(db_));
    });
    report_.setQuery(sql, params);
    report_.preview(this);
  }

private:
  // No zero padding: 5 October 2009 gives 2009年10月5日, the form the date refusal asks for.
  static QString dateText(const QDate &d) {
    return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
  }
  void refuse(QWidget *focus, const QString &message) {
    tc::fail(this, message);
    focus->setFocus();
  }
  tc::tmpl::DatePicker *dateBox(const QString &name) {
    auto *d = new tc::tmpl::DatePicker(this);
    d->setObjectName(name);
    return d;
  }
  QRadioButton *radio(const QString &caption, QString *chosen) {
    auto *r = new QRadioButton(caption, this);
    r->setObjectName(caption);
    // The target records the caption of the last button clicked; it is never cleared, so a month
    // stays chosen after the way changes.
    connect(r, &QRadioButton::clicked, this, [chosen, caption] { *chosen = caption; });
    return r;
  }
  tc::FaceButton *button(int number, QBoxLayout *into) {
    auto *b = new tc::FaceButton(QStringLiteral("生成报表"), this);
    b->setObjectName(QStringLiteral("超级按钮%1").arg(number));
    b->setAutoDefault(false);
    into->addWidget(b);
    // Button number n generates way n - 1: 超级按钮1 is way 0, between two dates.
    connect(b, &QPushButton::clicked, this, [this, number] { generate(number - 1); });
    return b;
  }

  tc::tmpl::Module &module_;
  tc::Db db_;
  tc::Report report_;
  QComboBox *ledger_, *way_, *year_;
  QLineEdit *category_;
  tc::tmpl::DatePicker *start_, *end_;
  QGroupBox *groups_[3];
  tc::FaceButton *buttons_[3];
  QString chosenMonth_, chosenQuarter_, subtitle_;
};

} // namespace

TC_MODULE_EXPORTS("018", "财务分类汇总报表", [](tc::tmpl::Module &m) -> QWidget * {
  auto *w = new SummaryWindow(m);
  // The modeless window deletes itself on close; the modal entry below makes its window without
  // this attribute.
  w->setAttribute(Qt::WA_DeleteOnClose);
  return w;
})

// The same window, modal: returns the caption of the last ordinary entry ("" before one).
extern "C" TC_API const char *外部接口_财务分类汇总(int database, int, const char *, const char *) {
  return tc_this_module().modalEntry(
      tc::exports::financeSummary, database, [](tc::tmpl::Module &m) -> QDialog * { return new SummaryWindow(m); },
      tc::tmpl::Module::ModalResult::Title);
}
// Checked at compile time: the entry's signature must stay the modal-export function type.
static_assert(std::is_same_v<decltype(&外部接口_财务分类汇总), tc_modal_fn>);
