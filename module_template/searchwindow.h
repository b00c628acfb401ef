#pragma once
// The search window (`search_window`): criteria from the profile above a result grid; the query
// runs again on every change of a criterion. Every criterion is a LIKE between two "%" with the
// typed text bound as a value, in which "%" and "_" are plain characters; an empty one puts no
// condition on its field, and a whole date finds its day however a date field spells it.
#include "gridmodel.h"
#include "tc_export.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QMenu;
class QTableView;
class QThread;

namespace tc::tmpl {

class ManagementWindow;
struct ModuleProfile;
struct SearchRunner;

class TC_API SearchWindow : public QDialog {
  Q_OBJECT
public:
  explicit SearchWindow(ManagementWindow &window);
  ~SearchWindow() override;

  // The result of the newest criteria: waits for a search still running, so that a caller
  // never sees an older result than what was typed.
  GridModel &model();
  QTableView *grid() const { return grid_; }
  QString text(const QString &name) const;
  // run_search: the query over the current criteria, shown in the result grid. The query runs
  // on the window's own thread with its own connection to the database file, so typing never
  // waits for it; a newer keystroke cancels an older query, and only the newest result is shown.
  void runSearch();
  // The same for a keystroke: the query starts and the result shows when it arrives.
  void searchAsYouType();
  // The query run_search runs, with its bound values; "" when the criteria give none.
  QString query(QVariantList *params) const;
  // A typed day ("2009年11月8日", "2009-11-8") as ISO "2009-11-08"; nullopt when it is no date.
  static std::optional<QString> sameDayCriterion(const QString &typed);
  // The condition that a date field holds that day (in any spelling, with or without a time),
  // its value appended to params; nullopt when the typed text is no date.
  static std::optional<QString> sameDayCondition(const QString &field, const QString &typed, QVariantList *params);

  // Appends to where the condition of one criterion on an SQL expression, its values appended to
  // params; nothing for an empty text, which puts no condition on the field (NULL included). The
  // condition is LIKE the typed text between two "%"; a column the grid shows in a format also
  // matches the typed text in what the grid shows: money with two decimals ("12.50" for 12.5), a
  // date as "2009年5月1日". On a date (Date, DateText) a whole date also finds its day in every
  // spelling that the date box reads ("2024/2/29" finds "2024年2月29日").
  static void addCriterion(QStringList *where, const QString &expression, const QString &typed,
                           QVariantList *params, CellFormat shown = CellFormat::Text);
  // The format the profile's grids show a field in.
  static CellFormat shownFormat(const ModuleProfile &profile, const QString &field);

  // "%" + typed + "%" with "\", "%" and "_" escaped for LIKE ... ESCAPE '\'.
  static QString likePattern(const QString &typed);

private:
  // Shows the newest result once it has arrived; with wait, waits for it first.
  void deliver(bool wait);
  // A failed search: the module's message with the rows kept, or else an empty grid.
  void showFailure();

  ManagementWindow &window_;
  std::shared_ptr<SearchRunner> runner_;
  QThread *thread_ = nullptr;
  QObject *worker_ = nullptr; // lives in thread_: the queue the queries run from
  quint64 generation_ = 0;    // of the newest criteria
  bool pending_ = false;      // the newest criteria's result has not been shown yet
  GridModel model_;
  QTableView *grid_ = nullptr;
  QMenu *menu_ = nullptr;
};

} // namespace tc::tmpl
