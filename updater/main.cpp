// 联网升级: the online updater.
#include "paths.h"
#include "placingnote.h"
#include "prompts.h"
#include "translations.h"
#include "startwindow.h"
#include "updater.h"

#include <QApplication>

int main(int argc, char **argv) {
  // An update cut off while its files were put in place is finished before anything of the
  // program folder is read.
  const tc::updater::Resumed resumed = tc::updater::resumeInterruptedUpdate(tc::programDir());
  tc::updater::restartIfPlaced(resumed, "联网升级", argv);
  QApplication app(argc, argv);
  tc::loadQtTranslations(); // without it the standard buttons and dialogs speak English
  tc::useScriptedPromptsIfRequested();
  tc::updater::tellResumed(resumed);
  auto *start = new tc::updater::StartWindow;
  if (!start->prepare()) {
    delete start;
    return 1;
  }
  start->show();
  return app.exec();
}
