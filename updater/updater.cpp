#include "updater.h"
#include "db.h"
#include "digest.h"
#include "listsignature.h"
#include "netio.h"
#include "paths.h"
#include "settings.h"
#include "shell.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QSaveFile>
#include <QRegularExpression>
#include <cerrno>
#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The replacer image lives in a resource of this static library; it must be pulled in by name.
static void initReplacerResource() { Q_INIT_RESOURCE(replacer); }

namespace tc::updater {

namespace {
std::function<void()> &quitHandler() {
  static std::function<void()> handler;
  return handler;
}

constexpr QFile::Permissions kProgramMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther;

QString fromUtf8(const char *s) { return QString::fromUtf8(s); }
} // namespace

bool loadConfig(Config *config, QString *error) {
  Settings settings;
  if (!loadSettings(&settings, error))
    return false;
  Db db;
  if (!db.openProgramDatabase(error))
    return false;
  Config c;
  c.ftpPassword = settings.ftpPassword;
  c.publicKey = settings.updatePublicKey;
  const auto rs = db.query(QStringLiteral(
      "SELECT \"FTP地址\", \"FTP用户名\" FROM \"联网升级配置表\" ORDER BY rowid LIMIT 1"));
  if (rs && !rs->empty()) {
    c.host = rs->text(0, 0);
    c.ftpUser = rs->text(0, 1);
  }
  *config = c;
  return true;
}

QString noKeyText() {
  return QStringLiteral("本软件的设置文件 settings.ini 中没有有效的升级公钥（[update] 一节的 public_key），"
                        "无法验证升级文件，所以不能升级！请向软件制作者索取公钥，写入后再升级。");
}

void setQuitHandler(std::function<void()> handler) { quitHandler() = std::move(handler); }

void requestQuit() {
  if (quitHandler())
    quitHandler()();
  else
    QCoreApplication::quit();
}

QString selfPath() { return programPath(fromUtf8(names::updater)); }
QString selfTmpPath() { return selfPath() + QStringLiteral(".tmp"); }
QString selfTmpDigestPath() { return selfTmpPath() + QStringLiteral(".md5"); }
QString replacerPath() { return programPath(fromUtf8(names::replacer)); }

void removeLeftoverReplacer() { QFile::remove(replacerPath()); }

bool startReplacer() {
  initReplacerResource();
  QFile image(QStringLiteral(":/updater/replacer"));
  if (!image.open(QIODevice::ReadOnly))
    return false;
  const QByteArray bytes = image.readAll();
  if (bytes.isEmpty())
    return false;
  // Written under another name and renamed: a replacer that still runs keeps its old file.
  QSaveFile out(replacerPath());
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
    return false;
  if (!out.setPermissions(kProgramMode) || !out.commit())
    return false;
  return shell().start(replacerPath(), {});
}

std::vector<Candidate> findCandidates(const UpdateList &list, const QString &dir,
                                      const std::atomic_bool *cancel) {
  std::vector<Candidate> out;
  for (const ListEntry &e : list.entries) {
    if (cancel && cancel->load())
      break;
    Candidate c;
    c.entry = e;
    c.localDir = e.localFolder.isEmpty() ? dir : dir + QLatin1Char('/') + e.localFolder;
    c.localPath = c.localDir + QLatin1Char('/') + e.name;
    const QFileInfo fi(c.localPath);
    if (fi.isFile()) {
      if (const auto digest = fileMd5(c.localPath))
        c.localDigest = *digest;
      if (c.localDigest == e.digest)
        continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

CheckResult checkForUpdates(const Config &config, const QString &dir,
                            const std::atomic_bool *cancel) {
  CheckResult result;
  // Without the maker's key no list can be trusted, so none is asked for.
  const std::optional<QByteArray> key = decodePublicKey(config.publicKey);
  if (!key) {
    result.status = CheckStatus::NoKey;
    return result;
  }
  if (!isValidHost(config.host))
    return result; // ServerFailed
  QByteArray list;
  switch (httpGet(httpUrl(config.host, config.httpPort, QStringLiteral("update.txt")), &list,
                  config.listLimits, cancel)) {
  case NetResult::Ok:
    break;
  case NetResult::TooLarge:
    result.status = CheckStatus::ListInvalid;
    return result;
  default:
    return result;
  }
  QByteArray signature;
  switch (httpGet(httpUrl(config.host, config.httpPort, QString::fromLatin1(listSignatureName)),
                  &signature, config.signatureLimits, cancel)) {
  case NetResult::Ok:
  case NetResult::NotOk:    // the server answered without a signature
  case NetResult::TooLarge: // no signature is that long
    break;
  default:
    return result;
  }
  if (!verifyList(list, signature, *key)) {
    result.status = CheckStatus::ListInvalid;
    return result;
  }
  result.list = parseUpdateList(list);
  if (result.list.entries.empty() && result.list.protectedSkipped == 0) {
    result.status = CheckStatus::ListInvalid;
    return result;
  }
  result.candidates = findCandidates(result.list, dir, cancel);
  if (!result.candidates.empty())
    result.status = CheckStatus::Offers;
  else
    result.status = result.list.refused > 0 ? CheckStatus::ListInvalid : CheckStatus::UpToDate;
  return result;
}

QString describe(Outcome o) {
  switch (o) {
  case Outcome::Placed:
  case Outcome::KeptAsTmp:
    return QStringLiteral("更新成功");
  case Outcome::FetchFailed:
    return QStringLiteral("下载失败");
  case Outcome::TooLarge:
    return QStringLiteral("文件超过大小限制");
  case Outcome::TooSlow:
    return QStringLiteral("下载超时或速度过慢");
  case Outcome::BadDigest:
    return QStringLiteral("文件校验值不符");
  case Outcome::Refused:
    return QStringLiteral("受保护的文件或目录");
  case Outcome::PlaceFailed:
    return QStringLiteral("无法写入文件");
  }
  return {};
}

namespace {
Outcome outcomeOf(NetResult r) {
  switch (r) {
  case NetResult::Ok:
    return Outcome::Placed;
  case NetResult::TooLarge:
    return Outcome::TooLarge;
  case NetResult::TooSlow:
    return Outcome::TooSlow;
  default:
    return Outcome::FetchFailed;
  }
}
} // namespace

QString describe(NetResult r) { return describe(outcomeOf(r)); }

namespace {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};
std::optional<FileId> idOf(const QString &path) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}
bool same(const struct stat &st, const std::optional<FileId> &id) {
  return id && st.st_dev == id->dev && st.st_ino == id->ino;
}

// The list parser already refuses these by name; this asks the file system itself, so that no
// other spelling of the database's or the settings' folder (letter case, a mount) reaches them.
bool protectedTarget(int dirFd, const QString &name) {
  struct stat dir;
  if (::fstat(dirFd, &dir) != 0)
    return true;
  for (const char *rel : {names::database, names::settings}) {
    const QString path = programPath(QString::fromUtf8(rel));
    const QFileInfo info(path);
    if (same(dir, idOf(info.absolutePath())) && name.startsWith(info.fileName(), Qt::CaseInsensitive))
      return true;
    struct stat file;
    if (::fstatat(dirFd, QFile::encodeName(name).constData(), &file, 0) == 0 && same(file, idOf(path)))
      return true;
  }
  return false;
}

// A folder below the program folder, opened one name at a time without following a link. The
// folders it made go again unless keep() was called.
class FolderWalk {
public:
  FolderWalk() = default;
  FolderWalk(const FolderWalk &) = delete;
  FolderWalk &operator=(const FolderWalk &) = delete;
  ~FolderWalk() {
    if (!keep_)
      for (auto it = created_.rbegin(); it != created_.rend(); ++it)
        ::unlinkat(fds_[it->first], it->second.constData(), AT_REMOVEDIR);
    for (int fd : fds_)
      ::close(fd);
  }
  // Opens root and each part of relative below it. Without create, the walk stops before the
  // first part that does not exist and missing() names it and the parts after it. False when a
  // part is a link, not a folder, or cannot be opened or made.
  bool open(const QString &root, const QString &relative, bool create) {
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
      return false;
    fds_.push_back(rootFd);
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
      if (!create && !exists(parts[i])) {
        missing_ = parts.mid(i);
        return true;
      }
      if (!descend(parts[i], create))
        return false;
      opened_ << parts[i];
    }
    return true;
  }
  // One folder further down, made when it is missing and create is set.
  bool descend(const QString &part, bool create) {
    const QByteArray name = QFile::encodeName(part);
    const size_t parent = fds_.size() - 1;
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(fds_[parent], name.constData(), flags);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(fds_[parent], name.constData(), 0755) != 0)
        return false;
      created_.emplace_back(parent, name);
      fd = ::openat(fds_[parent], name.constData(), flags);
    }
    if (fd < 0)
      return false;
    fds_.push_back(fd);
    return true;
  }
  int fd() const { return fds_.back(); }
  const QStringList &missing() const { return missing_; }
  QString opened() const { return opened_.join(QLatin1Char('/')); }
  void keep() { keep_ = true; }

private:
  bool exists(const QString &part) const {
    struct stat st;
    return ::fstatat(fds_.back(), QFile::encodeName(part).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
  }
  std::vector<int> fds_;
  std::vector<std::pair<size_t, QByteArray>> created_;
  QStringList missing_;
  QStringList opened_;
  bool keep_ = false;
};

std::optional<QString> md5OfFd(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0)
    return std::nullopt;
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
    return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Md5);
  if (!hash.addData(&file))
    return std::nullopt;
  return QString::fromLatin1(hash.result().toHex());
}

bool isSelf(const ListEntry &e) {
  return e.localFolder.isEmpty() && e.name == fromUtf8(names::updater);
}

const QRegularExpression &temporaryPattern() {
  // Anchored to the very end: "$" alone also matches before a final line feed, and a name that
  // ends in one is not the updater's.
  static const QRegularExpression re(QRegularExpression::anchoredPattern(
      QStringLiteral(".+\\.tc-update-([1-9][0-9]{0,9})-[0-9]{1,9}\\.tmp")));
  return re;
}

bool running(qint64 pid) {
  if (pid == qint64(::getpid()))
    return false; // this updater has not fetched anything yet
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

int removeLeftoversIn(int dirFd, int depth) {
  if (depth > 64)
    return 0;
  const int listFd = ::dup(dirFd);
  if (listFd < 0)
    return 0;
  DIR *d = ::fdopendir(listFd);
  if (!d) {
    ::close(listFd);
    return 0;
  }
  std::vector<QByteArray> folders, leftovers;
  while (const dirent *e = ::readdir(d)) {
    const QByteArray name(e->d_name);
    if (name == "." || name == "..")
      continue;
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
      folders.push_back(name);
    else if (S_ISREG(st.st_mode)) {
      const qint64 owner = temporaryNameOwner(QFile::decodeName(name));
      if (owner != 0 && !running(owner))
        leftovers.push_back(name);
    }
  }
  ::closedir(d);
  int removed = 0;
  for (const QByteArray &name : leftovers)
    if (::unlinkat(dirFd, name.constData(), 0) == 0)
      ++removed;
  for (const QByteArray &name : folders) {
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      continue;
    removed += removeLeftoversIn(fd, depth + 1);
    ::close(fd);
  }
  return removed;
}

} // namespace

QString temporaryName(const QString &name, int serial) {
  return name + QStringLiteral(".tc-update-%1-%2.tmp").arg(::getpid()).arg(serial);
}

qint64 temporaryNameOwner(const QString &fileName) {
  const QRegularExpressionMatch m = temporaryPattern().match(fileName);
  return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

int removeLeftoverTemporaries(const QString &dir) {
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  const int removed = removeLeftoversIn(fd, 0);
  ::close(fd);
  return removed;
}

Staged stage(FtpLink &link, const Candidate &c, const QString &dir, const Limits &limits, int serial,
             const std::atomic_bool *cancel) {
  Staged s;
  s.candidate = c;
  const auto fail = [&](Outcome o) {
    s.failure = o;
    return s;
  };
  if (!isBareFileName(c.entry.name))
    return fail(Outcome::Refused);
  FolderWalk folder;
  if (!folder.open(dir, c.entry.localFolder, false))
    return fail(Outcome::Refused);
  // A folder that does not exist yet is neither the database's nor the settings' folder.
  const bool complete = folder.missing().isEmpty();
  if (complete && protectedTarget(folder.fd(), c.entry.name))
    return fail(Outcome::Refused);
  // A folder where the file goes could not be renamed over when the files are put in place, after
  // others went in already: found now, it keeps them all out.
  struct stat target;
  if (complete && ::fstatat(folder.fd(), QFile::encodeName(c.entry.name).constData(), &target,
                            AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(target.st_mode))
    return fail(Outcome::PlaceFailed);
  s.folder = folder.opened();
  s.missing = folder.missing();
  s.temporary = temporaryName(c.entry.name, serial);
  const QByteArray tmp = QFile::encodeName(s.temporary);
  ::unlinkat(folder.fd(), tmp.constData(), 0); // a stale file or link of that name is never written through
  const int fd = ::openat(folder.fd(), tmp.constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return fail(Outcome::PlaceFailed);
  const auto drop = [&](Outcome o) {
    ::close(fd);
    ::unlinkat(folder.fd(), tmp.constData(), 0);
    return fail(o);
  };
  const NetResult fetched = link.fetch(c.entry.serverFolder, c.entry.name, fd, limits, cancel);
  if (fetched != NetResult::Ok)
    return drop(outcomeOf(fetched));
  if (::fsync(fd) != 0)
    return drop(Outcome::PlaceFailed);
  const auto digest = md5OfFd(fd);
  if (!digest || *digest != c.entry.digest)
    return drop(Outcome::BadDigest);
  // Programs are executable; a replaced file keeps the mode of the one it replaces.
  const bool self = isSelf(c.entry);
  const bool program = c.entry.localFolder.isEmpty() && (self || c.entry.name == fromUtf8(names::mainProgram) ||
                                                         c.entry.name == fromUtf8(names::replacer));
  mode_t mode = program ? 0755 : 0644;
  struct stat old;
  if (complete && !self &&
      ::fstatat(folder.fd(), QFile::encodeName(c.entry.name).constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode))
    mode = old.st_mode & 07777;
  if (::fchmod(fd, mode) != 0)
    return drop(Outcome::PlaceFailed);
  if (::close(fd) != 0) {
    ::unlinkat(folder.fd(), tmp.constData(), 0);
    return fail(Outcome::PlaceFailed);
  }
  s.ok = true;
  return s;
}

void discard(const Staged &s, const QString &dir) {
  if (!s.ok)
    return;
  FolderWalk folder;
  if (folder.open(dir, s.folder, false) && folder.missing().isEmpty())
    ::unlinkat(folder.fd(), QFile::encodeName(s.temporary).constData(), 0);
}

Outcome place(const Staged &s, const QString &dir) {
  if (!s.ok)
    return s.failure;
  FolderWalk folder;
  if (!folder.open(dir, s.folder, false) || !folder.missing().isEmpty())
    return Outcome::PlaceFailed; // the temporary file's folder went meanwhile
  const int from = folder.fd();
  const QByteArray tmp = QFile::encodeName(s.temporary);
  const QByteArray name = QFile::encodeName(s.candidate.entry.name);
  const auto drop = [&](Outcome o) {
    ::unlinkat(from, tmp.constData(), 0);
    return o;
  };
  for (const QString &part : s.missing)
    if (!folder.descend(part, true))
      return drop(Outcome::Refused);
  if (protectedTarget(folder.fd(), s.candidate.entry.name))
    return drop(Outcome::Refused);
  if (isSelf(s.candidate.entry)) {
    // The running updater is replaced by the replacer, which checks the file against this note.
    QFile::remove(selfTmpDigestPath());
    const QByteArray selfTmp = QFile::encodeName(QFileInfo(selfTmpPath()).fileName());
    if (::renameat(from, tmp.constData(), folder.fd(), selfTmp.constData()) != 0)
      return drop(Outcome::PlaceFailed);
    QSaveFile note(selfTmpDigestPath());
    const QByteArray line = s.candidate.entry.digest.toLatin1() + '\n'; // what stage() checked
    if (!note.open(QIODevice::WriteOnly) || note.write(line) != line.size() || !note.commit()) {
      ::unlinkat(folder.fd(), selfTmp.constData(), 0);
      return Outcome::PlaceFailed;
    }
    folder.keep();
    return Outcome::KeptAsTmp;
  }
  // renameat() replaces the old file in one step: there is never a moment without it.
  if (::renameat(from, tmp.constData(), folder.fd(), name.constData()) != 0)
    return drop(Outcome::PlaceFailed);
  ::fsync(folder.fd());
  folder.keep();
  return Outcome::Placed;
}

Outcome fetchAndPlace(FtpLink &link, const Candidate &c, const QString &dir, const Limits &limits,
                      const std::atomic_bool *cancel) {
  return place(stage(link, c, dir, limits, 0, cancel), dir);
}

} // namespace tc::updater
