#pragma once
// The search window (`search_window`): criteria from the profile above a result grid; the query
// runs again on every change of a criterion. Every criterion is a LIKE between two "%" with the
// typed text bound as a value, in which "%" and "_" are plain characters.
#include "gridmodel.h"
#include "tc_export.h"

#include <QDialog>
#include <QString>
#include <optional>

class QComboBox;
class QLineEdit;
class QMenu;
class QTableView;

namespace tc::tmpl {

class ManagementWindow;

class TC_API SearchWindow : public QDialog {
  Q_OBJECT
public:
  explicit SearchWindow(ManagementWindow &window);

  GridModel &model() { return model_; }
  QTableView *grid() const { return grid_; }
  QString text(const QString &name) const;
  // run_search: the query over the current criteria, shown in the result grid.
  void runSearch();
  // The query run_search runs, with its bound values; "" when the criteria give none.
  QString query(QVariantList *params) const;
  // A typed day ("2009年11月8日", "2009-11-8") as ISO "2009-11-08"; nullopt when it is no date.
  static std::optional<QString> sameDayCriterion(const QString &typed);

  // The condition of one criterion on an SQL expression: LIKE the typed text between two "%",
  // its value appended to params; an empty text matches every value but NULL.
  static QString likeCondition(const QString &expression, const QString &typed, QVariantList *params);

  // "%" + typed + "%" with "\", "%" and "_" escaped for LIKE ... ESCAPE '\'.
  static QString likePattern(const QString &typed);

private:
  ManagementWindow &window_;
  GridModel model_;
  QTableView *grid_ = nullptr;
  QMenu *menu_ = nullptr;
};

} // namespace tc::tmpl
