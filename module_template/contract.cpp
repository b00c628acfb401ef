/*
 * Implements the Module behind each library's exported entry points. It keeps the arguments of the
 * last entry call in state_, opens or re-raises one main window built by the factory, resizes that
 * window, and runs modal dialogs. Texts are handed back as UTF-8 pointers held in named slots. The
 * window is tracked through a QPointer, so once it is deleted the next entry builds a new one.
 */
#include "contract.h"

#include "prompts.h"
#include "settings.h"

#include <QApplication>
#include <QDialog>
#include <memory>

namespace tc::tmpl {

QString argumentText(const char *text) { return text ? QString::fromUtf8(text) : QString(); }

QString moduleInfoText(const QString &number, const QString &name) {
  Settings s;
  loadSettings(&s); // without settings the contact lines stay empty
  const QString crlf = QStringLiteral("\r\n");
  QString t;
  t += QStringLiteral("模块编号：") + number + crlf;
  t += QStringLiteral("模块名称：") + name + crlf;
  t += QStringLiteral("模块版本：1.0.00.07.1108") + crlf;
  t += QStringLiteral("发布日期：2009-11-08") + crlf;
  t += QStringLiteral("作者姓名：") + s.makerName + crlf;
  t += QStringLiteral("邮政编码：") + s.makerPostcode + crlf;
  t += QStringLiteral("通信地址：") + s.makerAddress + crlf;
  t += QStringLiteral("Q Q 号码：") + s.makerQq + crlf;
  t += QStringLiteral("电子信箱：") + s.makerEmail + crlf;
  t += QStringLiteral("主页地址：") + s.makerHomepage + crlf;
  t += QStringLiteral("其它信息：") + s.makerOther + crlf;
  return t;
}

QString interfaceText() {
  const QString crlf = QStringLiteral("\r\n");
  // Each routine line reads "函数 name, kind, 公开, 错误号：code" plus CRLF. The move routine passes an
  // empty kind, so nothing stands between its two commas.
  auto routine = [&](const char *name, const char *kind, const char *error) {
    return QStringLiteral("函数 %1, %2, 公开, 错误号：%3")
               .arg(QString::fromUtf8(name), QString::fromUtf8(kind), QString::fromUtf8(error)) +
           crlf;
  };
  auto param = [&](const char *name, const char *kind) {
    return QStringLiteral("参数 %1, %2").arg(QString::fromUtf8(name), QString::fromUtf8(kind)) + crlf;
  };
  QString t = crlf;
  t += routine("系统接口_取版本信息", "文本", "003");
  t += crlf + crlf;
  t += routine("系统接口_取接口信息", "文本", "004");
  t += crlf + crlf;
  t += routine("外部接口_统一调用接口", "逻辑", "005");
  t += param("参数_数据库句柄", "整数");
  t += param("参数_依赖窗口句柄", "整数");
  t += param("参数_当前用户", "文本");
  t += param("参数_窗口是否嵌入", "逻辑");
  t += crlf + crlf + crlf;
  t += routine("外部接口_统一移动窗口", "", "006");
  t += param("参数_宽度", "整数");
  t += param("参数_高度", "整数");
  t += crlf;
  return t;
}

Module::Module(QString number, QString name, WindowFactory factory)
    : number_(std::move(number)), name_(std::move(name)), factory_(std::move(factory)) {}

Module::~Module() = default;

// operator[] creates the slot on its first use. Each export writes its own slot, so a caller can
// hold the version and interface texts at once, while calling the same export again replaces what
// its earlier pointer showed.
const char *Module::keep(const char *slot, const QString &text) {
  QByteArray &b = slots_[QByteArray(slot)];
  b = text.toUtf8();
  return b.constData();
}

const char *Module::versionInfo() { return keep("version", moduleInfoText(number_, name_)); }

const char *Module::interfaceInfo() { return keep("interface", interfaceText()); }

bool Module::entry(int databaseHandle, std::intptr_t parentWindow, const char *currentUser,
                   bool embed, const char *caption) {
  // The caption is stored before open runs, so both the factory and a window brought to the front
  // see the new title.
  state_.title = argumentText(caption);
  return open(databaseHandle, parentWindow, currentUser, embed, true);
}

bool Module::entry(int databaseHandle, std::intptr_t parentWindow, const char *currentUser,
                   bool embed) {
  // The sign-in form has no caption: its dialog keeps its own title.
  return open(databaseHandle, parentWindow, currentUser, embed, false);
}

// The arguments are stored first, even when the call then fails for lack of a QApplication or a
// factory, so state() reflects the last call's arguments.
bool Module::open(int databaseHandle, std::intptr_t parentWindow, const char *currentUser,
                  bool embed, bool captioned) {
  state_.databaseHandle = databaseHandle;
  state_.parentWindow = parentWindow;
  state_.currentUser = argumentText(currentUser);
  state_.embed = embed;
  if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
    return false;
  // A window that was closed but not yet deleted counts as closed: a new one is opened.
  if (QWidget *w = window_.data(); w && w->isVisible()) {
    if (captioned)
      w->setWindowTitle(state_.title);
    w->showNormal();
    w->raise();
    w->activateWindow();
    return true;
  }
  if (!factory_)
    return false;
  QWidget *w = factory_(*this);
  if (!w)
    return false;
  window_ = w;
  // A window that names no place of its own stands where the management windows do: left to
  // the window manager, a tall one could open with its lower part below the screen.
  if (w->isWindow() && !w->testAttribute(Qt::WA_Moved))
    w->move(50, 50);
  if (w->isWindow() && !w->isVisible())
    w->show();
  return true;
}

bool Module::move(int width, int height) {
  QWidget *w = window_.data();
  if (!w)
    return false;
  // Width and height are set in two steps, each keeping the other dimension at the widget's
  // current value. The height step therefore starts from whatever width the first step actually
  // produced.
  w->resize(width, w->height());
  w->resize(w->width(), height);
  return true;
}

const char *Module::modalEntry(const char *slot, int databaseHandle,
                               const std::function<QDialog *(Module &)> &makeDialog,
                               ModalResult result) {
  state_.databaseHandle = databaseHandle;
  // A zero handle is refused before any dialog is made. The slot is set to an empty text, so the
  // caller still gets a valid pointer.
  if (databaseHandle == 0) {
    fail(nullptr, QStringLiteral("数据库句柄不可为0！"));
    return keep(slot, QString());
  }
  if (qobject_cast<QApplication *>(QCoreApplication::instance()) && makeDialog) {
    // The unique_ptr deletes the dialog once exec returns. A null result from makeDialog skips the
    // run.
    std::unique_ptr<QDialog> dialog(makeDialog(*this));
    if (dialog)
      prompts().exec(dialog.get());
  }
  // The current user comes from the last entry call, since only open stores it. Without an
  // application or a dialog maker, the kept text is returned with no dialog shown.
  return keep(slot, result == ModalResult::CurrentUser ? state_.currentUser : state_.title);
}

} // namespace tc::tmpl
