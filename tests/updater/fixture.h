#pragma once
// The updater's tests share this: a temporary program folder with real local servers (FTP with
// pyftpdlib in active mode, HTTP) on 127.0.0.1, on ports the system picks, which the updater's
// configuration takes in place of the fixed 21 and 80; and this test program run again as a child.
#include "fullwindow.h"
#include "gbk.h"
#include "instance.h"
#include "listsignature.h"
#include "placingnote.h"
#include "netio.h"
#include "partialwindow.h"
#include "paths.h"
#include "settings.h"
#include "startwindow.h"
#include "support.h"
#include "translations.h"
#include "updatelist.h"
#include "updater.h"

#include <QBuffer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLockFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTranslator>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tc::updater::fixture {

using test::readFile;
using test::writeFile;

inline const QString kFtpPassword = QStringLiteral("ftp-secret"); // the test folder's settings.ini

inline QString md5(const QByteArray &bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A port nothing listens on: bound but not listening, so connections are refused and no other
// process (a server of a test running in parallel) can take it while the test runs.
class DeadPort {
public:
  DeadPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~DeadPort() { ::close(fd_); }
  operator int() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

// This test program run again as a child process, for one of the disabled tests below that only
// such a child runs. Its standard output and error go into one pipe that this process reads, as
// CTest reads a test's output: until every process holding the pipe has closed it.
class Child {
public:
  Child(const QString &test, const QMap<QString, QString> &extraEnv) {
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QList<QByteArray> args{program,
                                 "--gtest_filter=" + test.toUtf8()};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
      env.insert(it.key(), it.value());
    QList<QByteArray> envs;
    for (const QString &e : env.toStringList())
      envs << e.toLocal8Bit();
    // Everything the child needs is ready before the fork: after it, only exec.
    std::vector<char *> argv, envp;
    for (const QByteArray &a : args)
      argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    for (const QByteArray &e : envs)
      envp.push_back(const_cast<char *>(e.constData()));
    envp.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      const rlimit noCore{0, 0}; // a crash on purpose needs no core file
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0)
      ::close(fd_);
  }
  pid_t pid() const { return pid_; }
  // Reads the output until the pipe's end; false when it is still open after ms.
  bool readToEnd(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0)
        continue;
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n == 0)
        return true;
      if (n > 0)
        output.append(buffer, n);
    }
    return false;
  }
  // Reads what is there without waiting for the end.
  void drain() {
    pollfd p{fd_, POLLIN, 0};
    char buffer[4096];
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0)
        break;
      output.append(buffer, n);
    }
  }
  // The child's wait status once it has ended.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  QByteArray output;

private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
};

// A process id that no longer runs.
inline QString goneProcessId() {
  QProcess finished;
  finished.start(QStringLiteral("/bin/true"), {});
  EXPECT_TRUE(finished.waitForStarted());
  const QString pid = QString::number(finished.processId());
  EXPECT_TRUE(finished.waitForFinished());
  return pid;
}

// Reaps this process's children that have ended and returns how many still run. Only for a
// test that has no child of its own left running (a QProcess reaps its own).
inline int reapChildren() {
  int running = 0;
  const QString self = QString::number(::getpid());
  for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
      continue;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' '); // state, parent, ...
    if (fields.size() < 2 || fields[1] != self.toLatin1())
      continue;
    if (fields[0] == "Z")
      ::waitpid(pid_t(pid.toInt()), nullptr, WNOHANG);
    else
      ++running;
  }
  return running;
}

// True once the process has ended (a zombie that nobody reaps has ended too).
inline bool processEnded(qint64 pid) {
  if (::kill(pid_t(pid), 0) != 0)
    return errno == ESRCH;
  const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
  const qsizetype close = stat.lastIndexOf(')');
  return close > 0 && stat.mid(close + 2, 1) == "Z";
}

// Two snapshots (UpdaterTest::snapshot) compared entry by entry: a failure names every path that
// differs, with what it holds and what it should hold.
inline ::testing::AssertionResult sameFiles(const char *actualText, const char *expectedText,
                                            const QMap<QString, QString> &actual,
                                            const QMap<QString, QString> &expected) {
  QStringList paths = actual.keys() + expected.keys();
  paths.sort();
  paths.removeDuplicates();
  QStringList differences;
  for (const QString &path : paths) {
    const QString is = actual.value(path, QStringLiteral("(absent)"));
    const QString should = expected.value(path, QStringLiteral("(absent)"));
    if (is != should)
      differences << QStringLiteral("  %1: %2, expected %3").arg(path, is, should);
  }
  if (differences.isEmpty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actualText << " differs from " << expectedText << " at "
                                       << differences.size() << " path(s):\n"
                                       << differences.join(QLatin1Char('\n')).toStdString();
}
#define EXPECT_SAME_FILES(actual, expected) \
  EXPECT_PRED_FORMAT2(::tc::updater::fixture::sameFiles, actual, expected)
#define ASSERT_SAME_FILES(actual, expected) \
  ASSERT_PRED_FORMAT2(::tc::updater::fixture::sameFiles, actual, expected)

// One local server process, stopped when the object goes. Its messages go to a file of its own,
// never to the test's output, which CTest reads until every holder has closed it; and it ends
// by itself when its standard input, a pipe from this process, closes: a crashed test takes its
// servers with it instead of leaving them behind.
class Server {
public:
  explicit Server(const QStringList &args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FTP_PASSWORD"), kFtpPassword);
    process_.setProcessEnvironment(env);
    process_.setProgram(QStringLiteral("/usr/bin/python3"));
    process_.setArguments(QStringList{test::sourceDir() + "/tests/updater/servers.py"} + args);
    process_.setStandardErrorFile(log_.filePath(QStringLiteral("server.log")));
    process_.start();
    if (process_.waitForStarted(10000)) {
      QElapsedTimer t;
      t.start();
      while (!process_.canReadLine() && t.elapsed() < 15000 && process_.state() == QProcess::Running)
        process_.waitForReadyRead(500);
      port_ = process_.readLine().trimmed().toInt();
    }
  }
  ~Server() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  int port() const { return port_; }
  qint64 pid() const { return process_.processId(); }
  // What the server wrote about itself, for a failure message.
  std::string log() const { return readFile(log_.filePath(QStringLiteral("server.log"))).toStdString(); }

private:
  QTemporaryDir log_;
  QProcess process_;
  int port_ = 0;
};

// A temporary program folder of real files (no links into the build), and the server side: an
// HTTP root with update.txt and an FTP root whose starting folder holds TavrinChurch/.
class UpdaterTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Drop the links to the build's program folder: an update must never write through them.
    for (const QFileInfo &fi : QDir(pf.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
      if (fi.isSymLink())
        QFile::remove(fi.absoluteFilePath());
    QDir(server.path()).mkpath(QStringLiteral("www"));
    QDir(server.path()).mkpath(QStringLiteral("ftp/TavrinChurch"));
    // The list maker's key: the installation trusts its public half.
    keys = *generateKeyPair();
    setPublicKey(QString::fromLatin1(keys.publicKey.toBase64()));
    quits = 0;
    setQuitHandler([this] { ++quits; });
  }
  void TearDown() override {
    setQuitHandler(nullptr);
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (!w->parentWidget())
        windows << w;
    qDeleteAll(windows);
  }

  QString local(const QString &rel) const { return pf.file(rel); }
  QString www(const QString &rel) const { return server.path() + "/www/" + rel; }
  QString ftp(const QString &rel) const { return server.path() + "/ftp/" + rel; }

  // A placing note of one file, as a transfer cut off while placing it leaves behind.
  void writePlacingNote(const QString &target, const QString &staged, const QString &digest) {
    const QJsonObject entry{{"target", target}, {"staged", staged}, {"md5", digest}};
    writeFile(local(QStringLiteral("联网升级.placing")), QJsonDocument(QJsonObject{{"files", QJsonArray{entry}}}).toJson());
  }
  // Puts a file on the FTP server and returns its list line.
  QString serve(const QString &folder, const QString &name, const QByteArray &bytes) {
    writeFile(ftp(folder + name), bytes);
    return folder + "|" + name + "|" + md5(bytes).toUpper();
  }
  // Publishes update.txt with its signature by the maker's key.
  void writeList(const QStringList &lines) {
    const QByteArray list = *toGbk(lines.join(QStringLiteral("\r\n")) + "\r\n");
    writeFile(www(QStringLiteral("update.txt")), list);
    writeFile(www(QStringLiteral("update.txt.sig")), signList(list, keys.secretKey));
  }
  // Puts the installer archive on the web server with the maker's archive signature beside it.
  void publishArchive(const QByteArray &archive) {
    const QString path = www(QString::fromUtf8(archiveName));
    writeFile(path, archive);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    writeFile(path + ".sig", signArchive(&file, keys.secretKey));
  }
  void setPublicKey(const QString &key) {
    QSettings ini(local(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ini.setValue("update/public_key", key);
  }

  // Every entry below root with its digest ("dir" for a folder, "-> target" for a link, "not a
  // file" for a FIFO or the like, which is never opened), links not followed: what an update
  // changed, and nothing else.
  static QMap<QString, QString> snapshot(const QString &root) {
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo fi(it.next());
      const QString rel = QDir(root).relativeFilePath(fi.filePath());
      if (fi.isSymLink())
        out[rel] = "-> " + fi.symLinkTarget();
      else if (fi.isDir())
        out[rel] = QStringLiteral("dir");
      else if (!fi.isFile())
        out[rel] = QStringLiteral("not a file");
      else
        out[rel] = md5(readFile(fi.filePath()));
    }
    return out;
  }

  std::unique_ptr<Server> startFtp() {
    auto s = std::make_unique<Server>(
        QStringList{QStringLiteral("ftp"), server.path() + "/ftp", QStringLiteral("update")});
    EXPECT_GT(s->port(), 0) << "FTP test server did not start (python3-pyftpdlib): " << s->log();
    return s;
  }
  std::unique_ptr<Server> startHttp(const QStringList &extra = {}) {
    auto s = std::make_unique<Server>(QStringList{QStringLiteral("http"), server.path() + "/www"} + extra);
    EXPECT_GT(s->port(), 0) << "HTTP test server did not start: " << s->log();
    return s;
  }

  // Opens the updater as the user does: start window, a choice, 下一步.
  QWidget *open(const char *choice, int httpPort, int ftpPort,
                const std::function<void(Config &)> &adjust = {}) {
    auto *start = new StartWindow;
    EXPECT_TRUE(start->prepare());
    start->config().httpPort = httpPort;
    start->config().ftpPort = ftpPort;
    start->config().desktopDir = desktop.path();
    if (adjust)
      adjust(start->config());
    start->show();
    QTest::mouseClick(test::find<QRadioButton>(QString::fromUtf8(choice), start), Qt::LeftButton);
    QTest::mouseClick(test::find<QPushButton>(QStringLiteral("超级按钮_下一步"), start), Qt::LeftButton);
    QWidget *next = test::findAny(QString::fromUtf8(std::strcmp(choice, "单选框_部分升级") == 0
                                                        ? "联网升级—部分更新"
                                                        : "联网升级—完全更新"));
    EXPECT_NE(next, nullptr);
    return next;
  }
  // What the updater does when it starts, up to its start window: as its main() does.
  void startUpdater() {
    tellResumed(resumeInterruptedUpdate(programDir()));
    StartWindow start;
    EXPECT_TRUE(start.prepare());
  }
  PartialWindow *openPartial(int httpPort, int ftpPort, const std::function<void(Config &)> &adjust = {}) {
    return qobject_cast<PartialWindow *>(open("单选框_部分升级", httpPort, ftpPort, adjust));
  }

  // Clicks a button of the partial window and waits until its work has ended.
  void run(PartialWindow *w, const char *button) {
    // A failed connection closes the window, which may be deleted before its worker's end is
    // reported: the job is over either way.
    QPointer<PartialWindow> alive(w);
    QSignalSpy idle(w, &PartialWindow::idle);
    QTest::mouseClick(test::find<QPushButton>(QString::fromUtf8(button), w), Qt::LeftButton);
    if (alive && w->busy())
      ASSERT_TRUE(QTest::qWaitFor([&] { return !alive || idle.count() > 0; }, 60000)) << button;
  }

  // Clears a row's tick as the user does: a click on the row's state, one cell left, Space.
  void untick(PartialWindow *w, int row) {
    auto *grid = test::find<QTableWidget>(QStringLiteral("高级表格1"), w);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 2)).center());
    QTest::keyClick(grid, Qt::Key_Left);
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_EQ(grid->item(row, 1)->checkState(), Qt::Unchecked) << row;
  }

  QStringList column(PartialWindow *w, int col) {
    auto *grid = test::find<QTableWidget>(QStringLiteral("高级表格1"), w);
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
      out << grid->item(r, col)->text();
    return out;
  }

  test::ProgramFolder pf;
  KeyPair keys;
  DeadPort dead;
  QTemporaryDir server;
  QTemporaryDir desktop;
  int quits = 0;
};

} // namespace tc::updater::fixture
