/*
 * Tests the module contract as the template's Module provides it. It covers the information and
 * interface texts a module returns, the entry that builds or raises a single window, the move
 * call, the text slots handed to callers and the modal entry. It also loads the real sign-in
 * library from disk to check its exports. Each case runs inside a ProgramFolder, whose prompts
 * record the messages and dialogs shown.
 */
#include "contract.h"
#include "library.h"
#include "module_abi.h"
#include "support.h"

#include <QDialog>
#include <gtest/gtest.h>

using namespace tc;
using tc::tmpl::Module;

TEST(Contract, InformationTextCarriesNumberNameAndTheMakersLines) {
  test::ProgramFolder folder;
  const QString t = tmpl::moduleInfoText(QStringLiteral("009"), QStringLiteral("信徒人员管理"));
  const QStringList lines = t.split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 12); // eleven lines, each ended by CR LF
  EXPECT_EQ(lines[0], QStringLiteral("模块编号：009"));
  EXPECT_EQ(lines[1], QStringLiteral("模块名称：信徒人员管理"));
  EXPECT_EQ(lines[2], QStringLiteral("模块版本：1.0.00.07.1108"));
  EXPECT_EQ(lines[3], QStringLiteral("发布日期：2009-11-08"));
  EXPECT_EQ(lines[4], QStringLiteral("作者姓名：测试作者"));
  EXPECT_EQ(lines[7], QStringLiteral("Q Q 号码："));
  EXPECT_EQ(lines[10], QStringLiteral("其它信息："));
  EXPECT_EQ(lines[11], QString());
}

// The texts are compared as one string, so every blank CR LF between the declarations counts.
TEST(Contract, InterfaceTextDeclaresTheFourExports) {
  const QString expected = QStringLiteral(
      "\r\n"
      "函数 系统接口_取版本信息, 文本, 公开, 错误号：003\r\n"
      "\r\n\r\n"
      "函数 系统接口_取接口信息, 文本, 公开, 错误号：004\r\n"
      "\r\n\r\n"
      "函数 外部接口_统一调用接口, 逻辑, 公开, 错误号：005\r\n"
      "参数 参数_数据库句柄, 整数\r\n"
      "参数 参数_依赖窗口句柄, 整数\r\n"
      "参数 参数_当前用户, 文本\r\n"
      "参数 参数_窗口是否嵌入, 逻辑\r\n"
      "\r\n\r\n\r\n"
      "函数 外部接口_统一移动窗口, , 公开, 错误号：006\r\n"
      "参数 参数_宽度, 整数\r\n"
      "参数 参数_高度, 整数\r\n"
      "\r\n");
  EXPECT_EQ(tmpl::interfaceText(), expected);
}

TEST(Contract, EntryKeepsItsArgumentsAndASecondCallRaisesTheOpenWindow) {
  test::ProgramFolder folder;
  int built = 0;
  // built counts how many times the factory runs; entry calls it only when no window is open.
  Module m(QStringLiteral("003"), QStringLiteral("堂委人员管理"), [&](Module &mod) -> QWidget * {
    ++built;
    auto *w = new QWidget;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(mod.state().title);
    return w;
  });
  EXPECT_FALSE(m.move(300, 200)); // nothing open yet
  ASSERT_TRUE(m.entry(0, 77, "张三", false, "堂委人员管理"));
  QWidget *first = m.window();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->windowTitle(), QStringLiteral("堂委人员管理"));
  EXPECT_EQ(m.state().parentWindow, 77);

  ASSERT_TRUE(m.entry(5, 0, nullptr, true, nullptr)); // null texts count as ""
  // A second call keeps the same window and builds nothing, but it still overwrites the handle,
  // user and title in the state.
  EXPECT_EQ(m.window(), first);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(m.state().currentUser, QString());
  EXPECT_EQ(m.state().title, QString());
  EXPECT_EQ(m.state().databaseHandle, 5);

  // move resizes the open window to the given width and height and reports success.
  EXPECT_TRUE(m.move(300, 200));
  EXPECT_EQ(first->size(), QSize(300, 200));
  delete first;
  EXPECT_FALSE(m.move(400, 400)); // closed again
  ASSERT_TRUE(m.entry(0, 0, "李四", false, "堂委人员管理"));
  EXPECT_EQ(built, 2);
  // Closed by the user (deleted later): the next call opens a new window.
  QWidget *second = m.window();
  // close() on a delete-on-close widget only schedules its deletion, yet the next entry already
  // builds a third window.
  second->close();
  ASSERT_TRUE(m.entry(0, 0, "李四", false, "堂委人员管理"));
  EXPECT_EQ(built, 3);
  EXPECT_NE(m.window(), second);
  EXPECT_TRUE(m.window()->isVisible());
  delete m.window();
}

TEST(Contract, TextSlotsKeepTheirTextUntilTheNextCall) {
  test::ProgramFolder folder;
  Module m(QStringLiteral("016"), QStringLiteral("收入管理"), nullptr);
  // Copying the first result into a std::string keeps it for comparison after the second call
  // reuses the slot.
  const std::string first = m.versionInfo();
  const char *second = m.versionInfo();
  EXPECT_EQ(first, std::string(second));
  const char *iface = m.interfaceInfo();
  EXPECT_EQ(std::string(second), first); // another export has its own slot
  EXPECT_EQ(QString::fromUtf8(iface), tmpl::interfaceText());
}

TEST(Contract, ModalEntryRefusesAZeroHandleAndOtherwiseReturnsTheKeptText) {
  test::ProgramFolder folder;
  auto make = [](Module &) {
    auto *d = new QDialog;
    d->setObjectName(QStringLiteral("users_window"));
    return d;
  };
  Module m(QStringLiteral("002"), QStringLiteral("用户管理"), nullptr);
  // A zero handle gives one error prompt and no dialog.
  EXPECT_STREQ(m.modalEntry("modal", 0, make, Module::ModalResult::CurrentUser), "");
  ASSERT_EQ(folder.prompts.log.size(), 1);
  EXPECT_EQ(folder.prompts.log[0].icon, Icon::Error);
  EXPECT_EQ(folder.prompts.log[0].text, QStringLiteral("数据库句柄不可为0！"));
  EXPECT_TRUE(folder.prompts.dialogs.isEmpty());

  EXPECT_STREQ(m.modalEntry("modal", 1, make, Module::ModalResult::CurrentUser), "");
  // With a handle the dialog is shown, but the result stays empty because no entry call has stored
  // a user yet.
  EXPECT_EQ(folder.prompts.dialogs, QStringList{QStringLiteral("users_window")});

  m.entry(0, 0, "王五", false, "财务分类汇总报表");
  // After entry, the result is the kept text that ModalResult selects: the user or the title.
  EXPECT_EQ(QString::fromUtf8(m.modalEntry("modal", 1, make, Module::ModalResult::CurrentUser)),
            QStringLiteral("王五"));
  EXPECT_EQ(QString::fromUtf8(m.modalEntry("modal", 1, make, Module::ModalResult::Title)),
            QStringLiteral("财务分类汇总报表"));
}

TEST(Contract, SignInLibraryExportsTheContractWithItsOwnNumber) {
  test::ProgramFolder folder;
  QString error;
  // The library is named with .dll, as the contract names it, and moduleLibraryPath resolves it
  // inside the folder.
  void *h = loadLibrary(moduleLibraryPath(QStringLiteral("dll_signin.dll")), &error);
  ASSERT_NE(h, nullptr) << error.toStdString();
  for (const char *name : {exports::entry, exports::versionInfo, exports::interfaceInfo, exports::moveWindow})
    EXPECT_NE(findSymbol(h, name), nullptr) << name;
  auto version = reinterpret_cast<tc_text_fn>(findSymbol(h, exports::versionInfo));
  ASSERT_NE(version, nullptr);
  // The version text starts with the sign-in library's own number 001 and its name.
  EXPECT_TRUE(QString::fromUtf8(version()).startsWith(QStringLiteral("模块编号：001\r\n模块名称：用户登录\r\n")));
  auto move = reinterpret_cast<tc_move_fn>(findSymbol(h, exports::moveWindow));
  ASSERT_NE(move, nullptr);
  // move returns false while the library has no dialog open.
  EXPECT_FALSE(move(100, 100)); // no dialog open
}
