/*
 * Turns a report template's JSON into a ReportTemplate and, on the first problem it meets, stops
 * and returns nullopt. The Parser helpers read one key each and leave the target field at its
 * default when the key is absent. A wrong key records a Chinese message naming where it was found.
 * The checks run in order: size, JSON syntax, format and version, page, font and heights, header
 * boxes, columns, group, total, footer. Columns come before group and total because their "sums"
 * are looked up among the parsed columns.
 */
#include "reporttemplate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

namespace tc {

// Linear search that returns a pointer into `columns`, so the pointer is only good until that
// vector changes. Parsing rejects duplicate fields, so at most one column matches.
const ReportColumn *ReportTemplate::column(const QString &field) const {
  for (const ReportColumn &c : columns)
    if (c.field == field)
      return &c;
  return nullptr;
}

namespace {

// Caps on list lengths and text size. kMaxText counts QString units (UTF-16), not bytes.
constexpr int kMaxColumns = 256;
constexpr int kMaxBoxes = 64;
constexpr int kMaxText = 2000;

// Holds only the first error message; each helper returns false on failure so callers can chain
// them with &&.
struct Parser {
  QString error;

  // Later failures don't overwrite the first message. Returning false lets callers write `return
  // fail(...)`.
  bool fail(const QString &m) {
    if (error.isEmpty())
      error = m;
    return false;
  }

  // A missing key succeeds and leaves *out untouched. The range is inclusive and also rejects
  // non-numbers and NaN/inf. For example, a font "size" of 3 against lo 4 fails, while 4 passes.
  bool number(const QJsonObject &o, const char *key, double lo, double hi, double *out,
              const QString &where) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
      return true;
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < lo || v.toDouble() > hi)
      return fail(QStringLiteral("%1的“%2”应为%3到%4之间的数").arg(where, QLatin1String(key)).arg(lo).arg(hi));
    *out = v.toDouble();
    return true;
  }

  // A missing optional key keeps *out. A present empty string is accepted and overwrites it unless
  // `required`, where both a missing and an empty value fail. Strings longer than kMaxText get the
  // same "should be text" message as non-strings.
  bool text(const QJsonObject &o, const char *key, QString *out, const QString &where,
            bool required = false) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
      if (required)
        return fail(QStringLiteral("%1缺少“%2”").arg(where, QLatin1String(key)));
      return true;
    }
    if (!v.isString() || v.toString().size() > kMaxText)
      return fail(QStringLiteral("%1的“%2”应为文本").arg(where, QLatin1String(key)));
    *out = v.toString();
    if (required && out->isEmpty())
      return fail(QStringLiteral("%1的“%2”不可为空").arg(where, QLatin1String(key)));
    return true;
  }

  bool flag(const QJsonObject &o, const char *key, bool *out, const QString &where) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
      return true;
    if (!v.isBool())
      return fail(QStringLiteral("%1的“%2”应为 true 或 false").arg(where, QLatin1String(key)));
    *out = v.toBool();
    return true;
  }

  // An absent "align" or an empty one keeps the default. Any value other than the three lowercase
  // words fails.
  bool align(const QJsonObject &o, ReportAlign *out, const QString &where) {
    QString a;
    if (!text(o, "align", &a, where))
      return false;
    if (a.isEmpty())
      return true;
    if (a == QLatin1String("left"))
      *out = ReportAlign::Left;
    else if (a == QLatin1String("center"))
      *out = ReportAlign::Center;
    else if (a == QLatin1String("right"))
      *out = ReportAlign::Right;
    else
      return fail(QStringLiteral("%1的“align”应为 left、center 或 right").arg(where));
    return true;
  }

  // Only the members present overwrite *out. An explicit size must be 4–96, so the "0 = template's
  // size" default can only come from leaving "size" out.
  bool font(const QJsonObject &o, ReportFont *out, const QString &where) {
    const QJsonValue v = o.value(QLatin1String("font"));
    if (v.isUndefined())
      return true;
    if (!v.isObject())
      return fail(QStringLiteral("%1的“font”应为对象").arg(where));
    const QJsonObject f = v.toObject();
    const QString w = where + QStringLiteral("的字体");
    return text(f, "family", &out->family, w) && number(f, "size", 4, 96, &out->size, w) &&
           flag(f, "bold", &out->bold, w);
  }

  // JSON null counts as absent, and *present tells the caller whether to parse the section.
  bool object(const QJsonObject &o, const char *key, QJsonObject *out, bool *present) {
    const QJsonValue v = o.value(QLatin1String(key));
    *present = !v.isUndefined() && !v.isNull();
    if (!*present)
      return true;
    if (!v.isObject())
      return fail(QStringLiteral("“%1”应为对象").arg(QLatin1String(key)));
    *out = v.toObject();
    return true;
  }

  // Each name must be an existing column whose format is Text, Money or Number. Duplicate names in
  // the list are not rejected, and `t` must already hold the columns.
  bool sums(const QJsonObject &o, const ReportTemplate &t, QStringList *out, const QString &where) {
    const QJsonValue v = o.value(QLatin1String("sums"));
    if (v.isUndefined())
      return true;
    if (!v.isArray() || v.toArray().size() > kMaxColumns)
      return fail(QStringLiteral("%1的“sums”应为字段名列表").arg(where));
    for (const QJsonValue &s : v.toArray()) {
      if (!s.isString())
        return fail(QStringLiteral("%1的“sums”应为字段名列表").arg(where));
      const ReportColumn *c = t.column(s.toString());
      if (!c)
        return fail(QStringLiteral("%1要合计的“%2”不是报表的列").arg(where, s.toString()));
      // Picture, Check, Yes and Date columns are refused here.
      if (c->format == ColumnFormat::Picture || c->format == ColumnFormat::Check ||
          c->format == ColumnFormat::Yes || c->format == ColumnFormat::Date)
        return fail(QStringLiteral("%1要合计的“%2”不是数值列").arg(where, s.toString()));
      *out << s.toString();
    }
    return true;
  }
};

} // namespace

// *error is written only on failure, and only if the pointer isn't null.
std::optional<ReportTemplate> parseReportTemplate(const QByteArray &json, QString *error) {
  Parser p;
  auto failed = [&]() -> std::optional<ReportTemplate> {
    if (error)
      *error = p.error;
    return std::nullopt;
  };
  // The size is checked before any JSON parsing, against the 1 MiB cap from the header.
  if (json.size() > kMaxReportTemplateBytes) {
    p.fail(QStringLiteral("文件太大"));
    return failed();
  }
  QJsonParseError pe;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
  if (pe.error != QJsonParseError::NoError) {
    p.fail(QStringLiteral("不是有效的报表模板（第%1个字符处：%2）").arg(pe.offset).arg(pe.errorString()));
    return failed();
  }
  if (!doc.isObject()) {
    p.fail(QStringLiteral("不是有效的报表模板"));
    return failed();
  }
  const QJsonObject root = doc.object();
  // A missing or non-string "format" reads as an empty string and so fails this test.
  if (root.value(QLatin1String("format")).toString() != QLatin1String("tc-report")) {
    p.fail(QStringLiteral("不是本系统的报表模板（缺少 \"format\": \"tc-report\"）"));
    return failed();
  }
  // toInt(-1) turns a missing, non-numeric or non-integral version into -1, which is rejected.
  if (root.value(QLatin1String("version")).toInt(-1) != 1) {
    p.fail(QStringLiteral("报表模板的版本不受支持"));
    return failed();
  }

  ReportTemplate t;
  // The defaults go in before the font is parsed so that a "font" object without family or size
  // keeps them.
  t.font.family = QStringLiteral("Noto Sans CJK SC");
  t.font.size = 9;
  const QString tmpl = QStringLiteral("模板");

  bool present = false;
  QJsonObject page;
  if (!p.object(root, "page", &page, &present))
    return failed();
  if (present) {
    const QString w = QStringLiteral("页面");
    QString size, orientation;
    if (!p.text(page, "size", &size, w) || !p.text(page, "orientation", &orientation, w))
      return failed();
    if (!size.isEmpty()) {
      static const QStringList sizes = {QStringLiteral("A3"), QStringLiteral("A4"), QStringLiteral("A5"),
                                        QStringLiteral("B5"), QStringLiteral("Letter"), QStringLiteral("Legal")};
      if (!sizes.contains(size)) {
        p.fail(QStringLiteral("页面的“size”应为 %1 之一").arg(sizes.join(QStringLiteral("、"))));
        return failed();
      }
      t.pageSize = size;
    }
    if (orientation == QLatin1String("landscape"))
      t.landscape = true;
    else if (!orientation.isEmpty() && orientation != QLatin1String("portrait")) {
      p.fail(QStringLiteral("页面的“orientation”应为 portrait 或 landscape"));
      return failed();
    }
    QJsonObject margins;
    if (!p.object(page, "margins", &margins, &present))
      return failed();
    if (present) {
      const QString mw = QStringLiteral("页边距");
      if (!p.number(margins, "left", 0, 60, &t.marginLeft, mw) ||
          !p.number(margins, "top", 0, 60, &t.marginTop, mw) ||
          !p.number(margins, "right", 0, 60, &t.marginRight, mw) ||
          !p.number(margins, "bottom", 0, 60, &t.marginBottom, mw))
        return failed();
    }
  }
  if (!p.font(root, &t.font, tmpl))
    return failed();
  // An explicit "family": "" would leave the family empty, so the default is put back. That keeps
  // the header's promise that family and size are set.
  if (t.font.family.isEmpty())
    t.font.family = QStringLiteral("Noto Sans CJK SC");
  if (t.font.size <= 0)
    t.font.size = 9;
  if (!p.number(root, "titleHeight", 3, 100, &t.titleHeight, tmpl) ||
      !p.number(root, "rowHeight", 3, 100, &t.rowHeight, tmpl))
    return failed();

  const QJsonValue header = root.value(QLatin1String("header"));
  if (!header.isUndefined()) {
    if (!header.isArray() || header.toArray().size() > kMaxBoxes) {
      p.fail(QStringLiteral("“header”应为文本框列表"));
      return failed();
    }
    // Box names must be unique. A duplicate is reported only after all of that box's other keys
    // have passed.
    QSet<QString> names;
    int i = 0;
    for (const QJsonValue &v : header.toArray()) {
      ++i;
      // The position is 1-based in messages, so the first box is "第1个文本框".
      const QString w = QStringLiteral("第%1个文本框").arg(i);
      if (!v.isObject()) {
        p.fail(w + QStringLiteral("应为对象"));
        return failed();
      }
      const QJsonObject o = v.toObject();
      ReportBox b;
      if (!p.text(o, "name", &b.name, w, true) || !p.text(o, "text", &b.text, w) ||
          !p.number(o, "height", 2, 100, &b.height, w) || !p.font(o, &b.font, w) ||
          !p.align(o, &b.align, w) || !p.flag(o, "everyPage", &b.everyPage, w))
        return failed();
      if (names.contains(b.name)) {
        p.fail(QStringLiteral("文本框“%1”重复").arg(b.name));
        return failed();
      }
      names.insert(b.name);
      t.header.push_back(b);
    }
  }

  const QJsonValue columns = root.value(QLatin1String("columns"));
  // Columns are mandatory, unlike every other section, and there must be 1 to 256 of them.
  if (!columns.isArray() || columns.toArray().isEmpty() || columns.toArray().size() > kMaxColumns) {
    p.fail(QStringLiteral("“columns”应为1到%1列的列表").arg(kMaxColumns));
    return failed();
  }
  int i = 0;
  QSet<QString> fields;
  for (const QJsonValue &v : columns.toArray()) {
    ++i;
    const QString w = QStringLiteral("第%1列").arg(i);
    if (!v.isObject()) {
      p.fail(w + QStringLiteral("应为对象"));
      return failed();
    }
    const QJsonObject o = v.toObject();
    ReportColumn c;
    QString format;
    if (!p.text(o, "field", &c.field, w, true) || !p.text(o, "title", &c.title, w) ||
        !p.number(o, "width", 0.1, 1000, &c.width, w) || !p.text(o, "format", &format, w) ||
        !p.align(o, &c.align, w) || !p.number(o, "pictureHeight", 5, 150, &c.pictureHeight, w))
      return failed();
    // The title falls back to the field only when the key is missing. An explicit "" keeps an
    // empty title.
    if (o.value(QLatin1String("title")).isUndefined())
      c.title = c.field;
    // A missing or empty format means Text. Any word outside the seven listed fails with a message
    // that lists them all.
    if (format.isEmpty() || format == QLatin1String("text"))
      c.format = ColumnFormat::Text;
    else if (format == QLatin1String("date"))
      c.format = ColumnFormat::Date;
    else if (format == QLatin1String("money"))
      c.format = ColumnFormat::Money;
    else if (format == QLatin1String("number"))
      c.format = ColumnFormat::Number;
    else if (format == QLatin1String("check"))
      c.format = ColumnFormat::Check;
    else if (format == QLatin1String("yes"))
      c.format = ColumnFormat::Yes;
    else if (format == QLatin1String("picture"))
      c.format = ColumnFormat::Picture;
    else {
      p.fail(QStringLiteral("%1的格式“%2”未知（text、date、money、number、check、yes、picture）").arg(w, format));
      return failed();
    }
    // Unique fields keep ReportTemplate::column and the sums lookup unambiguous.
    if (fields.contains(c.field)) {
      p.fail(QStringLiteral("列“%1”重复").arg(c.field));
      return failed();
    }
    fields.insert(c.field);
    t.columns.push_back(c);
  }

  QJsonObject group;
  // The "group" key is parsed only now because its sums need the columns above.
  if (!p.object(root, "group", &group, &present))
    return failed();
  if (present) {
    ReportGroup g;
    const QString w = QStringLiteral("分组");
    // "field" is required here. Nothing checks that it names one of the columns.
    if (!p.text(group, "field", &g.field, w, true) || !p.text(group, "header", &g.header, w) ||
        !p.text(group, "footer", &g.footer, w) || !p.flag(group, "sortRows", &g.sortRows, w) ||
        !p.sums(group, t, &g.sums, w))
      return failed();
    t.group = g;
  }
  QJsonObject total;
  if (!p.object(root, "total", &total, &present))
    return failed();
  if (present) {
    ReportTotal tt;
    const QString w = QStringLiteral("合计");
    // The total's label is optional, and its sums follow the same column rules as the group's.
    if (!p.text(total, "label", &tt.label, w) || !p.sums(total, t, &tt.sums, w))
      return failed();
    t.total = tt;
  }
  QJsonObject footer;
  if (!p.object(root, "footer", &footer, &present))
    return failed();
  if (present) {
    const QString w = QStringLiteral("页脚");
    // The footer height range (2–50) is narrower than the box height range. A missing footer
    // object keeps the struct defaults with empty text.
    if (!p.text(footer, "text", &t.footerText, w) ||
        !p.number(footer, "height", 2, 50, &t.footerHeight, w) || !p.align(footer, &t.footerAlign, w))
      return failed();
  }
  return t;
}

} // namespace tc
