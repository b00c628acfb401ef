#pragma once
#include "tc_export.h"
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace tc {

// Starting other programs and opening files or web addresses. Programs are run by absolute path
// with an argument list, never through a shell. Tests replace the service with a recorder.
class TC_API Shell {
public:
  virtual ~Shell();
  // Runs the program and waits until it ends; false when it could not be started.
  virtual bool runAndWait(const QString &program, const QStringList &args) = 0;
  // Starts the program and does not wait.
  virtual bool start(const QString &program, const QStringList &args) = 0;
  // Opens a file or URL with the desktop's default program; false when no opener could be
  // started. The desktop's opener may start and then find nothing to open with (no browser):
  // `failed` is then called later from the event loop, if `context` still lives.
  virtual bool open(const QString &urlOrPath, QObject *context, std::function<void()> failed) = 0;
  bool open(const QString &urlOrPath) { return open(urlOrPath, nullptr, {}); }
};

// How many openers started by the real service's open() have not yet ended and been judged: at
// 0, every failure callback that will ever come has come.
TC_API int openersNotJudged();

TC_API Shell &shell();
TC_API void setShell(Shell *s); // nullptr restores the real one; not owned

class TC_API RecordingShell : public Shell {
public:
  struct Call {
    QString what; // "wait", "start", "open"
    QString target;
    QStringList args;
  };
  QList<Call> calls;
  bool result = true;
  bool openFailsLater = false; // the opener starts, then reports that nothing opened
  using Shell::open;
  bool runAndWait(const QString &program, const QStringList &args) override;
  bool start(const QString &program, const QStringList &args) override;
  bool open(const QString &urlOrPath, QObject *context, std::function<void()> failed) override;
};

// Frees memory the process no longer uses (malloc_trim).
TC_API void trimMemory();

} // namespace tc
