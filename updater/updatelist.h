#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

namespace tc::updater {

// The server folder of every listed file begins with the installation folder's name.
inline constexpr char installFolderName[] = "TavrinChurch";

// One accepted line of update.txt. Names are the files' names on this system: programs carry no
// extension ("联网升级", "TavrinChurch"), libraries end in ".so"; every file, programs included,
// is fetched under a temporary name (temporaryName, updater.h) and renamed once its digest matches
// and every other ticked file has arrived.
struct ListEntry {
  QString serverFolder; // as listed: "TavrinChurch/" or "TavrinChurch/data/"
  QString localFolder;  // the same below the program folder: "" or "data" or "报表/sub"
  QString name;         // bare file name
  QString digest;       // 32 lowercase hex digits
  int line = 0;         // 1-based line number in the list
};

// The most files one list may name, and so one placing note: many times the files of an
// installation, and few enough that finishing a cut-off placement of them all stays short.
inline constexpr int maxListEntries = 4096;

struct UpdateList {
  std::vector<ListEntry> entries;
  bool tooLong = false; // more than maxListEntries files: the list is not used at all
  int refused = 0;   // malformed lines, names reaching outside the program folder, duplicates
  int protectedSkipped = 0; // lines naming a file the update never touches
};

// Parses update.txt (GBK text, lines ending in "\r\n", fields "folder|name|digest|...").
// Never throws; every line that is not plainly a file below the program folder is refused, and a
// list naming more than maxListEntries files is refused whole (entries then empty).
UpdateList parseUpdateList(const QByteArray &bytes);

// Files of the installation that an update never offers or replaces: the live database with its
// journal, WAL and shared-memory files (every name in its folder that begins with the database's
// name), the installation's own settings (they hold data and secrets, not program code), and the
// note of a placement under way.
// Letter case is ignored, as a folder on a case-blind file system would.
bool isProtected(const QString &localFolder, const QString &name);

// A bare file name: not empty, no folder separator, not "." or "..", no control characters.
bool isBareFileName(const QString &name);

} // namespace tc::updater
