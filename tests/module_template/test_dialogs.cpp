// The add/edit dialog frame: next number, drop-downs, checked saves and the photo box.
#include "fixture.h"

#include <QFile>
#include <QImage>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <functional>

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
  // The deleted last number is not given again.
  EXPECT_EQ(numbers, (QStringList{"1", QString::number(c + 1), QString::number(c + 1)}));
}

// An empty input stops the save, and the focus leaves the save button for the first empty input.
TEST_F(WindowTest, AnEmptyInputStopsTheSaveAndTakesTheFocus) {
  struct Case {
    QStringList empty; // inputs left empty
    const char *focused;
  };
  const Case cases[] = {
      {{"组合框_学历"}, "组合框_学历"},
      {{"编辑框_受洗时间", "编辑框_姓名"}, "编辑框_姓名"},
      {{"编辑框_联系电话"}, "编辑框_联系电话"},
  };
  open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.focused);
    folder.prompts.log.clear();
    QString focused;
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      auto inputs = schoolInputs("甲");
      inputs.removeIf([&](const auto &in) { return c.empty.contains(in.first); });
      fill(d, inputs);
      click(d, "超级按钮1");
      focused = focusedName(d);
    });
    command(window, "增加");
    ASSERT_EQ(folder.prompts.log.size(), 1);
    EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
    EXPECT_EQ(folder.prompts.log[0].text,
              QStringLiteral("输入的信息不能有空！若信息不确定，则可用“无”或“未知”填写！"));
    EXPECT_EQ(focused, QString::fromUtf8(c.focused));
    EXPECT_TRUE(names().isEmpty());
  }
}

// The number an add dialog shows is the one the record then gets, whatever was deleted before:
// the database never gives a number twice.
TEST_F(WindowTest, TheNumberShownIsTheNumberTheRecordGets) {
  auto exec = [&](const QString &sql) { ASSERT_TRUE(db->exec(sql)) << sql.toStdString(); };
  const QString table = Db::quote(kTable);
  struct Step {
    const char *what;
    std::function<void()> before;
    qint64 expected;
  };
  const Step steps[] = {
      {"empty table", [] {}, 1},
      {"last rows deleted",
       [&] {
         for (int i = 0; i < 4; ++i)
           addRow("乙"); // 2 .. 5
         exec(QStringLiteral("DELETE FROM %1 WHERE \"编号\" >= 4").arg(table));
       },
       6},
      {"table emptied, as the initialisation does", [&] { exec(QStringLiteral("DELETE FROM %1").arg(table)); }, 7},
      {"rows copied back with lower numbers, as a restore does",
       [&] {
         exec(QStringLiteral("DELETE FROM %1").arg(table));
         exec(QStringLiteral("INSERT INTO %1 (\"编号\", \"姓名\") VALUES (1, '丙'), (2, '丁')").arg(table));
       },
       8},
      {"no sequence entry: a table emptied and built again",
       [&] {
         exec(QStringLiteral("DELETE FROM %1").arg(table));
         exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = '小组管理_主日学管理'"));
       },
       1},
      {"no sequence entry, a row numbered 40",
       [&] {
         exec(QStringLiteral("INSERT INTO %1 (\"编号\", \"姓名\") VALUES (40, '戊')").arg(table));
         exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = '小组管理_主日学管理'"));
       },
       41},
  };
  open();
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    window->restoreDisplay();
    QString shown;
    TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
      shown = d->findChild<QLineEdit *>("编辑框_编号")->text();
      fill(d, schoolInputs("新"));
      click(d, "超级按钮1");
    });
    command(window, "增加");
    EXPECT_EQ(shown, QString::number(step.expected));
    const auto number = db->scalar(QStringLiteral("SELECT \"编号\" FROM %1 WHERE \"姓名\" = '新'").arg(table));
    ASSERT_TRUE(number.has_value()) << "the record was not saved";
    EXPECT_EQ(number->toLongLong(), step.expected);
    exec(QStringLiteral("UPDATE %1 SET \"姓名\" = '旧' WHERE \"姓名\" = '新'").arg(table));
  }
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
  ASSERT_TRUE(rs.has_value());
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
  ASSERT_TRUE(rs.has_value());
  ASSERT_EQ(rs->size(), 1u) << "the record was not saved";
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

// The office adds with the keyboard: a click on 增加, Return closes "添加数据成功！", and one more
// Return must not add the same record again. The focus is back in the first input, its text
// selected, so the next record is typed over this one; the number shown is the next record's.
TEST_F(WindowTest, AfterAnAddReturnDoesNotSaveAgainAndTypingStartsInTheFirstInput) {
  open();
  QString focused, selected, number;
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    fill(d, schoolInputs("甲"));
    click(d, "超级按钮1"); // the recorder answers the message as Return does
    focused = focusedName(d);
    number = d->findChild<QLineEdit *>("编辑框_编号")->text();
    // The keys go where the focus is, which must be the name: a focus lost fails here.
    auto *name = d->findChild<QLineEdit *>("编辑框_姓名");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(d->focusWidget(), nullptr);
    ASSERT_EQ(d->focusWidget(), name);
    selected = name->selectedText();
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_EQ(d->focusWidget(), name);
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_EQ(d->focusWidget(), name);
    keys(name, QStringLiteral("乙"));
    click(d, "超级按钮1");
  });
  command(window, "增加");
  EXPECT_EQ(focused, QStringLiteral("编辑框_姓名"));
  EXPECT_EQ(selected, QStringLiteral("甲"));
  EXPECT_EQ(names(), (QStringList{"甲", "乙"}));
  const auto saved = db->scalar("SELECT \"编号\" FROM \"小组管理_主日学管理\" WHERE \"姓名\" = '乙'");
  ASSERT_TRUE(saved.has_value()) << "the second record was not saved";
  EXPECT_EQ(number, saved->toString());
}

// The same through the real message box: Return closes it, the dialog has its focus back in the
// first input, and the office's next Return adds nothing.
TEST_F(WindowTest, AfterAnAddTheRealMessageBoxLeavesTheFocusInTheFirstInput) {
  open();
  RealPrompts real;
  QString seen, focused;
  ModalDriver driver({[&](QWidget *w) {
                        auto *d = qobject_cast<QDialog *>(w);
                        ASSERT_NE(d, nullptr);
                        fill(d, schoolInputs("甲"));
                        focused = saveThenReturnAgain(d);
                      },
                      pressKey(Qt::Key_Return, &seen)});
  command(window, "增加");
  EXPECT_EQ(driver.handled(), 2);
  EXPECT_EQ(driver.unexpected(), 0);
  EXPECT_EQ(seen, QStringLiteral("添加数据成功！"));
  EXPECT_EQ(focused, QStringLiteral("编辑框_姓名"));
  EXPECT_EQ(names(), QStringList{"甲"});
}

// A multi-line input: several lines high in the dialog, Return makes a new line and Tab goes on
// to the next input; its lines are saved and loaded again as typed; as a search criterion it is
// one line.
TEST_F(WindowTest, AMultiLineInputKeepsItsLinesAndIsOneLineAsACriterion) {
  profile.dialogInputs[5] = tmpl::multiLine(QStringLiteral("家庭住址"), QSize(300, 60));
  profile.searchInputs = profile.dialogInputs;
  open();
  const QString address = QStringLiteral("城南路3号\n张伟、刘芳、赵丽等12人");
  QSize size;
  QString afterTab, loaded;
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    auto *box = d->findChild<QPlainTextEdit *>("编辑框_家庭住址");
    ASSERT_NE(box, nullptr);
    d->layout()->activate();
    size = box->size();
    fill(d, schoolInputs("甲")); // the address typed with a Return between its lines
    type(d, "编辑框_家庭住址", address);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Tab);
    afterTab = focusedName(d);
    click(d, "超级按钮1");
  });
  command(window, "增加");
  EXPECT_GE(size.width(), 300);
  EXPECT_GE(size.height(), 60);
  EXPECT_EQ(afterTab, QStringLiteral("组合框_籍贯"));
  auto rs = db->readTable(kTable);
  ASSERT_EQ(rs->size(), 1u);
  EXPECT_EQ(rs->text(0, "家庭住址"), address);

  selectRow(window->grid(), 0);
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    loaded = qobject_cast<tmpl::RecordDialog *>(d)->text("编辑框_家庭住址");
    click(d, "超级按钮1");
  });
  command(window, "修改");
  EXPECT_EQ(loaded, address);
  EXPECT_EQ(db->readTable(kTable)->text(0, "家庭住址"), address);

  int found = -1;
  TC_EXPECT_DIALOG(folder.prompts, [&](QDialog *d) {
    auto *s = qobject_cast<tmpl::SearchWindow *>(d);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(d->findChild<QLineEdit *>("编辑框_家庭住址"), nullptr);
    type(d, "编辑框_家庭住址", "赵丽");
    found = s->model().recordCount();
  });
  command(window, "查找");
  EXPECT_EQ(found, 1);
}
