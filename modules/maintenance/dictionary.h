#pragma once
// The dictionary editor (数据字典): the lookup tables whose names contain "字典", listed from the
// database's own table list, and the values of the chosen one added, modified and deleted.
#include "db.h"

#include <QString>
#include <QWidget>

class QGroupBox;
class QLineEdit;
class QListWidget;

namespace tc::dictionary {

class DictionaryWindow : public QWidget {
public:
  explicit DictionaryWindow(const QString &title, QWidget *parent = nullptr);
  ~DictionaryWindow() override;

  // The dictionary list: one row per table whose name contains "字典", shown by its first field's
  // name, the table created last on top; each row keeps its table's real name.
  void listDictionaries();
  // Shows the values of the dictionary in that row of the list.
  void showValues(int row);
  void addValue();
  void modifyValue();
  void deleteValue();

  // The chosen dictionary's table ("" until one is chosen).
  const QString &table() const { return table_; }

private:
  // Follow the lists' chosen rows.
  void dictionaryChosen();
  void valueChosen();
  void reloadValues();
  // The trimmed text of an input; "" after the warning when nothing but blanks was typed.
  QString typedValue(QLineEdit *input, const QString &warning);
  // After a write: the list reloaded, the input emptied, then "<verb>成功！" or the failure.
  void finish(bool done, QLineEdit *input, const QString &verb, const QString &error);
  qint64 chosenRowid() const;

  Db db_;
  QString table_, field_;
  QListWidget *dictionaries_ = nullptr;
  QListWidget *values_ = nullptr;
  QGroupBox *valueGroup_ = nullptr;
  QLineEdit *addEdit_ = nullptr;
  QLineEdit *modifyEdit_ = nullptr;
};

} // namespace tc::dictionary
