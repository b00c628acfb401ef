/*
 * Puts message boxes and file dialogs behind the Prompts interface, so code can ask questions
 * without depending on real windows. prompts() returns whatever setPrompts installed, and
 * otherwise the widget implementation; the helpers inform, warn, fail and askYesNo all go through
 * it. RecordingPrompts logs each call and answers from queued lists. ScriptedPrompts, chosen
 * through an environment variable, does the same and also echoes each text to stderr.
 */
#include "prompts.h"

#include <QDialog>
#include <QHash>
#include <cstdio>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace tc {
namespace {

// The answer that stands for declining: Ok for a box that has only Ok, Cancel for OkCancel, and No
// for YesNo.
Answer refusal(Buttons buttons) {
  switch (buttons) {
  case Buttons::Ok:
    return Answer::Ok;
  case Buttons::OkCancel:
    return Answer::Cancel;
  case Buttons::YesNo:
    break;
  }
  return Answer::No;
}

// Every button a set shows maps to its own answer; anything else (the box closed by other means)
// is the set's refusal.
Answer answerOf(QMessageBox::StandardButton pressed, Buttons buttons) {
  switch (pressed) {
  case QMessageBox::Ok:
    // A YesNo box has no Ok button, so an Ok from it counts as No.
    return buttons == Buttons::YesNo ? refusal(buttons) : Answer::Ok;
  case QMessageBox::Cancel:
    return buttons == Buttons::OkCancel ? Answer::Cancel : refusal(buttons);
  case QMessageBox::Yes:
    return buttons == Buttons::YesNo ? Answer::Yes : refusal(buttons);
  case QMessageBox::No:
    return buttons == Buttons::YesNo ? Answer::No : refusal(buttons);
  default:
    return refusal(buttons);
  }
}

// The dialog's default suffix: the extension of a filter that names exactly one pattern
// "*.ext" ("EXCEL文件 (*.xlsx)" gives "xlsx"), so that the dialog checks the name that is written.
QString defaultSuffix(const QString &filter) {
  // The pattern is anchored at the end, so "图片 (*.png *.jpg)" or "所有文件 (*)" give no suffix.
  static const QRegularExpression one(QStringLiteral("\\(\\*\\.([A-Za-z0-9]+)\\)\\s*$"));
  const QString first = filter.section(QStringLiteral(";;"), 0, 0);
  const QRegularExpressionMatch m = one.match(first);
  return m.hasMatch() ? m.captured(1) : QString();
}

// Qt reads a filter's patterns only between ASCII parentheses; a description written with
// full-width ones ("EXCEL文件（*.xlsx）") would match no file at all.
QString qtFilter(const QString &filter) {
  QStringList parts = filter.split(QStringLiteral(";;"));
  for (QString &part : parts) {
    // Example: in "EXCEL文件（*.xlsx）" the full-width opening bracket is at index 7, and the trimmed
    // part ends with the full-width closing one, so it becomes "EXCEL文件(*.xlsx)". Parts without
    // that pair are left as they are.
    const qsizetype open = part.lastIndexOf(QChar(0xFF08));
    if (open >= 0 && part.trimmed().endsWith(QChar(0xFF09))) {
      part = part.trimmed();
      part = part.left(open) + QLatin1Char('(') + part.mid(open + 1, part.size() - open - 2) + QLatin1Char(')');
    }
  }
  return parts.join(QStringLiteral(";;"));
}

class WidgetPrompts : public Prompts {
public:
  Answer message(QWidget *parent, Icon icon, const QString &title, const QString &text,
                 Buttons buttons, const QString &details) override {
    QMessageBox box(parent);
    box.setWindowTitle(title.isEmpty() ? QStringLiteral(" ") : title);
    box.setText(text);
    if (!details.isEmpty())
      box.setDetailedText(details);
    switch (icon) {
    case Icon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case Icon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case Icon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case Icon::Question:
      box.setIcon(QMessageBox::Question);
      break;
    case Icon::None:
      break;
    }
    switch (buttons) {
    case Buttons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case Buttons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      // The captions are replaced with Chinese words; exec still returns the standard button
      // values.
      box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
      box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
      break;
    case Buttons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
      box.button(QMessageBox::No)->setText(QStringLiteral("否"));
      break;
    }
    if (buttons == Buttons::Ok)
      box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    if (!details.isEmpty()) {
      // Return keeps meaning the box's answer once the details have been opened: their own
      // button, which then has the focus, never takes it.
      for (QAbstractButton *b : box.buttons())
        if (auto *push = qobject_cast<QPushButton *>(b); push && box.buttonRole(b) == QMessageBox::ActionRole)
          push->setAutoDefault(false);
      // Return is bound to the accepting button of the set: Yes for YesNo, otherwise Ok.
      box.setDefaultButton(buttons == Buttons::YesNo ? QMessageBox::Yes : QMessageBox::Ok);
    }
    // Esc and the window's close button give the refusing answer of the set.
    if (buttons == Buttons::YesNo)
      box.setEscapeButton(QMessageBox::No);
    // exec returns the pressed standard button. Any value that is not one of the set's buttons,
    // such as one from closing the box, becomes the refusal.
    return answerOf(static_cast<QMessageBox::StandardButton>(box.exec()), buttons);
  }
  QString openFile(QWidget *parent, const QString &caption, const QString &dir,
                   const QString &filter) override {
    return QFileDialog::getOpenFileName(parent, caption, dir, qtFilter(filter));
  }
  QString saveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                   bool confirmOverwrite) override {
    QFileDialog dialog(parent, caption, dir, qtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting by default; the question is switched off only when the caller
    // does not want it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    // The suffix is taken from the normalised filter, so a description with full-width brackets
    // still yields one. A typed name without an extension gets it appended.
    dialog.setDefaultSuffix(defaultSuffix(qtFilter(filter)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return QString();
    return dialog.selectedFiles().first();
  }
  int exec(QDialog *dialog) override { return dialog->exec(); }
};

WidgetPrompts g_widgetPrompts;
Prompts *g_current = nullptr;

} // namespace

Prompts::~Prompts() = default;

Prompts &prompts() { return g_current ? *g_current : g_widgetPrompts; }
void setPrompts(Prompts *p) { g_current = p; }

void inform(QWidget *parent, const QString &text, const QString &title) {
  prompts().message(parent, Icon::Information, title, text, Buttons::Ok);
}
void warn(QWidget *parent, const QString &text, const QString &title) {
  prompts().message(parent, Icon::Warning, title, text, Buttons::Ok);
}
void fail(QWidget *parent, const QString &text, const QString &title) {
  prompts().message(parent, Icon::Error, title, text, Buttons::Ok);
}
bool askYesNo(QWidget *parent, const QString &title, const QString &text) {
  // Only an explicit Yes counts; No or closing the box gives false.
  return prompts().message(parent, Icon::Question, title, text, Buttons::YesNo) == Answer::Yes;
}

Answer RecordingPrompts::message(QWidget *, Icon icon, const QString &title, const QString &text,
                                 Buttons buttons, const QString &details) {
  log.append({icon, title, text, buttons, details});
  // Ok-only messages never use up a queued answer, so the queue lines up with real questions only.
  if (buttons == Buttons::Ok)
    return Answer::Ok;
  if (!answers.isEmpty())
    return answers.takeFirst();
  // With the queue empty, the accepting answer is given: Yes or Ok.
  return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

QString RecordingPrompts::openFile(QWidget *, const QString &, const QString &, const QString &) {
  // Each file dialog takes the next queued path; an empty queue acts as a cancelled dialog.
  return files.isEmpty() ? QString() : files.takeFirst();
}

QString RecordingPrompts::saveFile(QWidget *, const QString &, const QString &, const QString &,
                                   bool confirmOverwrite) {
  // Records what each save dialog was asked about overwriting, so tests can check it.
  overwriteConfirmed << confirmOverwrite;
  return files.isEmpty() ? QString() : files.takeFirst();
}

int RecordingPrompts::exec(QDialog *dialog) {
  dialogs << dialog->objectName();
  // The dialog is shown (not run in a nested loop) so that the script can find and drive its
  // widgets; the script decides how it ends.
  dialog->setResult(QDialog::Rejected);
  // The result was preset to Rejected, so a script that neither accepts nor rejects the dialog
  // still yields Rejected.
  dialog->show();
  if (onDialog)
    onDialog(dialog);
  else
    dialog->reject();
  // A dialog the script left open is rejected here, so no dialog stays shown after exec returns.
  if (dialog->isVisible())
    dialog->reject();
  return dialog->result();
}

QStringList RecordingPrompts::texts() const {
  QStringList out;
  for (const Entry &e : log)
    out << e.text;
  return out;
}

namespace {
class ScriptedPrompts : public RecordingPrompts {
public:
  Answer message(QWidget *parent, Icon icon, const QString &title, const QString &text,
                 Buttons buttons, const QString &details) override {
    // The answer and the log entry come from RecordingPrompts; this subclass only adds the echo to
    // stderr.
    const Answer a = RecordingPrompts::message(parent, icon, title, text, buttons, details);
    std::fprintf(stderr, "prompt: %s\n", text.toUtf8().constData());
    if (!details.isEmpty())
      std::fprintf(stderr, "prompt details: %s\n", details.toUtf8().constData());
    return a;
  }
};
} // namespace

void useScriptedPromptsIfRequested() {
  if (!qEnvironmentVariableIsSet("TC_SCRIPTED_PROMPTS"))
    return;
  // Static so that the installed service outlives this call.
  static ScriptedPrompts scripted;
  const QHash<QString, Answer> names{{QStringLiteral("Ok"), Answer::Ok},
                                     {QStringLiteral("Cancel"), Answer::Cancel},
                                     {QStringLiteral("Yes"), Answer::Yes},
                                     {QStringLiteral("No"), Answer::No}};
  // Example: TC_SCRIPTED_PROMPTS="Yes, No,,Maybe" queues Yes, then No; empty items are dropped and
  // unknown names are ignored. A variable that is set but empty still installs the scripted
  // service, which then answers Yes or Ok.
  for (const QString &n : qEnvironmentVariable("TC_SCRIPTED_PROMPTS").split(QLatin1Char(','), Qt::SkipEmptyParts))
    if (names.contains(n.trimmed()))
      scripted.answers << names.value(n.trimmed());
  setPrompts(&scripted);
}

} // namespace tc
