// The income and expense query: criteria on either ledger, the result in a grid formatted like
// the ledger modules' own, with their personal widths, and 导出结果 into a workbook.
#include "contract.h"
#include "dictionarybox.h"
#include "facebutton.h"
#include "finance.h"
#include "editdialog.h"
#include "grid.h"
#include "output.h"
#include "prompts.h"
#include "searchwindow.h"
#include "shell.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using tc::finance::Ledger;

// A criterion: the input, the field it compares, and the dictionary that fills a drop-down.
struct Criterion {
  // input is the object name of the widget that holds the typed value, field the column it is
  // compared with, and label the caption beside it; an empty dictionary makes the widget a line
  // edit, any other a drop-down filled from that dictionary table.
  QString input, field, dictionary, label;
};

// The criteria of one ledger in layout order: number, date and amount, then the source for 收入 or
// the use and category for any other word, then handler, approver and note, seven for income and
// eight for expenses. The word is part of every input name (编辑框_收入编号, 编辑框_支出编号), so the two
// groups, both children of this window, never share a name and text() finds the input of the
// chosen ledger.
QList<Criterion> criteria(const QString &word) {
  const bool income = word == QStringLiteral("收入");
  QList<Criterion> c{
      {QStringLiteral("编辑框_%1编号").arg(word), QStringLiteral("编号"), {}, QStringLiteral("编    号：")},
      {QStringLiteral("编辑框_%1日期").arg(word), word + QStringLiteral("日期"), {}, QStringLiteral("日  期：")},
      {QStringLiteral("编辑框_%1金额").arg(word), word + QStringLiteral("金额"), {}, word + QStringLiteral("金额：")}};
  if (income)
    c.append({QStringLiteral("组合框_收入来源"), QStringLiteral("收入来源"), QStringLiteral("字典_收入来源"),
              QStringLiteral("收入来源：")});
  else
    c << Criterion{QStringLiteral("编辑框_支出用途"), QStringLiteral("支出用途"), {}, QStringLiteral("支出用途：")}
      << Criterion{QStringLiteral("组合框_支出分类"), QStringLiteral("支出分类"), QStringLiteral("字典_支出分类"),
                   QStringLiteral("支出分类：")};
  c << Criterion{QStringLiteral("组合框_%1经手人").arg(word), QStringLiteral("经手人"), QStringLiteral("字典_出纳"),
                 QStringLiteral("经手人：")}
    << Criterion{QStringLiteral("组合框_%1审核").arg(word), QStringLiteral("审核"), QStringLiteral("字典_审核"),
                 QStringLiteral("审    核：")}
    << Criterion{QStringLiteral("编辑框_%1备注").arg(word), QStringLiteral("备注"), {}, QStringLiteral("备    注：")};
  return c;
}

class LedgerQueryWindow : public QWidget {
public:
  explicit LedgerQueryWindow(tc::tmpl::Module &module) {
    setObjectName(QStringLiteral("收支查询"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(module.state().title);
    resize(840, 580);
    auto *outer = new QVBoxLayout(this);

    auto *top = new QGroupBox(QStringLiteral("查询分类"), this);
    auto *t = new QHBoxLayout(top);
    category_ = new QComboBox(top);
    category_->setObjectName(QStringLiteral("组合框_查询分类"));
    tc::makeDictionaryBox(category_);
    category_->addItems({tc::finance::incomeLedger().table, tc::finance::expenseLedger().table});
    category_->setMinimumWidth(110);
    category_->setCurrentIndex(-1);
    category_->setEditText(QString());
    auto *hint = new QLabel(QStringLiteral("1、选择分类；2、设置查询选项；3、最后查询…(注:日期格式为\"2008-11-2\")"), top);
    hint->setObjectName(QStringLiteral("透明标签17"));
    auto *label = new QLabel(QStringLiteral("分类："), top);
    label->setBuddy(category_);
    t->addWidget(label);
    t->addWidget(category_);
    t->addWidget(hint, 1);
    auto *search = button(QStringLiteral("超级按钮1"), QStringLiteral("查询"), top, t);
    auto *exportButton = button(QStringLiteral("超级按钮2"), QStringLiteral("导出结果"), top, t);
    auto *quit = button(QStringLiteral("超级按钮4"), QStringLiteral("退出"), top, t);
    tc::FaceButton::setButtonFaces({search, exportButton, quit}, QStringLiteral("80X20"));
    outer->addWidget(top);

    // Opened before the groups are built, because criteriaGroup fills their drop-downs from the
    // dictionary tables through db_; whether it opened is not checked here.
    db_.openProgramDatabase();
    auto *groups = new QHBoxLayout;
    groups_[0] = criteriaGroup(QStringLiteral("收入查询选项"), tc::finance::incomeLedger());
    groups_[1] = criteriaGroup(QStringLiteral("支出查询选项"), tc::finance::expenseLedger());
    groups->addWidget(groups_[0]);
    groups->addWidget(groups_[1]);
    outer->addLayout(groups);

    grid_ = tc::tmpl::makeGrid(this, &model_);
    outer->addWidget(grid_, 1);

    // A ledger's name, picked or typed, opens its criteria; any other text opens none, so that
    // no criterion can be typed that the query would leave out.
    auto enableCriteria = [this] {
      groups_[0]->setEnabled(category_->currentText() == tc::finance::incomeLedger().table);
      groups_[1]->setEnabled(category_->currentText() == tc::finance::expenseLedger().table);
    };
    connect(category_, &QComboBox::currentTextChanged, this, enableCriteria);
    // Run once at construction: the category starts empty, which matches neither table, so both
    // groups start disabled.
    enableCriteria();
    connect(search, &QPushButton::clicked, this, [this] { runSearch(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { tc::tmpl::exportSearchResults(this, model_); });
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    tc::trimMemory();
  }

  // Builds one WHERE clause from the chosen ledger's non-empty inputs, their values bound through
  // params in the order of the criteria, and loads the ledger's rows in table order. A typed
  // category that names no ledger, a date that sameDayCondition refuses, a failed load and an
  // empty result all end the same way: the grid emptied and the zero-records message.
  void runSearch() {
    if (category_->currentText().isEmpty()) {
      tc::fail(this, QStringLiteral("请选择相应的分类！"));
      category_->setFocus();
      return;
    }
    const Ledger *ledger = tc::finance::ledgerByTable(category_->currentText());
    QVariantList params;
    QStringList where;
    bool valid = ledger != nullptr;
    // With no ledger the loop runs over an empty list, so ledger is never dereferenced when null.
    for (const Criterion &c : ledger ? criteria(ledger->word) : QList<Criterion>()) {
      const QString typed = text(c.input);
      // An empty criterion leaves the field free, rows with nothing in it included.
      if (typed.isEmpty())
        continue;
      if (c.field == ledger->dateField) {
        const auto condition = tc::tmpl::SearchWindow::sameDayCondition(c.field, typed, &params);
        // A refused date makes valid false, but the remaining criteria are still read; no query is
        // run afterwards.
        valid = valid && condition.has_value();
        where << condition.value_or(QString());
        continue;
      }
      // An amount matches as stored and as the grid shows it ("12.50").
      tc::tmpl::SearchWindow::addCriterion(
          &where, tc::Db::quote(c.field), typed, &params,
          c.field == ledger->amountField ? tc::tmpl::CellFormat::Money : tc::tmpl::CellFormat::Text);
    }
    if (valid) {
      QString sql = QStringLiteral("SELECT %1 FROM %2")
                        .arg(tc::tmpl::gridSelectList(db_, ledger->table), tc::Db::quote(ledger->table));
      if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
      // Set on every search because the two ledgers name their date and amount columns
      // differently.
      model_.setColumnFormat(ledger->dateField, tc::tmpl::CellFormat::Date);
      model_.setColumnFormat(ledger->amountField, tc::tmpl::CellFormat::Money);
      valid = model_.loadQuery(db_, sql + QStringLiteral(" ORDER BY rowid"), params);
      // The widths are the ones stored under the ledger module's key, so the result looks like
      // that module's own grid.
      tc::tmpl::applyWidths(grid_, tc::tmpl::parseWidthList(tc::tmpl::readWidthList(db_, ledger->widthKey)));
    }
    if (!valid || model_.recordCount() == 0) {
      model_.clearRows();
      tc::fail(this, QStringLiteral("查询失败！共查到：0条记录！"));
      return;
    }
    tc::trimMemory();
  }

private:
  // The value of a criterion input: a line edit's text, or a drop-down's current text whether
  // typed or picked; an empty string when no child has that name.
  QString text(const QString &name) const {
    if (auto *e = findChild<QLineEdit *>(name))
      return e->text();
    if (auto *c = findChild<QComboBox *>(name))
      return c->currentText();
    return {};
  }
  tc::FaceButton *button(const QString &name, const QString &caption, QWidget *parent, QBoxLayout *into) {
    auto *b = new tc::FaceButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    into->addWidget(b);
    return b;
  }
  // One group of a ledger's criteria, two to a row, each label left of its input; the dictionary
  // drop-downs start with nothing chosen, so they add no condition until used.
  QGroupBox *criteriaGroup(const QString &title, const Ledger &ledger) {
    auto *group = new QGroupBox(title, this);
    auto *g = new QGridLayout(group);
    const QList<Criterion> list = criteria(ledger.word);
    for (int i = 0; i < list.size(); ++i) {
      const Criterion &c = list[i];
      QWidget *w;
      if (c.dictionary.isEmpty()) {
        w = new QLineEdit(group);
      } else {
        auto *combo = new QComboBox(group);
        tc::makeDictionaryBox(combo);
        tc::tmpl::RecordDialog::fillComboFromTable(db_, c.dictionary, QString(), combo);
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
        w = combo;
      }
      w->setObjectName(c.input);
      auto *l = new QLabel(c.label, group);
      l->setBuddy(w);
      // The i-th criterion goes to row i / 2 and column pair (i % 2) * 2: the sixth (i = 5) takes
      // row 2, its label in column 2 and its input in column 3.
      g->addWidget(l, i / 2, (i % 2) * 2, Qt::AlignRight);
      g->addWidget(w, i / 2, (i % 2) * 2 + 1);
    }
    return group;
  }

  tc::Db db_;
  tc::tmpl::GridModel model_;
  QTableView *grid_ = nullptr;
  QComboBox *category_ = nullptr;
  // Index 0 is the income group and 1 the expense group; enableCriteria relies on this order.
  QGroupBox *groups_[2] = {};
};

} // namespace

TC_MODULE_EXPORTS("019", "收支查询", [](tc::tmpl::Module &m) -> QWidget * { return new LedgerQueryWindow(m); })
