#include "report.h"
#include "paths.h"
#include "reportfont.h"
#include "prompts.h"

#include <QBuffer>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <chrono>
#include <limits>
#include <thread>
#include <cmath>

namespace tc {

namespace {

QString shownPath(const QString &path) {
  const QString dir = QDir(programDir()).absolutePath();
  const QString abs = QFileInfo(path).absoluteFilePath();
  if (!dir.isEmpty() && abs.startsWith(dir + QLatin1Char('/')))
    return abs.mid(dir.size() + 1);
  return abs;
}

QPageSize::PageSizeId pageSizeId(const QString &name) {
  if (name == QLatin1String("A3"))
    return QPageSize::A3;
  if (name == QLatin1String("A5"))
    return QPageSize::A5;
  if (name == QLatin1String("B5"))
    return QPageSize::B5;
  if (name == QLatin1String("Letter"))
    return QPageSize::Letter;
  if (name == QLatin1String("Legal"))
    return QPageSize::Legal;
  return QPageSize::A4;
}

Qt::Alignment qtAlign(ReportAlign a) {
  switch (a) {
  case ReportAlign::Left:
    return Qt::AlignLeft | Qt::AlignVCenter;
  case ReportAlign::Right:
    return Qt::AlignRight | Qt::AlignVCenter;
  case ReportAlign::Center:
    break;
  }
  return Qt::AlignHCenter | Qt::AlignVCenter;
}

std::optional<double> numberOf(const QVariant &v) {
  if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::QByteArray)
    return std::nullopt;
  if (v.typeId() == QMetaType::QString) {
    QString t = v.toString().trimmed();
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
      return std::nullopt;
    return d;
  }
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

QString plainText(const QVariant &v) {
  if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::QByteArray)
    return {};
  if (v.typeId() == QMetaType::Double)
    return QString::number(v.toDouble(), 'g', 15);
  return v.toString();
}

QString cellText(const ReportColumn &c, const QVariant &v) {
  switch (c.format) {
  case ColumnFormat::Text:
  case ColumnFormat::Number:
    return plainText(v);
  case ColumnFormat::Date:
    return displayDate(plainText(v));
  case ColumnFormat::Money:
    return displayMoney(v);
  case ColumnFormat::Check: {
    const QString t = plainText(v).trimmed();
    if (t.isEmpty() || t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ||
        t == QStringLiteral("否"))
      return {};
    return QStringLiteral("√");
  }
  case ColumnFormat::Yes: {
    // A yes/no field typed as text: only "是" is the mark; "无" or "未知" stay what was typed.
    const QString t = plainText(v);
    const QString word = t.trimmed();
    if (word == QStringLiteral("是"))
      return QStringLiteral("√");
    if (word == QStringLiteral("否"))
      return {};
    return t;
  }
  case ColumnFormat::Picture:
    return {};
  }
  return {};
}

// Photos are kept at this print resolution: scaled to their box while the report is built, so
// a report of many large photos never holds them at full size (nor hands them to the preview).
constexpr double kPictureDpi = 300;

// The picture in stored bytes, no larger than a box of that many millimetres (never enlarged);
// a null image when the bytes are not a picture.
QImage printSizedPicture(const QByteArray &bytes, const QSizeF &boxMm) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly))
    return {};
  QImageReader reader(&buffer);
  const QSize box(std::max(1, int(std::ceil(boxMm.width() / 25.4 * kPictureDpi))),
                  std::max(1, int(std::ceil(boxMm.height() / 25.4 * kPictureDpi))));
  const QSize full = reader.size();
  if (!full.isValid() || (full.width() <= box.width() && full.height() <= box.height()))
    return reader.read();
  const QSize target = full.scaled(box, Qt::KeepAspectRatio);
  // Below quality 50 the JPEG reader decodes straight at a fraction of the size (several times
  // faster) but then resizes coarsely: decode at twice the print size, then scale smoothly.
  const QSize twice = target * 2;
  if (twice.width() < full.width() && twice.height() < full.height()) {
    reader.setQuality(49);
    reader.setScaledSize(twice);
  }
  const QImage img = reader.read();
  return img.isNull() ? img : img.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

const QImage *pictureIn(const QVariant &v) {
  if (v.typeId() != QMetaType::QImage)
    return nullptr;
  const QImage *img = static_cast<const QImage *>(v.constData());
  return img->isNull() ? nullptr : img;
}

// Picture columns by field with the box (mm, inside the cell's padding) they are printed in.
QHash<QString, QSizeF> pictureBoxesOf(const ReportTemplate &t) {
  QHash<QString, QSizeF> boxes;
  QSizeF page = QPageSize(pageSizeId(t.pageSize)).size(QPageSize::Millimeter);
  if (t.landscape)
    page.transpose();
  const double contentWidth = page.width() - t.marginLeft - t.marginRight;
  double totalWeight = 0;
  for (const ReportColumn &c : t.columns)
    totalWeight += c.width;
  for (const ReportColumn &c : t.columns)
    if (c.format == ColumnFormat::Picture && totalWeight > 0)
      boxes.insert(c.field, QSizeF(contentWidth * c.width / totalWeight - 2, c.pictureHeight - 2));
  return boxes;
}

// Replaces the stored bytes of the row's picture columns by print-sized pictures (or, when
// `drop`, by nothing).
void shrinkPictures(const QHash<QString, QSizeF> &boxes, const QStringList &columns, Row &row,
                    bool drop = false) {
  for (auto it = boxes.cbegin(); it != boxes.cend(); ++it) {
    const int i = columns.indexOf(it.key());
    if (i < 0 || i >= row.values.size() || row.values[i].typeId() != QMetaType::QByteArray)
      continue;
    const QByteArray bytes = row.values[i].toByteArray();
    row.values[i] = bytes.isEmpty() || drop ? QVariant() : QVariant(printSizedPicture(bytes, it.value()));
  }
}

// Sums in whole cents for money and as plain numbers otherwise.
struct Sums {
  QVector<qint64> cents;
  QVector<double> values;
  QVector<bool> beyondBound; // a money amount or the total passed the money bound
  void reset(int n) {
    cents.fill(0, n);
    values.fill(0, n);
    beyondBound.fill(false, n);
  }
};

} // namespace

// One line of the detail area: a record, a group header, a group's sum row or the grand total.
struct Line {
  enum Kind { Detail, GroupHeader, GroupFooter, Total } kind = Detail;
  int row = -1;          // Detail: index into the record set
  QStringList cells;     // one per column (Detail: formatted texts)
  QString label;         // GroupHeader: the whole line's text
};

struct Report::Generated {
  RecordSet data;
  QVector<int> columnIndex; // template column -> record set column
  std::vector<Line> lines;
};

Report::Report() = default;
Report::~Report() = default;

bool Report::isLoaded() const { return template_ != nullptr; }

bool Report::load(const QString &path) {
  template_.reset();
  texts_.clear();
  generated_.reset();
  pages_ = 0;
  templatePath_ = path;
  const QString shown = shownPath(path);
  QFile f(path);
  if (!QFileInfo(path).isFile()) {
    error_ = QStringLiteral("报表模板“%1”不存在。").arg(shown);
    return false;
  }
  if (f.size() > kMaxReportTemplateBytes) {
    error_ = QStringLiteral("报表模板“%1”格式错误：文件太大。").arg(shown);
    return false;
  }
  if (!f.open(QIODevice::ReadOnly)) {
    error_ = QStringLiteral("报表模板“%1”无法读取：%2").arg(shown, f.errorString());
    return false;
  }
  QString why;
  auto t = parseReportTemplate(f.read(kMaxReportTemplateBytes + 1), &why);
  if (!t) {
    error_ = QStringLiteral("报表模板“%1”格式错误：%2。").arg(shown, why);
    return false;
  }
  template_ = std::make_unique<ReportTemplate>(std::move(*t));
  for (const ReportBox &b : template_->header)
    texts_.insert(b.name, b.text);
  error_.clear();
  return true;
}

bool Report::setText(const QString &box, const QString &text) {
  if (!template_ || !texts_.contains(box))
    return false;
  texts_.insert(box, text);
  return true;
}

QString Report::text(const QString &box) const { return texts_.value(box); }

void Report::setQuery(const QString &sql, const QVariantList &params) {
  sql_ = sql;
  params_ = params;
  givenRows_.reset();
}

void Report::setRows(const RecordSet &rows) {
  givenRows_ = std::make_unique<RecordSet>(rows);
  sql_.clear();
  params_.clear();
}

bool Report::generate(QString *error) {
  auto failWith = [&](const QString &m) {
    if (error)
      *error = m;
    generated_.reset();
    return false;
  };
  if (!template_)
    return failWith(error_.isEmpty() ? QStringLiteral("没有载入报表模板。") : error_);
  if (onInitialise_)
    onInitialise_(*this);

  const ReportTemplate &t = *template_;
  const QHash<QString, QSizeF> pictureBoxes = pictureBoxesOf(t);

  auto g = std::make_unique<Generated>();
  if (prefetched_) {
    g->data = std::move(*prefetched_);
    prefetched_.reset();
  } else if (givenRows_) {
    g->data = *givenRows_;
    if (!pictureBoxes.isEmpty())
      for (Row &row : g->data.rows)
        shrinkPictures(pictureBoxes, g->data.columns, row);
  } else if (!sql_.isEmpty()) {
    if (!db_ || !db_->isOpen())
      return failWith(QStringLiteral("报表数据读取失败：数据库未连接。"));
    QString why;
    auto rs = readRows(pictureBoxes, {}, &why);
    if (!rs)
      return failWith(QStringLiteral("报表数据读取失败：%1").arg(why));
    g->data = std::move(*rs);
  }
  const QString shown = shownPath(templatePath_);
  for (const ReportColumn &c : t.columns) {
    const int i = g->data.columnIndex(c.field);
    if (i < 0 && (!sql_.isEmpty() || givenRows_))
      return failWith(QStringLiteral("报表模板“%1”的列“%2”在数据中不存在。").arg(shown, c.field));
    g->columnIndex << i;
  }
  int groupIndex = -1;
  if (t.group) {
    groupIndex = g->data.columnIndex(t.group->field);
    if (groupIndex < 0 && (!sql_.isEmpty() || givenRows_))
      return failWith(QStringLiteral("报表模板“%1”的分组字段“%2”在数据中不存在。").arg(shown, t.group->field));
  }

  const int ncol = static_cast<int>(t.columns.size());
  std::vector<int> order(g->data.rows.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  // A row's value of a column, without a copy (a short row has none).
  static const QVariant none;
  auto valueAt = [&](int row, int idx) -> const QVariant & {
    const QVariantList &values = g->data.rows[size_t(row)].values;
    return idx >= 0 && idx < values.size() ? values.at(idx) : none;
  };
  // Each row's group value, taken once: the sort compares them many times.
  std::vector<QString> groupValues;
  if (groupIndex >= 0) {
    groupValues.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i)
      groupValues.push_back(plainText(valueAt(int(i), groupIndex)));
  }
  auto groupValue = [&](int row) { return groupIndex < 0 ? QString() : groupValues[size_t(row)]; };
  if (t.group && t.group->sortRows && groupIndex >= 0)
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return groupValues[size_t(a)] < groupValues[size_t(b)]; });

  Sums groupSums, totalSums;
  groupSums.reset(ncol);
  totalSums.reset(ncol);
  // Only the columns that a group or total line shows are summed: reading every cell as a
  // number costs more than the rest of a long report together.
  std::vector<bool> summed(size_t(ncol), false);
  for (int c = 0; c < ncol; ++c)
    summed[size_t(c)] = (t.group && t.group->sums.contains(t.columns[c].field)) ||
                        (t.total && t.total->sums.contains(t.columns[c].field));
  auto addTo = [&](Sums &s, int row) {
    for (int c = 0; c < ncol; ++c) {
      const int idx = g->columnIndex[c];
      if (idx < 0 || !summed[size_t(c)])
        continue;
      const QVariant &v = valueAt(row, idx);
      if (t.columns[c].format == ColumnFormat::Money) {
        if (numberOf(v)) {
          const std::optional<qint64> cents = moneyCents(v);
          if (!cents || !addMoneyCents(&s.cents[c], *cents))
            s.beyondBound[c] = true;
        }
      } else if (auto d = numberOf(v)) {
        s.values[c] += *d;
      }
    }
  };
  QString sumError;
  auto sumLine = [&](Line::Kind kind, const QString &label, const QStringList &fields, const Sums &s) {
    Line l;
    l.kind = kind;
    for (int c = 0; c < ncol; ++c) {
      QString cell;
      if (fields.contains(t.columns[c].field)) {
        if (t.columns[c].format == ColumnFormat::Money && s.beyondBound[c] && sumError.isEmpty())
          sumError = QStringLiteral("报表“%1”中“%2”的合计超出金额范围：金额不能超过%3。")
                         .arg(shown, t.columns[c].field, maxMoneyText());
        if (t.columns[c].format == ColumnFormat::Money)
          cell = displayMoney(QVariant(static_cast<double>(s.cents[c]) / 100.0));
        else
          cell = QString::number(s.values[c], 'g', 15);
      }
      l.cells << cell;
    }
    // The label goes into the first column that carries no sum.
    for (int c = 0; c < ncol; ++c)
      if (l.cells[c].isEmpty()) {
        l.cells[c] = label;
        break;
      }
    return l;
  };

  bool open = false;
  QString current;
  for (int row : order) {
    if (t.group && groupIndex >= 0) {
      const QString v = groupValue(row);
      if (!open || v != current) {
        if (open)
          g->lines.push_back(sumLine(Line::GroupFooter, t.group->footer, t.group->sums, groupSums));
        groupSums.reset(ncol);
        current = v;
        open = true;
        if (!t.group->header.isEmpty()) {
          Line h;
          h.kind = Line::GroupHeader;
          h.label = QString(t.group->header).replace(QStringLiteral("{value}"), v);
          g->lines.push_back(h);
        }
      }
      addTo(groupSums, row);
    }
    addTo(totalSums, row);
    Line l;
    l.row = row;
    for (int c = 0; c < ncol; ++c) {
      const int idx = g->columnIndex[c];
      l.cells << (idx < 0 ? QString() : cellText(t.columns[c], valueAt(row, idx)));
    }
    g->lines.push_back(std::move(l));
  }
  if (open)
    g->lines.push_back(sumLine(Line::GroupFooter, t.group->footer, t.group->sums, groupSums));
  if (t.total)
    g->lines.push_back(sumLine(Line::Total, t.total->label, t.total->sums, totalSums));
  if (!sumError.isEmpty())
    return failWith(sumError);
  generated_ = std::move(g);
  return true;
}

void Report::applyPageLayout(QPagedPaintDevice *device) const {
  if (!template_)
    return;
  const ReportTemplate &t = *template_;
  QPageLayout layout(QPageSize(pageSizeId(t.pageSize)),
                     t.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(t.marginLeft, t.marginTop, t.marginRight, t.marginBottom),
                     QPageLayout::Millimeter);
  device->setPageLayout(layout);
}

bool Report::paint(QPagedPaintDevice *device, QString *error, bool draw) {
  if (!template_ || !generated_) {
    if (error)
      *error = error_.isEmpty() ? QStringLiteral("报表尚未生成。") : error_;
    return false;
  }
  const ReportTemplate &t = *template_;
  const Generated &g = *generated_;
  QPainter p;
  const double mm = device->logicalDpiY() / 25.4;
  const double W = device->width();
  const double H = device->height();
  const double pad = 1.0 * mm;

  auto makeFont = [&](const ReportFont &f) {
    return reportFont(f.family.isEmpty() ? t.font.family : f.family, f.size > 0 ? f.size : t.font.size, f.bold);
  };
  const QFont bodyFont = makeFont(ReportFont{});
  QFont titleFont = bodyFont;
  titleFont.setBold(true);
  const QFontMetricsF bodyMetrics(bodyFont, device);
  const QFontMetricsF titleMetrics(titleFont, device);

  // Column edges, the columns sharing the width in proportion.
  double totalWeight = 0;
  for (const ReportColumn &c : t.columns)
    totalWeight += c.width;
  QVector<double> x{0};
  for (const ReportColumn &c : t.columns)
    x << x.back() + W * c.width / totalWeight;

  // Text wraps at words; a word wider than its cell (a long number has no place to break)
  // wraps anywhere, so that the row grows instead of the cell clipping digits unseen.
  struct Fit {
    int flags = Qt::TextWordWrap;
    double height = 0; // of the text alone
  };
  auto fit = [&](const QFontMetricsF &fm, double width, const QString &s) {
    const double room = std::max(1.0, width - 2 * pad);
    const QRectF words = fm.boundingRect(QRectF(0, 0, room, 1e9), Qt::TextWordWrap, s);
    if (words.width() <= room)
      return Fit{Qt::TextWordWrap, words.height()};
    const int anywhere = Qt::TextWordWrap | Qt::TextWrapAnywhere;
    return Fit{anywhere, fm.boundingRect(QRectF(0, 0, room, 1e9), anywhere, s).height()};
  };
  auto wrapFlags = [&](const QFontMetricsF &fm, double width, const QString &s) { return fit(fm, width, s).flags; };
  auto textHeight = [&](const QFontMetricsF &fm, double width, const QString &s) {
    return s.isEmpty() ? 0.0 : fit(fm, width, s).height + 2 * pad;
  };
  // Detail and sum cells measured once per text, font and column: a long report repeats its
  // dates, categories and amounts, and shaping text is what laying out costs.
  std::vector<QHash<QString, Fit>> fitCache(2 * t.columns.size());
  auto cellFit = [&](bool bold, int c, const QString &s) -> const Fit & {
    QHash<QString, Fit> &cache = fitCache[size_t(2 * c + (bold ? 1 : 0))];
    auto it = cache.constFind(s);
    if (it == cache.constEnd())
      it = cache.insert(s, fit(bold ? titleMetrics : bodyMetrics, x[c + 1] - x[c], s));
    return *it;
  };

  // A header box grows with a text longer than its line (a church's long address), as a row does.
  auto boxHeight = [&](const ReportBox &b) {
    const QString &s = texts_.value(b.name);
    if (s.isEmpty())
      return b.height * mm;
    const QFontMetricsF fm(makeFont(b.font), device);
    const QRectF need = fm.boundingRect(QRectF(0, 0, W, 1e9), wrapFlags(fm, W + 2 * pad, s), s);
    return std::max(b.height * mm, need.height());
  };
  double firstHeader = 0, laterHeader = 0;
  for (const ReportBox &b : t.header) {
    firstHeader += boxHeight(b);
    if (b.everyPage)
      laterHeader += boxHeight(b);
  }
  const double footer = t.footerText.isEmpty() ? 0 : t.footerHeight * mm;
  double titleRow = t.titleHeight * mm;
  for (int c = 0; c < int(t.columns.size()); ++c)
    titleRow = std::max(titleRow, textHeight(titleMetrics, x[c + 1] - x[c], t.columns[c].title));
  // The detail area of a page; never less than a third of the page, so a page always takes rows.
  const double minBody = H / 3;
  const double body1 = std::max(minBody, H - firstHeader - titleRow - footer);
  const double bodyN = std::max(minBody, H - laterHeader - titleRow - footer);

  // Heights of the lines.
  std::vector<double> heights(g.lines.size());
  for (size_t i = 0; i < g.lines.size(); ++i) {
    const Line &l = g.lines[i];
    double h = t.rowHeight * mm;
    // Sum rows are drawn bold, so they are measured bold.
    const QFontMetricsF &fm = l.kind == Line::Detail ? bodyMetrics : titleMetrics;
    if (l.kind == Line::GroupHeader) {
      h = std::max(h, textHeight(fm, W, l.label));
    } else {
      for (int c = 0; c < int(t.columns.size()); ++c) {
        const ReportColumn &col = t.columns[c];
        if (col.format == ColumnFormat::Picture && l.kind == Line::Detail) {
          const int idx = g.columnIndex[c];
          const QVariant v = idx < 0 ? QVariant() : g.data.rows[l.row].values.value(idx);
          if (pictureIn(v))
            h = std::max(h, col.pictureHeight * mm);
        } else if (const QString &cell = l.cells.value(c); !cell.isEmpty()) {
          h = std::max(h, cellFit(&fm == &titleMetrics, c, cell).height + 2 * pad);
        }
      }
    }
    heights[i] = h;
  }

  // A line taller than the room a page has left is cut between two of its text lines and goes on
  // over the next pages; these are where drawText starts the lines of a wrapped cell text.
  auto lineStarts = [&](const QFont &font, double width, const QString &s, int flags) {
    QString text = s;
    for (QChar &ch : text) {
      if (ch == QLatin1Char('\r'))
        ch = QLatin1Char(' ');
      else if (ch == QLatin1Char('\n'))
        ch = QChar::LineSeparator;
    }
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(flags & Qt::TextWrapAnywhere ? QTextOption::WrapAnywhere : QTextOption::WordWrap);
    layout.setTextOption(option);
    std::vector<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(std::max(1.0, width - 2 * pad));
      starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
  };
  // The part of each text of a line that fits `room`: whole, or up to the end of its last text
  // line that fits; what is left stays in `rest`. No part when a text would show not even one of
  // its lines (unless `force`, on an empty page: then at least one).
  struct Part {
    QStringList cells;
    double height = 0;
  };
  auto takePart = [&](QStringList &rest, const std::vector<double> &widths, bool bold, double least,
                      double room, bool force) -> std::optional<Part> {
    const QFont &font = bold ? titleFont : bodyFont;
    const QFontMetricsF &fm = bold ? titleMetrics : bodyMetrics;
    Part part;
    part.height = least;
    QStringList left = rest;
    for (int c = 0; c < int(rest.size()); ++c) {
      const QString &s = rest[c];
      part.cells << QString();
      if (s.isEmpty())
        continue;
      const Fit whole = fit(fm, widths[size_t(c)], s);
      if (whole.height + 2 * pad <= room) {
        part.cells[c] = s;
        left[c].clear();
        part.height = std::max(part.height, whole.height + 2 * pad);
        continue;
      }
      const std::vector<int> starts = lineStarts(font, widths[size_t(c)], s, whole.flags);
      const int n = int(starts.size());
      // The first k lines of the text (k == n: all of it), without the break that ends them.
      auto firstLines = [&](int k) {
        QString shown = k >= n ? s : s.left(starts[size_t(k)]);
        if (k < n && shown.endsWith(QLatin1Char('\n')))
          shown.chop(1);
        return shown;
      };
      auto heightOf = [&](int k) { return fit(fm, widths[size_t(c)], firstLines(k)).height + 2 * pad; };
      int k = std::clamp(int((room - 2 * pad) / std::max(1.0, fm.lineSpacing())), 0, n);
      while (k > 0 && heightOf(k) > room)
        --k;
      while (k + 1 < n && heightOf(k + 1) <= room)
        ++k;
      if (k == 0) {
        if (!force)
          return std::nullopt;
        k = 1;
      }
      part.cells[c] = firstLines(k);
      left[c] = k >= n ? QString() : s.mid(starts[size_t(k)]);
      part.height = std::max(part.height, std::min(room, heightOf(k)));
    }
    if (part.height > room && !force)
      return std::nullopt; // a picture that needs more room
    rest = std::move(left);
    return part;
  };

  // Pages: the lines each page takes, whole or in parts.
  struct Piece {
    size_t line;
    double height;
    std::optional<QStringList> part; // the texts of a line cut over pages that this page shows
    bool pictures = true;            // the line's pictures go with its first part
  };
  std::vector<std::vector<Piece>> pages(1);
  double used = 0;
  auto room = [&] { return (pages.size() == 1 ? body1 : bodyN) - used; };
  auto newPage = [&] {
    pages.emplace_back();
    used = 0;
  };
  for (size_t i = 0; i < g.lines.size(); ++i) {
    const double h = heights[i];
    if (h > room() && h <= bodyN && !pages.back().empty())
      newPage();
    if (h <= room()) {
      pages.back().push_back({i, h, std::nullopt, true});
      used += h;
      continue;
    }
    const Line &l = g.lines[i];
    QStringList rest;
    std::vector<double> widths;
    double pictures = 0;
    if (l.kind == Line::GroupHeader) {
      rest << l.label;
      widths.push_back(W);
    } else {
      rest = l.cells;
      for (int c = 0; c < int(t.columns.size()); ++c) {
        widths.push_back(x[c + 1] - x[c]);
        if (l.kind == Line::Detail && t.columns[c].format == ColumnFormat::Picture && g.columnIndex[c] >= 0 &&
            pictureIn(g.data.rows[l.row].values.value(g.columnIndex[c])))
          pictures = std::max(pictures, t.columns[c].pictureHeight * mm);
      }
    }
    const bool bold = l.kind != Line::Detail;
    bool first = true;
    for (;;) {
      auto part = takePart(rest, widths, bold, std::max(t.rowHeight * mm, first ? pictures : 0.0), room(),
                           pages.back().empty());
      if (!part) {
        newPage();
        continue;
      }
      pages.back().push_back({i, part->height, std::move(part->cells), first});
      used += part->height;
      first = false;
      if (std::all_of(rest.cbegin(), rest.cend(), [](const QString &r) { return r.isEmpty(); }))
        break;
      newPage();
    }
  }
  pages_ = static_cast<int>(pages.size());
  if (!draw)
    return true;
  if (!p.begin(device)) {
    if (error)
      *error = QStringLiteral("无法在打印设备上绘制报表。");
    return false;
  }

  const QPen grid(Qt::black, std::max(1.0, 0.2 * mm));
  auto drawBoxes = [&](double &y, bool first) {
    for (const ReportBox &b : t.header) {
      if (!first && !b.everyPage)
        continue;
      const double h = boxHeight(b);
      const QString &s = texts_.value(b.name);
      p.setFont(makeFont(b.font));
      p.drawText(QRectF(0, y, W, h), qtAlign(b.align) | wrapFlags(QFontMetricsF(p.font(), device), W + 2 * pad, s), s);
      y += h;
    }
  };
  auto drawCells = [&](double y, double h, const QStringList &cells, bool bold) {
    for (int c = 0; c < int(t.columns.size()); ++c) {
      const QRectF cell(x[c], y, x[c + 1] - x[c], h);
      p.drawRect(cell);
      const QString &s = cells.value(c);
      if (s.isEmpty())
        continue;
      p.drawText(cell.adjusted(pad, pad, -pad, -pad), qtAlign(t.columns[c].align) | cellFit(bold, c, s).flags, s);
    }
  };

  QStringList titles;
  for (const ReportColumn &c : t.columns)
    titles << c.title;
  for (size_t pi = 0; pi < pages.size(); ++pi) {
    if (pi > 0 && !device->newPage()) {
      p.end();
      if (error)
        *error = QStringLiteral("打印设备不接受新的一页。");
      return false;
    }
    double y = 0;
    drawBoxes(y, pi == 0);
    p.setPen(grid);
    p.setFont(titleFont);
    p.fillRect(QRectF(0, y, W, titleRow), QColor(230, 230, 230));
    drawCells(y, titleRow, titles, true);
    y += titleRow;
    for (const Piece &piece : pages[pi]) {
      const Line &l = g.lines[piece.line];
      const double h = piece.height;
      if (l.kind == Line::GroupHeader) {
        const QString &label = piece.part ? piece.part->value(0) : l.label;
        p.setFont(titleFont);
        p.drawRect(QRectF(0, y, W, h));
        p.drawText(QRectF(pad, y, W - 2 * pad, h), Qt::AlignLeft | Qt::AlignVCenter | wrapFlags(titleMetrics, W, label), label);
      } else {
        p.setFont(l.kind == Line::Detail ? bodyFont : titleFont);
        drawCells(y, h, piece.part ? *piece.part : l.cells, l.kind != Line::Detail);
        if (l.kind == Line::Detail && piece.pictures)
          for (int c = 0; c < int(t.columns.size()); ++c) {
            if (t.columns[c].format != ColumnFormat::Picture || g.columnIndex[c] < 0)
              continue;
            const QVariant v = g.data.rows[l.row].values.value(g.columnIndex[c]);
            const QImage *picture = pictureIn(v);
            if (!picture)
              continue;
            const QImage &img = *picture;
            const QRectF box = QRectF(x[c], y, x[c + 1] - x[c], h).adjusted(pad, pad, -pad, -pad);
            QSizeF s = QSizeF(img.size()).scaled(box.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2,
                               s.width(), s.height()),
                        img);
          }
      }
      y += h;
    }
    if (footer > 0) {
      p.setFont(bodyFont);
      QString f = t.footerText;
      f.replace(QStringLiteral("{page}"), QString::number(pi + 1));
      f.replace(QStringLiteral("{pages}"), QString::number(pages.size()));
      p.drawText(QRectF(0, H - footer, W, footer), qtAlign(t.footerAlign), f);
    }
  }
  p.end();
  return true;
}

bool Report::print(QPrinter *printer, QString *error) {
  if (!generate(error))
    return false;
  applyPageLayout(printer);
  printer->setDocName(title_);
  return paint(printer, error);
}

std::optional<RecordSet> Report::readRows(const QHash<QString, QSizeF> &pictureBoxes,
                                          const std::function<bool()> &eachRow, QString *error) {
  if (pictureBoxes.isEmpty() && !eachRow)
    return db_->query(sql_, params_, error);
  // Photos are decoded on several threads while the rows are read; no more than a few stored
  // photos wait at a time, so memory stays at print size.
  struct Pending {
    size_t row;
    int column;
    std::future<QImage> picture;
  };
  std::deque<Pending> pending;
  std::vector<Pending> decoded;
  const size_t inFlight = size_t(std::max(2, QThreadPool::globalInstance()->maxThreadCount()));
  size_t rowIndex = 0;
  auto rs = db_->query(
      sql_, params_,
      [&](const QStringList &columns, Row &row) {
        // Once the reader is told to stop, pictures are dropped rather than decoded.
        const bool go = !eachRow || eachRow();
        for (auto it = pictureBoxes.cbegin(); it != pictureBoxes.cend(); ++it) {
          const int i = columns.indexOf(it.key());
          if (i < 0 || i >= row.values.size() || row.values[i].typeId() != QMetaType::QByteArray)
            continue;
          QByteArray bytes = row.values[i].toByteArray();
          row.values[i] = QVariant();
          if (!go || bytes.isEmpty())
            continue;
          if (pending.size() >= inFlight) {
            pending.front().picture.wait();
            decoded.push_back(std::move(pending.front()));
            pending.pop_front();
          }
          // The task keeps its callable until its result is taken: the bytes leave it when read.
          auto task = std::make_shared<std::packaged_task<QImage()>>(
              [bytes = std::move(bytes), box = it.value()]() mutable {
                const QByteArray stored = std::move(bytes);
                return printSizedPicture(stored, box);
              });
          pending.push_back({rowIndex, i, task->get_future()});
          QThreadPool::globalInstance()->start([task] { (*task)(); });
        }
        ++rowIndex;
      },
      error);
  for (Pending &p : pending)
    decoded.push_back(std::move(p));
  for (Pending &p : decoded) {
    QImage img = p.picture.get();
    if (rs && p.row < rs->rows.size() && !img.isNull())
      rs->rows[p.row].values[p.column] = QVariant(std::move(img));
  }
  return rs;
}

bool Report::readWithProgress(QWidget *parent, QString *error, bool *cancelled) {
  prefetched_.reset();
  if (!template_ || givenRows_ || sql_.isEmpty() || !db_ || !db_->isOpen())
    return true;
  // The rows are read on a worker thread. A report read within a moment goes straight on; a
  // longer one shows a window counting the rows read, whose own event loop keeps the program
  // painting and whose modality leaves the connection to the worker until it is done. (A
  // count of the rows first would cost a second read of every photo.)
  const QHash<QString, QSizeF> pictureBoxes = pictureBoxesOf(*template_);
  std::atomic<bool> stop{false};
  std::atomic<int> done{0};
  std::optional<RecordSet> result;
  QString why;
  std::promise<void> finished;
  std::future<void> whenFinished = finished.get_future();
  QDialog dialog(parent);
  std::thread worker([&] {
    result = readRows(pictureBoxes, [&] {
      ++done;
      return !stop.load();
    }, &why);
    finished.set_value();
    QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.accept(); }, Qt::QueuedConnection);
  });

  bool completed = true;
  if (whenFinished.wait_for(std::chrono::milliseconds(progressAfterMs_)) != std::future_status::ready) {
    dialog.setObjectName(QStringLiteral("报表进度"));
    dialog.setWindowTitle(title_.isEmpty() ? QStringLiteral("打印") : title_);
    const auto readSoFar = [&done] {
      return QStringLiteral("正在准备报表，已读取%1条记录，请稍候……").arg(done.load());
    };
    auto *label = new QLabel(readSoFar(), &dialog);
    label->setObjectName(QStringLiteral("标签_进度"));
    auto *bar = new QProgressBar(&dialog);
    bar->setObjectName(QStringLiteral("进度条"));
    bar->setRange(0, 0); // the number of rows is known only at the end
    auto *cancel = new QPushButton(QStringLiteral("取消"), &dialog);
    cancel->setObjectName(QStringLiteral("按钮_取消"));
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    // A fixed size: a window growing with its text would leave the window manager's frame behind.
    dialog.setFixedSize(std::max(420, dialog.sizeHint().width()), dialog.sizeHint().height());
    QTimer tick(&dialog);
    QObject::connect(&tick, &QTimer::timeout, label, [&] { label->setText(readSoFar()); });
    tick.start(100);
    completed = prompts().exec(&dialog) == QDialog::Accepted;
    tick.stop();
  }
  if (!completed) {
    // Not another photo decoded, and the read itself stops rather than going through every row.
    stop = true;
    db_->interrupt();
  }
  worker.join();
  if (!completed) {
    if (cancelled)
      *cancelled = true;
    return false;
  }
  if (!result) {
    if (error)
      *error = QStringLiteral("报表数据读取失败：%1").arg(why);
    return false;
  }
  prefetched_ = std::make_unique<RecordSet>(std::move(*result));
  return true;
}

bool Report::paginate(QString *error) {
  if (!generate(error))
    return false;
  QBuffer nowhere;
  nowhere.open(QIODevice::WriteOnly);
  QPdfWriter writer(&nowhere);
  writer.setResolution(300);
  applyPageLayout(&writer);
  return paint(&writer, error, false);
}

bool Report::renderPdf(const QString &file, QString *error) {
  if (!generate(error))
    return false;
  QPdfWriter writer(file);
  writer.setResolution(300);
  writer.setTitle(title_);
  writer.setCreator(QStringLiteral("TavrinChurch"));
  applyPageLayout(&writer);
  return paint(&writer, error);
}

bool Report::preview(QWidget *parent) {
  QString why;
  bool cancelled = false;
  if (!readWithProgress(parent, &why, &cancelled)) {
    if (!cancelled)
      fail(parent, why);
    return false;
  }
  if (!generate(&why)) {
    fail(parent, why);
    return false;
  }
  QPrinter printer(QPrinter::HighResolution);
  applyPageLayout(&printer);
  printer.setDocName(title_);
  QPrintPreviewDialog dialog(&printer, parent);
  dialog.setObjectName(QStringLiteral("报表预览"));
  dialog.setWindowTitle(title_);
  QString paintError;
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&](QPrinter *pr) { paint(pr, &paintError); });
  prompts().exec(&dialog);
  return true;
}

QString churchLine(Db &db) {
  QString name, address, phone;
  if (auto rs = db.query(QStringLiteral("SELECT \"教会名称\", \"教会地址\", \"联系电话\" FROM \"系统信息表\" "
                                        "ORDER BY rowid LIMIT 1"));
      rs && !rs->empty()) {
    name = rs->text(0, 0);
    address = rs->text(0, 1);
    phone = rs->text(0, 2);
  }
  return QStringLiteral("教会名称：%1  地址：%2  联系电话：%3").arg(name, address, phone);
}

void setReportHeader(Report &report, Db &db, const QString &moduleTitle) {
  report.setText(QStringLiteral("主标题"), moduleTitle + QStringLiteral("表"));
  report.setText(QStringLiteral("系统信息"), churchLine(db));
}

} // namespace tc
