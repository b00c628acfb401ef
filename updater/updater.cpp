/*
 * Gathers the update settings, checks the server's signed update list against the installation,
 * and starts the file replacer. loadConfig combines settings.ini with the database's first
 * configuration row into a Config. checkForUpdates then fetches update.txt and its signature over
 * HTTP, verifies them with the maker's key, parses the list and keeps the entries whose local
 * digest differs, through findCandidates. Each candidate is later fetched over an FtpLink by stage
 * and moved into place by place. startReplacer copies the embedded replacer image into the program
 * folder and launches it.
 */
#include "updater.h"
#include "db.h"
#include "listsignature.h"
#include "netio.h"
#include "paths.h"
#include "settings.h"
#include "shell.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

// The replacer image lives in a resource of this static library; it must be pulled in by name.
static void initReplacerResource() { Q_INIT_RESOURCE(replacer); }

namespace tc::updater {

namespace {
// A function-local static, so the handler is built on first use; it stays empty until
// setQuitHandler fills it.
std::function<void()> &quitHandler() {
  static std::function<void()> handler;
  return handler;
}

// Octal 0755: the owner may read, write and run the file; group and others may read and run it.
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
  // Only the row with the lowest rowid is read. A failed query or an empty table still lets
  // loading succeed, with host and user left empty.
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
  // Without the fallback, QSaveFile fails rather than writing straight into the target, which a
  // running replacer may still hold.
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
    return false;
  // The mode is set on the temporary file before commit, so the file is executable as soon as it
  // is renamed.
  if (!out.setPermissions(kProgramMode) || !out.commit())
    return false;
  return shell().start(replacerPath(), {});
}

std::vector<Candidate> findCandidates(const UpdateList &list, const QString &dir,
                                      const std::atomic_bool *cancel) {
  std::vector<Candidate> out;
  for (const ListEntry &e : list.entries) {
    // On cancel, the candidates found so far are returned.
    if (cancel && cancel->load())
      break;
    Candidate c;
    c.entry = e;
    // For example, dir "/opt/tc", folder "data" and name "a.so" give "/opt/tc/data/a.so".
    c.localDir = e.localFolder.isEmpty() ? dir : dir + QLatin1Char('/') + e.localFolder;
    c.localPath = c.localDir + QLatin1Char('/') + e.name;
    // A file that yields no digest, such as a missing one, is always offered, with localDigest
    // left empty.
    if (const auto digest = regularFileMd5(c.localPath)) {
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
  // A list whose only lines were protected is not invalid; it goes on, finds nothing to offer and
  // ends as UpToDate when no line was refused.
  if (result.list.entries.empty() && result.list.protectedSkipped == 0) { // too long, too: nothing is kept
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

Staged stage(FtpLink &link, const Candidate &c, const QString &dir, const Limits &limits, int serial,
             const std::atomic_bool *cancel) {
  // stageWith supplies the descriptor of the temporary file, and link.fetch streams the server
  // file into it.
  return stageWith(c, dir, serial, [&](int fd) {
    return link.fetch(c.entry.serverFolder, c.entry.name, fd, limits, cancel);
  });
}

Outcome fetchAndPlace(FtpLink &link, const Candidate &c, const QString &dir, const Limits &limits,
                      const std::atomic_bool *cancel) {
  // Serial 0 is used because only this one file is staged.
  return place(stage(link, c, dir, limits, 0, cancel), dir);
}

} // namespace tc::updater
