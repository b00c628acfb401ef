// Build-time tool: writes the pictures of the program folder's style/ folder.
//   tc_mkstyle <program folder> [<icon theme folder>]
// Every file it writes is a build output and is overwritten on each run; nothing else in the
// program folder is touched.

#include "imagegroup.h"
#include "pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <cstdio>

namespace {

// Writes through QSaveFile, so the target only changes once commit() succeeds; on any failure the
// uncommitted file is discarded and any earlier picture at that path stays. A negative quality
// leaves the writer's default, which is how the BMP calls skip setting it.
bool saveImage(const QImage &image, const QString &path, const char *format, int quality = -1) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    std::fprintf(stderr, "tc_mkstyle: cannot write %s\n", qPrintable(path));
    return false;
  }
  QImageWriter writer(&file, format);
  if (quality >= 0)
    writer.setQuality(quality);
  if (!writer.write(image) || !file.commit()) {
    std::fprintf(stderr, "tc_mkstyle: cannot encode %s: %s\n", qPrintable(path),
                 qPrintable(writer.errorString()));
    return false;
  }
  return true;
}

// Prints the message that tc::writeImageGroup fills in, with only the tool's own prefix added.
bool saveGroup(const QList<QImage> &images, const QString &path) {
  QString error;
  if (!tc::writeImageGroup(path, images, &error)) {
    std::fprintf(stderr, "tc_mkstyle: %s\n", qPrintable(error));
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  // The offscreen platform lets the tool paint and render text without a display; a value already
  // set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  // arguments() includes the program itself, so one or two user arguments give a size of 2 or 3. A
  // wrong count exits with 2; every other failure exits with 1.
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr, "usage: tc_mkstyle <program folder> [<icon theme folder>]\n");
    return 2;
  }
  const QDir appDir(args.at(1));
  const QString themeDir = args.size() > 2 ? args.at(2) : QString();
  const QString style = appDir.filePath(QStringLiteral("style"));
  const QString faces = style + QStringLiteral("/按扭");
  const QString pictures = style + QStringLiteral("/1");
  // style is created first, so each subfolder below it is made only after its parent exists.
  for (const QString &dir : {style, faces, pictures}) {
    if (!QDir().mkpath(dir)) {
      std::fprintf(stderr, "tc_mkstyle: cannot create %s\n", qPrintable(dir));
      return 1;
    }
  }

  // Each save runs even after an earlier one failed, so one run reports every broken picture; ok
  // only decides the exit code.
  bool ok = true;
  for (const QSize size : {QSize(80, 20), QSize(60, 20)}) {
    // For 80 x 20 the suffix is 80X20.bmp, so each size yields three faces that share that suffix.
    const QString suffix = QStringLiteral("%1X%2.bmp").arg(size.width()).arg(size.height());
    ok &= saveImage(pics::buttonFace(pics::FaceKind::Normal, size),
                    faces + QStringLiteral("/通常") + suffix, "bmp");
    ok &= saveImage(pics::buttonFace(pics::FaceKind::Hot, size),
                    faces + QStringLiteral("/点燃") + suffix, "bmp");
    ok &= saveImage(pics::buttonFace(pics::FaceKind::Disabled, size),
                    faces + QStringLiteral("/禁止") + suffix, "bmp");
  }

  int fromTheme = 0;
  const QList<QImage> big = pics::bigImageGroup(themeDir, &fromTheme);
  ok &= saveGroup(big, style + QStringLiteral("/大图片组.pgl"));
  ok &= saveGroup(pics::rollupImageGroup(), style + QStringLiteral("/卷帘菜单菜单图片组.pgl"));

  ok &= saveImage(pics::headerPicture(), pictures + QStringLiteral("/top.jpg"), "jpg", 92);
  ok &= saveImage(pics::backgroundPicture(), pictures + QStringLiteral("/bj.jpg"), "jpg", 90);
  ok &= saveImage(pics::defaultPhoto(), pictures + QStringLiteral("/touxiang.jpg"), "jpg", 92);
  ok &= saveImage(pics::updaterPicture(), pictures + QStringLiteral("/update.bmp"), "bmp");

  if (!ok)
    return 1;
  // The counts cover the big image group only.
  std::printf("tc_mkstyle: %d pictures (%d from the icon theme) written to %s\n",
              int(big.size()), fromTheme, qPrintable(style));
  return 0;
}
