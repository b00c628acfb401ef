// The add/edit dialog frame: next number, drop-downs, checked saves and the photo box.
#include "fixture.h"

#include <QFile>
#include <QImage>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>

using namespace tc;
using namespace tc::test;

namespace {

void fill(QDialog *d, const QList<QPair<QString, QString>> &inputs) {
  for (const auto &[name, text] : inputs)
    type(d, name, text);
}

} // namespace

TEST_F(WindowTest, AddDialogShowsNextNumberEmptyListsFilledFromTheDictionary) {
  ASSERT_TRUE(db->insert("字典_性别", {{"性别", "男"}}).has_value()); // a duplicate stays
  QStringList dictionary;
  auto rs = db->query(QStringLiteral("SELECT \"性别\" FROM \"字典_性别\" ORDER BY rowid"));
  for (size_t i = 0; i < rs->size(); ++i)
    dictionary << rs->text(i, 0);
  open();
  QStringList numbers;
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("主日学管理——信息增加"));
    auto *sex = d->findChild<QComboBox *>("组合框_性别");
    QStringList items;
    for (int i = 0; i < sex->count(); ++i)
      items << sex->itemText(i);
    EXPECT_EQ(items, dictionary);
    EXPECT_EQ(sex->currentText(), QString());
    EXPECT_EQ(d->findChild<QAbstractButton *>("超级按钮1")->text(), QStringLiteral("增加"));
    numbers << d->findChild<QLineEdit *>("编辑框_编号")->text();
  });
  command(window, "增加");
  const qint64 a = addRow("甲");
  addRow("乙");
  const qint64 c = addRow("丙");
  ASSERT_TRUE(db->remove(kTable, c));
  command(window, "增加");
  command(window, "增加");
  EXPECT_EQ(numbers, (QStringList{"1", QString::number(a + 2), QString::number(a + 2)}));
}

TEST_F(WindowTest, AnEmptyInputStopsTheSave) {
  open();
  folder.prompts.onDialog = [&](QDialog *d) {
    auto inputs = schoolInputs("甲");
    inputs.removeAt(6); // 学历 stays empty
    fill(d, inputs);
    click(d, "超级按钮1");
  };
  command(window, "增加");
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
  EXPECT_EQ(folder.prompts.log[0].text,
            QStringLiteral("输入的信息不能有空！若信息不确定，则可用“无”或“未知”填写！"));
  EXPECT_TRUE(names().isEmpty());
}

TEST_F(WindowTest, AddWritesTheTypedValuesAndTheDefaultPhotoAndStaysOpen) {
  open();
  bool stillOpen = false;
  folder.prompts.onDialog = [&](QDialog *d) {
    fill(d, schoolInputs("甲"));
    click(d, "超级按钮1");
    stillOpen = d->isVisible();
    click(d, "超级按钮1"); // a second click appends again
    click(d, "超级按钮2");
  };
  command(window, "增加");
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(folder.prompts.texts(), QStringList(2, QStringLiteral("添加数据成功！")));
  auto rs = db->readTable(kTable);
  ASSERT_EQ(rs->size(), 2u);
  EXPECT_EQ(rs->text(0, "姓名"), QStringLiteral("甲"));
  EXPECT_EQ(rs->text(0, "性别"), QStringLiteral("女"));
  EXPECT_EQ(rs->text(0, "受洗时间"), QStringLiteral("无"));
  QFile def(folder.file("style/1/touxiang.jpg"));
  ASSERT_TRUE(def.open(QIODevice::ReadOnly));
  EXPECT_EQ(rs->rows[0].values[rs->columnIndex("照片")].toByteArray(), def.readAll());
  EXPECT_EQ(window->model().recordCount(), 2); // reloaded
}

TEST_F(WindowTest, AFailedAddSaysSoAndWritesNothing) {
  ASSERT_TRUE(db->exec(QStringLiteral(
      "CREATE TRIGGER refuse BEFORE INSERT ON \"小组管理_主日学管理\" BEGIN SELECT RAISE(ABORT, '磁盘已满'); END")));
  open();
  folder.prompts.onDialog = [&](QDialog *d) {
    fill(d, schoolInputs("甲"));
    click(d, "超级按钮1");
  };
  command(window, "增加");
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
  EXPECT_TRUE(folder.prompts.log[0].text.startsWith(QStringLiteral("添加数据失败！")));
  EXPECT_TRUE(folder.prompts.log[0].text.contains(QStringLiteral("磁盘已满")));
  EXPECT_TRUE(names().isEmpty());
}

TEST_F(WindowTest, AfterAppendHookRunsInTheSameTransaction) {
  int calls = 0;
  profile.hooks.afterAppend = [&](Db &conn, const tmpl::RecordDialog &, const tmpl::FieldValues &v,
                                  QString *error) {
    ++calls;
    EXPECT_TRUE(conn.insert("人员管理_堂委人员管理", {v[0]}).has_value());
    *error = QStringLiteral("第二张表写入失败");
    return calls > 1; // the first add fails after its writes
  };
  open();
  folder.prompts.onDialog = [&](QDialog *d) {
    fill(d, schoolInputs("甲"));
    click(d, "超级按钮1");
    click(d, "超级按钮1");
  };
  command(window, "增加");
  EXPECT_EQ(folder.prompts.texts(),
            (QStringList{QStringLiteral("添加数据失败！\n第二张表写入失败"), QStringLiteral("添加数据成功！")}));
  EXPECT_EQ(names(), QStringList{"甲"});
  EXPECT_EQ(db->scalar("SELECT count(*) FROM \"人员管理_堂委人员管理\"")->toInt(), 1);
}

TEST_F(WindowTest, PhotosMustDecodeAndKeepTheSizeLimit) {
  QTemporaryDir dir;
  const QByteArray png = pngBytes(20, 24, Qt::red);
  const QString good = writeFile(dir, "p.png", png);
  const QString text = writeFile(dir, "p.jpg", "this is no picture");
  const QString huge = writeFile(dir, "big.bmp", QByteArray(tmpl::RecordDialog::kMaxPhotoBytes + 1, 'x'));
  open();
  QByteArray before, afterBad, afterGood;
  folder.prompts.files = {text, huge, "", good};
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    auto *dialog = qobject_cast<tmpl::RecordDialog *>(d);
    auto *box = d->findChild<QLabel *>("图片框1");
    ASSERT_NE(box, nullptr);
    before = dialog->photo();
    for (int i = 0; i < 3; ++i) // refused, refused, cancelled
      QTest::mouseDClick(box, Qt::LeftButton);
    afterBad = dialog->photo();
    QTest::mouseDClick(box, Qt::LeftButton);
    afterGood = dialog->photo();
    fill(d, schoolInputs("甲"));
    click(d, "超级按钮1");
  });
  command(window, "增加");
  EXPECT_FALSE(before.isEmpty());
  EXPECT_EQ(afterBad, before);
  EXPECT_EQ(afterGood, png);
  ASSERT_GE(folder.prompts.log.size(), 3);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
  EXPECT_TRUE(folder.prompts.log[0].text.contains(QStringLiteral("不是可以显示的图片")));
  EXPECT_TRUE(folder.prompts.log[1].text.contains(QStringLiteral("照片文件太大")));
  EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("添加数据成功！"));
  auto rs = db->readTable(kTable);
  EXPECT_EQ(rs->rows[0].values[rs->columnIndex("照片")].toByteArray(), png);
}

TEST_F(WindowTest, ModifyLoadsTheRecordAndAnEmptyPhotoBecomesTheDefault) {
  const qint64 a = addRow("甲");
  ASSERT_TRUE(db->update(kTable, a, {{"照片", QByteArray()}}));
  open();
  selectRow(window->grid(), 0);
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("主日学管理——信息修改"));
    EXPECT_EQ(d->findChild<QAbstractButton *>("超级按钮1")->text(), QStringLiteral("修改"));
    EXPECT_EQ(d->findChild<QLineEdit *>("编辑框_编号")->text(), QString::number(a));
    EXPECT_EQ(d->findChild<QComboBox *>("组合框_性别")->currentText(), QStringLiteral("男"));
    type(d, "组合框_学历", "初中");
    click(d, "超级按钮1");
  });
  // A double click on the row opens it (the press before it selects the row).
  QTest::mouseDClick(window->grid()->viewport(), Qt::LeftButton, {},
                     window->grid()->visualRect(window->model().index(0, 1)).center());
  EXPECT_EQ(folder.prompts.dialogs, QStringList{"edit_dialog"});
  EXPECT_EQ(folder.prompts.lastText(), QStringLiteral("修改数据成功！"));
  auto rs = db->readTable(kTable);
  EXPECT_EQ(rs->text(0, "学历"), QStringLiteral("初中"));
  EXPECT_EQ(rs->text(0, "姓名"), QStringLiteral("甲"));
  EXPECT_EQ(rs->rows[0].values[rs->columnIndex("照片")].toByteArray(),
            tmpl::RecordDialog::defaultPhotoBytes());
  EXPECT_FALSE(tmpl::RecordDialog::defaultPhotoBytes().isEmpty());
}

// Keyboard work in the add/edit dialog: it opens in its first input that takes typing, Return
// on a focused button presses that button, inputs grow with the dialog, and after a modify the
// same record is still selected in the reloaded grid.
TEST_F(WindowTest, DialogKeyboardFocusRoomAndSelectionAfterModify) {
  addRow("甲");
  const qint64 second = addRow("乙");
  addRow("丙");
  open();
  QString addFocus, modifyFocus;
  int narrow = 0, wide = 0;
  bool closedByReturn = false;
  {
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      addFocus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
      QWidget *address = d->findChild<QWidget *>("编辑框_家庭住址");
      d->layout()->activate();
      narrow = address->width();
      d->resize(d->width() + 200, d->height());
      d->layout()->activate();
      wide = address->width();
      type(d, "编辑框_姓名", "不存");
      auto *back = d->findChild<QPushButton *>("超级按钮2");
      back->setFocus();
      QTest::keyClick(back, Qt::Key_Return);
      closedByReturn = !d->isVisible();
    });
    command(window, "增加");
  }
  EXPECT_EQ(addFocus, QStringLiteral("编辑框_姓名")); // the number before it is only shown
  EXPECT_TRUE(closedByReturn);
  EXPECT_GT(wide, narrow + 50);
  EXPECT_EQ(names(), (QStringList{"甲", "乙", "丙"}));

  selectRow(window->grid(), 1);
  folder.prompts.log.clear();
  {
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      modifyFocus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
      type(d, "编辑框_姓名", "乙改");
      auto *save = d->findChild<QPushButton *>("超级按钮1");
      save->setFocus();
      QTest::keyClick(save, Qt::Key_Return);
    });
    command(window, "修改");
  }
  EXPECT_EQ(modifyFocus, QStringLiteral("编辑框_姓名"));
  EXPECT_EQ(folder.prompts.texts(), QStringList{"修改数据成功！"});
  EXPECT_EQ(names(), (QStringList{"甲", "乙改", "丙"}));
  EXPECT_EQ(window->currentRowid(), second);
}

// The photo picker through the real file dialog: its filter lists the picture files, and the
// chosen picture reaches the dialog's photo box.
TEST_F(WindowTest, RealPhotoPickerListsPicturesAndLoadsTheChosenOne) {
  QTemporaryDir dir;
  QImage picture(30, 40, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  const QString jpg = dir.filePath(QStringLiteral("照片.jpg"));
  ASSERT_TRUE(picture.save(jpg, "JPG"));
  open();
  RealPrompts real;
  QStringList patterns;
  QByteArray before, after;
  ModalDriver driver({[&](QWidget *w) {
                        auto *d = qobject_cast<tmpl::RecordDialog *>(w);
                        ASSERT_NE(d, nullptr);
                        before = d->photo();
                        QWidget *box = d->findChild<QWidget *>(QStringLiteral("图片框1"));
                        ASSERT_NE(box, nullptr);
                        QTest::mouseDClick(box, Qt::LeftButton);
                        after = d->photo();
                        d->reject();
                      },
                      chooseFile(jpg, &patterns)});
  command(window, "增加");
  EXPECT_EQ(driver.handled(), 2);
  EXPECT_EQ(driver.unexpected(), 0);
  for (const char *name : {"x.jpg", "x.bmp", "x.gif"})
    EXPECT_TRUE(filterMatches(patterns, QString::fromLatin1(name))) << name;
  EXPECT_FALSE(filterMatches(patterns, QStringLiteral("x.xlsx")));
  EXPECT_EQ(after, readFile(jpg));
  EXPECT_NE(after, before);
}
