// Bank deposits: each save works out the maturity date, the interest and the matured flag.
#include "editdialog.h"
#include "finance.h"
#include "managementwindow.h"
#include "maturity.h"
#include "prompts.h"

namespace {

using tc::tmpl::Input;
using tc::tmpl::RecordDialog;

const QString kTable = QStringLiteral("存款管理");
const QString kAmount = QStringLiteral("存入金额");
const QString kMatured = QStringLiteral("√");
constexpr int kLongestTerm = 999;
constexpr qint64 kHighestRate = 100;

bool refuse(RecordDialog &d, const QString &input, const QString &message) {
  tc::fail(&d, message);
  if (QWidget *w = d.input(input))
    w->setFocus();
  return false;
}

// The term in whole years, 0 to kLongestTerm.
std::optional<int> typedTerm(RecordDialog &d) {
  const QString input = QStringLiteral("编辑框_存入年限"), text = d.text(input);
  QString error;
  const auto years = tc::convertForField(tc::Field{QStringLiteral("存入年限"), tc::FieldKind::Integer}, text, &error);
  if (years && !years->isNull() && years->toLongLong() >= 0 && years->toLongLong() <= kLongestTerm)
    return years->toInt();
  refuse(d, input,
         QStringLiteral("“存入年限”必须是0到%1之间的整数年，“%2”不是有效的年限。").arg(kLongestTerm).arg(text));
  return std::nullopt;
}

QString rateRefusal(const QString &typed) {
  return QStringLiteral("“利率”必须是0到100之间的数字（可以带“%”），“%1”不是有效的利率。").arg(typed);
}

// The rate as typed (2.25%): only a trailing "%" or "％" is dropped, the rest must be a number
// from 0 to 100, so that the interest stays an amount within the money bound. It is held as the
// exact decimal typed: a binary double lies just below 1.15, and 30.00 at 1.15% (0.345) came to 0.34.
std::optional<tc::Decimal> typedRate(RecordDialog &d) {
  const QString input = QStringLiteral("编辑框_利率"), text = d.text(input);
  QString number = text.trimmed();
  if (number.endsWith(QStringLiteral("%")) || number.endsWith(QStringLiteral("％")))
    number.chop(1);
  const auto rate = tc::parseDecimal(number);
  if (rate && tc::compareDecimal(*rate, 0) >= 0 && tc::compareDecimal(*rate, kHighestRate) <= 0)
    return rate;
  refuse(d, input, rateRefusal(text));
  return std::nullopt;
}

void saveDeposit(RecordDialog &d) {
  if (!d.checkRequired())
    return;
  const auto cents = tc::finance::dialogCents(d, QStringLiteral("编辑框_存入金额"), kAmount);
  if (!cents)
    return;
  const auto years = typedTerm(d);
  if (!years)
    return;
  const auto rate = typedRate(d);
  if (!rate)
    return;
  const QDate deposited = QDate::fromString(d.text(QStringLiteral("日期框_存款日期")), Qt::ISODate);
  const QString due = tc::maturityDateText(deposited, *years);
  // amount × rate ÷ 100 whatever the term, rounded half up to the cent. Within the bounds of
  // the amount and the rate it is always an amount; nullopt only guards the helper's contract.
  const auto interest = tc::multiplyCents(*cents, *rate, 2);
  if (!interest) {
    const QString input = QStringLiteral("编辑框_利率");
    refuse(d, input, rateRefusal(d.text(input)));
    return;
  }
  // The same rule as the main program's marking at start-up.
  const QString flag = tc::isMatured(due, QDate::currentDate()) ? kMatured : QString();
  d.save({{QStringLiteral("是否已到期"), flag},
          {QStringLiteral("到期日期"), due},
          {QStringLiteral("到期利息"), tc::finance::centsText(*interest)}});
}

Input input(const QString &name, const QString &field, const QString &caption,
            const QString &dictionary = {}) {
  Input in{name, field, dictionary, true};
  in.caption = caption;
  return in;
}

tc::tmpl::ModuleProfile profile() {
  tc::tmpl::ModuleProfile p;
  p.table = kTable;
  p.widthKey = QStringLiteral("1004_05");
  p.dialogFrame = tc::tmpl::DialogFrame::Roster;
  p.dialogSize = QSize(520, 215);
  p.dialogGroup = QStringLiteral("存款信息");
  const Input bank = input(QStringLiteral("组合框_存款银行"), QStringLiteral("存款银行"),
                           QStringLiteral("存款银行："), QStringLiteral("字典_存款银行"));
  const Input depositor = input(QStringLiteral("组合框_存款人"), QStringLiteral("存款人"),
                                QStringLiteral("存 款 人："), QStringLiteral("字典_出纳"));
  const Input account = input(QStringLiteral("组合框_存款帐号"), QStringLiteral("存款帐号"),
                              QStringLiteral("存款帐号："), QStringLiteral("字典_存款帐号"));
  const Input cheque = tc::tmpl::edit(QStringLiteral("支票编号"));
  const Input amount = tc::tmpl::edit(kAmount);
  const Input term = tc::tmpl::edit(QStringLiteral("存入年限"));
  const Input rate = input(QStringLiteral("编辑框_利率"), QStringLiteral("利率"), QStringLiteral("利    率："));
  Input note = tc::tmpl::multiLine(QStringLiteral("备注"), QSize(416, 48));
  note.caption = QStringLiteral("备    注：");
  p.dialogInputs = {cheque, tc::tmpl::datePicker(QStringLiteral("日期框_存款日期"), QStringLiteral("存款日期")),
                    amount, term, bank, rate, depositor, account, note};

  p.searchTitle = QStringLiteral("存款信息查找");
  p.searchSize = QSize(520, 350);
  p.searchGroup = QStringLiteral("存款信息");
  Input day = tc::tmpl::edit(QStringLiteral("存款日期"));
  day.sameDay = true;
  p.searchInputs = {cheque, day, amount, term, bank, rate, depositor, account, note};
  p.searchEmptyMessage = QStringLiteral("查询失败！共查到：0条记录！");
  p.columnFormats = {{QStringLiteral("存款日期"), tc::tmpl::CellFormat::Date},
                     {kAmount, tc::tmpl::CellFormat::Money},
                     {QStringLiteral("到期日期"), tc::tmpl::CellFormat::DateText},
                     {QStringLiteral("到期利息"), tc::tmpl::CellFormat::Money}};

  p.print = tc::tmpl::PrintKind::PeriodWindow;
  p.printMenuItem = QStringLiteral("打印数据");
  p.reportTemplate = QStringLiteral("财务存款信息表.grf");
  p.periodDateField = QStringLiteral("存款日期");
  p.exportKind = tc::tmpl::ExportKind::Jet;
  p.import = true;
  p.hooks.fillGrid = [](tc::tmpl::ManagementWindow &w, tc::tmpl::GridModel &m) {
    tc::finance::fillTotalledGrid(w, m, QStringLiteral("存款"), kAmount);
  };
  p.hooks.save = saveDeposit;
  return p;
}

} // namespace

// The deposits library carries the income module's number and name.
TC_GRID_MODULE("016", "收入管理", profile)
