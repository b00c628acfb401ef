#pragma once
#include "updatelist.h"

#include <QString>
#include <atomic>
#include <functional>
#include <vector>

namespace tc::updater {

// Everything the update steps need, read once at start.
struct Config {
  QString host;        // 联网升级配置表.FTP地址: the update server, for HTTP and FTP
  QString ftpUser;     // 联网升级配置表.FTP用户名
  QString ftpPassword; // settings.ini [update] ftp_password
  int httpPort = 80;
  int ftpPort = 21;
  QString desktopDir;  // where the full update goes; empty: the user's desktop folder
};

// Reads settings.ini and the first row of 联网升级配置表. False when the database cannot be
// opened (the updater then ends); an empty table leaves host and user empty.
bool loadConfig(Config *config, QString *error = nullptr);

// Ends the updater. The program quits its event loop; tests install their own handler.
void setQuitHandler(std::function<void()> handler);
void requestQuit();

// The paths of the updater's own files in the program folder.
QString selfPath();             // 联网升级
QString selfTmpPath();          // 联网升级.tmp: a verified new updater waiting for the replacer
QString selfTmpDigestPath();    // 联网升级.tmp.md5: its digest, which the replacer checks
QString replacerPath();         // replacer

// Deletes a replacer left by an earlier update (a running or missing one is ignored).
void removeLeftoverReplacer();
// Writes the replacer the updater carries into the program folder (mode 0755) and starts it
// without waiting. False when it could not be written or started.
bool startReplacer();

// A file the check offers: missing locally or with another digest than the list's.
struct Candidate {
  ListEntry entry;
  QString localDir;    // absolute folder, without a closing "/"
  QString localPath;   // absolute path of the installed file
  QString localDigest; // "" when the file is missing or unreadable
};

// The files of the list that differ from the installation under dir (the program folder).
std::vector<Candidate> findCandidates(const UpdateList &list, const QString &dir,
                                      const std::atomic_bool *cancel = nullptr);

// True when the folder (existing or not) lies inside dir once symbolic links are resolved.
bool isInside(const QString &folder, const QString &dir);

enum class Outcome {
  Placed,      // the verified file replaced the installed one (or was added)
  KeptAsTmp,   // the updater's own file: verified and waiting as 联网升级.tmp
  FetchFailed, // the transfer failed or was short; nothing changed
  BadDigest,   // the file arrived with another digest; it was deleted
  PlaceFailed, // the folder is outside the program folder or the file could not be put in place
};
inline bool arrived(Outcome o) { return o == Outcome::Placed || o == Outcome::KeptAsTmp; }

class FtpLink;
// Fetches the candidate's file under a temporary name in its folder, checks its digest and puts
// it in place. A failure at any step leaves the installed file untouched and no temporary file.
Outcome fetchAndPlace(FtpLink &link, const Candidate &c, const QString &dir,
                      const std::atomic_bool *cancel = nullptr);

} // namespace tc::updater
