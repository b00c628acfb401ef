// Pieces shared by the Excel readers and writers: how a stored value is typed for a sheet, how a
// day count or number shows, and the readers' messages.
#include "excel_internal.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>

namespace tc::excel::detail {

std::optional<QDateTime> isoDateTime(const QString &s) {
  if (s.size() != 10 && s.size() != 19)
    return std::nullopt;
  auto num = [&](int at, int len, int *out) {
    int v = 0;
    for (int i = at; i < at + len; ++i) {
      const char16_t c = s[i].unicode();
      if (c < u'0' || c > u'9')
        return false;
      v = v * 10 + (c - u'0');
    }
    *out = v;
    return true;
  };
  int y, mo, d, h = 0, mi = 0, se = 0;
  if (!num(0, 4, &y) || s[4] != QLatin1Char('-') || !num(5, 2, &mo) || s[7] != QLatin1Char('-') || !num(8, 2, &d))
    return std::nullopt;
  if (s.size() == 19 && (s[10] != QLatin1Char(' ') || !num(11, 2, &h) || s[13] != QLatin1Char(':') ||
                         !num(14, 2, &mi) || s[16] != QLatin1Char(':') || !num(17, 2, &se)))
    return std::nullopt;
  const QDate date(y, mo, d);
  const QTime time(h, mi, se);
  // Excel has no dates before 1900.
  if (!date.isValid() || !time.isValid() || y < 1900)
    return std::nullopt;
  return QDateTime(date, time, Qt::UTC); // UTC: no time-zone lookup per cell
}

std::optional<double> shownAmount(std::string_view u) {
  double d = 0;
  const auto [end, ec] = std::from_chars(u.data(), u.data() + u.size(), d);
  if (ec != std::errc() || end != u.data() + u.size())
    return std::nullopt;
  const std::optional<qint64> cents = moneyCents(QVariant(d));
  if (!cents)
    return std::nullopt;
  return static_cast<double>(*cents) / 100.0;
}

std::optional<QDateTime> shownDate(std::string_view u) {
  // Read as day_of and the date box read it, so that what a search finds as a day is exported as
  // that day. Excel has no dates before 1900.
  const std::optional<DateTextParts> d = readDateText(u);
  if (!d || d->year < 1900)
    return std::nullopt;
  return QDateTime(QDate(d->year, d->month, d->day), QTime(std::max(d->hour, 0), d->minute, d->second), Qt::UTC);
}

ColumnKind kindOf(const std::vector<ColumnKind> &kinds, size_t column) {
  return column < kinds.size() ? kinds[column] : ColumnKind::Text;
}

bool typeAsShown(ColumnKind shown, std::string_view u, TypedCell *cell) {
  if (shown == ColumnKind::Money) {
    const auto amount = shownAmount(u);
    if (!amount)
      return false;
    cell->kind = TypedCell::Money;
    cell->number = *amount;
    return true;
  }
  if (shown == ColumnKind::Date) {
    const auto when = shownDate(u);
    if (!when)
      return false;
    cell->kind = when->time() == QTime(0, 0) ? TypedCell::Date : TypedCell::DateTime;
    cell->when = *when;
    return true;
  }
  return false;
}

TypedCell typedCell(const Field &field, const QVariant &v, ColumnKind shown) {
  TypedCell c;
  if (!v.isValid() || v.isNull() || field.kind == FieldKind::Bytes || v.typeId() == QMetaType::QByteArray)
    return c;
  const bool numeric = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int ||
                       v.typeId() == QMetaType::Double || v.typeId() == QMetaType::ULongLong;
  switch (field.kind) {
  case FieldKind::Integer:
  case FieldKind::AutoNumber:
  case FieldKind::Number:
  case FieldKind::Money:
    if (numeric && std::isfinite(v.toDouble())) {
      c.kind = field.kind == FieldKind::Money ? TypedCell::Money : TypedCell::Number;
      c.number = v.toDouble();
      return c;
    }
    break;
  case FieldKind::DateTime:
    if (auto dt = isoDateTime(v.toString())) {
      c.kind = dt->time() == QTime(0, 0) && v.toString().size() <= 10 ? TypedCell::Date : TypedCell::DateTime;
      c.when = *dt;
      return c;
    }
    break;
  default:
    break;
  }
  c.text = v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 15) : v.toString();
  c.kind = c.text.isEmpty() ? TypedCell::Empty : TypedCell::String;
  if (c.kind == TypedCell::String && shown != ColumnKind::Text) {
    const QByteArray u = c.text.toUtf8();
    typeAsShown(shown, std::string_view(u.constData(), size_t(u.size())), &c);
  }
  return c;
}

TypedCell typedCell(const Field &field, std::string_view u, ColumnKind shown) {
  TypedCell c;
  if (u.empty() || field.kind == FieldKind::Bytes)
    return c;
  switch (field.kind) {
  case FieldKind::Integer:
  case FieldKind::AutoNumber:
  case FieldKind::Number:
  case FieldKind::Money: {
    // from_chars, not strtod: the process locale may use another decimal mark.
    double d = 0;
    const auto [end, ec] = std::from_chars(u.data(), u.data() + u.size(), d);
    if (ec == std::errc() && end == u.data() + u.size() && std::isfinite(d)) {
      c.kind = field.kind == FieldKind::Money ? TypedCell::Money : TypedCell::Number;
      c.number = d;
      return c;
    }
    break;
  }
  case FieldKind::DateTime:
    if (u.size() == 10 || u.size() == 19)
      if (auto dt = isoDateTime(QString::fromLatin1(u.data(), qsizetype(u.size())))) {
        c.kind = u.size() == 10 ? TypedCell::Date : TypedCell::DateTime;
        c.when = *dt;
        return c;
      }
    break;
  default:
    break;
  }
  if (typeAsShown(shown, u, &c))
    return c;
  c.kind = TypedCell::String;
  return c;
}

double excelSerial(const QDateTime &dt) {
  const QDate d = dt.date();
  const qint64 days = d < QDate(1900, 3, 1) ? QDate(1899, 12, 31).daysTo(d) : QDate(1899, 12, 30).daysTo(d);
  return static_cast<double>(days) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

QString serialText(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0)
    return {};
  qint64 days = static_cast<qint64>(std::floor(serial));
  qint64 secs = std::llround((serial - static_cast<double>(days)) * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    ++days;
  }
  if (!date1904 && days == 0 && secs > 0)
    return QTime(0, 0).addSecs(static_cast<int>(secs)).toString(QStringLiteral("HH:mm:ss"));
  QString out;
  if (!date1904 && days == 60) {
    // The 1900 system counts a 29 February 1900 that never was; a spreadsheet shows it so.
    out = QStringLiteral("1900-02-29");
  } else {
    QDate d;
    if (date1904)
      d = QDate(1904, 1, 1).addDays(days);
    else if (days < 60)
      d = QDate(1899, 12, 31).addDays(days);
    else
      d = QDate(1899, 12, 30).addDays(days);
    if (!d.isValid() || d.year() > 9999)
      return {};
    out = d.toString(QStringLiteral("yyyy-MM-dd"));
  }
  if (secs > 0)
    out += QLatin1Char(' ') + QTime(0, 0).addSecs(static_cast<int>(secs)).toString(QStringLiteral("HH:mm:ss"));
  return out;
}

Shows formatShows(const QString &code) {
  QString plain;
  bool quoted = false, bracket = false, elapsed = false;
  QString bracketText;
  for (int i = 0; i < code.size(); ++i) {
    const QChar c = code[i];
    if (quoted) {
      if (c == QLatin1Char('"'))
        quoted = false;
      continue;
    }
    if (bracket) {
      if (c == QLatin1Char(']')) {
        bracket = false;
        // Elapsed time ([h], [mm], [ss]) is a time; colours and conditions are not.
        const QString b = bracketText.toLower();
        if (!b.isEmpty() && b.count(b[0]) == b.size() && QStringLiteral("hms").contains(b[0])) {
          plain += b;
          elapsed = true;
        }
      } else {
        bracketText += c;
      }
      continue;
    }
    if (c == QLatin1Char(';'))
      break;
    if (c == QLatin1Char('"'))
      quoted = true;
    else if (c == QLatin1Char('['))
      bracket = true, bracketText.clear();
    else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*'))
      ++i;
    else
      plain += c.toLower();
  }
  const bool date = plain.contains(QLatin1Char('y')) || plain.contains(QLatin1Char('d'));
  const bool time = plain.contains(QLatin1Char('h')) || plain.contains(QLatin1Char('s'));
  if (elapsed && !date)
    return Shows::Elapsed;
  if (date && time)
    return Shows::DateTime;
  if (time)
    return Shows::Time;
  if (date || plain.contains(QLatin1Char('m')))
    return Shows::Date;
  return Shows::Number;
}

Shows builtinFormatShows(int id) {
  if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) || id == 57 || id == 58)
    return Shows::Date;
  if (id == 46) // [h]:mm:ss
    return Shows::Elapsed;
  if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || id == 45 || id == 47 || id == 55 || id == 56)
    return Shows::Time;
  return id == 22 ? Shows::DateTime : Shows::Number;
}

QString serialShown(double serial, Shows shows, bool date1904) {
  switch (shows) {
  case Shows::Number:
    return {};
  case Shows::DateTime:
    return serialText(serial, date1904);
  case Shows::Date: {
    if (!std::isfinite(serial))
      return {};
    // To the millisecond first: hours added one by one fall a hair short of the next midnight,
    // which is the day a spreadsheet shows.
    const QString day = serialText(std::floor(serial + 0.5 / 86400000.0), date1904);
    return day.size() == 10 ? day : QString();
  }
  case Shows::Time: {
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0)
      return {};
    const qint64 secs = std::llround((serial - std::floor(serial)) * 86400.0) % 86400;
    return QTime(0, 0).addSecs(static_cast<int>(secs)).toString(QStringLiteral("HH:mm:ss"));
  }
  case Shows::Elapsed: {
    if (!std::isfinite(serial) || std::fabs(serial) > 2958466.0)
      return {};
    const qint64 secs = std::llround(serial * 86400.0);
    const qint64 whole = secs < 0 ? -secs : secs;
    return QStringLiteral("%1%2:%3:%4")
        .arg(secs < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 3600, 2, 10, QLatin1Char('0'))
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
  }
  }
  return {};
}

void shownNumberUtf8(double d, Shows shows, bool date1904, std::string *out) {
  out->clear();
  if (shows != Shows::Number) {
    const QString shown = serialShown(d, shows, date1904);
    if (!shown.isEmpty()) {
      const QByteArray u = shown.toUtf8();
      out->assign(u.constData(), size_t(u.size()));
      return;
    }
  }
  if (!std::isfinite(d))
    return;
  if (std::floor(d) == d && std::fabs(d) < 1e15) {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<qint64>(d));
    out->assign(digits, end);
    return;
  }
  const QByteArray text = QByteArray::number(d, 'g', 15);
  out->assign(text.constData(), size_t(text.size()));
}

QString protectEscapes(const QString &s) {
  if (!s.contains(QLatin1String("_x")))
    return s;
  QString out;
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] == QLatin1Char('_') && i + 6 < s.size() && s[i + 1] == QLatin1Char('x') && s[i + 6] == QLatin1Char('_')) {
      bool hex = true;
      for (int k = 2; k < 6; ++k)
        hex = hex && isxdigit(s[i + k].toLatin1());
      if (hex) {
        out += QLatin1String("_x005F_");
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

QString noResultMessage(const QString &sheet, quint32 row, quint32 col) {
  return QStringLiteral("工作表“%1”第%2行第%3列的公式没有保存计算结果，不能导入。\r\n"
                        "请先用电子表格程序（如 LibreOffice 或 Excel）打开这个工作簿并保存，再导入。\r\n"
                        "没有导入任何数据。")
      .arg(sheet)
      .arg(qint64(row) + 1)
      .arg(columnLetters(int(col)));
}

QString errorValueMessage(const QString &sheet, quint32 row, quint32 col, const QString &value) {
  return QStringLiteral("工作表“%1”第%2行第%3列是错误值“%4”，不能导入。\r\n没有导入任何数据。")
      .arg(sheet)
      .arg(qint64(row) + 1)
      .arg(columnLetters(int(col)), messageExcerpt(value));
}

QString damagedSheetMessage(const QString &sheet) {
  return QStringLiteral("工作表“%1”无法读取，文件可能已损坏。").arg(sheet);
}

QString unreadableCellMessage(const QString &sheet, quint32 row, quint32 col) {
  return QStringLiteral("工作表“%1”第%2行第%3列的单元格无法读取，不能导入。\r\n没有导入任何数据。")
      .arg(sheet)
      .arg(qint64(row) + 1)
      .arg(columnLetters(int(col)));
}

QString tooLargeSheetMessage(const QString &sheet) { return QStringLiteral("工作表“%1”太大，无法读取。").arg(sheet); }

QString encryptedMessage(const QString &file) {
  return QStringLiteral("“%1”已加密（设有密码或保护），无法读取。\r\n"
                        "请在电子表格程序中打开它，去掉密码和保护后另存为Excel工作簿（.xlsx），再导入。")
      .arg(messageExcerpt(file));
}

QString olderExcelMessage(const QString &file) {
  return QStringLiteral("“%1”是Excel 4.0或更早版本的工作簿，无法读取。\r\n"
                        "请在电子表格程序中打开它，另存为Excel工作簿（.xlsx），再导入。")
      .arg(messageExcerpt(file));
}

bool ReadBudget::operator()(quint32 row, quint32 col, std::string_view text, qint64 shared) {
  if (cells_ >= kMaxCells || shown_ + qint64(text.size()) > kMaxPartBytes)
    return false;
  ++cells_;
  shown_ += qint64(text.size());
  // Running out of memory is one more way of being too large: the exception goes no further,
  // since a reader may call from inside a C library's callback, which must not be unwound.
  try {
    return sink_(row, col, text, shared);
  } catch (const std::bad_alloc &) {
  } catch (const std::length_error &) {
  }
  return false;
}

QString noSuchSheetMessage(const QString &sheet) { return QStringLiteral("工作簿中没有工作表“%1”。").arg(sheet); }

namespace {

// The rectangle a table of cells takes: from the first used row and column to the last.
struct UsedRange {
  quint32 minRow = UINT32_MAX, minCol = UINT32_MAX, maxRow = 0, maxCol = 0;
  void add(quint32 row, quint32 col) {
    minRow = std::min(minRow, row);
    minCol = std::min(minCol, col);
    maxRow = std::max(maxRow, row);
    maxCol = std::max(maxCol, col);
  }
  bool empty() const { return minRow > maxRow; }
  qint64 rows() const { return qint64(maxRow) - minRow + 1; }
  qint64 columns() const { return qint64(maxCol) - minCol + 1; }
  // False with the too-large message when a table of it has more places than a sheet may. Each
  // side alone first: two sides of 2^32 overflow their product.
  bool fits(const QString &sheet, QString *error) const {
    if (rows() <= kMaxPlaces && columns() <= kMaxPlaces && rows() * columns() <= kMaxPlaces)
      return true;
    if (error)
      *error = tooLargeSheetMessage(sheet);
    return false;
  }
};

} // namespace

bool buildTable(std::vector<CellAt> &cells, SheetTable *out, QString *error) {
  UsedRange used;
  for (const CellAt &c : cells)
    if (!c.text.isEmpty())
      used.add(c.row, c.col);
  out->rows.clear();
  out->columns = 0;
  if (used.empty())
    return true;
  if (!used.fits(out->name, error))
    return false;
  const qint64 nrows = used.rows(), ncols = used.columns();
  const quint32 minRow = used.minRow, minCol = used.minCol;
  out->columns = static_cast<int>(ncols);
  out->firstRow = static_cast<int>(minRow);
  out->firstColumn = static_cast<int>(minCol);
  // Every row shares this one until a cell of it is written, so that the empty rows of a sparse
  // sheet (one stray cell far down) cost a list each, not a list of cells.
  QStringList blank;
  blank.reserve(ncols);
  for (qint64 i = 0; i < ncols; ++i)
    blank << QString();
  out->rows.assign(static_cast<size_t>(nrows), blank);
  for (CellAt &c : cells)
    if (!c.text.isEmpty())
      out->rows[c.row - minRow][static_cast<int>(c.col - minCol)] = std::move(c.text);
  return true;
}

void CompactCells::add(quint32 row, quint32 col, std::string_view text, qint64 shared) {
  // The budget keeps what the cells show below this, and the pool holds no more than that.
  static_assert(kMaxPartBytes < qint64(kKept));
  if (!at_.empty() && (row < at_.back().row || (row == at_.back().row && col <= at_.back().col)))
    ordered_ = false;
  if (shared >= 0 && shared < qint64(kKept) && !text.empty()) {
    // The readers hand over only indexes of strings they hold, so this is no larger than those.
    if (size_t(shared) >= shared_.size())
      shared_.resize(size_t(shared) + 1);
    Span &kept = shared_[size_t(shared)];
    if (kept.end) {
      at_.push_back({row, col, kKept | quint32(shared)});
      reused_ = true;
      return;
    }
    kept.begin = quint32(pool_.size());
    kept.end = quint32(pool_.size() + text.size());
  }
  pool_.append(text);
  at_.push_back({row, col, quint32(pool_.size())});
}

bool CompactCells::finish(CompactSheet *out, QString *error, std::optional<int> maxColumns) {
  if (at_.empty())
    return true;
  UsedRange used;
  for (const At &a : at_)
    used.add(a.row, a.col);
  const qint64 nrows = used.rows(), ncols = used.columns();
  const quint32 minRow = used.minRow, minCol = used.minCol;
  out->firstRow = int(minRow);
  out->firstColumn = int(minCol);
  if (maxColumns && ncols > *maxColumns) {
    // Too wide for the caller, which needs no table to say so: however many places it has.
    out->columns = int(std::min<qint64>(ncols, INT_MAX));
    out->rows = 0;
    return true;
  }
  if (!used.fits(out->name, error))
    return false;
  out->columns = int(ncols);
  out->rows = size_t(nrows);
  const size_t places = size_t(nrows * ncols);
  auto slotOf = [&](const At &a) { return size_t(a.row - minRow) * size_t(ncols) + (a.col - minCol); };
  out->ends.clear();
  out->ends.reserve(places);
  out->begins.clear();
  if (ordered_ && !reused_) {
    // The cells' texts already stand in the table's order: each slot ends where the last cell
    // up to it ends.
    quint32 end = 0;
    size_t next = 0;
    for (size_t k = 0; k < places; ++k) {
      if (next < at_.size() && slotOf(at_[next]) == k)
        end = at_[next++].end;
      out->ends.push_back(end);
    }
  } else {
    // Each slot points at its cell's text wherever it stands (a text of the cell's own begins
    // where the one appended before it ends); a later cell at a place overwrites an earlier one.
    out->begins.assign(places, 0);
    out->ends.assign(places, 0);
    quint32 appended = 0;
    for (const At &a : at_) {
      Span text;
      if (a.end & kKept) {
        text = shared_[a.end & ~kKept];
      } else {
        text = {appended, a.end};
        appended = a.end;
      }
      const size_t k = slotOf(a);
      out->begins[k] = text.begin;
      out->ends[k] = text.end;
    }
  }
  out->pool = std::move(pool_);
  pool_ = std::string();
  at_ = {};
  shared_ = {};
  return true;
}

} // namespace tc::excel::detail
