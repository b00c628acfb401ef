// 联网升级: the online updater.
#include "prompts.h"
#include "translations.h"
#include "startwindow.h"
#include "updater.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  tc::loadQtTranslations(); // without it the standard buttons and dialogs speak English
  tc::useScriptedPromptsIfRequested();
  auto *start = new tc::updater::StartWindow;
  if (!start->prepare()) {
    delete start;
    return 1;
  }
  start->show();
  return app.exec();
}
