/*
 * Tests FaceButton's picture faces by painting solid-colour BMPs into a temporary folder and
 * sampling one rendered pixel to tell which face shows. Hover is driven either by hand-made enter
 * and leave events or by real mouse moves through QTest. Later tests point the global program
 * folder at prepared or built face folders, so setButtonFaces finds its files by state and size.
 */
#include "facebutton.h"
#include "paths.h"
#include "support.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using tc::FaceButton;
using Face = tc::FaceButton::Face;

namespace {

const QColor kNormal(200, 0, 0);
const QColor kHot(0, 200, 0);
const QColor kDisabled(0, 0, 200);

QImage solid(QSize size, QColor color) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(color);
  return img;
}

// The colour the button shows near its top-left corner, away from the caption.
QColor shownColour(FaceButton &button) {
  // Pixel (3, 3) lies clear of a centred caption on an 80 by 20 button, so it shows only the face.
  return button.grab().toImage().pixelColor(3, 3);
}

void enter(FaceButton &button) {
  const QPointF centre = QRectF(button.rect()).center();
  // sendEvent delivers synchronously, so the button's state has already changed when this returns,
  // without any real cursor.
  QEnterEvent event(centre, button.mapToGlobal(centre), button.mapToGlobal(centre));
  QApplication::sendEvent(&button, &event);
}

void leave(FaceButton &button) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(&button, &event);
}

class FaceButtonTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Each face is an 80 by 20 BMP, the size the buttons are given, so the sampled corner falls
    // inside the picture.
    ASSERT_TRUE(dir.isValid());
    normal = dir.filePath("normal.bmp");
    hot = dir.filePath("hot.bmp");
    disabled = dir.filePath("disabled.bmp");
    ASSERT_TRUE(solid(QSize(80, 20), kNormal).save(normal, "BMP"));
    ASSERT_TRUE(solid(QSize(80, 20), kHot).save(hot, "BMP"));
    ASSERT_TRUE(solid(QSize(80, 20), kDisabled).save(disabled, "BMP"));
  }
  QTemporaryDir dir;
  QString normal, hot, disabled;
};

} // namespace

TEST_F(FaceButtonTest, PaintsTheFaceOfItsState) {
  FaceButton button;
  button.setFaces(normal, hot, disabled);
  button.resize(80, 20);
  button.show();

  EXPECT_EQ(button.currentFace(), Face::Normal);
  EXPECT_EQ(shownColour(button), kNormal);

  enter(button);
  EXPECT_EQ(button.currentFace(), Face::Hot);
  EXPECT_EQ(shownColour(button), kHot);

  leave(button);
  EXPECT_EQ(shownColour(button), kNormal);

  // Disabled wins over hot, and the button is hot again once enabled while the mouse stays.
  enter(button);
  button.setEnabled(false);
  EXPECT_EQ(button.currentFace(), Face::Disabled);
  EXPECT_EQ(shownColour(button), kDisabled);
  button.setEnabled(true);
  EXPECT_EQ(shownColour(button), kHot);

  // A hidden button gets no leave event; shown again it is not left hot.
  button.hide();
  button.show();
  EXPECT_EQ(shownColour(button), kNormal);
}

TEST_F(FaceButtonTest, RealMouseMoveMakesItHot) {
  QWidget window;
  window.resize(200, 80);
  auto *button = new FaceButton(&window);
  button->setFaces(normal, hot, disabled);
  button->setGeometry(60, 30, 80, 20);
  window.show();
  // Real mouse moves need a window that is on screen, so the test waits for it before moving.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // Parking the cursor outside the button first makes the next move a real entry.
  QTest::mouseMove(&window, QPoint(5, 5));
  QTest::mouseMove(button, QPoint(40, 10));
  // Hover arrives through the event loop, so the test polls for up to a second rather than
  // checking at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return button->isHovered(); }, 1000));
  EXPECT_EQ(shownColour(*button), kHot);
  QTest::mouseMove(&window, QPoint(5, 5));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !button->isHovered(); }, 1000));
  EXPECT_EQ(shownColour(*button), kNormal);
}

TEST_F(FaceButtonTest, CaptionIsDrawnOverTheFace) {
  FaceButton button(QStringLiteral("登录"));
  button.setFaces(normal, hot, disabled);
  button.resize(80, 20);
  button.show();
  const QImage shot = button.grab().toImage();
  int captionPixels = 0;
  // Counts pixels in the middle band, x 20 to 59, that differ from the face colour; more than ten
  // means glyphs were drawn there.
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 20; x < 60; ++x)
      captionPixels += shot.pixelColor(x, y) != kNormal;
  EXPECT_GT(captionPixels, 10);
  EXPECT_EQ(shot.pixelColor(3, 3), kNormal);
}

TEST_F(FaceButtonTest, MissingPicturesFallBack) {
  // No pictures at all: the ordinary button look, and no crash in any state.
  FaceButton plain(QStringLiteral("取消"));
  // Neither path exists and the third is empty, so no face loads and the button falls back to
  // Plain.
  plain.setFaces(dir.filePath("none1.bmp"), dir.filePath("none2.bmp"), QString());
  plain.resize(80, 20);
  plain.show();
  EXPECT_EQ(plain.currentFace(), Face::Plain);
  enter(plain);
  plain.setEnabled(false);
  EXPECT_EQ(plain.currentFace(), Face::Plain);
  EXPECT_FALSE(plain.grab().isNull());

  // Only the normal face: it serves every state.
  FaceButton partial;
  // Only the normal path was written in SetUp; the other two name files that do not exist.
  partial.setFaces(normal, dir.filePath("none.bmp"), dir.filePath("garbage.bmp"));
  partial.resize(80, 20);
  partial.show();
  enter(partial);
  EXPECT_EQ(partial.currentFace(), Face::Normal);
  EXPECT_EQ(shownColour(partial), kNormal);
  partial.setEnabled(false);
  EXPECT_EQ(shownColour(partial), kNormal);
}

TEST_F(FaceButtonTest, SetButtonFacesTakesTheNamedSizeFromTheProgramFolder) {
  const QString before = tc::programDir();
  QTemporaryDir program;
  const QString faces = program.filePath(QString::fromUtf8(tc::names::buttonFaces));
  ASSERT_TRUE(QDir().mkpath(faces));
  const QColor small(250, 200, 0);
  // Each state gets an 80X20 and a 60X20 file named by state word plus size tag, such as
  // 通常60X20.bmp, in different colours, so the sampled colour shows which size was chosen.
  for (const char *state : {"通常", "点燃", "禁止"}) {
    ASSERT_TRUE(solid(QSize(80, 20), kNormal)
                    .save(faces + "/" + QString::fromUtf8(state) + "80X20.bmp", "BMP"));
    ASSERT_TRUE(solid(QSize(60, 20), small)
                    .save(faces + "/" + QString::fromUtf8(state) + "60X20.bmp", "BMP"));
  }
  tc::setProgramDir(program.path());

  FaceButton a, b;
  // A null entry is passed on purpose and must be tolerated.
  FaceButton::setButtonFaces({&a, &b, nullptr}, QStringLiteral("60X20"));
  for (FaceButton *button : {&a, &b}) {
    button->resize(60, 20);
    button->show();
    EXPECT_EQ(shownColour(*button), small);
  }

  // A program folder without faces leaves plain buttons.
  QTemporaryDir empty;
  // An empty program folder shows setButtonFaces leaving buttons plain when no files exist.
  tc::setProgramDir(empty.path());
  FaceButton c;
  FaceButton::setButtonFaces({&c}, QStringLiteral("80X20"));
  EXPECT_EQ(c.currentFace(), Face::Plain);
  tc::setProgramDir(before);
}

TEST(FaceButtonBuilt, ProgramFacesLoadInEveryState) {
  // Uses the built program's own face pictures: the support helper's folder, else an app folder
  // beside the test binary's folder.
  QString app = tc::test::appDir();
  if (app.isEmpty())
    app = QDir(QCoreApplication::applicationDirPath() + "/../app").absolutePath();
  ASSERT_TRUE(QDir(app + "/style/按扭").exists()) << app.toStdString();
  const QString before = tc::programDir();
  tc::setProgramDir(app);
  FaceButton button(QStringLiteral("登录"));
  FaceButton::setButtonFaces({&button}, QStringLiteral("80X20"));
  button.resize(80, 20);
  button.show();
  const QColor normal = shownColour(button);
  EXPECT_EQ(button.currentFace(), Face::Normal);
  enter(button);
  EXPECT_EQ(button.currentFace(), Face::Hot);
  const QColor hot = shownColour(button);
  button.setEnabled(false);
  EXPECT_EQ(button.currentFace(), Face::Disabled);
  const QColor disabled = shownColour(button);
  // The built pictures' colours are not known here, so the test only requires the three states to
  // differ.
  EXPECT_NE(normal, hot);
  EXPECT_NE(hot, disabled);
  EXPECT_NE(normal, disabled);
  tc::setProgramDir(before);
}
