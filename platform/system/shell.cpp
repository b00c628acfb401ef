#include "shell.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QProcess>
#include <QUrl>
#include <QFileInfo>
#include <malloc.h>

namespace tc {
namespace {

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
  bool open(const QString &urlOrPath) override {
    const QUrl url = QFileInfo::exists(urlOrPath) ? QUrl::fromLocalFile(urlOrPath) : QUrl(urlOrPath);
    return QDesktopServices::openUrl(url);
  }
};

ProcessShell g_processShell;
Shell *g_shell = nullptr;

} // namespace

Shell::~Shell() = default;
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
bool RecordingShell::open(const QString &urlOrPath) {
  calls.append({QStringLiteral("open"), urlOrPath, {}});
  return result;
}

void trimMemory() { malloc_trim(0); }

} // namespace tc
