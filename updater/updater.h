#pragma once
#include "netio.h"
#include "placing.h"
#include "updatelist.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>


namespace tc::updater {

// Everything the update steps need, read once at start.
struct Config {
  QString host;        // 联网升级配置表.FTP地址: the update server, for HTTP and FTP
  QString ftpUser;     // 联网升级配置表.FTP用户名
  QString ftpPassword; // settings.ini [update] ftp_password
  QString publicKey;   // settings.ini [update] public_key: the list maker's key (base64)
  int httpPort = 80;
  int ftpPort = 21;
  QString desktopDir;  // where the full update goes; empty: the user's desktop folder
  // What one request may take; a signature is a line of text.
  Limits listLimits{4 * 1024 * 1024, 1024, 30, 120};
  Limits signatureLimits{4096, 1, 30, 120};
  Limits fileLimits{256LL * 1024 * 1024, 1024, 60, 3600};
  Limits archiveLimits{1024LL * 1024 * 1024, 1024, 60, 4 * 3600};
};

// Said wherever an update needs the maker's key and settings.ini holds none that can be used:
// trying again later cannot help.
QString noKeyText();

// Reads settings.ini and the first row of 联网升级配置表. False when the database cannot be
// opened (the updater then ends); an empty table leaves host and user empty.
bool loadConfig(Config *config, QString *error = nullptr);

// Ends the updater. The program quits its event loop; tests install their own handler.
void setQuitHandler(std::function<void()> handler);
void requestQuit();

QString replacerPath(); // replacer

// Deletes a replacer left by an earlier update (a running or missing one is ignored).
void removeLeftoverReplacer();

// Writes the replacer the updater carries into the program folder (mode 0755) and starts it
// without waiting. False when it could not be written or started.
bool startReplacer();

// The files of the list that differ from the installation under dir (the program folder).
std::vector<Candidate> findCandidates(const UpdateList &list, const QString &dir,
                                      const std::atomic_bool *cancel = nullptr);

// What a check of the server's list found.
enum class CheckStatus {
  ServerFailed, // the server could not be reached or did not give the list
  NoKey,        // settings.ini holds no usable public key: no list can be trusted, none is asked for
  ListInvalid,  // a missing or bad signature, a list too large, naming too many files or without
                // a usable line, or refused lines and nothing offered
  UpToDate,     // a fully valid list that offers nothing
  Offers,       // candidates (refused lines are then counted in list.refused)
};
struct CheckResult {
  CheckStatus status = CheckStatus::ServerFailed;
  UpdateList list;
  std::vector<Candidate> candidates;
};
// Fetches update.txt and its signature, verifies it with the configured key before reading a
// line, and compares it with the installation under dir.
CheckResult checkForUpdates(const Config &config, const QString &dir,
                            const std::atomic_bool *cancel = nullptr);

// Fetches the candidate's file over the link under its temporary name and checks its digest
// (stageWith, placing.h).
Staged stage(FtpLink &link, const Candidate &c, const QString &dir, const Limits &limits, int serial,
             const std::atomic_bool *cancel = nullptr);
// Both steps for one file.
Outcome fetchAndPlace(FtpLink &link, const Candidate &c, const QString &dir, const Limits &limits,
                      const std::atomic_bool *cancel = nullptr);

} // namespace tc::updater
