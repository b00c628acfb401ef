#include "hostwindow.h"
#include "paths.h"
#include "placingnote.h"
#include "prompts.h"
#include "translations.h"

#include <QApplication>

int main(int argc, char **argv) {
  // An update cut off while its files were put in place is finished first: before the database
  // is opened and before the sign-in or any module library is loaded. While 联网升级 puts files
  // in place (renames and a flush each: well under a second for an installation's files, a few
  // seconds on a slow disk) this start waits for it, then starts afresh on the new files; a
  // placement that takes longer than that is not waited out.
  // Tests set TC_PLACEMENT_WAIT_MS to a shorter wait, so that a placement outlasting it need not
  // take 20 s each time.
  constexpr int kPlacementWaitMs = 20000;
  bool setWait = false;
  const int waitMs = qEnvironmentVariableIntValue("TC_PLACEMENT_WAIT_MS", &setWait);
  const tc::updater::Resumed resumed =
      tc::updater::resumeInterruptedUpdate(tc::programDir(), setWait && waitMs >= 0 ? waitMs : kPlacementWaitMs);
  tc::updater::restartIfPlaced(resumed, "TavrinChurch", argv);
  // Only the module area becomes a native window when its handle is handed to a module.
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("TavrinChurch"));
  // Module windows are top-level windows too; the program ends with the main window only.
  QApplication::setQuitOnLastWindowClosed(false);
  tc::useScriptedPromptsIfRequested();
  // Module windows run in this application, so they share its translations.
  tc::loadQtTranslations();
  tc::updater::tellResumed(resumed);

  tc::host::HostWindow window;
  QObject::connect(&window, &tc::host::HostWindow::quitRequested, &app, &QApplication::quit,
                   Qt::QueuedConnection);
  if (!window.startUp())
    return window.startUpExitCode();
  window.show();
  return app.exec();
}
