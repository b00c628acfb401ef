#pragma once
// What the finance modules share: typed amounts checked through the data layer's money
// conversion, totals taken in whole cents, the count-and-total label under a grid, and the two
// ledgers (income and expenses) described once for the ledger modules, the summary and the query.
#include "db.h"
#include "period.h"
#include "profile.h"

#include <QString>
#include <optional>

class QLabel;

namespace tc::tmpl {
class ManagementWindow;
class RecordDialog;
} // namespace tc::tmpl

namespace tc::finance {

// A typed amount in whole cents: a number the money conversion of the data layer accepts (at
// most two decimals, within the bound). nullopt with a message naming the field otherwise.
std::optional<qint64> typedCents(const QString &field, const QString &text, QString *error);
// The same for an input of a dialog; a refusal is shown with the error icon.
std::optional<qint64> dialogCents(tmpl::RecordDialog &d, const QString &input, const QString &field);
// Cents as money text with two decimals: 30 -> "0.30", -5 -> "-0.05".
QString centsText(qint64 cents);
// The sum of a money field over the whole table, in cents; nullopt when it cannot be read.
std::optional<qint64> columnTotalCents(Db &db, const QString &table, const QString &field);

// The label `透明标签1` under the grid of a management window: "<word>笔数为：N 笔     <word>总金额为：T 元",
// T the whole table's total. Made on first use; it stays at the window's bottom edge.
QLabel *showTotals(tmpl::ManagementWindow &w, const QString &word, const QString &field);
// The grid filler of the finance windows: the whole table (its date and money columns shown
// through the profile's formats), then the totals label.
void fillTotalledGrid(tmpl::ManagementWindow &w, tmpl::GridModel &model, const QString &word,
                      const QString &amountField);

// A ledger table and how its modules show it.
struct Ledger {
  QString table;        // 收入管理 / 支出管理
  QString word;         // 收入 / 支出
  QString dateField;    // 收入日期 / 支出日期
  QString amountField;  // 收入金额 / 支出金额
  QString categoryField; // 收入来源 / 支出分类: the summary's default category
  QString widthKey;     // 1004_01 / 1004_02
  QString periodTemplate;  // the period report of its module
  QString summaryTemplate; // the summary by category
};
const Ledger &incomeLedger();
const Ledger &expenseLedger();
// The ledger of that table name, compared exactly; nullptr for any other text.
const Ledger *ledgerByTable(const QString &table);
// The summary's query: every field of the ledger's rows in the range, by category, then in table
// order, so that each category is one run of rows. category is a field name of the ledger.
QString summaryQuery(const Ledger &ledger, const QString &category, const PeriodRange &range,
                     QVariantList *params);

} // namespace tc::finance
