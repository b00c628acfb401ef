#pragma once
// The grid's model: column 0 is the narrow empty column, columns 1.. are the fields; the header
// row holds the field names. Every row keeps the rowid of its record, the record's address.
#include "db.h"
#include "tc_export.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

namespace tc::tmpl {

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

  const QStringList &fields() const { return fields_; }
  int recordCount() const { return static_cast<int>(rows_.size()); }
  qint64 rowid(int row) const;
  // Text of a grid cell: column 0 is always "", column k is field k-1.
  QString text(int row, int column) const;
  // Header text: "" for column 0, else the field name.
  QString header(int column) const;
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
  QStringList fields_;
  std::vector<Row> rows_;
};

} // namespace tc::tmpl
