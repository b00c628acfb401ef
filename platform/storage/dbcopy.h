#pragma once
// An encrypted copy of an open database that is either complete under its final name or not
// there at all, whatever moment the process is killed.
#include "db.h"
#include "tc_export.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace tc {

// Writes a copy of db's main database, keyed with key, to `file`, which must not exist. The
// copy is written under copyInProgressName(file), opened again and checked table by table
// against db, flushed to disk with its folder, and only then renamed to `file`. On failure the
// unfinished file is removed and nothing exists under `file`.
TC_API bool writeCheckedCopy(Db &db, const QString &file, const QByteArray &key, QString *error = nullptr);

// The name a copy has until it is complete: `file` + ".tmp".
TC_API QString copyInProgressName(const QString &file);
// Whether a file name (without folder) is what an unfinished copy of a `.dll` file left behind:
// the copy itself or its journal.
TC_API bool isUnfinishedCopyName(const QString &name);

// Test-only: runs with the unfinished copy's path after it is written and before it is checked.
TC_API void setCopyCheckHook(std::function<void(const QString &unfinished)> hook);

} // namespace tc
