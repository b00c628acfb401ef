/*
 * Reads the skin sheet from the Qt resource once per process, caching even an empty failed read;
 * applySkin styles a window only when both exist.
 */
#include "skin.h"

#include <QFile>
#include <QWidget>

namespace tc {

QString skinStyleSheet() {
  static const QString sheet = [] {
    QFile f(QStringLiteral(":/tc/skin.qss"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }();
  return sheet;
}

bool applySkin(QWidget *window) {
  const QString sheet = skinStyleSheet();
  if (!window || sheet.isEmpty())
    return false;
  window->setStyleSheet(sheet);
  return true;
}

} // namespace tc
