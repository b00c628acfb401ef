#pragma once
// The note of a placement under way: written before the first staged file is put in place, read
// and finished from at the next start of the updater or of the main program when a kill or a
// power cut stopped the placement.
#include "placing.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace tc::updater {

// The note of a placement under way, in the program folder: every staged file with its target and
// digest, written durably before the first file is put in place and removed after the last. A
// placement cut off by a kill or a power cut is finished from it at the next start.
inline constexpr char placingNoteName[] = "联网升级.placing";

// What putting staged files in place did.
struct Placement {
  std::vector<Outcome> outcomes;   // one per staged file, in order
  std::vector<Obstacle> obstacles; // one per staged file: what stood in its way, when that is why
  QList<Obstacle> blocking;        // at the note's names: nothing was put in place
};
// Puts every staged file in place, in order, under the note. While it runs no other program
// finishes an interrupted update in the same folder. When the note cannot be written, nothing is
// put in place, every staged file is deleted and every outcome says why (PlaceFailed or DiskFull);
// when a folder or a file that cannot be removed stands at the note's name or at the name it is
// written under, blocking names it as well.
Placement placeAll(const std::vector<Staged> &staged, const QString &dir);

// What finishing an interrupted update did.
struct Resumed {
  bool busy = false;     // another program is putting files in place right now; nothing was done
  bool timedOut = false; // busy after waiting as long as the caller allowed
  bool waited = false;   // another program held the folder and let go: it may have put files in place
  bool hadNote = false;  // a placement had been cut off
  bool noteNotAFile = false; // a link, FIFO, device or socket stood at the note's name; it is gone
  QStringList placed;    // files put in place now (folder/name below the program folder)
  QStringList stillOld;  // files whose new version is gone: they stay as they were
  QList<Obstacle> inTheWay; // what an update cannot remove or replace (a folder at the note's
                            // name, a FIFO where a file goes, a file where a folder goes); the user must
  int unusable = 0;      // entries of the note that name nothing this update may write
};
// Finishes a placement cut off in dir: every staged file of the note whose digest still matches is
// put in place, exactly as the transfer would have; then the note goes, and only then the
// temporary files of killed transfers. Runs before the program reads anything else of the folder.
// While another program puts files in place it waits up to waitMs for it to end, and leaves the
// placement to it when that is not enough.
Resumed resumeInterruptedUpdate(const QString &dir, int waitMs = 0);
// What to tell the user about it; "" when there is nothing to tell. The details hold the whole of
// each list that the text names only in part.
QString resumedMessage(const Resumed &r);
QString resumedDetails(const Resumed &r);
// When files were put in place, or another program held the folder for a while and may have put
// some there, starts the program (its file name in the program folder) afresh with the same
// arguments: the libraries it loaded before main() may be among the files, and a module loaded
// later must not meet their old copies. Restarts once at most; returns when there was nothing to do
// or the new start failed. The message of r goes to the new start.
void restartIfPlaced(const Resumed &r, const char *program, char **argv);
// Shows that message, if any (or the one a restart brought along), through the prompts service.
void tellResumed(const Resumed &r);

// Tests only: called with the number of files put in place so far, before each one and once more
// after the last, while the note is on disk; and with -1 once the note is written under its
// temporary name, before it takes its own.
void setPlacingHook(std::function<void(int placed)> hook);
// Tests only: called once when a program finds the folder held by another and begins to wait.
void setFolderWaitHook(std::function<void()> hook);
// Tests only: called while a note is finished, once a staged file's digest matched and before it is
// put in place, with its path below the program folder.
void setResumeHook(std::function<void(const QString &staged)> hook);

} // namespace tc::updater
