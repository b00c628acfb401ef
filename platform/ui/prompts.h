#pragma once
#include "tc_export.h"
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class QDialog;

namespace tc {

enum class Icon { None, Information, Warning, Error, Question };
enum class Buttons { Ok, OkCancel, YesNo };
enum class Answer { Ok, Cancel, Yes, No };

// Every message box, file picker and modal dialog goes through this service so that tests can
// replace it with a recorder that answers from a script.
class TC_API Prompts {
public:
  virtual ~Prompts();
  // title "" shows the box without a title of its own. details, when given, go into the box's
  // details: the whole of a list that the text names only in part.
  virtual Answer message(QWidget *parent, Icon icon, const QString &title, const QString &text,
                         Buttons buttons, const QString &details = {}) = 0;
  virtual QString openFile(QWidget *parent, const QString &caption, const QString &dir,
                           const QString &filter) = 0;
  // confirmOverwrite false: an existing file is taken without the picker's question whether to
  // replace it, for a caller that asks its own (one that adds to the file rather than replacing it).
  virtual QString saveFile(QWidget *parent, const QString &caption, const QString &dir,
                           const QString &filter, bool confirmOverwrite = true) = 0;
  // Runs a dialog modally; returns QDialog::exec's result.
  virtual int exec(QDialog *dialog) = 0;
};

TC_API Prompts &prompts();
// Replaces the service (nullptr restores the real one). Not owned.
TC_API void setPrompts(Prompts *p);

// Shorthands for the common boxes.
TC_API void inform(QWidget *parent, const QString &text, const QString &title = {});
TC_API void warn(QWidget *parent, const QString &text, const QString &title = {});
TC_API void fail(QWidget *parent, const QString &text, const QString &title = {});
TC_API bool askYesNo(QWidget *parent, const QString &title, const QString &text);

// Test stand-in: records every prompt and answers from a script.
class TC_API RecordingPrompts : public Prompts {
public:
  struct Entry {
    Icon icon;
    QString title;
    QString text;
    Buttons buttons;
    QString details;
  };
  QList<Entry> log;
  // Answers for questions, taken in order; when empty: Ok for Ok boxes, Yes/Ok for questions.
  QList<Answer> answers;
  // Paths returned by openFile/saveFile in order; "" (cancelled) when empty.
  QStringList files;
  // Per saveFile call, in order: whether the picker was to ask before taking an existing file.
  QList<bool> overwriteConfirmed;
  // Called for each modal dialog instead of a real event loop; it may drive the dialog and must
  // finish it (accept/reject/done). When unset the dialog is rejected.
  std::function<void(QDialog *)> onDialog;
  QStringList dialogs; // object names of the dialogs run

  Answer message(QWidget *, Icon icon, const QString &title, const QString &text,
                 Buttons buttons, const QString &details = {}) override;
  QString openFile(QWidget *, const QString &, const QString &, const QString &) override;
  QString saveFile(QWidget *, const QString &, const QString &, const QString &,
                   bool confirmOverwrite = true) override;
  int exec(QDialog *dialog) override;

  QStringList texts() const;
  QString lastText() const { return log.isEmpty() ? QString() : log.back().text; }
};

// For tests that start a whole program: when the environment variable TC_SCRIPTED_PROMPTS is
// set, every message is written to standard error (its details, if any, on a line of their own) and answered from that list ("Ok,Cancel,Yes,
// No" in order, then as the recorder answers), and every modal dialog is rejected, so that no
// sign-in can happen. Without the variable nothing changes.
TC_API void useScriptedPromptsIfRequested();

// Installs a recorder for a scope.
class TC_API ScopedPrompts {
public:
  explicit ScopedPrompts(Prompts *p) { setPrompts(p); }
  ~ScopedPrompts() { setPrompts(nullptr); }
};

} // namespace tc
