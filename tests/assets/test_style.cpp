// The pictures and texts that the build puts into the program folder.
#include "imagegroup.h"
#include "paths.h"
#include "support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

namespace {

// The build's program folder: TC_APP_DIR, else build/app beside this test's build/tests.
QString appDir() {
  // tc::test::appDir() is tried first; an empty result means no folder was configured, and the
  // path is derived from the test binary's location.
  const QString fromEnv = tc::test::appDir();
  if (!fromEnv.isEmpty())
    return fromEnv;
  // absolutePath() removes the "..", so paths printed in failure messages read plainly.
  return QDir(QCoreApplication::applicationDirPath() + "/../app").absolutePath();
}

// read() returns a null QImage when the file is missing or cannot be decoded; callers check
// isNull() and print the path.
QImage readPicture(const QString &path) {
  QImageReader reader(path);
  return reader.read();
}

// Returns on the first pixel with non-zero alpha. A fully transparent image, or one with zero
// width or height, counts as blank.
bool hasInk(const QImage &img) {
  // Converting first makes qAlpha meaningful for any source format; opaque formats come out with
  // alpha 255, so any non-empty opaque picture passes.
  const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(argb.pixel(x, y)) > 0)
        return true;
  return false;
}

// Runs the build's picture tool on another folder.
int runTool(const QStringList &args, QString *output) {
  // The tool sits in a tools folder beside the program folder.
  const QString tool = QDir(appDir()).absoluteFilePath("../tools/tc_mkstyle");
  QProcess process;
  // Merged channels put stderr into the same buffer, so readAll() returns both streams for failure
  // messages.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(tool, args);
  // Two-minute limit; a hang or a failed start returns -1 and leaves *output as it was.
  if (!process.waitForFinished(120000))
    return -1;
  *output = QString::fromLocal8Bit(process.readAll());
  // A crash is reported as -1, so it can never pass as exit code 0.
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void expectStyleFolder(const QString &root) {
  // Each size name starts with the width as two digits; the height is always 20.
  for (const char *size : {"80X20", "60X20"}) {
    QList<QImage> faces;
    for (const char *state : {"通常", "点燃", "禁止"}) {
      const QString path = root + "/style/按扭/" + QString::fromUtf8(state) +
                           QString::fromLatin1(size) + ".bmp";
      const QImage face = readPicture(path);
      ASSERT_FALSE(face.isNull()) << path.toStdString();
      // Example: "80X20" gives left(2) "80", so the expected size is QSize(80, 20).
      EXPECT_EQ(face.size(), QSize(QByteArray(size).left(2).toInt(), 20)) << path.toStdString();
      faces.append(face);
    }
    // All three pairs are compared, so no two state faces may be pixel-identical.
    EXPECT_NE(faces[0], faces[1]) << size;
    EXPECT_NE(faces[1], faces[2]) << size;
    EXPECT_NE(faces[0], faces[2]) << size;
  }

  tc::ImageGroup big;
  QString error;
  ASSERT_TRUE(big.load(root + "/style/大图片组.pgl", &error)) << error.toStdString();
  // Exactly 234 pictures, each 32x32 and not fully transparent.
  ASSERT_EQ(big.count(), 234);
  for (int i = 0; i < big.count(); ++i) {
    EXPECT_EQ(big.image(i).size(), QSize(32, 32)) << i;
    EXPECT_TRUE(hasInk(big.image(i))) << "picture " << i << " is blank";
  }
  // An index one past the end must give a null image.
  EXPECT_TRUE(big.image(234).isNull());

  tc::ImageGroup rollup;
  ASSERT_TRUE(rollup.load(root + "/style/卷帘菜单菜单图片组.pgl", &error)) << error.toStdString();
  // Only the presence of at least one picture is required here, not a count.
  EXPECT_GE(rollup.count(), 1);

  const struct {
    const char *file;
    QSize size;
  } pictures[] = {{"top.jpg", {1024, 90}},
                  {"bj.jpg", {1024, 768}},
                  {"touxiang.jpg", {120, 160}},
                  {"update.bmp", {120, 268}}};
  for (const auto &p : pictures) {
    const QString path = root + "/style/1/" + QString::fromLatin1(p.file);
    const QImage img = readPicture(path);
    ASSERT_FALSE(img.isNull()) << path.toStdString();
    EXPECT_EQ(img.size(), p.size) << p.file;
  }
}

} // namespace

TEST(StyleFolder, BuiltProgramFolderHasEveryPicture) {
  ASSERT_TRUE(QFileInfo(appDir()).isDir()) << appDir().toStdString();
  expectStyleFolder(appDir());
  // Paths the programs use resolve to the same files.
  const QString before = tc::programDir();
  // setProgramDir changes global state; the old value is saved and put back afterwards so that
  // later tests see it unchanged.
  tc::setProgramDir(appDir());
  for (const char *name : {tc::names::bigImageGroup, tc::names::rollupImageGroup,
                           tc::names::headerPicture, tc::names::backgroundPicture,
                           tc::names::defaultPhoto, tc::names::updaterPicture})
    EXPECT_TRUE(QFileInfo::exists(tc::programPath(QString::fromUtf8(name)))) << name;
  tc::setProgramDir(before);
}

TEST(StyleFolder, NotesAndHelpPageAreInstalled) {
  ASSERT_TRUE(QFileInfo(appDir()).isDir()) << appDir().toStdString();
  for (const char *name : {tc::names::softwareNotes, tc::names::helpFile}) {
    QFile file(appDir() + "/" + QString::fromUtf8(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const QString text = QString::fromUtf8(file.readAll());
    // Both files must be UTF-8 text that contains these two phrases.
    EXPECT_TRUE(text.contains(QStringLiteral("Tavrin基督教会管理系统"))) << name;
    EXPECT_TRUE(text.contains(QStringLiteral("登录"))) << name;
  }
}

TEST(StyleFolder, ToolRerunsWithoutTouchingDataOrSettings) {
  ASSERT_TRUE(QFileInfo(appDir()).isDir()) << appDir().toStdString();
  QTemporaryDir program;
  ASSERT_TRUE(QDir().mkpath(program.filePath("data")));
  const QByteArray db = "database bytes";
  const QByteArray ini = "[database]\npassword=keep\n";
  // Bytes in the data and settings files that a run of the tool must leave unchanged.
  const std::pair<const char *, QByteArray> kept[] = {{"data/data.dll", db}, {"settings.ini", ini}};
  for (const auto &[name, bytes] : kept) {
    QFile f(program.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // A stale picture is replaced.
  ASSERT_TRUE(QDir().mkpath(program.filePath("style/1")));
  {
    // An "old" placeholder that expectStyleFolder would reject, since top.jpg must decode at
    // 1024x90, so the tool must overwrite it.
    QFile stale(program.filePath("style/1/top.jpg"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
  }

  QString output;
  // Twice, the second time without any icon theme: every picture is then drawn.
  ASSERT_EQ(runTool({program.path(), "/usr/share/icons/Adwaita"}, &output), 0)
      << output.toStdString();
  ASSERT_EQ(runTool({program.path(), program.filePath("no-such-theme")}, &output), 0)
      << output.toStdString();
  // With no theme available, all 234 pictures must be drawn by the tool.
  EXPECT_TRUE(output.contains("234 pictures (0 from the icon theme)")) << output.toStdString();
  expectStyleFolder(program.path());

  QFile dbFile(program.filePath("data/data.dll"));
  ASSERT_TRUE(dbFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(dbFile.readAll(), db);
  QFile iniFile(program.filePath("settings.ini"));
  ASSERT_TRUE(iniFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(iniFile.readAll(), ini);
  // The tool must add no file to the data folder.
  EXPECT_EQ(QDir(program.filePath("data")).entryList(QDir::Files), QStringList{"data.dll"});
}

TEST(StyleFolder, ToolRefusesBadArguments) {
  ASSERT_TRUE(QFileInfo(appDir()).isDir()) << appDir().toStdString();
  QString output;
  // Without arguments the tool must fail; a failure to start also gives -1, which passes.
  EXPECT_NE(runTool({}, &output), 0);
}
