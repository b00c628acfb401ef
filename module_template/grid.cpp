#include "grid.h"

#include "prompts.h"

#include <QHash>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <array>
#include <cmath>

namespace tc::tmpl {

QTableView *makeGrid(QWidget *parent, GridModel *model) {
  auto *grid = new QTableView(parent);
  grid->setObjectName(QStringLiteral("高级表格1"));
  grid->setModel(model);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  grid->setWordWrap(false);
  grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Fixed row heights keep a reload of 100,000 rows from measuring every row.
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->setDefaultSectionSize(22);
  QHeaderView *h = grid->horizontalHeader();
  h->setSectionResizeMode(QHeaderView::Interactive);
  h->setMinimumSectionSize(kMinColumnWidth);
  h->setMaximumSectionSize(kMaxColumnWidth);
  h->setDefaultSectionSize(kDefaultColumnWidth);
  h->setHighlightSections(false);
  h->setStretchLastSection(false);
  return grid;
}

int selectedRow(const QTableView *grid) {
  if (!grid || !grid->selectionModel())
    return -1;
  const QModelIndexList rows = grid->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// displayDate() in SQL, so that a search can compare what the grid shows.
QString dateAsShown(const QString &quoted) {
  return QStringLiteral("CASE WHEN %1 GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' OR %1 GLOB "
                        "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9][ T]*' THEN "
                        "(substr(%1,1,4)+0)||'年'||(substr(%1,6,2)+0)||'月'||(substr(%1,9,2)+0)||'日' "
                        "ELSE %1 END")
      .arg(quoted);
}

QString fieldAsShown(Db &db, const QString &table, const QString &field) {
  if (fieldKind(db.fields(table), field) == FieldKind::DateTime)
    return dateAsShown(Db::quote(field));
  return Db::quote(field);
}

QString gridSelectList(Db &db, const QString &table, bool datesAsShown) {
  QStringList cols{QStringLiteral("rowid AS rowid")};
  for (const Field &f : db.fields(table)) {
    if (f.kind == FieldKind::Bytes)
      cols << QStringLiteral("NULL AS %1").arg(Db::quote(f.name));
    else if (datesAsShown && f.kind == FieldKind::DateTime)
      cols << QStringLiteral("%1 AS %2").arg(dateAsShown(Db::quote(f.name)), Db::quote(f.name));
    else
      cols << Db::quote(f.name);
  }
  return cols.join(QLatin1Char(','));
}

bool loadTableIntoGrid(Db &db, const QString &table, const QString &widthKey, QTableView *grid,
                       GridModel *model, QString *error, bool datesAsShown) {
  const QString widths = readWidthList(db, widthKey);
  QStringList names;
  for (const Field &f : db.fields(table))
    names << f.name;
  bool ok = false;
  if (names.isEmpty()) {
    if (error)
      *error = QStringLiteral("数据表“%1”无法打开").arg(table);
    model->setColumns({});
  } else {
    ok = model->loadQuery(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                                  .arg(gridSelectList(db, table, datesAsShown), Db::quote(table)),
                          {}, error);
    if (!ok)
      model->setColumns(names);
  }
  applyWidths(grid, parseWidthList(widths), kFirstColumnWidth, datesAsShown ? dateTimeFields(db, table) : QStringList());
  return ok;
}

std::vector<std::optional<int>> parseWidthList(const QString &text) {
  std::vector<std::optional<int>> out;
  if (text.isEmpty())
    return out;
  for (const QString &piece : text.split(QLatin1Char(','))) {
    bool ok = false;
    const QString t = piece.trimmed();
    int w = 0;
    // Only plain decimal digits: "1e3", "0x40", "+5" and the like are damage, not widths.
    static const auto isDigits = [](const QString &s) {
      if (s.isEmpty() || s.size() > 6)
        return false;
      for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
          return false;
      return true;
    };
    if (isDigits(t))
      w = t.toInt(&ok);
    if (ok && w >= 1 && w <= kMaxColumnWidth)
      out.emplace_back(w);
    else
      out.emplace_back(std::nullopt);
  }
  return out;
}

QString readWidthList(Db &db, const QString &widthKey) {
  auto v = db.scalar(QStringLiteral("SELECT \"个性列宽\" FROM \"菜单表\" WHERE \"编号\"=?1 ORDER BY rowid"),
                     {widthKey});
  return v ? GridModel::display(*v) : QString();
}

int columnWidthWithinRule(int width) { return std::clamp(width, kMinColumnWidth, kMaxColumnWidth); }

QStringList dateTimeFields(Db &db, const QString &table) {
  QStringList out;
  for (const Field &f : db.fields(table))
    if (f.kind == FieldKind::DateTime)
      out << f.name;
  return out;
}

namespace {

// Widths of shown texts in one font. A text's width is the sum of its characters' advances, each
// character measured once, so that a column of 100,000 cells is measured in one quick pass; the
// widest text of a column is then measured whole as well, and the larger figure counts.
class TextMeter {
public:
  explicit TextMeter(const QFont &font) : metrics_(font) { ascii_.fill(-1); }
  int sum(const QString &text) {
    int width = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
      const char16_t c = text[i].unicode();
      if (c < 128) {
        int &a = ascii_[c];
        if (a < 0)
          a = metrics_.horizontalAdvance(QChar(c));
        width += a;
        continue;
      }
      qsizetype length = 1;
      char32_t code = c;
      if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
        code = QChar::surrogateToUcs4(c, text[i + 1].unicode());
        length = 2;
      }
      auto it = others_.constFind(code);
      if (it == others_.constEnd())
        it = others_.insert(code, metrics_.horizontalAdvance(text.mid(i, length)));
      width += *it;
      i += length - 1;
    }
    return width;
  }
  int whole(const QString &text) const { return metrics_.horizontalAdvance(text); }

private:
  QFontMetrics metrics_;
  std::array<int, 128> ascii_;
  QHash<char32_t, int> others_;
};

QString cellText(const QAbstractItemModel *model, const GridModel *grid, int row, int column) {
  return grid ? grid->text(row, column) : model->data(model->index(row, column)).toString();
}

// The width a column needs to show the whole of every cell of the rows (0 when all are empty).
int cellsNeed(const QTableView *grid, int column, TextMeter &meter) {
  const QAbstractItemModel *model = grid->model();
  const auto *gridModel = qobject_cast<const GridModel *>(model);
  const int rows = model->rowCount();
  int widest = 0;
  QString widestText;
  for (int r = 0; r < rows; ++r) {
    const QString t = cellText(model, gridModel, r, column);
    if (t.isEmpty())
      continue;
    if (const int w = meter.sum(t); w > widest) {
      widest = w;
      widestText = t;
    }
  }
  return widestText.isEmpty() ? 0 : std::max(widest, meter.whole(widestText)) + cellTextMargin(grid);
}

// The width the header needs for its caption (0 for none).
int headerNeed(const QTableView *grid, int column) {
  const QHeaderView *h = grid->horizontalHeader();
  const QString caption = grid->model()->headerData(column, Qt::Horizontal).toString();
  return caption.isEmpty() ? 0 : h->sectionSizeHint(column);
}

} // namespace

int cellTextMargin(const QTableView *grid) {
  // The view leaves the style's text margin on either side of a cell's text and draws its grid
  // line inside the column; one more pixel for a text whose advance is rounded down.
  const int text = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
  return 2 * text + (grid->showGrid() ? 1 : 0) + 1;
}

void applyWidths(QTableView *grid, const std::vector<std::optional<int>> &widths, int firstColumn,
                 const QStringList &datesAsText) {
  QHeaderView *h = grid->horizontalHeader();
  const auto *model = qobject_cast<const GridModel *>(grid->model());
  const int n = grid->model() ? grid->model()->columnCount() : 0;
  if (n > 0)
    h->resizeSection(0, columnWidthWithinRule(firstColumn));
  // The default width cuts dates ("2026年12月1…") and large amounts: date and money columns
  // without a stored width open as wide as their longest value, a date column at least as wide
  // as the longest date.
  TextMeter meter(grid->font());
  const QString longestDate = QStringLiteral("0000年00月00日");
  const int dateWidth = std::max(meter.sum(longestDate), meter.whole(longestDate)) + cellTextMargin(grid);
  for (int k = 1; k < n; ++k) {
    const size_t i = static_cast<size_t>(k - 1);
    int width = kDefaultColumnWidth;
    if (i < widths.size() && widths[i]) {
      width = *widths[i];
    } else if (model) {
      const CellFormat format = model->columnFormat(k);
      const bool date = format == CellFormat::Date || format == CellFormat::DateText ||
                        datesAsText.contains(model->fields().value(k - 1));
      if (date || format == CellFormat::Money)
        width = std::max({width, date ? dateWidth : 0, cellsNeed(grid, k, meter), headerNeed(grid, k)});
    }
    h->resizeSection(k, columnWidthWithinRule(width));
  }
}

QString currentColumnWidths(const QTableView *grid) {
  QStringList parts;
  const int n = grid->model() ? grid->model()->columnCount() : 0;
  for (int k = 1; k < n; ++k)
    parts << QString::number(grid->horizontalHeader()->sectionSize(k));
  return parts.join(QLatin1Char(','));
}

void saveColumnWidths(QWidget *parent, Db &db, const QString &widthKey, const QString &current,
                      const QString &opened) {
  if (current == opened) {
    warn(parent, QStringLiteral("新列宽和系统默认的相同，无需再设置！"));
    return;
  }
  // Saved into the row the widths are read from, so that what is saved is what shows next time.
  const bool ok = db.exec(QStringLiteral("UPDATE \"菜单表\" SET \"个性列宽\"=?1 WHERE \"编号\"=?2"),
                          {current, widthKey}) &&
                  db.changes() > 0;
  if (ok)
    inform(parent, QStringLiteral("保存设置成功！下次登陆生效！"));
  else
    fail(parent, QStringLiteral("保存设置失败！"));
}

namespace {
int gbkBytes(const QString &s) {
  int n = 0;
  for (QChar c : s)
    n += c.unicode() < 0x80 ? 1 : 2;
  return n;
}
// The text's first two bytes in GBK: one Chinese character, or two single-byte characters.
QString firstTwoBytes(const QString &s) {
  if (s.isEmpty())
    return s;
  if (s[0].unicode() >= 0x80 || s.size() == 1)
    return s.left(1);
  return s[1].unicode() < 0x80 ? s.left(2) : s.left(1);
}
} // namespace

int fitWidth(const QFontMetrics &metrics, const QString &text) {
  if (text.isEmpty())
    return 12;
  const int p = metrics.horizontalAdvance(firstTwoBytes(text));
  const int a = static_cast<int>(std::trunc(p / 2.0 * 0.85));
  return static_cast<int>(std::trunc(a * static_cast<double>(gbkBytes(text)) + 12));
}

void autoFitColumns(QTableView *grid) {
  auto *model = grid->model();
  if (!model)
    return;
  const QFontMetrics cellMetrics(grid->font());
  const QFontMetrics headerMetrics(grid->horizontalHeader()->font());
  TextMeter meter(grid->font());
  // The measure depends only on the first one or two characters: measure each of them once.
  QHash<QString, int> advance;
  auto need = [&](const QString &text) {
    if (text.isEmpty())
      return 12;
    const QString key = firstTwoBytes(text);
    auto it = advance.constFind(key);
    int p = it != advance.constEnd() ? *it : *advance.insert(key, cellMetrics.horizontalAdvance(key));
    const int a = static_cast<int>(std::trunc(p / 2.0 * 0.85));
    return static_cast<int>(std::trunc(a * static_cast<double>(gbkBytes(text)) + 12));
  };
  const auto *gridModel = qobject_cast<const GridModel *>(model);
  const int rows = model->rowCount();
  for (int c = 0; c < model->columnCount(); ++c) {
    int m = fitWidth(headerMetrics, model->headerData(c, Qt::Horizontal).toString());
    for (int r = 0; r < rows; ++r)
      m = std::max(m, need(cellText(model, gridModel, r, c)));
    // The estimate runs short of texts whose first character is narrower than the rest (a date
    // starts with a digit): a fit never cuts a cell's or the header's text.
    m = std::max({m, cellsNeed(grid, c, meter), headerNeed(grid, c)});
    // A long text's need can pass the rule; the header would then ignore the resize.
    grid->horizontalHeader()->resizeSection(c, columnWidthWithinRule(m));
  }
}

} // namespace tc::tmpl
