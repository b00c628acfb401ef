/*
 * Keeps query results in one packed UTF-8 store, with per-column formats and captions, and serves
 * them to Qt views as a table whose column 0 is empty. Every load path (rows, record sets,
 * streamed queries) builds a fresh Store and hands it to replace together with the header. replace
 * resets the model, swaps both in and recomputes the per-column formats from the field-keyed
 * format table. Formats and captions are keyed by field name, so they outlast later loads. A cell
 * is found at row * field count + (column - 1).
 */
#include "gridmodel.h"

namespace tc::tmpl {

namespace {
// Text and DateText columns show exactly their stored text; storedUtf8 and the alignment in data()
// both rely on this split.
bool showsAsStored(CellFormat f) { return f == CellFormat::Text || f == CellFormat::DateText; }
} // namespace

GridModel::GridModel(QObject *parent) : QAbstractTableModel(parent) {}

// The header and store are swapped between the reset calls, so views never see a header whose
// width disagrees with the store; formats_ must be rebuilt before endResetModel because it is
// indexed by column.
void GridModel::replace(QStringList fields, Store store) {
  beginResetModel();
  fields_ = std::move(fields);
  store_ = std::move(store);
  updateFormats();
  endResetModel();
}

void GridModel::updateFormats() {
  // One entry per header field, and fields with no registered format fall back to Text: fields
  // {姓名, 日期} with only 日期 mapped to Date give {Text, Date}.
  formats_.assign(static_cast<size_t>(fields_.size()), CellFormat::Text);
  for (qsizetype i = 0; i < fields_.size(); ++i)
    formats_[static_cast<size_t>(i)] = formatByField_.value(fields_[i], CellFormat::Text);
}

// The format is stored by name first, so it also applies to a field that only arrives with a later
// load; the reset redraws views even when no current field matches.
void GridModel::setColumnFormat(const QString &field, CellFormat format) {
  formatByField_.insert(field, format);
  beginResetModel();
  updateFormats();
  endResetModel();
}

// Each entry of from is an index into a row's values, or negative for a field the source lacks,
// which becomes an empty cell; every row thus gets from.size() cells and row-major indexing stays
// aligned. Values pass through display(), so NULL and byte arrays store as empty text.
GridModel::Store GridModel::fromRows(const std::vector<Row> &rows, const std::vector<int> &from) const {
  Store s;
  s.rowids.reserve(rows.size());
  s.ends.reserve(rows.size() * from.size());
  for (const Row &r : rows) {
    s.rowids.push_back(r.rowid);
    for (int i : from) {
      const QByteArray u = i >= 0 ? display(r.values.value(i)).toUtf8() : QByteArray();
      s.append(u.constData(), static_cast<int>(u.size()));
    }
  }
  return s;
}

// An empty Store clears every row while the new header takes effect.
void GridModel::setColumns(const QStringList &fields) { replace(fields, {}); }

void GridModel::setRows(std::vector<Row> rows) {
  std::vector<int> from;
  for (int i = 0; i < fields_.size(); ++i)
    from.push_back(i);
  // Positional mapping: value i of each row fills column i + 1.
  replace(fields_, fromRows(rows, from));
}

void GridModel::setRecordSet(RecordSet rs) {
  std::vector<int> from;
  for (int i = 0; i < rs.columns.size(); ++i)
    from.push_back(i);
  replace(rs.columns, fromRows(rs.rows, from));
}

// A header field the result lacks gets a negative index, and fromRows stores an empty cell for it.
void GridModel::setRowsByName(const RecordSet &rs) {
  std::vector<int> from;
  for (const QString &f : fields_)
    from.push_back(rs.columnIndex(f));
  replace(fields_, fromRows(rs.rows, from));
}

void GridModel::clearRows() { replace(fields_, {}); }

// Streams raw cell texts straight into a new Store with no QVariant per cell; the model is only
// touched after the whole query succeeds. Reserving the previous extent avoids regrowth when a
// reload is about as large.
bool GridModel::loadQuery(Db &db, const QString &sql, const QVariantList &params, QString *error) {
  Store s;
  s.reserve(store_.extent());
  QStringList columns; // named by streamText before the first row arrives
  const bool ok = db.streamText(
      sql, params, &columns,
      [&](qint64 rowid, const char *const *texts, const int *sizes) {
        s.rowids.push_back(rowid);
        // One cell per result column per row, so the store's width matches the columns later
        // passed to replace.
        for (qsizetype c = 0; c < columns.size(); ++c)
          s.append(texts[c], sizes[c]);
      },
      error);
  if (!ok)
    return false;
  replace(columns, std::move(s));
  return true;
}

bool GridModel::fetchByName(Db &db, const QStringList &fields, const QString &sql,
                            const QVariantList &params, const Store::Extent &expected, Store *out,
                            QString *error) {
  Store s;
  s.reserve(expected);
  QStringList columns;
  std::vector<int> from;
  const bool ok = db.streamText(
      sql, params, &columns,
      [&](qint64 rowid, const char *const *texts, const int *sizes) {
        // The name-to-index map is built once, on the first row; a field missing from the result
        // maps to -1 and gets an empty cell. With no fields, rows keep only their rowids.
        if (from.empty() && !fields.isEmpty())
          for (const QString &f : fields)
            from.push_back(static_cast<int>(columns.indexOf(f)));
        s.rowids.push_back(rowid);
        for (int i : from)
          s.append(i >= 0 ? texts[i] : nullptr, i >= 0 ? sizes[i] : 0);
      },
      error);
  if (!ok)
    return false;
  *out = std::move(s);
  return true;
}

bool GridModel::loadQueryByName(Db &db, const QString &sql, const QVariantList &params,
                                QString *error) {
  Store s;
  if (!fetchByName(db, fields_, sql, params, store_.extent(), &s, error))
    return false;
  replace(fields_, std::move(s));
  return true;
}

qint64 GridModel::rowid(int row) const {
  // Rows out of range give 0, the same value currentRowid uses for no selection.
  return row >= 0 && row < recordCount() ? store_.rowids[static_cast<size_t>(row)] : 0;
}

QString GridModel::display(const QVariant &v) {
  if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::QByteArray)
    return {};
  if (v.typeId() == QMetaType::Double)
    return QString::number(v.toDouble(), 'g', 15);
  return v.toString();
}

QString GridModel::text(int row, int column) const {
  const QString value = stored(row, column);
  // Column 0, columns past the fields and empty cells come back unformatted, so displayDate and
  // displayMoney never see an empty value.
  if (column < 1 || column > fields_.size() || value.isEmpty())
    return value;
  switch (formats_[static_cast<size_t>(column - 1)]) {
  case CellFormat::Date:
    return displayDate(value);
  case CellFormat::Money:
    return displayMoney(value);
  case CellFormat::Text:
  case CellFormat::DateText:
    break;
  }
  return value;
}

QString GridModel::stored(int row, int column) const {
  if (row < 0 || row >= recordCount() || column < 1 || column > fields_.size())
    return {};
  // With 3 fields, row 2 column 1 is cell 2 * 3 + 0 = 6.
  const std::string_view u = store_.cell(static_cast<size_t>(row) * static_cast<size_t>(fields_.size()) +
                                         static_cast<size_t>(column - 1));
  return QString::fromUtf8(u.data(), qsizetype(u.size()));
}

std::optional<std::string_view> GridModel::storedUtf8(int row, int column) const {
  if (row < 0 || row >= recordCount() || column < 1 || column > fields_.size())
    return std::string_view();
  if (!showsAsStored(formats_[static_cast<size_t>(column - 1)]))
    return std::nullopt;
  return store_.cell(static_cast<size_t>(row) * static_cast<size_t>(fields_.size()) + static_cast<size_t>(column - 1));
}

void GridModel::setColumnCaption(const QString &field, const QString &caption) {
  captionByField_.insert(field, caption);
  if (fields_.contains(field))
    emit headerDataChanged(Qt::Horizontal, 1, static_cast<int>(fields_.size()));
}

QString GridModel::header(int column) const {
  if (column < 1 || column > fields_.size())
    return {};
  const QString &field = fields_[column - 1];
  return captionByField_.value(field, field);
}

CellFormat GridModel::columnFormat(int column) const {
  return column >= 1 && column <= fields_.size() ? formats_[static_cast<size_t>(column - 1)] : CellFormat::Text;
}

int GridModel::rowOf(qint64 rowid) const {
  // Linear search, so cost grows with the row count; the first matching row wins.
  for (size_t i = 0; i < store_.rowids.size(); ++i)
    if (store_.rowids[i] == rowid)
      return static_cast<int>(i);
  return -1;
}

int GridModel::recordCount() const { return static_cast<int>(store_.rowids.size()); }

int GridModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : recordCount();
}

int GridModel::columnCount(const QModelIndex &parent) const {
  // One more than the fields, for the empty column 0.
  return parent.isValid() ? 0 : static_cast<int>(fields_.size()) + 1;
}

QVariant GridModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid())
    return {};
  if (role == Qt::DisplayRole)
    return text(index.row(), index.column());
  if (role == Qt::TextAlignmentRole) {
    const int c = index.column();
    // Date and Money columns right-align; column 0 and columns shown as stored are centred.
    if (c >= 1 && c <= fields_.size() && !showsAsStored(formats_[static_cast<size_t>(c - 1)]))
      return int(Qt::AlignRight | Qt::AlignVCenter);
    return int(Qt::AlignCenter);
  }
  return {};
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal)
    return {};
  if (role == Qt::DisplayRole)
    return header(section);
  if (role == Qt::TextAlignmentRole)
    return int(Qt::AlignCenter);
  return {};
}

} // namespace tc::tmpl
