/*
 * Money helpers shared by the finance modules. Typed amounts become whole cents through the data
 * layer's money conversion, cents are formatted back with two decimals, and column totals are
 * summed as cents in SQL. showTotals and fillTotalledGrid load a table into the management
 * window's grid and show a count-and-total label. The income and expense ledgers are static
 * descriptions that can be found by table name, and summaryQuery builds their period-filtered
 * query ordered by category.
 */
#include "finance.h"

#include "editdialog.h"
#include "grid.h"
#include "managementwindow.h"
#include "prompts.h"

#include <QLabel>
#include <QLayout>

namespace tc::finance {

std::optional<qint64> typedCents(const QString &field, const QString &text, QString *error) {
  // The data layer's conversion decides what reads as money: its bound, its commas and at most
  // two decimals, the same rule as for an import.
  const auto money = convertForField(Field{field, FieldKind::Money}, text, error);
  if (!money)
    return std::nullopt;
  // A conversion that succeeds with a null value is still refused with its own message, so a
  // returned value is always an amount.
  if (money->isNull()) {
    if (error)
      *error = QStringLiteral("“%1”必须是金额，“%2”不是有效的金额。").arg(field, text);
    return std::nullopt;
  }
  return toCents(*money);
}

// On failure the message is shown and focus moves to the offending input before nullopt is
// returned.
std::optional<qint64> dialogCents(tmpl::RecordDialog &d, const QString &input, const QString &field) {
  QString error;
  const auto cents = typedCents(field, d.text(input), &error);
  if (!cents) {
    fail(&d, error);
    if (QWidget *w = d.input(input))
      w->setFocus();
  }
  return cents;
}

QString centsText(qint64 cents) {
  // The sign is written separately from the magnitude: -5 gives "-0.05" and 12345 gives "123.45".
  const qint64 a = cents < 0 ? -cents : cents;
  return QStringLiteral("%1%2.%3")
      .arg(cents < 0 ? QStringLiteral("-") : QString())
      .arg(a / 100)
      .arg(a % 100, 2, 10, QLatin1Char('0'));
}

std::optional<qint64> columnTotalCents(Db &db, const QString &table, const QString &field) {
  // Each amount is taken as its whole cents before summing, so no binary fraction adds up.
  QString error;
  const auto v = db.scalar(QStringLiteral("SELECT sum(CAST(round(%1 * 100) AS INTEGER)) FROM %2")
                               .arg(Db::quote(field), Db::quote(table)),
                           {}, &error);
  // No value with no error is taken as a total of 0; an error message means the sum could not be
  // read.
  if (!v) {
    if (!error.isEmpty())
      return std::nullopt;
    return 0;
  }
  // sum() over no rows yields NULL, which is also reported as 0.
  return v->isNull() ? 0 : v->toLongLong();
}

QLabel *showTotals(tmpl::ManagementWindow &w, const QString &word, const QString &field) {
  // The label is made once and found by object name on later refreshes, so repeated fills reuse
  // it.
  auto *label = w.findChild<QLabel *>(QStringLiteral("透明标签1"));
  if (!label) {
    label = new QLabel(&w);
    label->setObjectName(QStringLiteral("透明标签1"));
    label->setContentsMargins(12, 0, 0, 0);
    if (w.layout())
      w.layout()->addWidget(label);
  }
  // A total that cannot be read shows a placeholder text instead of a number.
  const auto total = columnTotalCents(w.db(), w.profile().table, field);
  label->setText(QStringLiteral("%1笔数为：%2 笔     %1总金额为：%3 元")
                     .arg(word)
                     .arg(w.model().recordCount())
                     .arg(total ? centsText(*total) : QStringLiteral("（无法读取）")));
  return label;
}

void fillTotalledGrid(tmpl::ManagementWindow &w, tmpl::GridModel &model, const QString &word,
                      const QString &amountField) {
  // The grid is loaded before the totals, so the record count reflects the rows just loaded.
  tmpl::loadTableIntoGrid(w.db(), w.profile().table, w.profile().widthKey, w.grid(), &model);
  showTotals(w, word, amountField);
}

const Ledger &incomeLedger() {
  static const Ledger l{QStringLiteral("收入管理"),      QStringLiteral("收入"),
                        QStringLiteral("收入日期"),      QStringLiteral("收入金额"),
                        QStringLiteral("收入来源"),      QStringLiteral("1004_01"),
                        QStringLiteral("财务收入信息表.grf"), QStringLiteral("财务收入分类汇总表.grf")};
  return l;
}

const Ledger &expenseLedger() {
  static const Ledger l{QStringLiteral("支出管理"),      QStringLiteral("支出"),
                        QStringLiteral("支出日期"),      QStringLiteral("支出金额"),
                        QStringLiteral("支出分类"),      QStringLiteral("1004_02"),
                        QStringLiteral("财务支出信息表.grf"), QStringLiteral("财务支出分类汇总表.grf")};
  return l;
}

// Returns nullptr for any table that is neither ledger.
const Ledger *ledgerByTable(const QString &table) {
  if (table == incomeLedger().table)
    return &incomeLedger();
  if (table == expenseLedger().table)
    return &expenseLedger();
  return nullptr;
}

QString summaryQuery(const Ledger &ledger, const QString &category, const PeriodRange &range,
                     QVariantList *params) {
  QString sql = QStringLiteral("SELECT * FROM %1").arg(Db::quote(ledger.table));
  // With no condition the query has no WHERE clause; periodCondition appends its bound values to
  // params.
  const QString condition = periodCondition(ledger.dateField, range, params);
  if (!condition.isEmpty())
    sql += QStringLiteral(" WHERE ") + condition;
  // rowid breaks ties, so rows within one category keep their stored order.
  return sql + QStringLiteral(" ORDER BY %1, rowid").arg(Db::quote(category));
}

} // namespace tc::finance
