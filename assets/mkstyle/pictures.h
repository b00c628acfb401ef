#pragma once
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// The drawn pictures of the style folder. Needs a QGuiApplication (fonts).
namespace pics {

enum class FaceKind { Normal, Hot, Disabled };

// Number of pictures in the big image group (menu rows index it 0..233).
inline constexpr int bigGroupCount = 234;
inline constexpr int bigIconSide = 32;

QImage buttonFace(FaceKind kind, QSize size);
// Theme icons where themeDir has them, drawn icons elsewhere; always bigGroupCount pictures.
QList<QImage> bigImageGroup(const QString &themeDir, int *fromTheme = nullptr);
QList<QImage> rollupImageGroup();
QImage headerPicture();
QImage backgroundPicture();
QImage defaultPhoto();
QImage updaterPicture();

} // namespace pics
