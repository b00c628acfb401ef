#pragma once
#include "db.h"
#include "prompts.h"
#include "shell.h"

#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

namespace tc::test {

// The password the test databases are keyed with, and the super administrator's password.
inline constexpr char kDbPassword[] = "test-db-key";
inline constexpr char kAdminPassword[] = "admin-pass";

// A temporary program folder: settings.ini with a known key, the delivered database, and the
// built pictures, templates and libraries of build/app linked in. The process's program folder
// points at it while the object lives; prompts and shell are replaced by recorders.
class ProgramFolder {
public:
  explicit ProgramFolder(bool withDatabase = true);
  ~ProgramFolder();
  QString path() const { return dir_.path(); }
  QString file(const QString &relative) const { return dir_.path() + "/" + relative; }
  // A fresh connection to the folder's database.
  std::unique_ptr<Db> open() const;
  RecordingPrompts prompts;
  RecordingShell shell;

private:
  QTemporaryDir dir_;
};

// The build's program folder (build/app), from TC_APP_DIR.
QString appDir();
// The source tree, from TC_SOURCE_DIR.
QString sourceDir();

// Finds a child widget by object name, searching all top-level widgets when parent is null.
template <typename T> T *find(const QString &name, QWidget *parent = nullptr);
QWidget *findAny(const QString &name, QWidget *parent = nullptr);

} // namespace tc::test

#include <QApplication>
namespace tc::test {
template <typename T> T *find(const QString &name, QWidget *parent) {
  if (parent)
    return parent->findChild<T *>(name);
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (w->objectName() == name)
      if (auto t = qobject_cast<T *>(w))
        return t;
    if (auto t = w->findChild<T *>(name))
      return t;
  }
  return nullptr;
}
} // namespace tc::test
