/*
 * Turns the bytes of the update list into checked entries. Each line is decoded from GBK, split on
 * "|" into server folder, file name and digest, and kept only when the folder lies inside the
 * installation folder, the name is a bare file name and the digest is 32 hex digits. Protected
 * files are counted and skipped, repeated files and bad lines are counted as refused, and a list
 * with too many entries is discarded whole.
 */
#include "updatelist.h"
#include "gbk.h"
#include "paths.h"
#include "placingnote.h"

#include <QSet>
#include <QStringList>

namespace tc::updater {
namespace {

bool hasControlCharacters(const QString &text) {
  for (QChar c : text) {
    // Control characters (below 0x20, and DEL) are refused in names and folders, where a line
    // break or tab could disguise a path.
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7f)
      return true;
  }
  return false;
}

bool isHexDigest(const QString &text) {
  if (text.size() != 32)
    return false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    // Either case is accepted; parseUpdateList stores the digest in lower case.
    const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    if (!hex)
      return false;
  }
  return true;
}

// "TavrinChurch/a/b/" -> "a/b"; nullopt-like false when the folder is not plainly inside the
// installation folder.
bool localFolderOf(const QString &serverFolder, QString *local) {
  // A trailing "/" is required. Example: "TavrinChurch/a/b/" splits into four parts, the last one
  // empty; dropping it and the install folder leaves "a/b". "TavrinChurch/" gives "", the
  // installation folder itself, while "TavrinChurch//a/" is refused for its empty part.
  if (!serverFolder.endsWith(QLatin1Char('/')) || serverFolder.contains(QLatin1Char('\\')) ||
      hasControlCharacters(serverFolder))
    return false;
  QStringList parts = serverFolder.split(QLatin1Char('/'));
  parts.removeLast(); // the empty text after the closing "/"
  if (parts.isEmpty() || parts.first() != QLatin1String(installFolderName))
    return false;
  parts.removeFirst();
  for (const QString &part : parts) {
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
      return false;
  }
  *local = parts.join(QLatin1Char('/'));
  return true;
}

} // namespace

bool isBareFileName(const QString &name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
         !hasControlCharacters(name);
}

bool isProtected(const QString &localFolder, const QString &name) {
  // A name is protected when it begins with the last part of a protected path, compared without
  // case, in the same folder; so longer names sharing that beginning are protected too.
  for (const char *path : {names::database, names::settings, placingNoteName}) {
    const QString rel = QString::fromUtf8(path);
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : rel.left(slash);
    if (localFolder.compare(folder, Qt::CaseInsensitive) == 0 &&
        name.startsWith(rel.mid(slash + 1), Qt::CaseInsensitive))
      return true;
  }
  return false;
}

UpdateList parseUpdateList(const QByteArray &bytes) {
  UpdateList out;
  QSet<QString> seen;
  const QList<QByteArray> lines = bytes.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QByteArray raw = lines[i];
    // Lines ending in CR LF are read the same as lines ending in LF.
    if (raw.endsWith('\r'))
      raw.chop(1);
    if (raw.isEmpty())
      continue; // the end of the list, or a blank line
    // Decode before splitting: "|" is a valid second byte of a GBK character.
    const std::optional<QString> text = fromGbk(raw);
    if (!text) {
      ++out.refused;
      continue;
    }
    const QStringList fields = text->split(QLatin1Char('|'));
    // Fields after the third are ignored.
    if (fields.size() < 3) {
      ++out.refused;
      continue;
    }
    ListEntry e;
    e.serverFolder = fields[0];
    e.name = fields[1];
    // The line number counts from 1 and includes blank and refused lines, so it points into the
    // file as sent.
    e.line = int(i + 1);
    if (!localFolderOf(e.serverFolder, &e.localFolder) || !isBareFileName(e.name) ||
        !isHexDigest(fields[2])) {
      ++out.refused;
      continue;
    }
    e.digest = fields[2].toLower();
    if (isProtected(e.localFolder, e.name)) {
      ++out.protectedSkipped;
      continue;
    }
    // Repeats are found by the exact folder/name text.
    const QString key = e.localFolder + QLatin1Char('/') + e.name;
    if (seen.contains(key)) {
      ++out.refused; // a second line for the same file: the list contradicts itself
      continue;
    }
    // The limit is checked before a new entry is added. A list of exactly maxListEntries valid
    // entries passes, and one more clears everything already parsed.
    if (out.entries.size() >= size_t(maxListEntries)) {
      out = UpdateList{};
      out.tooLong = true;
      return out;
    }
    seen.insert(key);
    out.entries.push_back(std::move(e));
  }
  return out;
}

} // namespace tc::updater
