#pragma once
// The grid's model: column 0 is the narrow empty column, columns 1.. are the fields; the header
// row holds the field names. Every row keeps the rowid of its record, the record's address.
#include "db.h"
#include "tc_export.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tc::tmpl {

// How a column shows its stored values: as stored, as date text (2009年10月5日) or as money with
// two decimals; DateText is a text field that holds dates as typed, shown as stored. Date and
// money columns are right-aligned. Date and money columns open wide enough for their values
// (see applyWidths).
enum class CellFormat { Text, Date, Money, DateText };

class TC_API GridModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit GridModel(QObject *parent = nullptr);

  // Sets the header (field names of columns 1..) and removes every row.
  void setColumns(const QStringList &fields);
  // Replaces the rows; each row's values are in header order.
  void setRows(std::vector<Row> rows);
  // Replaces header and rows with a query result.
  void setRecordSet(RecordSet rs);
  // Replaces the rows with a query result whose columns are matched to the header by name, so
  // the query may give its fields in any order; a header without a column stays empty.
  void setRowsByName(const RecordSet &rs);
  void clearRows();
  // Replaces header and rows with what a query gives; on failure nothing changes.
  bool loadQuery(Db &db, const QString &sql, const QVariantList &params = {}, QString *error = nullptr);
  // Replaces the rows with a query's rows matched to the header by column name; on failure
  // nothing changes.
  bool loadQueryByName(Db &db, const QString &sql, const QVariantList &params = {},
                       QString *error = nullptr);

  // Rows are kept compactly (100,000 of them fill in one pass): every cell's display text as
  // UTF-8 in one buffer, row by row; cell k ends at ends[k]. A query's rows stand back to back
  // (cell k begins where cell k - 1 ends); a table handed over whole may instead say where each
  // cell begins, so that cells showing one text share its one copy (an imported sheet's shared
  // strings).
  struct Store {
    std::vector<qint64> rowids;
    std::string pool;
    std::vector<quint32> ends;
    std::vector<quint32> begins; // empty (back to back), or one per cell
    bool full = false; // the pool reached 4 GiB: further texts are dropped
    std::string_view cell(size_t k) const {
      const size_t from = !begins.empty() ? begins[k] : k == 0 ? 0 : ends[k - 1];
      return std::string_view(pool.data() + from, ends[k] - from);
    }
    // Adds a cell after the last, back to back (a store without begins).
    void append(const char *text, int size) {
      if (text && size > 0 && !full) {
        if (pool.size() + size_t(size) > size_t(UINT32_MAX))
          full = true;
        else
          pool.append(text, size);
      }
      ends.push_back(static_cast<quint32>(pool.size()));
    }
    // Room for as much as the store held last time: a reload is usually the same size.
    struct Extent {
      size_t rowids = 0, ends = 0, pool = 0;
    };
    Extent extent() const { return {rowids.size(), ends.size(), pool.size()}; }
    void reserve(const Extent &e) {
      rowids.reserve(e.rowids);
      ends.reserve(e.ends);
      pool.reserve(e.pool);
    }
  };

  // Reads a query's rows matched by column name to the given fields into a store, without
  // touching any model, so that it may run on another thread with that thread's own connection.
  // expected is about the size of the result (usually the last one's).
  static bool fetchByName(Db &db, const QStringList &fields, const QString &sql,
                          const QVariantList &params, const Store::Extent &expected, Store *out,
                          QString *error = nullptr);
  // Replaces the rows with rows fetched for this model's fields.
  void setFetched(Store rows) { replace(fields_, std::move(rows)); }
  const Store &store() const { return store_; }

  const QStringList &fields() const { return fields_; }
  int recordCount() const;
  qint64 rowid(int row) const;
  // Text of a grid cell: column 0 is always "", column k is field k-1.
  QString text(int row, int column) const;
  // A cell's stored text as the UTF-8 it is kept in, valid until the rows change; nullopt for
  // a column shown in a format (date or money), whose text() differs from what is stored.
  std::optional<std::string_view> storedUtf8(int row, int column) const;
  // Shows the column of that field in a format from now on, through every later load.
  void setColumnFormat(const QString &field, CellFormat format);
  // Shows the header of that field's column as `caption` from now on, through every later load.
  void setColumnCaption(const QString &field, const QString &caption);
  // Header text: "" for column 0, else the field's caption, or its name when it has none.
  QString header(int column) const;
  // The format a grid column shows in (Text for column 0 and for columns beyond the fields).
  CellFormat columnFormat(int column) const;
  // The model row of a record, or -1.
  int rowOf(qint64 rowid) const;

  // How a stored value shows: NULL and bytes (photos) show nothing.
  static QString display(const QVariant &value);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

private:
  QString stored(int row, int column) const;
  void updateFormats();
  Store fromRows(const std::vector<Row> &rows, const std::vector<int> &from) const;
  void replace(QStringList fields, Store store);

  QStringList fields_;
  Store store_;
  QHash<QString, CellFormat> formatByField_;
  QHash<QString, QString> captionByField_;
  std::vector<CellFormat> formats_; // per field of the header

};

} // namespace tc::tmpl
