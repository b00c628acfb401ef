#pragma once
#include "netio.h"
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

// The paths of the updater's own files in the program folder.
QString selfPath();             // 联网升级
QString selfTmpPath();          // 联网升级.tmp: a verified new updater waiting for the replacer
QString selfTmpDigestPath();    // 联网升级.tmp.md5: its digest, which the replacer checks
QString replacerPath();         // replacer

// Deletes a replacer left by an earlier update (a running or missing one is ignored).
void removeLeftoverReplacer();

// While a transfer runs, each fetched file waits under a temporary name that no other program
// makes: its own name + ".tc-update-" + the updater's process id + "-" + a serial + ".tmp"
// ("dll_members.so.tc-update-4711-0.tmp"). A file of that form whose process has ended was left
// by a killed update; the self-update file 联网升级.tmp and its digest note, which the replacer
// still needs, and every other ".tmp" file are not of that form.
QString temporaryName(const QString &name, int serial);
// The process id in such a name; 0 when the name is not of that form.
qint64 temporaryNameOwner(const QString &fileName);
// Removes, below dir and without following links, every regular file of that form whose
// process no longer runs (or is this one, which has not fetched yet). Returns how many went.
int removeLeftoverTemporaries(const QString &dir);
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

// What a check of the server's list found.
enum class CheckStatus {
  ServerFailed, // the server could not be reached or did not give the list
  NoKey,        // settings.ini holds no usable public key: no list can be trusted, none is asked for
  ListInvalid,  // a missing or bad signature, a list too large or without a usable line, or
                // refused lines and nothing offered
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

enum class Outcome {
  Placed,      // the verified file replaced the installed one (or was added)
  KeptAsTmp,   // the updater's own file: verified and waiting as 联网升级.tmp
  FetchFailed, // the transfer failed or was short; nothing changed
  TooLarge,    // the server sent more than a file may have
  TooSlow,     // the transfer stalled or took too long
  BadDigest,   // the file arrived with another digest; it was deleted
  Refused,     // a protected file, or a folder that is a link or not a folder
  PlaceFailed, // the file could not be put in place
};
inline bool arrived(Outcome o) { return o == Outcome::Placed || o == Outcome::KeptAsTmp; }
// Why a file did not arrive, for the user.
QString describe(Outcome o);
QString describe(NetResult r);

// A transfer has two steps, so that a transfer stopped or killed before its end leaves the
// installation as it was: first every ticked file is fetched under its temporary name and checked
// (stage), then the checked files are put in place one after another (place).
//
// A file fetched and checked, waiting under its temporary name in the deepest folder of its
// target that already exists: folders a new file needs are made only when it is put in place.
struct Staged {
  Candidate candidate;
  Outcome failure = Outcome::FetchFailed; // why it did not arrive, when ok is false
  bool ok = false;
  QString folder;          // where the temporary file lies, relative to dir ("" = dir itself)
  QStringList missing;     // folders below it still to be made for the target
  QString temporary;       // its temporary name there
};
// Fetches the candidate's file under its temporary name and checks its digest. Folders are opened
// one by one below dir without following links; on failure nothing of it is left behind.
Staged stage(FtpLink &link, const Candidate &c, const QString &dir, const Limits &limits, int serial,
             const std::atomic_bool *cancel = nullptr);
// Puts a staged file in place: makes the missing folders, checks again that the target may be
// written, and renames the file over the installed one in one step (the updater's own file becomes
// 联网升级.tmp with its digest note). On failure the installed file is untouched and the
// temporary file and the folders made for it are gone.
Outcome place(const Staged &s, const QString &dir);
// Deletes a staged file that will not be put in place.
void discard(const Staged &s, const QString &dir);
// Both steps for one file.
Outcome fetchAndPlace(FtpLink &link, const Candidate &c, const QString &dir, const Limits &limits,
                      const std::atomic_bool *cancel = nullptr);

} // namespace tc::updater
