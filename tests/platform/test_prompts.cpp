// The real prompts service, driven through its real widgets: every answer that a pressed
// button or key gives must reach the caller.
#include "prompts.h"
#include "support.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace tc;
using tc::test::ModalDriver;

namespace {

// One row per way of answering a box: the button set shown, the driver step that answers it, the
// answer the caller must get, and the captions the box must show.
struct BoxCase {
  const char *name;
  Buttons buttons;
  ModalDriver::Step press;
  Answer expected;
  QStringList captions; // the button texts the box shows
};

} // namespace

TEST(RealPrompts, EveryButtonOfEveryButtonSetReachesTheCaller) {
  // The captions are compared after sorting, so their order here need not match the order in which
  // the box lays out its buttons.
  const QStringList ok{QStringLiteral("确定")};
  const QStringList okCancel{QStringLiteral("确定"), QStringLiteral("取消")};
  const QStringList yesNo{QStringLiteral("是"), QStringLiteral("否")};
  // In these rows Return answers with the first button of each set. Esc answers with Cancel or No,
  // and when a box has only Ok, Esc still gives Ok.
  const BoxCase cases[] = {
      {"Ok clicked", Buttons::Ok, test::pressButton(QMessageBox::Ok), Answer::Ok, ok},
      {"Ok by Return", Buttons::Ok, test::pressKey(Qt::Key_Return), Answer::Ok, ok},
      {"Ok by Esc", Buttons::Ok, test::pressKey(Qt::Key_Escape), Answer::Ok, ok},
      {"OkCancel 确定 clicked", Buttons::OkCancel, test::pressButton(QMessageBox::Ok), Answer::Ok, okCancel},
      {"OkCancel Return", Buttons::OkCancel, test::pressKey(Qt::Key_Return), Answer::Ok, okCancel},
      {"OkCancel 取消 clicked", Buttons::OkCancel, test::pressButton(QMessageBox::Cancel), Answer::Cancel, okCancel},
      {"OkCancel Esc", Buttons::OkCancel, test::pressKey(Qt::Key_Escape), Answer::Cancel, okCancel},
      {"YesNo 是 clicked", Buttons::YesNo, test::pressButton(QMessageBox::Yes), Answer::Yes, yesNo},
      {"YesNo Return", Buttons::YesNo, test::pressKey(Qt::Key_Return), Answer::Yes, yesNo},
      {"YesNo 否 clicked", Buttons::YesNo, test::pressButton(QMessageBox::No), Answer::No, yesNo},
      {"YesNo Esc", Buttons::YesNo, test::pressKey(Qt::Key_Escape), Answer::No, yesNo},
  };
  for (const BoxCase &c : cases) {
    // All eleven cases share the same assertions, so the trace tags each failure with the name of
    // its case.
    SCOPED_TRACE(c.name);
    QStringList shown;
    QString title;
    // The single step runs when the modal appears. It records the title and captions first, then
    // lets the case's step answer the box.
    ModalDriver driver({[&](QWidget *w) {
      auto *box = qobject_cast<QMessageBox *>(w);
      // A modal that is not a QMessageBox fails the case, and the ASSERT returns from the step
      // before anything is pressed.
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      for (QAbstractButton *b : box->buttons())
        shown << b->text();
      c.press(w);
    }});
    // The driver is built before this call because the box it answers appears during the call.
    const Answer a = prompts().message(nullptr, Icon::Question, QStringLiteral("温馨提示"),
                                       QStringLiteral("您真的要退出系统吗？"), c.buttons);
    // One handled modal means the step ran once, for this box alone.
    EXPECT_EQ(driver.handled(), 1);
    EXPECT_EQ(a, c.expected);
    EXPECT_EQ(title, QStringLiteral("温馨提示"));
    shown.sort();
    QStringList expected = c.captions;
    expected.sort();
    EXPECT_EQ(shown, expected);
  }
}

TEST(RealPrompts, ShorthandsShowTheirBoxAndQuestionsAnswerBothWays) {
  QString seen;
  {
    // This driver lives in an inner block so that it ends before the askYesNo driver is made, and
    // each driver counts only its own boxes.
    ModalDriver driver({test::pressButton(QMessageBox::Ok, &seen)});
    fail(nullptr, QStringLiteral("出错了"));
    EXPECT_EQ(driver.handled(), 1);
    EXPECT_EQ(seen, QStringLiteral("出错了"));
  }
  // The steps are used in order: the first box gets Yes and askYesNo returns true, and the second
  // gets No and returns false.
  ModalDriver driver({test::pressButton(QMessageBox::Yes), test::pressButton(QMessageBox::No)});
  EXPECT_TRUE(askYesNo(nullptr, QStringLiteral("提示"), QStringLiteral("删除吗？")));
  EXPECT_FALSE(askYesNo(nullptr, QStringLiteral("提示"), QStringLiteral("删除吗？")));
  EXPECT_EQ(driver.handled(), 2);
}

TEST(RealPrompts, OpenDialogReturnsTheChosenFileOrNothing) {
  QTemporaryDir dir;
  const QString book = test::writeFile(dir, QStringLiteral("名单.xlsx"), "x");
  QStringList patterns;
  // chooseFile picks the workbook in the first dialog and records the name filters that dialog
  // received. rejectIt cancels the second dialog.
  ModalDriver driver({test::chooseFile(book, &patterns), test::rejectIt()});
  EXPECT_EQ(prompts().openFile(nullptr, QStringLiteral("导入EXCEL"), dir.path(),
                               QStringLiteral("Excel文件 （*.xls *.xlsx）")),
            book);
  // A cancelled dialog gives an empty string, and an empty filter is passed without complaint.
  EXPECT_EQ(prompts().openFile(nullptr, QStringLiteral("导入EXCEL"), dir.path(), QString()), QString());
  EXPECT_EQ(driver.handled(), 2);
  EXPECT_EQ(driver.unexpected(), 0);
  // A description written with full-width parentheses still gives Qt its patterns.
  EXPECT_TRUE(test::filterMatches(patterns, QStringLiteral("x.xlsx"))) << patterns.join(' ').toStdString();
  EXPECT_TRUE(test::filterMatches(patterns, QStringLiteral("x.xls")));
  // x.txt must not match, which shows the patterns are not a catch-all.
  EXPECT_FALSE(test::filterMatches(patterns, QStringLiteral("x.txt")));
}

TEST(RealPrompts, SaveDialogChecksTheNameWithItsSuffix) {
  QTemporaryDir dir;
  // The dialog is given only the bare name, so this full path can come back only if the ".xlsx"
  // from the filter was added.
  const QString target = dir.filePath(QStringLiteral("名单.xlsx"));
  // A new name gets the filter's suffix before the dialog checks it.
  {
    // A single step is enough here because the file does not exist yet, so no overwrite question
    // appears.
    ModalDriver driver({test::chooseFile(QStringLiteral("名单"))});
    EXPECT_EQ(prompts().saveFile(nullptr, QStringLiteral("导出数据"), dir.path(),
                                 QStringLiteral("EXCEL文件 (*.xlsx)")),
              target);
    EXPECT_EQ(driver.handled(), 1);
  }
  // An existing file with different bytes makes the next saves meet a name that is already taken,
  // and it lets the last check prove that nothing was overwritten.
  test::writeFile(target, "other bytes");
  // The same name typed bare now meets the existing workbook: the dialog asks, 否 keeps the
  // dialog open, and cancelling it gives nothing.
  {
    QString question;
    // The steps, in order: the bare name in the file dialog, No to the overwrite question (keeping
    // its text), then a cancel of the file dialog that came back.
    ModalDriver driver({test::chooseFile(QStringLiteral("名单")), test::pressButton(QMessageBox::No, &question),
                        test::rejectIt()});
    EXPECT_EQ(prompts().saveFile(nullptr, QStringLiteral("导出数据"), dir.path(),
                                 QStringLiteral("EXCEL文件 (*.xlsx)")),
              QString());
    EXPECT_EQ(driver.handled(), 3);
    // The list of modals met, in order, shows that the file dialog reappeared after No instead of
    // returning.
    EXPECT_EQ(driver.met, (QStringList{"QFileDialog", "QMessageBox", "QFileDialog"}));
    // The question names the suffixed file, so the existence check ran on the name with its
    // suffix.
    EXPECT_TRUE(question.contains(QStringLiteral("名单.xlsx"))) << question.toStdString();
  }
  {
    ModalDriver driver({test::chooseFile(QStringLiteral("名单")), test::pressButton(QMessageBox::Yes)});
    EXPECT_EQ(prompts().saveFile(nullptr, QStringLiteral("导出数据"), dir.path(),
                                 QStringLiteral("EXCEL文件 (*.xlsx)")),
              target);
    EXPECT_EQ(driver.handled(), 2);
  }
  // A caller that asks its own question takes the existing name without the dialog's.
  {
    ModalDriver driver({test::chooseFile(QStringLiteral("名单"))});
    // Passing false leaves the overwrite question to the caller, so only the file dialog appears
    // and the existing path is returned as is.
    EXPECT_EQ(prompts().saveFile(nullptr, QStringLiteral("导出数据"), dir.path(),
                                 QStringLiteral("EXCEL文件 (*.xlsx)"), false),
              target);
    EXPECT_EQ(driver.handled(), 1);
    EXPECT_EQ(driver.met, QStringList{"QFileDialog"});
  }
  EXPECT_EQ(test::readFile(target), QByteArray("other bytes")); // the service itself writes nothing
}

TEST(RealPrompts, ModalDialogReturnsHowItEnded) {
  // Each pass uses a fresh QDialog, so the rejected pass cannot inherit the accepted pass's
  // result.
  for (const bool accept : {true, false}) {
    QDialog dialog;
    ModalDriver driver({[accept](QWidget *w) {
      auto *d = qobject_cast<QDialog *>(w);
      ASSERT_NE(d, nullptr);
      accept ? d->accept() : d->reject();
    }});
    // exec must pass on the code the dialog ended with, whichever way the step closed it.
    EXPECT_EQ(prompts().exec(&dialog), accept ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(driver.handled(), 1);
  }
}

// A list too long for a message goes into the box's details: the real box holds them, fits the
// screen, and its 确定 still answers by a click, and by Return also after the details were opened
// with their own button; the recorder keeps them too.
TEST(RealPrompts, DetailsGoIntoTheBoxWhoseButtonStillAnswers) {
  QStringList files;
  // The 150 names are too many for the text: only the first 10 go into it, and the full list goes
  // into the details.
  for (int i = 0; i < 150; ++i)
    files << QStringLiteral("报表/收入报表%1.grf").arg(i);
  const QString text = QStringLiteral("以下文件仍是旧版本：\n") + files.mid(0, 10).join('\n') +
                       QStringLiteral("\n……（共150个文件，点“显示详情”可查看全部）");
  const QString details = files.join('\n');
  // The Return pass first opens the details with their own button, which moves the focus onto that
  // button. The click pass presses Ok directly.
  for (const bool byKey : {true, false}) {
    SCOPED_TRACE(byKey ? "Return" : "click");
    QString shown;
    QStringList captions;
    int height = 0;
    bool closed = false;
    ModalDriver driver({[&](QWidget *w) {
      auto *box = qobject_cast<QMessageBox *>(w);
      ASSERT_NE(box, nullptr);
      shown = box->detailedText();
      // The height is read while the box is shown with all 150 detail lines, then bounded below by
      // 768.
      height = box->frameGeometry().height();
      // Only buttons that are not ActionRole are collected, so the final check sees just the
      // answer buttons.
      for (QAbstractButton *b : box->buttons())
        if (box->buttonRole(b) != QMessageBox::ActionRole) // the details' own button
          captions << b->text();
        else if (byKey)
          QTest::mouseClick(b, Qt::LeftButton); // opens them and takes the focus
      (byKey ? test::pressKey(Qt::Key_Return) : test::pressButton(QMessageBox::Ok))(w);
      // This is read right after the press, inside the step, so it shows the press itself ended
      // the box.
      closed = !box->isVisible();
    }});
    EXPECT_EQ(prompts().message(nullptr, Icon::Warning, QStringLiteral("在线升级提示"), text, Buttons::Ok, details),
              Answer::Ok);
    EXPECT_EQ(driver.handled(), 1);
    EXPECT_TRUE(closed);
    EXPECT_EQ(driver.unexpected(), 0);
    EXPECT_EQ(shown, details);
    EXPECT_EQ(captions, QStringList{QStringLiteral("确定")});
    EXPECT_GT(height, 0);
    EXPECT_LE(height, 768);
  }
  // The recorder keeps each call in its log, and the details must arrive there unchanged as well.
  RecordingPrompts recorder;
  recorder.message(nullptr, Icon::Warning, QString(), text, Buttons::Ok, details);
  ASSERT_EQ(recorder.log.size(), 1);
  EXPECT_EQ(recorder.log[0].details, details);
}
