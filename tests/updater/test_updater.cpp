// The updater against real local servers: the list, its signature, the windows and the transfers.
#include "fixture.h"
#include "diskfaults.h"

#include <cstring>
#include <sys/mount.h>

using namespace tc;
using namespace tc::updater;
using namespace tc::updater::fixture;

namespace {

// ---------------------------------------------------------------------------------------------
// update.txt

TEST(UpdateList, AcceptsOnlyPlainFilesBelowTheInstallation) {
  const QString d = QStringLiteral("0123456789abcdef0123456789ABCDEF");
  enum Kind { Accepted, Refused, Protected };
  struct Case {
    QString line;
    Kind kind;
    QString localFolder; // when accepted
  } cases[] = {
      {"TavrinChurch/|dll_members.so|" + d, Accepted, ""},
      {"TavrinChurch/报表/|信徒人员管理.grf|" + d, Accepted, "报表"},
      {"TavrinChurch/style/1/|update.bmp|" + d + "|extra|fields", Accepted, "style/1"},
      {"TavrinChurch/|亅|" + d, Accepted, ""}, // "|" is the second GBK byte of this name
      // Near the protected names, yet other files.
      {"TavrinChurch/|data.dll|" + d, Accepted, ""},
      {"TavrinChurch/data/|other.dll|" + d, Accepted, "data"},
      {"TavrinChurch/data/sub/|data.dll|" + d, Accepted, "data/sub"},
      {"TavrinChurch/data/|settings.ini|" + d, Accepted, "data"},
      {"TavrinChurch/../|evil.so|" + d, Refused, ""},
      {"TavrinChurch/报表/../../|evil.so|" + d, Refused, ""},
      {"TavrinChurch/./|evil.so|" + d, Refused, ""},
      {"Other/|evil.so|" + d, Refused, ""},
      {"/TavrinChurch/|evil.so|" + d, Refused, ""},
      {"TavrinChurch|evil.so|" + d, Refused, ""},
      {"TavrinChurch//|evil.so|" + d, Refused, ""},
      {"TavrinChurch\\data\\|evil.so|" + d, Refused, ""},
      {"tavrinchurch/|evil.so|" + d, Refused, ""},
      {"TavrinChurch/|../evil.so|" + d, Refused, ""},
      {"TavrinChurch/|sub/evil.so|" + d, Refused, ""},
      {"TavrinChurch/|..|" + d, Refused, ""},
      {"TavrinChurch/||" + d, Refused, ""},
      {"TavrinChurch/|evil\tso|" + d, Refused, ""},
      {"TavrinChurch/|evil.so|" + d.left(31), Refused, ""},
      {"TavrinChurch/|evil.so|" + d.left(31) + "g", Refused, ""},
      {"TavrinChurch/|evil.so|" + d + "0", Refused, ""},
      {"TavrinChurch/|evil.so", Refused, ""},
      // The live database with its journal, WAL and shared-memory files, and the settings: an
      // update never writes them, whatever the spelling.
      {"TavrinChurch/data/|data.dll|" + d, Protected, ""},
      {"TavrinChurch/data/|data.dll-journal|" + d, Protected, ""},
      {"TavrinChurch/data/|data.dll-wal|" + d, Protected, ""},
      {"TavrinChurch/data/|data.dll-shm|" + d, Protected, ""},
      {"TavrinChurch/data/|data.dll.tmp|" + d, Protected, ""},
      {"TavrinChurch/Data/|Data.dll|" + d, Protected, ""},
      {"TavrinChurch/DATA/|DATA.DLL-JOURNAL|" + d, Protected, ""},
      {"TavrinChurch/|settings.ini|" + d, Protected, ""},
      {"TavrinChurch/|Settings.INI|" + d, Protected, ""},
      {"TavrinChurch/|settings.ini.lock|" + d, Protected, ""},
      // The note of a placement under way, which the next start would act on.
      {"TavrinChurch/|联网升级.placing|" + d, Protected, ""},
      {"TavrinChurch/|联网升级.placing.tmp|" + d, Protected, ""},
  };
  for (const Case &c : cases) {
    const UpdateList list = parseUpdateList(*toGbk(c.line + "\r\n"));
    SCOPED_TRACE(c.line.toStdString());
    EXPECT_EQ(list.refused, c.kind == Refused ? 1 : 0);
    EXPECT_EQ(list.protectedSkipped, c.kind == Protected ? 1 : 0);
    if (c.kind == Accepted) {
      ASSERT_EQ(list.entries.size(), 1u);
      EXPECT_EQ(list.entries[0].localFolder, c.localFolder);
      EXPECT_EQ(list.entries[0].digest, d.toLower());
    } else {
      EXPECT_TRUE(list.entries.empty());
    }
  }
}

TEST(UpdateList, LinesProtectedFilesAndDuplicates) {
  const QString d(32, QLatin1Char('a'));
  const QByteArray text = *toGbk("TavrinChurch/|a.so|" + d + "\r\n" // kept
                                 "\r\n"                             // blank: not counted
                                 "TavrinChurch/data/|data.dll|" + d + "\r\n" +
                                 "TavrinChurch/|settings.ini|" + d + "\r\n" +
                                 "TavrinChurch/|a.so|" + QString(32, QLatin1Char('b')) + "\r\n" +
                                 "TavrinChurch/data/|other.dll|" + d); // no line end
  QByteArray withBadGbk = text + "\r\nTavrinChurch/|\x81\x20.so|" + d.toLatin1() + "\r\n";
  const UpdateList list = parseUpdateList(withBadGbk);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].name, QStringLiteral("a.so"));
  EXPECT_EQ(list.entries[1].name, QStringLiteral("other.dll"));
  EXPECT_EQ(list.entries[1].serverFolder, QStringLiteral("TavrinChurch/data/"));
  EXPECT_EQ(list.protectedSkipped, 2);
  EXPECT_EQ(list.refused, 2); // the second a.so, the undecodable name
  EXPECT_TRUE(parseUpdateList(QByteArray()).entries.empty());
  EXPECT_EQ(parseUpdateList(QByteArray()).refused, 0);
}

// A list names at most maxListEntries files, the bound a placing note is held to as well: one
// more, and the list is not used at all. Refused and protected lines do not count.
TEST(UpdateList, NamesAtMostTheBoundOfFiles) {
  const QByteArray d(32, 'a');
  QByteArray text = "TavrinChurch/|settings.ini|" + d + "\r\nTavrinChurch/|bad name/|" + d + "\r\n";
  for (int i = 0; i < maxListEntries; ++i)
    text += "TavrinChurch/|f" + QByteArray::number(i) + ".so|" + d + "\r\n";
  const UpdateList full = parseUpdateList(text);
  EXPECT_FALSE(full.tooLong);
  EXPECT_EQ(full.entries.size(), size_t(maxListEntries));
  const UpdateList over = parseUpdateList(text + "TavrinChurch/|one-more.so|" + d + "\r\n");
  EXPECT_TRUE(over.tooLong);
  EXPECT_TRUE(over.entries.empty());
}

// ---------------------------------------------------------------------------------------------
// Start window

TEST_F(UpdaterTest, StartWindowNeedsAChoiceAndRemovesALeftoverReplacer) {
  writeFile(local(QStringLiteral("replacer")), "old replacer");
  auto *start = new StartWindow;
  ASSERT_TRUE(start->prepare());
  EXPECT_FALSE(QFile::exists(local(QStringLiteral("replacer"))));
  // The settings: host and user from the database, the password from settings.ini.
  EXPECT_EQ(start->config().host, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(start->config().ftpUser, QStringLiteral("update"));
  EXPECT_EQ(start->config().ftpPassword, kFtpPassword);
  start->show();
  QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_下一步"), start), Qt::LeftButton);
  ASSERT_EQ(pf.prompts.log.size(), 1);
  EXPECT_EQ(pf.prompts.log[0].text, QStringLiteral("请选择升级方式！"));
  EXPECT_EQ(pf.prompts.log[0].icon, Icon::Question);
  EXPECT_TRUE(start->isVisible());
  EXPECT_EQ(test::findAny(QStringLiteral("联网升级—部分更新")), nullptr);
}

TEST_F(UpdaterTest, StartWindowEndsWithoutItsDatabase) {
  QFile::remove(local(QStringLiteral("data/data.dll")));
  StartWindow start;
  EXPECT_FALSE(start.prepare());
  ASSERT_EQ(pf.prompts.log.size(), 1);
  EXPECT_EQ(pf.prompts.log[0].text, QStringLiteral("连接数据库失败！"));
  EXPECT_EQ(pf.prompts.log[0].icon, Icon::Error);
  EXPECT_FALSE(QFile::exists(local(QStringLiteral("data/data.dll")))); // never created
}

// ---------------------------------------------------------------------------------------------
// Partial update

TEST_F(UpdaterTest, PartialUpdateBringsChangedAndMissingFilesAndRefusesTheRest) {
  const QByteArray dbBefore = readFile(local(QStringLiteral("data/data.dll")));
  writeFile(local(QStringLiteral("dll_members.so")), "members library, old build");
  writeFile(local(QStringLiteral("TavrinChurch")), "#!/bin/sh\n# old main program\n");
  QFile::setPermissions(local(QStringLiteral("TavrinChurch")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  writeFile(local(QStringLiteral("dll_income.so")), "income library, current");
  writeFile(local(QStringLiteral("dll_assets.so")), "assets library, installed");
  writeFile(local(QStringLiteral("dll_band.so")), "band library, installed");
  writeFile(local(QStringLiteral("报表/收入管理.grf")), "{\"income\": 1}");
  const QString outside = server.path() + "/outside.so";

  const QByteArray members = "members library, new build";
  const QByteArray mainProgram = "#!/bin/sh\n# new main program\n";
  const QByteArray report = "{\"report\": \"信徒人员管理\"}";
  // A file of the same name elsewhere on the server must not be taken for the listed one.
  writeFile(ftp(QStringLiteral("TavrinChurch/信徒人员管理.grf")), "wrong folder");
  writeList({
      serve(QStringLiteral("TavrinChurch/报表/"), QStringLiteral("信徒人员管理.grf"), report),
      serve(QStringLiteral("TavrinChurch/"), QStringLiteral("dll_members.so"), members),
      serve(QStringLiteral("TavrinChurch/"), QStringLiteral("TavrinChurch"), mainProgram),
      serve(QStringLiteral("TavrinChurch/"), QStringLiteral("dll_income.so"), "income library, current"),
      // On the server with another digest than listed: fetched, refused, deleted.
      [&] {
        writeFile(ftp(QStringLiteral("TavrinChurch/dll_assets.so")), "assets library, tampered");
        return QStringLiteral("TavrinChurch/|dll_assets.so|") + md5("assets library, released");
      }(),
      // Listed but not on the server: the fetch fails.
      QStringLiteral("TavrinChurch/|dll_band.so|") + md5("band library, released"),
      serve(QStringLiteral("TavrinChurch/data/"), QStringLiteral("data.dll"), "a foreign database"),
      serve(QStringLiteral("TavrinChurch/"), QStringLiteral("settings.ini"), "[database]\npassword=x\n"),
      QStringLiteral("TavrinChurch/../|outside.so|") + md5("x"),
      QStringLiteral("TavrinChurch/|../outside.so|") + md5("x"),
      QStringLiteral("TavrinChurch/|broken line"),
  });
  auto http = startHttp();
  auto ftpServer = startFtp();
  PartialWindow *w = openPartial(http->port(), ftpServer->port());
  ASSERT_NE(w, nullptr);
  run(w, "超级按钮_检测更新");

  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("升级列表中有3行无效，已忽略！")});
  EXPECT_EQ(column(w, 4), (QStringList{QStringLiteral("信徒人员管理.grf"), QStringLiteral("dll_members.so"),
                                      QStringLiteral("TavrinChurch"), QStringLiteral("dll_assets.so"),
                                      QStringLiteral("dll_band.so")}));
  EXPECT_EQ(column(w, 2), QStringList(5, QStringLiteral("需要更新")));
  EXPECT_EQ(column(w, 3)[0], local(QStringLiteral("报表/")));
  EXPECT_EQ(column(w, 5)[0], QString());                           // missing locally
  EXPECT_EQ(column(w, 5)[1], md5("members library, old build"));
  EXPECT_EQ(column(w, 7)[1], md5(members));                        // listed upper case, shown lower
  EXPECT_EQ(test::find<QLabel>(QStringLiteral("透明标签1"), w)->text(),
            QStringLiteral("需要更新的文件数为：5个"));

  // Everything ticked: two files do not arrive, so none is put in place.
  const auto before = snapshot(pf.path());
  pf.prompts.log.clear();
  run(w, "超级按钮_联网升级");
  EXPECT_SAME_FILES(snapshot(pf.path()), before);
  EXPECT_EQ(column(w, 2), QStringList(5, QStringLiteral("需要更新")));
  // A failure naming each file and why, no success text and no restart offer.
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("有2个文件更新失败，没有更新任何文件！请稍后再试……\n"
                                                           "dll_assets.so：文件校验值不符\n"
                                                           "dll_band.so：下载失败")});
  EXPECT_EQ(pf.prompts.log[0].icon, Icon::Error);
  EXPECT_EQ(test::find<QProgressBar>(QStringLiteral("进度条_整体进度"), w)->value(), 3);
  EXPECT_EQ(quits, 0);

  // Without the two, the rest arrives.
  untick(w, 3);
  untick(w, 4);
  EXPECT_EQ(test::find<QLabel>(QStringLiteral("透明标签1"), w)->text(),
            QStringLiteral("需要更新的文件数为：3个"));
  pf.prompts.log.clear();
  pf.prompts.answers = {Answer::No}; // no restart
  run(w, "超级按钮_联网升级");
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("软件更新成功！是否重新启动软件？")});
  EXPECT_EQ(readFile(local(QStringLiteral("报表/信徒人员管理.grf"))), report);
  EXPECT_EQ(readFile(local(QStringLiteral("dll_members.so"))), members);
  EXPECT_EQ(readFile(local(QStringLiteral("TavrinChurch"))), mainProgram);
  EXPECT_TRUE(QFileInfo(local(QStringLiteral("TavrinChurch"))).isExecutable());
  // Unticked: the installed files stay, no temporary file is left.
  EXPECT_EQ(readFile(local(QStringLiteral("dll_assets.so"))), QByteArray("assets library, installed"));
  EXPECT_EQ(readFile(local(QStringLiteral("dll_band.so"))), QByteArray("band library, installed"));
  EXPECT_EQ(readFile(local(QStringLiteral("data/data.dll"))), dbBefore);
  EXPECT_FALSE(QFile::exists(outside));
  EXPECT_FALSE(QFile::exists(local(QStringLiteral("settings.ini.tmp"))));
  Settings settings;
  ASSERT_TRUE(loadSettings(&settings));
  EXPECT_EQ(settings.ftpPassword, kFtpPassword);
  QDirIterator it(pf.path(), {QStringLiteral("*.tmp")}, QDir::Files, QDirIterator::Subdirectories);
  EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
  EXPECT_EQ(column(w, 2), (QStringList{QStringLiteral("更新成功"), QStringLiteral("更新成功"),
                                      QStringLiteral("更新成功"), QStringLiteral("需要更新"),
                                      QStringLiteral("需要更新")}));
  EXPECT_EQ(quits, 0);

  // A second check offers only what is still different.
  pf.prompts.log.clear();
  run(w, "超级按钮_检测更新");
  EXPECT_EQ(column(w, 4), (QStringList{QStringLiteral("dll_assets.so"), QStringLiteral("dll_band.so")}));
}

// One ticked file that does not arrive keeps every other out: a new main program never runs
// beside an old library.
TEST_F(UpdaterTest, PartialUpdatePlacesEveryTickedFileOrNone) {
  const QByteArray oldMain = "#!/bin/sh\n# old main program\n";
  const QByteArray newMain = "#!/bin/sh\n# new main program\n";
  const QByteArray oldLibrary = "members library, old build";
  const QByteArray newLibrary = "members library, new build";
  auto http = startHttp();
  auto ftpServer = startFtp();
  struct Case {
    const char *what;
    std::function<void()> arrange;
    QString failure; // "" : both arrive
  } cases[] = {
      {"both arrive", [] {}, ""},
      {"the library arrives with another digest than listed",
       [&] { writeFile(ftp(QStringLiteral("TavrinChurch/dll_members.so")), "members library, tampered"); },
       QStringLiteral("请稍后再试……\ndll_members.so：文件校验值不符")},
      {"the main program is missing on the server",
       [&] { QFile::remove(ftp(QStringLiteral("TavrinChurch/TavrinChurch"))); },
       QStringLiteral("请稍后再试……\nTavrinChurch：下载失败")},
      // A folder could not be renamed over after the main program went in; trying again cannot
      // help, the user has to remove it.
      {"a folder where the library goes",
       [&] {
         QFile::remove(local(QStringLiteral("dll_members.so")));
         writeFile(local(QStringLiteral("dll_members.so/readme")), "a folder of that name");
       },
       QStringLiteral("程序文件夹中的以下项目妨碍在线升级，请删除后再试：\ndll_members.so：文件夹，不是普通文件")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QDir(local(QStringLiteral("dll_members.so"))).removeRecursively();
    writeFile(local(QStringLiteral("TavrinChurch")), oldMain);
    QFile::setPermissions(local(QStringLiteral("TavrinChurch")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(local(QStringLiteral("dll_members.so")), oldLibrary);
    // The main program comes first: it is fetched and checked before the library fails.
    writeList({serve(QStringLiteral("TavrinChurch/"), QStringLiteral("TavrinChurch"), newMain),
               serve(QStringLiteral("TavrinChurch/"), QStringLiteral("dll_members.so"), newLibrary)});
    c.arrange();
    pf.prompts.log.clear();
    pf.prompts.answers = {Answer::No}; // no restart
    PartialWindow *w = openPartial(http->port(), ftpServer->port());
    ASSERT_NE(w, nullptr);
    const auto before = snapshot(pf.path());
    run(w, "超级按钮_检测更新");
    ASSERT_EQ(column(w, 4), (QStringList{QStringLiteral("TavrinChurch"), QStringLiteral("dll_members.so")}));
    pf.prompts.log.clear();
    run(w, "超级按钮_联网升级");
    if (c.failure.isEmpty()) {
      auto expected = before;
      expected[QStringLiteral("TavrinChurch")] = md5(newMain);
      expected[QStringLiteral("dll_members.so")] = md5(newLibrary);
      EXPECT_SAME_FILES(snapshot(pf.path()), expected);
      EXPECT_TRUE(QFileInfo(local(QStringLiteral("TavrinChurch"))).isExecutable());
      EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("软件更新成功！是否重新启动软件？")});
      EXPECT_EQ(column(w, 2), QStringList(2, QStringLiteral("更新成功")));
    } else {
      // Byte for byte as before, and no temporary file left anywhere.
      EXPECT_SAME_FILES(snapshot(pf.path()), before);
      EXPECT_EQ(readFile(local(QStringLiteral("TavrinChurch"))), oldMain);
      EXPECT_EQ(pf.prompts.texts(),
                QStringList{QStringLiteral("有1个文件更新失败，没有更新任何文件！") + c.failure});
      EXPECT_EQ(pf.prompts.log[0].icon, Icon::Error);
      EXPECT_EQ(test::find<QLabel>(QStringLiteral("透明标签1"), w)->text(),
                QStringLiteral("有1个文件更新失败，没有更新任何文件！"));
      EXPECT_EQ(column(w, 2), QStringList(2, QStringLiteral("需要更新")));
    }
    EXPECT_EQ(quits, 0);
    delete w;
  }
}

TEST_F(UpdaterTest, UnreachableServerIsAFailureNeverUpToDate) {
  writeFile(local(QStringLiteral("dll_members.so")), "old");
  // No HTTP server at all.
  {
    PartialWindow *w = openPartial(dead, dead);
    ASSERT_NE(w, nullptr);
    run(w, "超级按钮_检测更新");
    EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("连接升级服务器失败！请稍后再试……")});
    EXPECT_EQ(pf.prompts.log[0].icon, Icon::Error);
    EXPECT_EQ(test::find<QTableWidget>(QStringLiteral("高级表格1"), w)->rowCount(), 0);
    delete w;
  }
  // The list is missing on a live server, or holds nothing usable.
  auto http = startHttp();
  for (const QByteArray &list : {QByteArray(), QByteArray("garbage\r\n"), QByteArray("<html>")}) {
    pf.prompts.log.clear();
    if (list.isNull())
      QFile::remove(www(QStringLiteral("update.txt")));
    else
      writeFile(www(QStringLiteral("update.txt")), list);
    PartialWindow *w = openPartial(http->port(), dead);
    run(w, "超级按钮_检测更新");
    ASSERT_EQ(pf.prompts.log.size(), 1) << list.toStdString();
    EXPECT_EQ(pf.prompts.log[0].icon, Icon::Error);
    EXPECT_NE(pf.prompts.log[0].text, QStringLiteral("你当前的软件是最新版，无需再更新！"));
    delete w;
  }
}

TEST_F(UpdaterTest, FtpServerThatRefusesEndsTheTransferWithNothingChanged) {
  writeFile(local(QStringLiteral("dll_members.so")), "old");
  writeList({serve(QStringLiteral("TavrinChurch/"), QStringLiteral("dll_members.so"), "new")});
  auto http = startHttp();
  auto ftpServer = startFtp();
  struct Case {
    const char *what;
    int port;
    QString password;
  } cases[] = {{"no FTP server", dead, kFtpPassword},
               {"wrong password", ftpServer->port(), QStringLiteral("not-the-password")}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    pf.prompts.log.clear();
    quits = 0;
    Config cfg;
    ASSERT_TRUE(loadConfig(&cfg));
    cfg.httpPort = http->port();
    cfg.ftpPort = c.port;
    cfg.ftpPassword = c.password;
    auto *w = new PartialWindow(cfg);
    QPointer<PartialWindow> alive(w);
    w->show();
    run(w, "超级按钮_检测更新");
    ASSERT_EQ(column(w, 4), QStringList{QStringLiteral("dll_members.so")});
    pf.prompts.log.clear();
    run(w, "超级按钮_联网升级");
    EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("连接升级服务器失败！请稍后再试……")});
    EXPECT_EQ(quits, 1); // the updater ends
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 10000));
    EXPECT_EQ(readFile(local(QStringLiteral("dll_members.so"))), QByteArray("old"));
    for (const auto &e : pf.prompts.log)
      EXPECT_FALSE(e.text.contains(kFtpPassword));
  }
}

TEST_F(UpdaterTest, ClearedTicksFetchNothing) {
  writeList({serve(QStringLiteral("TavrinChurch/"), QStringLiteral("dll_members.so"), "new")});
  auto http = startHttp();
  PartialWindow *w = openPartial(http->port(), dead);
  run(w, "超级按钮_检测更新");
  ASSERT_EQ(column(w, 4), QStringList{QStringLiteral("dll_members.so")});
  auto *menu = test::find<QMenu>(QStringLiteral("菜单"), w);
  ASSERT_NE(menu, nullptr);
  menu->actions().at(1)->trigger(); // 反选 clears every tick
  EXPECT_EQ(test::find<QLabel>(QStringLiteral("透明标签1"), w)->text(),
            QStringLiteral("需要更新的文件数为：0个"));
  pf.prompts.log.clear();
  run(w, "超级按钮_联网升级");
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("请选择要更新的文件！")});
  EXPECT_FALSE(QFile::exists(local(QStringLiteral("dll_members.so"))));
  menu->actions().at(0)->trigger(); // 全选
  EXPECT_EQ(test::find<QLabel>(QStringLiteral("透明标签1"), w)->text(),
            QStringLiteral("需要更新的文件数为：1个"));
}

// ---------------------------------------------------------------------------------------------
// Trust in the list, and what the messages may claim

const QString kListInvalid = QStringLiteral("升级列表无效！请稍后再试……");
const QString kServerFailed = QStringLiteral("连接升级服务器失败！请稍后再试……");
const QString kUpToDate = QStringLiteral("你当前的软件是最新版，无需再更新！");

TEST_F(UpdaterTest, OnlyAListSignedByTheConfiguredKeyIsUsed) {
  writeFile(local(QStringLiteral("dll_members.so")), "old");
  writeList({serve(QStringLiteral("TavrinChurch/"), QStringLiteral("dll_members.so"), "new")});
  const QByteArray list = readFile(www(QStringLiteral("update.txt")));
  const QByteArray signature = readFile(www(QStringLiteral("update.txt.sig")));
  const QString publicKey = QString::fromLatin1(keys.publicKey.toBase64());
  const KeyPair other = *generateKeyPair();
  auto http = startHttp();
  const QString used; // the list is read: no message
  struct Case {
    const char *what;
    std::function<void()> arrange;
    QString said; // after the check and again after 立即更新
  } cases[] = {
      {"signed by the maker", [] {}, used},
      {"signature with a line end in Windows style",
       [&] { writeFile(www(QStringLiteral("update.txt.sig")), signature.trimmed() + "\r\n"); }, used},
      {"a line added after signing",
       [&] {
         writeFile(www(QStringLiteral("update.txt")),
                   list + *toGbk(serve(QStringLiteral("TavrinChurch/"), QStringLiteral("dll_band.so"), "x")) +
                       "\r\n");
       },
       kListInvalid},
      {"a digest changed after signing",
       [&] {
         QByteArray changed = list;
         changed[changed.size() - 3] = changed[changed.size() - 3] == 'A' ? 'B' : 'A';
         writeFile(www(QStringLiteral("update.txt")), changed);
       },
       kListInvalid},
      {"no signature on the server", [&] { QFile::remove(www(QStringLiteral("update.txt.sig"))); },
       kListInvalid},
      {"signed by another key",
       [&] { writeFile(www(QStringLiteral("update.txt.sig")), signList(list, other.secretKey)); },
       kListInvalid},
      {"a signature that is not one",
       [&] { writeFile(www(QStringLiteral("update.txt.sig")), "not a signature\n"); }, kListInvalid},
      // Without a usable key the updater says so: trying again later would never help.
      {"no key configured", [&] { setPublicKey(QString()); }, noKeyText()},
      {"a damaged key", [&] { setPublicKey(publicKey.left(20)); }, noKeyText()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(www(QStringLiteral("update.txt")), list);
    writeFile(www(QStringLiteral("update.txt.sig")), signature);
    setPublicKey(publicKey);
    c.arrange();
    pf.prompts.log.clear();
    quits = 0;
    // No FTP server: a transfer that tried to fetch anything would end with a failed connection.
    PartialWindow *w = openPartial(http->port(), dead);
    ASSERT_NE(w, nullptr);
    run(w, "超级按钮_检测更新");
    if (c.said.isEmpty()) {
      EXPECT_TRUE(pf.prompts.texts().isEmpty()) << pf.prompts.texts().join(" ").toStdString();
      EXPECT_EQ(column(w, 4), QStringList{QStringLiteral("dll_members.so")});
    } else {
      EXPECT_EQ(pf.prompts.texts(), QStringList{c.said});
      EXPECT_EQ(pf.prompts.log[0].icon, Icon::Error);
      EXPECT_TRUE(column(w, 4).isEmpty());
      pf.prompts.log.clear();
      run(w, "超级按钮_联网升级");
      EXPECT_EQ(pf.prompts.texts(), QStringList{c.said});
      EXPECT_EQ(quits, 0);
    }
    EXPECT_EQ(readFile(local(QStringLiteral("dll_members.so"))), QByteArray("old"));
    delete w;
  }
}

TEST_F(UpdaterTest, UpToDateIsSaidOnlyAfterAFullyValidListOffersNothing) {
  writeFile(local(QStringLiteral("dll_members.so")), "current");
  {
    PartialWindow *w = openPartial(dead, dead);
    ASSERT_NE(w, nullptr);
    run(w, "超级按钮_联网升级"); // no check yet
    EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("请先检测更新！")});
    pf.prompts.log.clear();
    run(w, "超级按钮_检测更新"); // nothing listens
    EXPECT_EQ(pf.prompts.texts(), QStringList{kServerFailed});
    pf.prompts.log.clear();
    run(w, "超级按钮_联网升级");
    EXPECT_EQ(pf.prompts.texts(), QStringList{kServerFailed});
    EXPECT_EQ(quits, 0);
    delete w;
  }
  const QString current = serve(QStringLiteral("TavrinChurch/"), QStringLiteral("dll_members.so"), "current");
  const QString padding = QStringLiteral("TavrinChurch/|dll_band.so|") + md5("band");
  struct Case {
    const char *what;
    QStringList lines;
    QStringList server; // options of the HTTP server
    QString said;       // after the check and again after 立即更新
  } cases[] = {
      {"a valid list that offers nothing", {current}, {}, kUpToDate},
      {"only protected files besides", {current, serve("TavrinChurch/data/", "data.dll", "db")}, {}, kUpToDate},
      {"refused lines and nothing offered", {current, QStringLiteral("TavrinChurch/../|x.so|") + md5("x")}, {},
       kListInvalid},
      {"no usable line", {QStringLiteral("garbage")}, {}, kListInvalid},
      {"a list over the size limit", QStringList(200, padding) << current, {}, kListInvalid},
      {"a list without end", {current}, {QStringLiteral("--endless")}, kListInvalid},
      {"a list that drips", {current}, {QStringLiteral("--drip")}, kServerFailed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    writeList(c.lines);
    auto http = startHttp(c.server);
    pf.prompts.log.clear();
    PartialWindow *w = openPartial(http->port(), dead, [](Config &cfg) {
      cfg.listLimits = {8 * 1024, 1024, 2, 30};
    });
    ASSERT_NE(w, nullptr);
    run(w, "超级按钮_检测更新");
    EXPECT_EQ(pf.prompts.texts(), QStringList{c.said});
    EXPECT_EQ(pf.prompts.log[0].icon, c.said == kUpToDate ? Icon::Information : Icon::Error);
    pf.prompts.log.clear();
    run(w, "超级按钮_联网升级");
    EXPECT_EQ(pf.prompts.texts(), QStringList{c.said});
    EXPECT_EQ(quits, 0);
    delete w;
  }
}

// ---------------------------------------------------------------------------------------------
// What an update may write

TEST_F(UpdaterTest, ProtectedFilesAndFolderLinksStayUntouched) {
  QTemporaryDir outside;
  writeFile(outside.path() + "/x.so", "outside, untouched");
  writeFile(local(QStringLiteral("dll_members.so")), "old");
  ASSERT_TRUE(QFile::link(local(QStringLiteral("data")), local(QStringLiteral("db"))));
  ASSERT_TRUE(QFile::link(pf.path(), local(QStringLiteral("conf"))));
  ASSERT_TRUE(QFile::link(outside.path(), local(QStringLiteral("外部"))));
  // Another name of the database itself, which the list cannot know.
  ASSERT_EQ(::link(QFile::encodeName(local(QStringLiteral("data/data.dll"))).constData(),
                   QFile::encodeName(local(QStringLiteral("库.dll"))).constData()), 0);
  writeList({
      serve("TavrinChurch/data/", "data.dll-journal", "a journal that empties the database"),
      serve("TavrinChurch/", "库.dll", "a foreign database"),
      serve("TavrinChurch/Data/", "data.dll", "a foreign database"),
      serve("TavrinChurch/db/", "data.dll", "a foreign database"),
      serve("TavrinChurch/db/", "data.dll-journal", "a journal that empties the database"),
      serve("TavrinChurch/conf/", "settings.ini", "[database]\npassword=x\n"),
      serve("TavrinChurch/外部/", "x.so", "written outside"),
      serve("TavrinChurch/外部/新/", "y.so", "written outside"),
      [&] { // fetched into folders made for it, then refused by its digest
        writeFile(ftp(QStringLiteral("TavrinChurch/新目录/子目录/z.so")), "z, tampered");
        return QStringLiteral("TavrinChurch/新目录/子目录/|z.so|") + md5("z, released");
      }(),
      serve("TavrinChurch/", "dll_members.so", "new"),
  });
  auto http = startHttp();
  auto ftpServer = startFtp();
  PartialWindow *w = openPartial(http->port(), ftpServer->port());
  ASSERT_NE(w, nullptr);
  const auto before = snapshot(pf.path());
  const auto outsideBefore = snapshot(outside.path());
  run(w, "超级按钮_检测更新");
  ASSERT_EQ(column(w, 4).size(), 8) << column(w, 4).join(" ").toStdString();
  pf.prompts.log.clear();
  run(w, "超级按钮_联网升级");

  EXPECT_SAME_FILES(snapshot(pf.path()), before);
  EXPECT_SAME_FILES(snapshot(outside.path()), outsideBefore);
  // A link on the way is named as a link; a protected file as protected.
  const QString link = QStringLiteral("：目标路径中有链接");
  const QStringList failures{QStringLiteral("库.dll：受保护的文件或目录"),
                             "db/data.dll" + link,
                             "db/data.dll-journal" + link,
                             "conf/settings.ini" + link,
                             "外部/x.so" + link,
                             "外部/新/y.so" + link,
                             QStringLiteral("新目录/子目录/z.so：文件校验值不符")};
  EXPECT_EQ(pf.prompts.texts(),
            QStringList{QStringLiteral("有7个文件更新失败，没有更新任何文件！请稍后再试……\n") +
                        failures.join("\n")});
  EXPECT_EQ(column(w, 2), QStringList(8, QStringLiteral("需要更新")));
}

// The file system's own answer guards the database even where the list's text would pass.
TEST_F(UpdaterTest, PlacementRefusesTheDatabaseAndSettingsWhateverTheListSays) {
  auto ftpServer = startFtp();
  FtpLink link;
  ASSERT_TRUE(link.open(QStringLiteral("127.0.0.1"), ftpServer->port(), QStringLiteral("update"), kFtpPassword));
  struct Case {
    QString folder, name;
    Outcome outcome;
  } cases[] = {
      {"data", "data.dll-journal", Outcome::Refused}, {"data", "data.dll-wal", Outcome::Refused},
      {"data", "DATA.DLL-shm", Outcome::Refused},     {"data", "data.dll", Outcome::Refused},
      {"", "settings.ini", Outcome::Refused},         {"", "settings.ini.lock", Outcome::Refused},
      {"data", "other.dll", Outcome::Placed}, // the same way, for a file that may be written
  };
  for (const Case &c : cases) {
    const QString serverFolder = c.folder.isEmpty() ? "TavrinChurch/" : "TavrinChurch/" + c.folder + "/";
    SCOPED_TRACE((serverFolder + c.name).toStdString());
    const QByteArray bytes = "served as " + c.name.toUtf8();
    writeFile(ftp(serverFolder + c.name), bytes);
    Candidate candidate;
    candidate.entry.serverFolder = serverFolder;
    candidate.entry.localFolder = c.folder;
    candidate.entry.name = c.name;
    candidate.entry.digest = md5(bytes);
    const auto before = snapshot(pf.path());
    EXPECT_EQ(fetchAndPlace(link, candidate, pf.path(), Config().fileLimits), c.outcome);
    if (c.outcome == Outcome::Refused)
      EXPECT_SAME_FILES(snapshot(pf.path()), before);
    else
      EXPECT_EQ(readFile(local(c.folder + "/" + c.name)), bytes);
  }
}

// Folders a new file needs are made only when the files are put in place: a file of the same name
// for two new folders waits beside its namesake until then, and a refused file makes no folder.
TEST_F(UpdaterTest, FilesForNewFoldersArriveOnlyWhenPutInPlace) {
  writeList({serve("TavrinChurch/新一/", "a.so", "a for the first folder"),
             serve("TavrinChurch/新二/", "a.so", "a for the second folder"),
             serve("TavrinChurch/新二/深/", "b.so", "b, two folders down"),
             [&] {
               writeFile(ftp(QStringLiteral("TavrinChurch/新三/c.so")), "c, tampered");
               return QStringLiteral("TavrinChurch/新三/|c.so|") + md5("c, released");
             }()});
  auto http = startHttp();
  auto ftpServer = startFtp();
  PartialWindow *w = openPartial(http->port(), ftpServer->port());
  ASSERT_NE(w, nullptr);
  const auto before = snapshot(pf.path());
  run(w, "超级按钮_检测更新");
  ASSERT_EQ(column(w, 4).size(), 4);
  // The refused file keeps the others out: no folder is made, nothing waits in one.
  pf.prompts.log.clear();
  run(w, "超级按钮_联网升级");
  EXPECT_SAME_FILES(snapshot(pf.path()), before);
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("有1个文件更新失败，没有更新任何文件！请稍后再试……\n"
                                                           "新三/c.so：文件校验值不符")});
  untick(w, 3);
  pf.prompts.log.clear();
  pf.prompts.answers = {Answer::No};
  run(w, "超级按钮_联网升级");
  auto expected = before;
  expected[QStringLiteral("新一")] = expected[QStringLiteral("新二")] = expected[QStringLiteral("新二/深")] = "dir";
  expected[QStringLiteral("新一/a.so")] = md5("a for the first folder");
  expected[QStringLiteral("新二/a.so")] = md5("a for the second folder");
  expected[QStringLiteral("新二/深/b.so")] = md5("b, two folders down");
  EXPECT_SAME_FILES(snapshot(pf.path()), expected);
  EXPECT_EQ(column(w, 2), (QStringList{QStringLiteral("更新成功"), QStringLiteral("更新成功"),
                                      QStringLiteral("更新成功"), QStringLiteral("需要更新")}));
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("软件更新成功！是否重新启动软件？")});
}

TEST_F(UpdaterTest, EveryFetchIsBounded) {
  writeFile(ftp(QStringLiteral("TavrinChurch/endless.so")), "placeholder");
  writeFile(ftp(QStringLiteral("TavrinChurch/drip.so")), "placeholder");
  writeList({QStringLiteral("TavrinChurch/|endless.so|") + md5("endless"),
             QStringLiteral("TavrinChurch/|drip.so|") + md5("drip"),
             serve("TavrinChurch/", "dll_members.so", "new")});
  auto http = startHttp();
  auto ftpServer = std::make_unique<Server>(
      QStringList{"ftp", server.path() + "/ftp", "update", "--endless", "endless.so", "--drip", "drip.so"});
  ASSERT_GT(ftpServer->port(), 0);
  PartialWindow *w = openPartial(http->port(), ftpServer->port(), [](Config &cfg) {
    cfg.fileLimits = {1024 * 1024, 1024, 2, 30};
  });
  ASSERT_NE(w, nullptr);
  const auto before = snapshot(pf.path());
  run(w, "超级按钮_检测更新");
  ASSERT_EQ(column(w, 4).size(), 3);
  pf.prompts.log.clear();
  run(w, "超级按钮_联网升级");
  // The link recovers after each refusal: the last file still arrives (it is not among the
  // failures), yet waits for nothing, since the others did not.
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("有2个文件更新失败，没有更新任何文件！请稍后再试……\n"
                                                           "endless.so：文件超过大小限制\n"
                                                           "drip.so：下载超时或速度过慢")});
  EXPECT_EQ(test::find<QProgressBar>(QStringLiteral("进度条_整体进度"), w)->value(), 1);
  EXPECT_SAME_FILES(snapshot(pf.path()), before);
}

// ---------------------------------------------------------------------------------------------
// The maker's tool

TEST_F(UpdaterTest, MakersToolSignsAListAndAnArchiveTheUpdaterAccepts) {
  QTemporaryDir maker;
  const QString secret = maker.path() + "/update.key";
  const auto tool = [](const QStringList &args, QByteArray *output = nullptr) {
    QProcess p;
    p.start(QStringLiteral(TC_SIGN_TOOL), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    if (output)
      *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  QByteArray output;
  ASSERT_EQ(tool({"keygen", secret}, &output), 0);
  EXPECT_EQ(QFileInfo(secret).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  const qsizetype at = output.indexOf("public_key=");
  ASSERT_GE(at, 0) << output.toStdString();
  const QByteArray publicKey = output.mid(at + 11).split('\n').first();
  ASSERT_TRUE(decodePublicKey(QString::fromLatin1(publicKey)));
  EXPECT_FALSE(output.contains(readFile(secret).trimmed())); // the secret key is never printed
  // A second key pair never replaces the first.
  const QByteArray secretBytes = readFile(secret);
  EXPECT_NE(tool({"keygen", secret}), 0);
  EXPECT_EQ(readFile(secret), secretBytes);

  writeFile(local(QStringLiteral("dll_members.so")), "old");
  writeFile(www(QStringLiteral("update.txt")),
            *toGbk(serve("TavrinChurch/", "dll_members.so", "new") + "\r\n"));
  ASSERT_EQ(tool({"sign", secret, www(QStringLiteral("update.txt"))}), 0);
  setPublicKey(QString::fromLatin1(publicKey));
  auto http = startHttp();
  PartialWindow *w = openPartial(http->port(), dead);
  ASSERT_NE(w, nullptr);
  run(w, "超级按钮_检测更新");
  EXPECT_TRUE(pf.prompts.texts().isEmpty()) << pf.prompts.texts().join(" ").toStdString();
  EXPECT_EQ(column(w, 4), QStringList{QStringLiteral("dll_members.so")});
  delete w;

  // The installer archive, signed the same way; the updater offers it.
  const QString archive = www(QString::fromUtf8(archiveName));
  writeFile(archive, QByteArray(300 * 1024, 'a') + "installer");
  ASSERT_EQ(tool({"sign-archive", secret, archive}, &output), 0);
  EXPECT_TRUE(output.contains(publicKey)) << output.toStdString();
  EXPECT_EQ(readFile(archive + ".sig").trimmed().size(), 88); // 64 bytes in base64
  pf.prompts.log.clear();
  auto *full = qobject_cast<FullWindow *>(open("单选框_完全升级", http->port(), dead));
  ASSERT_NE(full, nullptr);
  QSignalSpy ended(full, &FullWindow::downloadEnded);
  QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_下载更新"), full), Qt::LeftButton);
  ASSERT_TRUE(ended.count() > 0 || ended.wait(60000));
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("下载已完成！是否立即安装程序？")});
  EXPECT_EQ(readFile(full->targetPath()), readFile(archive));
  // An archive the tool cannot read gets no signature file.
  EXPECT_NE(tool({"sign-archive", secret, archive + ".missing"}), 0);
  EXPECT_FALSE(QFile::exists(archive + ".missing.sig"));
}

// ---------------------------------------------------------------------------------------------
// Look

TEST(UpdaterLook, QtOwnTextsAreChinese) {
  ASSERT_TRUE(tc::loadQtTranslations());
  EXPECT_TRUE(QCoreApplication::translate("QPlatformTheme", "&Yes").contains(QStringLiteral("是")));
  EXPECT_TRUE(QCoreApplication::translate("QPlatformTheme", "Cancel").contains(QStringLiteral("取消")));
  // Other tests read Qt's English texts: the translator goes again.
  for (QTranslator *t : QCoreApplication::instance()->findChildren<QTranslator *>())
    QCoreApplication::removeTranslator(t);
}

TEST_F(UpdaterTest, ModeChoicesShowTheirCirclesBeforeOneIsChosen) {
  StartWindow start;
  start.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&start));
  for (const char *name : {"单选框_完全升级", "单选框_部分升级"}) {
    SCOPED_TRACE(name);
    auto *radio = test::find<QRadioButton>(QString::fromUtf8(name), &start);
    ASSERT_NE(radio, nullptr);
    ASSERT_FALSE(radio->isChecked());
    QStyleOptionButton option;
    option.initFrom(radio);
    const QRect circle = radio->style()
                             ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio)
                             .translated(radio->mapTo(&start, QPoint(0, 0)));
    const QImage image = start.grab().toImage(); // the window as shown, its background included
    // The circle's outline stands out from the window behind it.
    int outline = 0;
    for (int y = circle.top(); y <= circle.bottom(); ++y)
      for (int x = circle.left(); x <= circle.right(); ++x)
        if (qGray(image.pixel(x, y)) < 190)
          ++outline;
    EXPECT_GT(outline, circle.width()) << circle.width() << "x" << circle.height();
  }
}

// Left to the window manager, the windows opened partly off a small screen. Each window is placed
// by the updater, its frame inside the screen's free area.
TEST_F(UpdaterTest, EveryWindowOpensWhollyOnTheScreen) {
  const auto onScreen = [](QWidget *w) {
    SCOPED_TRACE(w->windowTitle().toStdString());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_TRUE(w->testAttribute(Qt::WA_Moved)) << "left to the window manager's placing";
    const QRect free = w->screen()->availableGeometry();
    const QRect frame = w->frameGeometry();
    EXPECT_TRUE(free.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " on " << free.width() << "x" << free.height();
    // In the middle, where the start window stood and where the eye is (before a first window is
    // framed, the frame's size is a guess).
    EXPECT_LE((frame.center() - free.center()).manhattanLength(), 40);
  };
  for (const char *choice : {"单选框_部分升级", "单选框_完全升级"}) {
    SCOPED_TRACE(choice);
    auto *start = new StartWindow;
    ASSERT_TRUE(start->prepare());
    start->show();
    onScreen(start);
    QTest::mouseClick(test::find<QRadioButton>(QString::fromUtf8(choice), start), Qt::LeftButton);
    QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_下一步"), start), Qt::LeftButton);
    QWidget *next = test::findAny(QString::fromUtf8(std::strcmp(choice, "单选框_部分升级") == 0
                                                        ? "联网升级—部分更新"
                                                        : "联网升级—完全更新"));
    ASSERT_NE(next, nullptr);
    onScreen(next);
    delete next;
  }
}

// ---------------------------------------------------------------------------------------------
// Self-replacement through the replacer

class ReplacerTest : public UpdaterTest {
protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    // The single-instance guard lives in the runtime folder; give this test its own.
    ASSERT_TRUE(runtime.use());
    // A stand-in main program that notes when it was started.
    writeFile(local(QStringLiteral("TavrinChurch")),
              "#!/bin/sh\necho started >> \"$(dirname \"$0\")/main-started\"\n");
    QFile::setPermissions(local(QStringLiteral("TavrinChurch")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(local(QStringLiteral("联网升级")), "old updater");
  }
  void TearDown() override {
    qunsetenv("XDG_RUNTIME_DIR");
    UpdaterTest::TearDown();
  }
  bool waitForMainProgram(int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(local(QStringLiteral("main-started"))) && t.elapsed() < ms)
      QTest::qWait(100);
    return QFile::exists(local(QStringLiteral("main-started")));
  }
  test::RuntimeFolder runtime;
};

TEST_F(ReplacerTest, UpdaterReplacesItselfAndRestartsTheMainProgram) {
  const QByteArray newUpdater = "#!/bin/sh\n# updater, new build\n";
  writeList({serve(QStringLiteral("TavrinChurch/"), QStringLiteral("联网升级"), newUpdater)});
  auto http = startHttp();
  auto ftpServer = startFtp();
  PartialWindow *w = openPartial(http->port(), ftpServer->port());
  run(w, "超级按钮_检测更新");
  ASSERT_EQ(column(w, 4), QStringList{QStringLiteral("联网升级")});

  // First transfer, restart declined: the new updater waits as 联网升级.tmp, nothing else moves.
  pf.prompts.answers = {Answer::No};
  pf.prompts.log.clear();
  run(w, "超级按钮_联网升级");
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("软件更新成功！是否重新启动软件？")});
  EXPECT_EQ(test::find<QLabel>(QStringLiteral("透明标签1"), w)->text(),
            QStringLiteral("更新文件成功！请重启软件！"));
  EXPECT_EQ(column(w, 2), QStringList{QStringLiteral("更新成功")});
  EXPECT_EQ(readFile(local(QStringLiteral("联网升级"))), QByteArray("old updater"));
  EXPECT_EQ(readFile(local(QStringLiteral("联网升级.tmp"))), newUpdater);
  EXPECT_FALSE(QFile::exists(local(QStringLiteral("replacer"))));
  EXPECT_EQ(quits, 0);

  // Again, and yes: the replacer is written and started, the updater ends.
  setShell(nullptr); // really start the replacer
  QLockFile mainRunning(instanceLockPath());
  ASSERT_TRUE(mainRunning.tryLock(0)); // the main program still runs when the updater ends
  pf.prompts.answers = {Answer::Yes};
  pf.prompts.log.clear();
  QPointer<PartialWindow> alive(w);
  run(w, "超级按钮_联网升级");
  EXPECT_EQ(quits, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 10000));
  ASSERT_TRUE(QFileInfo(local(QStringLiteral("replacer"))).isExecutable());

  // The swap happens while the main program still runs; once that ends, it is started again
  // (that none starts while it runs: ReplacerStartsNoSecondMainProgram).
  ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(local(QStringLiteral("联网升级.tmp"))); }, 20000));
  EXPECT_EQ(readFile(local(QStringLiteral("联网升级"))), newUpdater);
  EXPECT_TRUE(QFileInfo(local(QStringLiteral("联网升级"))).isExecutable());
  EXPECT_FALSE(QFile::exists(local(QStringLiteral("联网升级.tmp.md5"))));
  mainRunning.unlock();
  ASSERT_TRUE(waitForMainProgram());
  EXPECT_EQ(readFile(local(QStringLiteral("main-started"))), QByteArray("started\n"));
}

TEST_F(ReplacerTest, ReplacerPutsOnlyAVerifiedFileInPlace) {
  // Write the carried replacer without starting it, then run it by hand.
  ASSERT_TRUE(startReplacer());
  ASSERT_EQ(pf.shell.calls.size(), 1);
  EXPECT_EQ(pf.shell.calls[0].target, local(QStringLiteral("replacer")));
  EXPECT_TRUE(pf.shell.calls[0].args.isEmpty());

  struct Case {
    const char *what;
    QByteArray tmp;   // "" : no new updater file
    QByteArray note;  // digest note beside it
    QByteArray expected;
  } cases[] = {
      {"verified", "new updater", md5("new updater").toLatin1() + "\n", "new updater"},
      {"altered after the check", "new updater, altered", md5("new updater").toLatin1() + "\n",
       "old updater"},
      {"no digest note", "new updater", QByteArray(), "old updater"},
      {"nothing to replace", QByteArray(), QByteArray(), "old updater"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(local(QStringLiteral("联网升级")), "old updater");
    QFile::remove(local(QStringLiteral("main-started")));
    QFile::remove(local(QStringLiteral("联网升级.tmp.md5")));
    if (!c.tmp.isEmpty())
      writeFile(local(QStringLiteral("联网升级.tmp")), c.tmp);
    if (!c.note.isEmpty())
      writeFile(local(QStringLiteral("联网升级.tmp.md5")), c.note);
    QProcess replacer;
    replacer.start(local(QStringLiteral("replacer")), {});
    ASSERT_TRUE(replacer.waitForFinished(30000));
    EXPECT_EQ(replacer.exitCode(), 0);
    EXPECT_EQ(readFile(local(QStringLiteral("联网升级"))), c.expected);
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("联网升级.tmp"))));
    // The main program has run (and ended) before the replacer ends.
    EXPECT_EQ(readFile(local(QStringLiteral("main-started"))), QByteArray("started\n"));
  }
}

// While the main program keeps its guard, the replacer gives up instead of starting a second copy
// that would only be refused; the new updater is in place all the same.
TEST_F(ReplacerTest, ReplacerStartsNoSecondMainProgram) {
  ASSERT_TRUE(startReplacer()); // written, not started
  writeFile(local(QStringLiteral("联网升级.tmp")), "new updater");
  writeFile(local(QStringLiteral("联网升级.tmp.md5")), md5("new updater").toLatin1() + "\n");
  QLockFile mainRunning(instanceLockPath());
  ASSERT_TRUE(mainRunning.tryLock(0));
  // A program the replacer starts and leaves behind, detached or not, becomes this process's
  // child once its parent has ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const auto noReaper = qScopeGuard([] { ::prctl(PR_SET_CHILD_SUBREAPER, 0); });
  QProcess replacer;
  replacer.start(local(QStringLiteral("replacer")), {});
  // Its end shows it has decided: after its wait for the guard, which never came free.
  ASSERT_TRUE(replacer.waitForFinished(120000));
  EXPECT_EQ(replacer.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(replacer.exitCode(), 2);
  // Only once everything it left behind has ended does a missing mark show that no main program
  // was started.
  ASSERT_TRUE(QTest::qWaitFor([] { return reapChildren() == 0; }, 30000));
  EXPECT_FALSE(QFile::exists(local(QStringLiteral("main-started"))));
  EXPECT_EQ(readFile(local(QStringLiteral("联网升级"))), QByteArray("new updater"));
  EXPECT_FALSE(QFile::exists(local(QStringLiteral("联网升级.tmp"))));
}

// ---------------------------------------------------------------------------------------------
// Full update

TEST_F(UpdaterTest, FullUpdateShowsProgressAndOpensTheArchive) {
  QByteArray archive(1536 * 1024, Qt::Uninitialized);
  for (int i = 0; i < archive.size(); ++i)
    archive[i] = char((i * 131) & 0xff);
  publishArchive(archive);
  auto http = startHttp({QStringLiteral("--delay"), QStringLiteral("0.1")});
  auto *w = qobject_cast<FullWindow *>(open("单选框_完全升级", http->port(), dead));
  ASSERT_NE(w, nullptr);
  const QString target = desktop.path() + "/" + QString::fromUtf8(archiveName);
  EXPECT_EQ(w->targetPath(), target);
  EXPECT_FALSE(test::find<QPushButton>(QStringLiteral("超级按钮_安装"), w)->isEnabled());

  QSignalSpy ended(w, &FullWindow::downloadEnded);
  QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_下载更新"), w), Qt::LeftButton);
  EXPECT_FALSE(test::find<QPushButton>(QStringLiteral("超级按钮_下载更新"), w)->isEnabled());
  EXPECT_EQ(test::find<QLabel>(QStringLiteral("标签大小"), w)->text(),
            QStringLiteral("正在连接下载服务器..."));
  // While it runs: size and progress.
  auto *size = test::find<QLabel>(QStringLiteral("标签大小"), w);
  ASSERT_TRUE(QTest::qWaitFor([&] { return size->text().startsWith(QStringLiteral("进度：")); }, 15000))
      << size->text().toStdString();
  EXPECT_TRUE(size->text().endsWith(QStringLiteral("M/1.50M"))) << size->text().toStdString();
  const QString percent = test::find<QLabel>(QStringLiteral("标签进度"), w)->text();
  EXPECT_TRUE(percent.startsWith(QStringLiteral("已下载:")) && percent.endsWith(QStringLiteral("%")))
      << percent.toStdString();
  EXPECT_TRUE(test::find<QLabel>(QStringLiteral("标签速度"), w)->text().startsWith(QStringLiteral("速度：")));
  EXPECT_FALSE(QFile::exists(target)); // only the partial file while it runs
  ASSERT_TRUE(ended.wait(60000));
  EXPECT_TRUE(ended.at(0).at(0).toBool());

  EXPECT_EQ(readFile(target), archive);
  EXPECT_FALSE(QFile::exists(target + ".part"));
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("下载已完成！是否立即安装程序？")});
  ASSERT_EQ(pf.shell.calls.size(), 1); // answered yes: the archive is opened
  EXPECT_EQ(pf.shell.calls[0].what, QStringLiteral("open"));
  EXPECT_EQ(pf.shell.calls[0].target, target);
  EXPECT_EQ(test::find<QLabel>(QStringLiteral("标签进度"), w)->text(), QStringLiteral("已下载：100%"));
  EXPECT_EQ(test::find<QProgressBar>(QStringLiteral("进度条1"), w)->value(), 1000);
  EXPECT_TRUE(test::find<QPushButton>(QStringLiteral("超级按钮_安装"), w)->isEnabled());
  EXPECT_TRUE(test::find<QPushButton>(QStringLiteral("超级按钮_下载更新"), w)->isEnabled());

  // No download manager here; its button says so and shows no address.
  pf.prompts.log.clear();
  QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_迅雷下载"), w), Qt::LeftButton);
  ASSERT_EQ(pf.prompts.log.size(), 1);
  EXPECT_EQ(pf.prompts.log[0].text, QStringLiteral("您还没有安装迅雷"));
  EXPECT_EQ(pf.prompts.log[0].title, QStringLiteral("提示"));

  // Again with the server gone: the bar does not keep the last download's end.
  http.reset();
  pf.prompts.log.clear();
  QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_下载更新"), w), Qt::LeftButton);
  ASSERT_TRUE(ended.wait(60000));
  EXPECT_FALSE(ended.at(1).at(0).toBool());
  EXPECT_EQ(test::find<QProgressBar>(QStringLiteral("进度条1"), w)->value(), 0);
  EXPECT_EQ(readFile(target), archive); // the archive of the earlier download stays
  EXPECT_FALSE(test::find<QPushButton>(QStringLiteral("超级按钮_安装"), w)->isEnabled());
}

TEST_F(UpdaterTest, FailedDownloadLeavesNoFileAndSaysWhy) {
  publishArchive(QByteArray(512 * 1024, 'x'));
  const QString archive = QString::fromUtf8(archiveName);
  struct Case {
    const char *what;
    QStringList server; // empty: no server at all
    QString file;       // the file the failure names
    const char *why;
  } cases[] = {
      {"cut connection", {QStringLiteral("--cut")}, archive, "下载失败"},
      // The signature is asked for first.
      {"no server", {}, archive + ".sig", "下载失败"},
      {"endless body", {QStringLiteral("--endless")}, archive, "文件超过大小限制"},
      {"drip", {QStringLiteral("--drip")}, archive, "下载超时或速度过慢"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    pf.prompts.log.clear();
    auto http = c.server.isEmpty() ? nullptr : startHttp(c.server + QStringList{"--only", archive});
    auto *w = qobject_cast<FullWindow *>(
        open("单选框_完全升级", http ? http->port() : int(dead), dead,
             [](Config &cfg) { cfg.archiveLimits = {2 * 1024 * 1024, 1024, 2, 30}; }));
    ASSERT_NE(w, nullptr);
    QSignalSpy ended(w, &FullWindow::downloadEnded);
    QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_下载更新"), w), Qt::LeftButton);
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    EXPECT_FALSE(QFile::exists(w->targetPath()));
    EXPECT_FALSE(QFile::exists(w->targetPath() + ".part"));
    const QString failure = QStringLiteral("下载失败！请稍后再试……\n") + c.file + "：" + QString::fromUtf8(c.why);
    EXPECT_EQ(pf.prompts.texts(), QStringList{failure});
    // The notice no longer says that the download runs.
    EXPECT_EQ(test::find<QPlainTextEdit>(QStringLiteral("编辑框"), w)->toPlainText(), failure);
    EXPECT_TRUE(pf.shell.calls.isEmpty());
    EXPECT_TRUE(test::find<QPushButton>(QStringLiteral("超级按钮_下载更新"), w)->isEnabled());
    EXPECT_FALSE(test::find<QPushButton>(QStringLiteral("超级按钮_安装"), w)->isEnabled());
    delete w;
  }
}

// A small file system of its own (tmpfs), mounted for one test: writes beyond its size fail as on
// a full disk (ENOSPC). Mounting needs root; without it the test says so and is skipped.
class SmallDisk {
public:
  SmallDisk(const QString &path, int kib) : path_(QFile::encodeName(path)) {
    QDir().mkpath(path);
    const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
    mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
  }
  ~SmallDisk() {
    if (mounted_)
      ::umount2(path_.constData(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

private:
  QByteArray path_;
  bool mounted_ = false;
};

// A file that finds no room on its disk is told as a full disk, not as a failed download.
TEST_F(UpdaterTest, AFullDiskIsToldAsSuch) {
  const QByteArray big(256 * 1024, 'x');
  SmallDisk reports(local(QStringLiteral("小盘")), 64);
  if (!reports.mounted())
    GTEST_SKIP() << "mounting a small tmpfs needs root: " << std::strerror(errno);
  writeFile(local(QStringLiteral("dll_members.so")), "members library, old build");
  writeList({serve("TavrinChurch/", "dll_members.so", "members library, new build"),
             serve("TavrinChurch/小盘/", "big.grf", big)});
  publishArchive(big + big);
  auto http = startHttp();
  auto ftpServer = startFtp();
  PartialWindow *w = openPartial(http->port(), ftpServer->port());
  ASSERT_NE(w, nullptr);
  const auto before = snapshot(pf.path());
  run(w, "超级按钮_检测更新");
  ASSERT_EQ(column(w, 4).size(), 2);
  pf.prompts.log.clear();
  run(w, "超级按钮_联网升级");
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("有1个文件更新失败，没有更新任何文件！磁盘空间不足，请腾出空间后再试……\n"
                                                           "小盘/big.grf：磁盘空间不足")});
  EXPECT_SAME_FILES(snapshot(pf.path()), before);
  delete w;

  // The installer archive, downloaded to a desktop that has no room for it.
  SmallDisk desk(desktop.path() + "/small", 64);
  ASSERT_TRUE(desk.mounted());
  pf.prompts.log.clear();
  auto *full = qobject_cast<FullWindow *>(open("单选框_完全升级", http->port(), dead, [&](Config &cfg) {
    cfg.desktopDir = desktop.path() + "/small";
  }));
  ASSERT_NE(full, nullptr);
  QSignalSpy ended(full, &FullWindow::downloadEnded);
  QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_下载更新"), full), Qt::LeftButton);
  ASSERT_TRUE(ended.wait(60000));
  EXPECT_FALSE(ended.at(0).at(0).toBool());
  EXPECT_EQ(pf.prompts.texts(), QStringList{QStringLiteral("磁盘空间不足，下载的安装文件无法保存！请腾出空间后再试……\n") +
                                            QString::fromUtf8(archiveName) + QStringLiteral("：磁盘空间不足")});
  EXPECT_TRUE(QDir(desktop.path() + "/small").isEmpty());
  delete full;
}

// A full disk is not always found by a write: a file system may find no room only when the data
// goes to the disk (fsync), at the last write-back (close), or when a folder must grow for a new
// name (rename, a new folder). At each of these steps the file is told as "磁盘空间不足", and every
// file is either its old or its new version whole, with nothing of the transfer left behind.
TEST_F(UpdaterTest, AFullDiskFoundAfterTheWritesIsToldAsSuch) {
  const QByteArray oldMembers = "members library, old build";
  const QByteArray newMembers = "members library, new build";
  const QByteArray newLibrary = "a library in a new folder";
  writeList({serve("TavrinChurch/", "dll_members.so", newMembers), serve("TavrinChurch/新目录/", "new.so", newLibrary)});
  auto http = startHttp();
  auto ftpServer = startFtp();
  const QString folder = QFileInfo(pf.path()).canonicalFilePath();
  const QString note = folder + QStringLiteral("/联网升级.placing");
  const auto fetched = [](const QString &path, const char *name) {
    return QFileInfo(path).fileName().startsWith(QString::fromUtf8(name) + ".tc-update-");
  };
  const QString noneWent = QStringLiteral("有2个文件更新失败！磁盘空间不足，请腾出空间后再试……\n"
                                          "dll_members.so：磁盘空间不足\n新目录/new.so：磁盘空间不足\n没有更新任何文件。");
  enum class After { Old, MembersOnly, NewFolderOnly };
  struct Case {
    const char *what;
    DiskFault fault;
    QString message;
    After after;
  } cases[] = {
      {"fsync of a fetched file",
       [&](DiskStep step, const QString &path) { return step == DiskStep::Fsync && fetched(path, "dll_members.so") ? ENOSPC : 0; },
       QStringLiteral("有1个文件更新失败，没有更新任何文件！磁盘空间不足，请腾出空间后再试……\ndll_members.so：磁盘空间不足"),
       After::Old},
      {"close of a fetched file",
       [&](DiskStep step, const QString &path) { return step == DiskStep::Close && fetched(path, "new.so") ? EDQUOT : 0; },
       QStringLiteral("有1个文件更新失败，没有更新任何文件！磁盘空间不足，请腾出空间后再试……\n新目录/new.so：磁盘空间不足"),
       After::Old},
      {"fsync of the note",
       [&](DiskStep step, const QString &path) { return step == DiskStep::Fsync && path == note + ".tmp" ? ENOSPC : 0; },
       noneWent, After::Old},
      {"close of the note",
       [&](DiskStep step, const QString &path) { return step == DiskStep::Close && path == note + ".tmp" ? ENOSPC : 0; },
       noneWent, After::Old},
      {"rename of the note",
       [&](DiskStep step, const QString &path) { return step == DiskStep::Rename && path == note ? ENOSPC : 0; },
       noneWent, After::Old},
      // The note has its name already: left there, it would send the next start after files
      // that are gone.
      {"fsync of the folder that the note was renamed in",
       [&](DiskStep step, const QString &path) {
         return step == DiskStep::Fsync && path == folder && QFile::exists(note) ? ENOSPC : 0;
       },
       noneWent, After::Old},
      {"rename of a file into place",
       [&](DiskStep step, const QString &path) {
         return step == DiskStep::Rename && path == folder + "/dll_members.so" ? ENOSPC : 0;
       },
       QStringLiteral("有1个文件更新失败！磁盘空间不足，请腾出空间后再试……\ndll_members.so：磁盘空间不足\n"
                      "以下文件已更新：\n新目录/new.so"),
       After::NewFolderOnly},
      {"making a new folder",
       [&](DiskStep step, const QString &path) {
         return step == DiskStep::MakeFolder && path == folder + QStringLiteral("/新目录") ? ENOSPC : 0;
       },
       QStringLiteral("有1个文件更新失败！磁盘空间不足，请腾出空间后再试……\n新目录/new.so：磁盘空间不足\n"
                      "以下文件已更新：\ndll_members.so"),
       After::MembersOnly},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(local(QStringLiteral("dll_members.so")), oldMembers);
    QDir(local(QStringLiteral("新目录"))).removeRecursively();
    PartialWindow *w = openPartial(http->port(), ftpServer->port());
    ASSERT_NE(w, nullptr);
    const auto before = snapshot(pf.path());
    run(w, "超级按钮_检测更新");
    ASSERT_EQ(column(w, 4), (QStringList{"dll_members.so", "new.so"}));
    pf.prompts.log.clear();
    pf.prompts.answers = {Answer::No};
    {
      FailingDisk disk(c.fault);
      run(w, "超级按钮_联网升级");
      EXPECT_GT(disk.failed(), 0);
    }
    EXPECT_EQ(pf.prompts.texts(), QStringList{c.message});
    auto expected = before;
    if (c.after == After::MembersOnly)
      expected[QStringLiteral("dll_members.so")] = md5(newMembers);
    if (c.after == After::NewFolderOnly) {
      expected[QStringLiteral("新目录")] = QStringLiteral("dir");
      expected[QStringLiteral("新目录/new.so")] = md5(newLibrary);
    }
    EXPECT_SAME_FILES(snapshot(pf.path()), expected);
    delete w;
  }
}

// The archive travels over plain HTTP: it is offered for installation only when the maker's key
// signed exactly these bytes; anything else is deleted and the message says why.
TEST_F(UpdaterTest, ArchiveIsOfferedOnlyWithTheMakersSignature) {
  QByteArray archive(1536 * 1024, Qt::Uninitialized); // more than one piece of the check
  for (int i = 0; i < archive.size(); ++i)
    archive[i] = char((i * 37) & 0xff);
  const QString archivePath = www(QString::fromUtf8(archiveName));
  const QString sigPath = archivePath + ".sig";
  const QString archiveText = QString::fromUtf8(archiveName);
  const QString publicKey = QString::fromLatin1(keys.publicKey.toBase64());
  const KeyPair other = *generateKeyPair();
  const auto signedBy = [&](const QByteArray &secret) {
    QBuffer buffer(&archive);
    buffer.open(QIODevice::ReadOnly);
    return signArchive(&buffer, secret);
  };
  const QString offered = QStringLiteral("下载已完成！是否立即安装程序？");
  const QString noSignature = QStringLiteral("服务器上的安装文件没有有效的签名，无法验证，不能下载安装！\n") +
                              archiveText + ".sig：没有有效的签名";
  const QString mismatch = QStringLiteral("下载的安装文件没有通过签名验证，已删除，不能安装！\n") +
                           archiveText + "：签名不符";
  struct Case {
    const char *what;
    std::function<void()> arrange;
    QString said;
    QStringList server = {}; // options of the HTTP server
  } cases[] = {
      {"signed by the maker", [] {}, offered},
      {"no signature on the server", [&] { QFile::remove(sigPath); }, noSignature},
      {"a signature that is not one", [&] { writeFile(sigPath, "not a signature\n"); }, noSignature},
      {"a signature without end", [] {}, noSignature,
       {QStringLiteral("--endless"), QStringLiteral("--only"), archiveText + ".sig"}},
      {"signed by another key", [&] { writeFile(sigPath, signedBy(other.secretKey)); }, mismatch},
      {"a byte changed after signing, past the first piece",
       [&] {
         QByteArray changed = archive;
         changed[changed.size() - 10] = char(changed[changed.size() - 10] ^ 1);
         writeFile(archivePath, changed);
       },
       mismatch},
      // The list's kind of signature over the same bytes is not the archive's.
      {"signed as a list is signed", [&] { writeFile(sigPath, signList(archive, keys.secretKey)); }, mismatch},
      {"no key configured", [&] { setPublicKey(QString()); }, noKeyText()},
      {"a damaged key", [&] { setPublicKey(publicKey.left(20)); }, noKeyText()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(archivePath, archive);
    writeFile(sigPath, signedBy(keys.secretKey));
    setPublicKey(publicKey);
    c.arrange();
    pf.prompts.log.clear();
    pf.shell.calls.clear();
    auto http = startHttp(c.server);
    auto *w = qobject_cast<FullWindow *>(open("单选框_完全升级", http->port(), dead));
    ASSERT_NE(w, nullptr);
    QSignalSpy ended(w, &FullWindow::downloadEnded);
    QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_下载更新"), w), Qt::LeftButton);
    ASSERT_TRUE(ended.count() > 0 || ended.wait(60000));
    EXPECT_EQ(pf.prompts.texts(), QStringList{c.said});
    if (c.said == offered) {
      EXPECT_TRUE(ended.at(0).at(0).toBool());
      EXPECT_EQ(readFile(w->targetPath()), archive);
      EXPECT_EQ(pf.shell.calls.size(), 1);
      EXPECT_TRUE(test::find<QPushButton>(QStringLiteral("超级按钮_安装"), w)->isEnabled());
    } else {
      EXPECT_FALSE(ended.at(0).at(0).toBool());
      EXPECT_EQ(pf.prompts.log[0].icon, Icon::Error);
      EXPECT_EQ(test::find<QPlainTextEdit>(QStringLiteral("编辑框"), w)->toPlainText(), c.said);
      EXPECT_FALSE(QFile::exists(w->targetPath()));
      EXPECT_FALSE(QFile::exists(w->targetPath() + ".part"));
      EXPECT_TRUE(pf.shell.calls.isEmpty());
      EXPECT_FALSE(test::find<QPushButton>(QStringLiteral("超级按钮_安装"), w)->isEnabled());
      EXPECT_TRUE(test::find<QPushButton>(QStringLiteral("超级按钮_下载更新"), w)->isEnabled());
    }
    QFile::remove(w->targetPath());
    delete w;
  }
}

// ---------------------------------------------------------------------------------------------
// The test servers of a crashed test, and the program without its database

// Run only as the child of ServersEndWithATestThatCrashes.
TEST(UpdaterChild, CrashesWithItsServersRunning) {
  const QString dir = qEnvironmentVariable("TC_CHILD_FOLDER");
  ASSERT_FALSE(dir.isEmpty());
  Server http({QStringLiteral("http"), dir});
  Server ftp({QStringLiteral("ftp"), dir, QStringLiteral("update")});
  ASSERT_GT(http.port(), 0) << http.log();
  ASSERT_GT(ftp.port(), 0) << ftp.log();
  writeFile(dir + "/pids", QByteArray::number(http.pid()) + " " + QByteArray::number(ftp.pid()));
  std::abort();
}

TEST(UpdaterServers, EndWithATestThatCrashes) {
  QTemporaryDir dir;
  QList<qint64> pids;
  {
    Child child(QStringLiteral("UpdaterChild.CrashesWithItsServersRunning"),
                {{"TC_CHILD_FOLDER", dir.path()}});
    ASSERT_GT(child.pid(), 0);
    // As CTest does: the output ends when the test and everything holding its output are gone.
    const bool closed = child.readToEnd(30000);
    for (const QByteArray &pid : readFile(dir.path() + "/pids").split(' '))
      if (pid.toLongLong() > 0)
        pids << pid.toLongLong();
    EXPECT_TRUE(closed) << "the output of a crashed test stayed open";
    const int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << child.output.toStdString();
  }
  ASSERT_EQ(pids.size(), 2) << "the child did not start its servers";
  for (qint64 pid : pids) {
    const bool gone = QTest::qWaitFor([&] { return processEnded(pid); }, 10000);
    if (!gone)
      ::kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(gone) << "server " << pid << " outlived its test";
  }
}

// The real program, started as a process: a folder whose database cannot be opened ends it
// with the message and a failing exit code, not a window waiting for a choice.
TEST(UpdaterProgram, EndsWithAFailingExitCodeWhenTheDatabaseCannotBeOpened) {
  tc::test::ProgramFolder folder;
  QFile::remove(folder.file(QStringLiteral("data/data.dll")));
  const QString exe = folder.file(QStringLiteral("联网升级"));
  QFile::remove(exe); // the folder links the built one in; the copy must be its own
  ASSERT_TRUE(QFile::copy(tc::test::appDir() + QStringLiteral("/联网升级"), exe));
  QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("TC_SCRIPTED_PROMPTS"), QStringLiteral("Ok"));
  p.setProcessEnvironment(env);
  p.start(exe, {});
  ASSERT_TRUE(p.waitForFinished(60000)) << "the updater did not end";
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("连接数据库失败！")));
}

} // namespace

