#pragma once
// The package of an .xlsx (a zip held in memory, read with minizip) and its OPC parts: the
// relationships and the workbook part. The reader and the writer that adds a sheet share them.
// Everything here parses files from outside: sizes are capped, and a bad file gives a message.
#include "excel_internal.h"

#include <QByteArray>
#include <QString>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <unzip.h>
#include <vector>

namespace tc::excel::detail {

inline bool setError(QString *error, const QString &m) {
  if (error)
    *error = m;
  return false;
}

struct Entry {
  QByteArray name;     // as stored
  unz64_file_pos pos;
  quint64 size;
};

// The zip's directory, and its parts inflated on demand; names are compared without case.
class Package {
public:
  explicit Package(const QByteArray &data) : data_(data) {}
  ~Package();
  Package(const Package &) = delete;
  Package &operator=(const Package &) = delete;

  bool open(QString *error);

  const std::vector<Entry> &entries() const { return entries_; }
  // Whether a part was refused for being larger than the bound on a part.
  bool tooLarge() const { return tooLarge_; }
  bool has(const QString &part) const { return index_.count(part.toUtf8().toLower()) > 0; }

  std::optional<QByteArray> read(const QString &part, QString *error);

  // Inflated size of a part as its directory states it (0 when there is no such part).
  quint64 size(const QString &part) const;

  // Hands the part to `chunk` as it is inflated; false when the part is missing, damaged, too
  // large or refused by `chunk`. Its CRC is checked once the whole part was read.
  bool stream(const QString &part, const std::function<bool(const char *, int)> &chunk);

  std::optional<QByteArray> readEntry(const Entry &e, QString *error);

private:
  QByteArray data_;
  unzFile zip_ = nullptr;
  std::vector<Entry> entries_;
  std::map<QByteArray, size_t> index_;
  bool tooLarge_ = false;
};

// --- OPC helpers -------------------------------------------------------------------------

inline const char *localName(const char *n) {
  const char *c = std::strrchr(n, ':');
  return c ? c + 1 : n;
}
bool isNamed(const pugi::xml_node &n, const char *local);
pugi::xml_node childNamed(const pugi::xml_node &n, const char *local);
pugi::xml_attribute attrNamed(const pugi::xml_node &n, const char *local);
QString attrText(const pugi::xml_node &n, const char *local);
QString prefixOf(const pugi::xml_node &n);

inline constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata_single;

bool parseXml(pugi::xml_document &doc, const QByteArray &data, unsigned options = kParse);

QString dirOf(const QString &part);
QString relsOf(const QString &part);

struct Rel {
  QString id, type, target; // target resolved to a part name ("" when external)
};

std::vector<Rel> readRels(Package &pkg, const QString &source);
const Rel *relOfType(const std::vector<Rel> &rels, const char *suffix);

struct SheetRef {
  QString name;
  QString part;
};

struct Workbook {
  QString part;
  std::vector<SheetRef> sheets;
  bool date1904 = false;
  QString sharedStrings;
  QString styles;
  std::vector<Rel> rels;
};

bool openWorkbook(Package &pkg, Workbook *wb, pugi::xml_document *doc, QString *error);

} // namespace tc::excel::detail
