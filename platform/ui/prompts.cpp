#include "prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace tc {
namespace {

class WidgetPrompts : public Prompts {
public:
  Answer message(QWidget *parent, Icon icon, const QString &title, const QString &text,
                 Buttons buttons) override {
    QMessageBox box(parent);
    box.setWindowTitle(title.isEmpty() ? QStringLiteral(" ") : title);
    box.setText(text);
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
      box.setButtonText(QMessageBox::Ok, QStringLiteral("确定"));
      box.setButtonText(QMessageBox::Cancel, QStringLiteral("取消"));
      break;
    case Buttons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setButtonText(QMessageBox::Yes, QStringLiteral("是"));
      box.setButtonText(QMessageBox::No, QStringLiteral("否"));
      break;
    }
    if (buttons == Buttons::Ok)
      box.setButtonText(QMessageBox::Ok, QStringLiteral("确定"));
    switch (box.exec()) {
    case QMessageBox::Cancel:
      return Answer::Cancel;
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    default:
      return buttons == Buttons::Ok ? Answer::Ok : (buttons == Buttons::YesNo ? Answer::No : Answer::Cancel);
    }
  }
  QString openFile(QWidget *parent, const QString &caption, const QString &dir,
                   const QString &filter) override {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
  }
  QString saveFile(QWidget *parent, const QString &caption, const QString &dir,
                   const QString &filter) override {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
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
  return prompts().message(parent, Icon::Question, title, text, Buttons::YesNo) == Answer::Yes;
}

Answer RecordingPrompts::message(QWidget *, Icon icon, const QString &title, const QString &text,
                                 Buttons buttons) {
  log.append({icon, title, text, buttons});
  if (buttons == Buttons::Ok)
    return Answer::Ok;
  if (!answers.isEmpty())
    return answers.takeFirst();
  return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

QString RecordingPrompts::openFile(QWidget *, const QString &, const QString &, const QString &) {
  return files.isEmpty() ? QString() : files.takeFirst();
}

QString RecordingPrompts::saveFile(QWidget *, const QString &, const QString &, const QString &) {
  return files.isEmpty() ? QString() : files.takeFirst();
}

int RecordingPrompts::exec(QDialog *dialog) {
  dialogs << dialog->objectName();
  // The dialog is shown (not run in a nested loop) so that the script can find and drive its
  // widgets; the script decides how it ends.
  dialog->setResult(QDialog::Rejected);
  dialog->show();
  if (onDialog)
    onDialog(dialog);
  else
    dialog->reject();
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

} // namespace tc
