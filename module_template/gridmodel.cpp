#include "gridmodel.h"

namespace tc::tmpl {

GridModel::GridModel(QObject *parent) : QAbstractTableModel(parent) {}

void GridModel::setColumns(const QStringList &fields) {
  beginResetModel();
  fields_ = fields;
  rows_.clear();
  endResetModel();
}

void GridModel::setRows(std::vector<Row> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void GridModel::setRecordSet(RecordSet rs) {
  beginResetModel();
  fields_ = rs.columns;
  rows_ = std::move(rs.rows);
  endResetModel();
}

void GridModel::setRowsByName(const RecordSet &rs) {
  std::vector<int> from;
  from.reserve(fields_.size());
  bool same = rs.columns == fields_;
  for (const QString &f : fields_)
    from.push_back(rs.columnIndex(f));
  std::vector<Row> rows;
  rows.reserve(rs.rows.size());
  for (const Row &r : rs.rows) {
    if (same) {
      rows.push_back(r);
      continue;
    }
    Row out;
    out.rowid = r.rowid;
    out.values.reserve(fields_.size());
    for (int i : from)
      out.values << (i >= 0 ? r.values.value(i) : QVariant());
    rows.push_back(std::move(out));
  }
  setRows(std::move(rows));
}

void GridModel::clearRows() { setRows({}); }

qint64 GridModel::rowid(int row) const {
  return row >= 0 && row < recordCount() ? rows_[static_cast<size_t>(row)].rowid : 0;
}

QString GridModel::display(const QVariant &v) {
  if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::QByteArray)
    return {};
  if (v.typeId() == QMetaType::Double)
    return QString::number(v.toDouble(), 'g', 15);
  return v.toString();
}

QString GridModel::text(int row, int column) const {
  if (row < 0 || row >= recordCount() || column < 1 || column > fields_.size())
    return {};
  return display(rows_[static_cast<size_t>(row)].values.value(column - 1));
}

QString GridModel::header(int column) const {
  return column >= 1 && column <= fields_.size() ? fields_[column - 1] : QString();
}

int GridModel::rowOf(qint64 rowid) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].rowid == rowid)
      return static_cast<int>(i);
  return -1;
}

int GridModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : recordCount();
}

int GridModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(fields_.size()) + 1;
}

QVariant GridModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid())
    return {};
  if (role == Qt::DisplayRole)
    return text(index.row(), index.column());
  if (role == Qt::TextAlignmentRole)
    return int(Qt::AlignCenter);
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
