// The weekly meeting roster: its own window with the inputs, a grid of all meetings with one
// column per weekday, and the five commands.
#include "contract.h"
#include "db.h"
#include "facebutton.h"
#include "paths.h"
#include "prompts.h"
#include "report.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace {

const QString kTable = QStringLiteral("事工安排_每周聚会");
// One field holds both the name and the time, joined by a single blank; rowChosen splits them
// apart again.
const QString kNameTime = QStringLiteral("聚会名称、时间");
// The weekday items in order; each is also the name of the field that keeps its mark. Fields
// are only ever named from this list.
const QStringList kWeekdays{QStringLiteral("星期日"), QStringLiteral("星期一"), QStringLiteral("星期二"),
                            QStringLiteral("星期三"), QStringLiteral("星期四"), QStringLiteral("星期五"),
                            QStringLiteral("星期六")};
// This width applies to every column that fillGrid does not size, which means the seven weekday
// columns.
constexpr int kWeekdayColumnWidth = 38;

class MeetingWindow : public QWidget {
public:
  // Builds the inputs, the grid and the buttons, then opens the database. The grid is filled only
  // if the open succeeds.
  explicit MeetingWindow(tc::tmpl::Module &module) : module_(module) {
    setObjectName(QStringLiteral("meeting_window"));
    // Closing the window deletes it, so 返回 (which calls close) also frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(module.state().title);
    setGeometry(50, 50, 590, 300);

    auto *inputs = new QGroupBox(QStringLiteral("增加信息"), this);
    inputs->setGeometry(8, 8, 470, 255);
    // Places each label on the input row so that it ends 2 px to the left of the x position of its
    // input.
    auto label = [inputs](const QString &text, int right) {
      auto *l = new QLabel(text, inputs);
      l->adjustSize();
      l->move(right - l->width() - 2, 22);
      return l;
    };
    name_ = new QLineEdit(inputs);
    name_->setObjectName(QStringLiteral("编辑框_聚会名称"));
    name_->setGeometry(72, 20, 140, 20);
    label(QStringLiteral("聚会名称："), 72)->setBuddy(name_);
    time_ = new QLineEdit(inputs);
    time_->setObjectName(QStringLiteral("编辑框_时间"));
    time_->setGeometry(256, 20, 80, 20);
    label(QStringLiteral("时间："), 256)->setBuddy(time_);
    weekday_ = new QComboBox(inputs);
    weekday_->setObjectName(QStringLiteral("组合框_星期"));
    weekday_->setGeometry(382, 20, 80, 20);
    weekday_->addItems(kWeekdays);
    // With no weekday chosen at first, inputsFilled refuses to add until one is picked.
    weekday_->setCurrentIndex(-1);
    label(QStringLiteral("星期："), 382)->setBuddy(weekday_);

    grid_ = new QTableWidget(inputs);
    grid_->setObjectName(QStringLiteral("高级表格1"));
    grid_->setGeometry(7, 45, 455, 203);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setDefaultSectionSize(kWeekdayColumnWidth);
    grid_->horizontalHeader()->setHighlightSections(false);
    // Choosing a row loads it back into the inputs, ready for a modify.
    connect(grid_, &QTableWidget::itemSelectionChanged, this, [this] { rowChosen(); });

    auto *commands = new QGroupBox(QStringLiteral("操作"), this);
    commands->setGeometry(483, 8, 96, 255);
    const char *captions[] = {"添加", "修改", "删除", "生成报表", "返回"};
    const int tops[] = {24, 68, 112, 160, 205};
    tc::FaceButton *buttons[5];
    for (int i = 0; i < 5; ++i) {
      buttons[i] = new tc::FaceButton(QString::fromUtf8(captions[i]), commands);
      buttons[i]->setObjectName(QStringLiteral("超级按钮%1").arg(i + 1));
      buttons[i]->setGeometry(8, tops[i], 80, 20);
      // The buttons do not act as default buttons, so Return in an input does not press one.
      buttons[i]->setAutoDefault(false);
    }
    tc::FaceButton::setButtonFaces({buttons[0], buttons[1], buttons[2], buttons[3], buttons[4]},
                                   QStringLiteral("80X20"));
    connect(buttons[0], &QPushButton::clicked, this, [this] { addMeeting(); });
    connect(buttons[1], &QPushButton::clicked, this, [this] { modifyMeeting(); });
    connect(buttons[2], &QPushButton::clicked, this, [this] { deleteMeeting(); });
    connect(buttons[3], &QPushButton::clicked, this, [this] { printRoster(); });
    connect(buttons[4], &QPushButton::clicked, this, &QWidget::close);
    // Tab moves through name, weekday, time, then the five buttons in order. This is not the
    // left-to-right order on screen.
    setTabOrder(name_, weekday_);
    setTabOrder(weekday_, time_);
    setTabOrder(time_, buttons[0]);
    for (int i = 0; i + 1 < 5; ++i)
      setTabOrder(buttons[i], buttons[i + 1]);

    // The export reads connected() and deletes the window when this open has failed.
    connected_ = db_.openProgramDatabase();
    if (connected_)
      fillGrid();
  }

  bool connected() const { return connected_; }

private:
  QString title() const { return module_.state().title; }

  // Rebuilds the grid from the table. Each row is ordered by rowid and keeps its rowid in column
  // 0.
  void fillGrid() {
    QStringList headers{QStringLiteral("编号"), kNameTime};
    headers << kWeekdays;
    grid_->clear();
    grid_->setColumnCount(static_cast<int>(headers.size()));
    grid_->setHorizontalHeaderLabels(headers);
    // Header item 2 is 星期日; its caption is drawn in red.
    grid_->horizontalHeaderItem(2)->setForeground(QColor(255, 0, 0));
    grid_->setColumnWidth(0, 35);
    grid_->setColumnWidth(1, 150);
    QString error;
    // Cells 0 and 1 are read by position: the rowid, then the first column of the table. The
    // weekday cells are read by field name. A failed query leaves zero rows, and its error is not
    // shown.
    auto rs = db_.query(QStringLiteral("SELECT rowid AS rowid, * FROM %1 ORDER BY rowid").arg(tc::Db::quote(kTable)),
                        {}, &error);
    const int rows = rs ? static_cast<int>(rs->size()) : 0;
    grid_->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
      const size_t i = static_cast<size_t>(r);
      QStringList cells{rs->text(i, 0), rs->text(i, 1)};
      for (const QString &day : kWeekdays)
        cells << rs->text(i, day);
      for (int c = 0; c < cells.size(); ++c) {
        auto *item = new QTableWidgetItem(cells[c]);
        item->setTextAlignment(Qt::AlignCenter);
        if (c == 0)
          item->setData(Qt::UserRole, rs->rows[i].rowid);
        grid_->setItem(r, c, item);
      }
    }
  }

  // The chosen row; -1 when none is (the header counts as none).
  int currentRow() const {
    const QModelIndexList rows = grid_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
  }
  qint64 rowid(int row) const {
    QTableWidgetItem *item = grid_->item(row, 0);
    // Gives 0 when the row has no item in column 0.
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
  }

  // Runs on each change of selection; when the selection is empty, the inputs are kept as they
  // are.
  void rowChosen() {
    const int r = currentRow();
    if (r < 0)
      return;
    // The last marked weekday in column order is shown; an unmarked row leaves the box alone.
    for (int k = 0; k < kWeekdays.size(); ++k) {
      QTableWidgetItem *item = grid_->item(r, k + 2);
      if (item && !item->text().isEmpty())
        weekday_->setCurrentIndex(k);
    }
    // The name ends at the first blank; the rest, blanks and all, is the time, so that a
    // modify writes back what was stored.
    const QString text = grid_->item(r, 1) ? grid_->item(r, 1)->text() : QString();
    // For example, "主日学 9:00 上午" splits into the name "主日学" and the time "9:00 上午".
    const qsizetype cut = text.indexOf(QLatin1Char(' '));
    name_->setText(cut < 0 ? text : text.left(cut));
    time_->setText(cut < 0 ? QString() : text.mid(cut + 1));
  }

  bool inputsFilled() {
    // Fields are checked in the order name, weekday, time, and the first empty one gets the focus
    // after the message.
    QWidget *empty = name_->text().isEmpty() ? static_cast<QWidget *>(name_)
                     : weekday_->currentIndex() < 0 ? static_cast<QWidget *>(weekday_)
                     : time_->text().isEmpty()      ? static_cast<QWidget *>(time_)
                                                    : nullptr;
    if (empty) {
      tc::fail(this, QStringLiteral("输入的信息不能有空！若信息不确定，则可用“无”或“未知”填写！"));
      empty->setFocus();
      return false;
    }
    return true;
  }

  // The record as the inputs give it: every weekday written, only the chosen one marked.
  QList<QPair<QString, QVariant>> values() const {
    // For example, name "祷告会" and time "19:30" give "祷告会 19:30".
    QList<QPair<QString, QVariant>> v{{kNameTime, name_->text() + QLatin1Char(' ') + time_->text()}};
    const int chosen = weekday_->currentIndex();
    for (int k = 0; k < kWeekdays.size(); ++k)
      v.append({kWeekdays[k], k == chosen ? QStringLiteral("√") : QString()});
    return v;
  }

  // The chosen row, or -1 after saying that one must be chosen.
  int chosenRow() {
    const int row = currentRow();
    if (row < 0)
      tc::warn(this, QStringLiteral("请选择要修改的数据！"));
    return row;
  }

  // A checked write: its failure with the reason, or its success and the grid filled again.
  void finish(bool written, const QString &failed, const QString &error, const QString &succeeded) {
    if (!written) {
      tc::fail(this, failed + QLatin1Char('\n') + error);
      return;
    }
    tc::inform(this, succeeded);
    // After any write that succeeds, the grid is read again from the table.
    fillGrid();
  }

  void addMeeting() {
    if (!inputsFilled())
      return;
    QString error;
    // Success is judged only by whether insert returned a value.
    const bool written = db_.insert(kTable, values(), &error).has_value();
    finish(written, QStringLiteral("添加数据失败！"), error, QStringLiteral("添加数据成功！"));
    // The 添加 button would keep the focus, and the Return that closes the message and one more
    // would add the same meeting again: the next meeting is typed over this one instead.
    if (written) {
      name_->setFocus();
      name_->selectAll();
    }
  }

  void modifyMeeting() {
    const int row = chosenRow();
    if (row < 0 || !inputsFilled())
      return;
    QString error;
    // Rewrites the name/time and all seven weekday fields of the chosen record.
    const bool written = db_.update(kTable, rowid(row), values(), &error);
    finish(written, QStringLiteral("修改数据失败！"), error, QStringLiteral("修改数据成功！"));
  }

  void deleteMeeting() {
    const int row = chosenRow();
    if (row < 0)
      return;
    // Any answer other than Yes leaves the record in place.
    if (tc::prompts().message(this, tc::Icon::None, QString(), QStringLiteral("你真的确定要删除此条记录吗?"),
                              tc::Buttons::YesNo) != tc::Answer::Yes)
      return;
    QString error;
    const bool written = db_.remove(kTable, rowid(row), &error);
    finish(written, QStringLiteral("删除数据失败！"), error, QStringLiteral("删除数据成功！"));
  }

  void printRoster() {
    tc::Report report;
    // Loads the template from the program's report folder and runs it on this window's connection.
    report.load(tc::programPath(QStringLiteral("报表/每周聚会事工安排表.grf")));
    report.setConnection(&db_);
    report.setTitle(title());
    // The report is sorted by the 编号 field, while the grid is sorted by rowid.
    report.setQuery(QStringLiteral("SELECT * FROM %1 ORDER BY \"编号\"").arg(tc::Db::quote(kTable)));
    tc::setReportHeader(report, db_, title());
    report.preview(this);
  }

  // Only a reference is held, so the module must outlive the window.
  tc::tmpl::Module &module_;
  tc::Db db_;
  bool connected_ = false;
  QLineEdit *name_ = nullptr;
  QLineEdit *time_ = nullptr;
  QComboBox *weekday_ = nullptr;
  QTableWidget *grid_ = nullptr;
};

} // namespace

// Returns null after showing the message when the database did not open. The window is never shown
// in that case and is deleted directly.
TC_MODULE_EXPORTS("031", "每周聚会事工安排", [](tc::tmpl::Module &m) -> QWidget * {
  auto *w = new MeetingWindow(m);
  if (!w->connected()) {
    tc::fail(nullptr, QStringLiteral("数据库连接失败！"));
    delete w;
    return nullptr;
  }
  return w;
})
