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
#include <cerrno>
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
    result.status = CheckStatus::ListInvalid;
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

// A folder below the program folder, opened one name at a time without following a link and
// created where missing. The folders it created go again unless keep() was called.
class TargetFolder {
public:
  ~TargetFolder() {
    if (!keep_)
      for (auto it = created_.rbegin(); it != created_.rend(); ++it)
        ::unlinkat(fds_[it->first], it->second.constData(), AT_REMOVEDIR);
    for (int fd : fds_)
      ::close(fd);
  }
  // False when a part is a link, not a folder, or cannot be made.
  bool open(const QString &root, const QString &relative) {
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
      return false;
    fds_.push_back(rootFd);
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
      const QByteArray name = QFile::encodeName(part);
      const size_t parent = fds_.size() - 1;
      constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      int fd = ::openat(fds_[parent], name.constData(), flags);
      if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(fds_[parent], name.constData(), 0755) != 0)
          return false;
        created_.emplace_back(parent, name);
        fd = ::openat(fds_[parent], name.constData(), flags);
      }
      if (fd < 0)
        return false;
      fds_.push_back(fd);
    }
    return true;
  }
  int fd() const { return fds_.back(); }
  void keep() { keep_ = true; }

private:
  std::vector<int> fds_;
  std::vector<std::pair<size_t, QByteArray>> created_;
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

} // namespace

Outcome fetchAndPlace(FtpLink &link, const Candidate &c, const QString &dir, const Limits &limits,
                      const std::atomic_bool *cancel) {
  if (!isBareFileName(c.entry.name))
    return Outcome::Refused;
  TargetFolder folder;
  if (!folder.open(dir, c.entry.localFolder) || protectedTarget(folder.fd(), c.entry.name))
    return Outcome::Refused;
  const bool self = c.entry.localFolder.isEmpty() && c.entry.name == fromUtf8(names::updater);
  const QByteArray name = QFile::encodeName(c.entry.name);
  const QByteArray tmp = name + ".tmp";
  if (self)
    QFile::remove(selfTmpDigestPath());
  ::unlinkat(folder.fd(), tmp.constData(), 0); // a stale file or link of that name is never written through
  const int fd = ::openat(folder.fd(), tmp.constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return Outcome::PlaceFailed;
  const auto discard = [&](Outcome o) {
    ::close(fd);
    ::unlinkat(folder.fd(), tmp.constData(), 0);
    return o;
  };
  const NetResult fetched = link.fetch(c.entry.serverFolder, c.entry.name, fd, limits, cancel);
  if (fetched != NetResult::Ok)
    return discard(outcomeOf(fetched));
  if (::fsync(fd) != 0)
    return discard(Outcome::PlaceFailed);
  const auto digest = md5OfFd(fd);
  if (!digest || *digest != c.entry.digest)
    return discard(Outcome::BadDigest);
  // Programs are executable; a replaced file keeps the mode of the one it replaces.
  const bool program = c.entry.localFolder.isEmpty() && (self || c.entry.name == fromUtf8(names::mainProgram) ||
                                                         c.entry.name == fromUtf8(names::replacer));
  mode_t mode = program ? 0755 : 0644;
  struct stat old;
  if (!self && ::fstatat(folder.fd(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode))
    mode = old.st_mode & 07777;
  if (::fchmod(fd, mode) != 0)
    return discard(Outcome::PlaceFailed);
  if (::close(fd) != 0) {
    ::unlinkat(folder.fd(), tmp.constData(), 0);
    return Outcome::PlaceFailed;
  }
  if (self) {
    // The running updater is replaced by the replacer, which checks the file against this digest.
    QSaveFile note(selfTmpDigestPath());
    const QByteArray line = digest->toLatin1() + '\n';
    if (!note.open(QIODevice::WriteOnly) || note.write(line) != line.size() || !note.commit()) {
      ::unlinkat(folder.fd(), tmp.constData(), 0);
      return Outcome::PlaceFailed;
    }
    folder.keep();
    return Outcome::KeptAsTmp;
  }
  // renameat() replaces the old file in one step: there is never a moment without it.
  if (::renameat(folder.fd(), tmp.constData(), folder.fd(), name.constData()) != 0) {
    ::unlinkat(folder.fd(), tmp.constData(), 0);
    return Outcome::PlaceFailed;
  }
  folder.keep();
  return Outcome::Placed;
}


} // namespace tc::updater
