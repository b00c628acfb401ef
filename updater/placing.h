#pragma once
// Putting fetched files in place, and finishing a placement that was cut off. Shared by the
// updater and the main program: both finish an interrupted update when they start.
#include "netio.h"
#include "updatelist.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace tc::updater {

// The paths of the updater's own files in the program folder.
QString selfPath();          // 联网升级
QString selfTmpPath();       // 联网升级.tmp: a verified new updater waiting for the replacer
QString selfTmpDigestPath(); // 联网升级.tmp.md5: its digest, which the replacer checks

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

// A file the check offers: missing locally or with another digest than the list's.
struct Candidate {
  ListEntry entry;
  QString localDir;    // absolute folder, without a closing "/"
  QString localPath;   // absolute path of the installed file
  QString localDigest; // "" when the file is missing or unreadable
};

enum class Outcome {
  Placed,      // the verified file replaced the installed one (or was added)
  KeptAsTmp,   // the updater's own file: verified and waiting as 联网升级.tmp
  FetchFailed, // the transfer failed or was short; nothing changed
  TooLarge,    // the server sent more than a file may have
  TooSlow,     // the transfer stalled or took too long
  BadDigest,   // the file arrived with another digest; it was deleted
  Refused,     // a protected file, or a folder on the way that cannot be opened
  Link,        // a folder on the way is a symbolic link
  PlaceFailed, // the file could not be put in place
  InTheWay,    // something only the user can remove stands where the file or a folder on its way goes
  DiskFull,    // no room on the disk for the file
};
inline bool arrived(Outcome o) { return o == Outcome::Placed || o == Outcome::KeptAsTmp; }
// Why a file did not arrive, for the user.
QString describe(Outcome o);
QString describe(NetResult r);

// What stands where an update must put a file (a folder, FIFO, device or socket) or make a folder
// (anything but a folder). Trying again cannot help: the user has to remove it, so a message names
// it once, whatever number of files it keeps out.
struct Obstacle {
  QString path; // below the program folder
  QString what; // what it is, for the user ("文件夹，不是普通文件"); "" when that is not known
  bool operator==(const Obstacle &) const = default;
};
// A regular file as it was when its digest was taken: a file found at the same name later is that
// file, unchanged, only when all of it matches.
struct FileStamp {
  quint64 device = 0, inode = 0;
  qint64 size = 0, mtimeNs = 0;
  bool operator==(const FileStamp &) const = default;
};

// The digest of the regular file at path (followed when it is a link, as an installed file may
// be one); nullopt for anything else, which is never opened in a way that waits.
std::optional<QString> regularFileMd5(const QString &path);

// A list of files as a message names it: the first ten, each name cut to about forty characters,
// then how many there are in all. reasons, when given, go beside each name ("name：reason").
struct NamedFiles {
  QString shown; // for the message's text
  QString whole; // every line in full, for the box's details
  bool cut = false; // shown leaves something out: the details are needed
};
NamedFiles nameFiles(const QStringList &files, const QStringList &reasons = {});
// The same for things in the way, each with what it is.
NamedFiles nameObstacles(const QList<Obstacle> &obstacles);

// A transfer has two steps, so that a transfer stopped or killed before its end leaves the
// installation as it was: first every ticked file is fetched under its temporary name and checked
// (stage), then the checked files are put in place one after another (placeAll, placingnote.h).
//
// A file fetched and checked, waiting under its temporary name in the deepest folder of its
// target that already exists: folders a new file needs are made only when it is put in place.
struct Staged {
  Candidate candidate;
  Outcome failure = Outcome::FetchFailed; // why it did not arrive, when ok is false
  Obstacle obstacle;                      // what stood in its way, when that is why
  bool ok = false;
  QString folder;          // where the temporary file lies, relative to dir ("" = dir itself)
  QStringList missing;     // folders below it still to be made for the target
  QString temporary;       // its temporary name there
  std::optional<FileStamp> stamp; // the staged file whose digest was checked
};
// Fetches the candidate's file under its temporary name through fetch (which writes the file's
// bytes to the descriptor it is given) and checks its digest. Folders are opened one by one below
// dir without following links; on failure nothing of it is left behind.
Staged stageWith(const Candidate &c, const QString &dir, int serial,
                 const std::function<NetResult(int fd)> &fetch);
// Puts a staged file in place: makes the missing folders, checks again that the target may be
// written and that the file at the temporary name is the one whose digest was checked (its stamp),
// and renames the file over the installed one in one step (the updater's own file becomes
// 联网升级.tmp with its digest note). On failure the installed file is untouched and the
// temporary file and the folders made for it are gone; obstacle, if given, then names what stood
// in the way (outcome InTheWay). The folders it wrote in are flushed, or, with unsynced, named there
// for the caller to flush with syncFolders: a placement of many files under a note that stays until
// then flushes each folder once.
Outcome place(const Staged &s, const QString &dir, Obstacle *obstacle = nullptr, QSet<QString> *unsynced = nullptr);
// Flushes these folders below dir, and every folder on their way.
void syncFolders(const QSet<QString> &folders, const QString &dir);
// Deletes a staged file that will not be put in place.
void discard(const Staged &s, const QString &dir);

} // namespace tc::updater
