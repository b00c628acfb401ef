#pragma once
// Controls the data-maintenance windows build alike.
#include "facebutton.h"

#include <QListWidget>
#include <QRect>
#include <QString>

namespace tc::maintenance {

// A face button with its object name, caption and place in the parent.
inline FaceButton *faceButton(const char *name, const char *text, QWidget *parent, const QRect &place) {
  auto *b = new FaceButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setGeometry(place);
  return b;
}

// A list of one choice at a time with its object name and place in the parent.
inline QListWidget *choiceList(const char *name, QWidget *parent, const QRect &place) {
  auto *list = new QListWidget(parent);
  list->setObjectName(QString::fromUtf8(name));
  list->setGeometry(place);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

} // namespace tc::maintenance
