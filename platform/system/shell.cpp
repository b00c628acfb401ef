#include "shell.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QEventLoop>
#include <QProcess>
#include <QUrl>
#include <QFileInfo>
#include <malloc.h>

namespace tc {
namespace {

// How long an opener's failure still counts as the opening's failure.
constexpr qint64 kOpenerVerdictMs = 15000;
int g_openersNotJudged = 0;

class ProcessShell : public Shell {
public:
  bool runAndWait(const QString &program, const QStringList &args) override {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start();
    if (!p.waitForStarted(-1))
      return false;
    // Windows keep repainting while the program runs, but take no input: nothing re-enters
    // the command that waits here.
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    if (p.state() != QProcess::NotRunning)
      loop.exec(QEventLoop::ExcludeUserInputEvents);
    return true;
  }
  bool start(const QString &program, const QStringList &args) override {
    return QProcess::startDetached(program, args);
  }
  using Shell::open;
  bool open(const QString &urlOrPath, QObject *context, std::function<void()> failed) override {
    const bool local = QFileInfo::exists(urlOrPath);
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
      return QDesktopServices::openUrl(local ? QUrl::fromLocalFile(urlOrPath) : QUrl(urlOrPath));
    // Run the desktop's opener ourselves: started on its own it counts as success even when it
    // then finds no browser or viewer, and only its exit code tells.
    auto *p = new QProcess;
    p->setProgram(opener);
    p->setArguments({local ? QFileInfo(urlOrPath).absoluteFilePath() : urlOrPath});
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start();
    if (!p->waitForStarted(-1)) {
      delete p;
      return false;
    }
    // An opener may run the browser in the foreground and end only when it is closed; its exit
    // much later says nothing about the opening. Such a process is left running when the program
    // ends (a QProcess destroyed then would kill the user's browser).
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    QElapsedTimer started;
    started.start();
    ++g_openersNotJudged;
    QObject::connect(p, &QProcess::finished, p,
                     [p, guard, hasContext, failed, started](int code, QProcess::ExitStatus status) {
                       const bool early = started.elapsed() < kOpenerVerdictMs;
                       if (early && (status != QProcess::NormalExit || code != 0) && failed &&
                           (!hasContext || guard))
                         failed();
                       --g_openersNotJudged;
                       p->deleteLater();
                     });
    return true;
  }
};

ProcessShell g_processShell;
Shell *g_shell = nullptr;

} // namespace

Shell::~Shell() = default;
int openersNotJudged() { return g_openersNotJudged; }
Shell &shell() { return g_shell ? *g_shell : g_processShell; }
void setShell(Shell *s) { g_shell = s; }

bool RecordingShell::runAndWait(const QString &program, const QStringList &args) {
  calls.append({QStringLiteral("wait"), program, args});
  return result;
}
bool RecordingShell::start(const QString &program, const QStringList &args) {
  calls.append({QStringLiteral("start"), program, args});
  return result;
}
bool RecordingShell::open(const QString &urlOrPath, QObject *context, std::function<void()> failed) {
  calls.append({QStringLiteral("open"), urlOrPath, {}});
  if (result && openFailsLater && failed) {
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    QTimer::singleShot(0, [guard, hasContext, failed] {
      if (!hasContext || guard)
        failed();
    });
  }
  return result;
}

void trimMemory() { malloc_trim(0); }

} // namespace tc
