/*
 * Builds and runs the dialog that adds or modifies one record of a management window's table.
 * layoutInputs places the widgets made by createInput in captioned group boxes on a grid, and
 * inputText and setInputText move text between those widgets and the record. A RecordDialog either
 * shows the next number (Add) or fills its inputs from the row with its rowid (Modify). save then
 * checks the inputs, collects their values and writes them, inside a transaction when adding. The
 * register frame adds a photo column whose file bytes are checked for size and decodability before
 * they are kept.
 */
#include "editdialog.h"

#include "datebox.h"
#include "dictionarybox.h"
#include "facebutton.h"
#include "managementwindow.h"
#include "paths.h"
#include "prompts.h"
#include "searchwindow.h"

#include <QBuffer>
#include <algorithm>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QtMath>
#include <QVBoxLayout>

namespace tc::tmpl {

PhotoBox::PhotoBox(QWidget *parent) : QLabel(parent) {
  setObjectName(QStringLiteral("图片框1"));
  setFixedSize(88, 100);
  setFrameShape(QFrame::Box);
  setAlignment(Qt::AlignCenter);
}

// The bytes are kept even when they do not decode, so photo() returns exactly what was set. The
// picture is scaled into 86×98, the box less two pixels each way, keeping its aspect; empty or
// undecodable bytes leave the box blank.
void PhotoBox::setPhoto(const QByteArray &bytes) {
  bytes_ = bytes;
  QPixmap p;
  if (!bytes.isEmpty() && p.loadFromData(bytes))
    setPixmap(p.scaled(size() - QSize(2, 2), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  else
    setPixmap(QPixmap());
}

void PhotoBox::mouseDoubleClickEvent(QMouseEvent *event) {
  QLabel::mouseDoubleClickEvent(event);
  emit doubleClicked();
}

// Tab moves the focus to the next input instead of inserting a tab character, as in the
// single-line inputs.
MultiLineBox::MultiLineBox(QSize size, QWidget *parent) : QPlainTextEdit(parent), size_(size) {
  setTabChangesFocus(true);
}

// The width is always size_'s; the height is size_'s unless two laid-out lines need more.
QSize MultiLineBox::sizeHint() const {
  ensurePolished(); // the skin's font, border and padding
  // Two whole lines at least, measured as the box lays out Chinese text (whose fallback font is
  // taller than the font's own line spacing).
  QTextDocument probe;
  auto *layout = new QPlainTextDocumentLayout(&probe);
  probe.setDocumentLayout(layout);
  probe.setDefaultFont(font());
  probe.setPlainText(QStringLiteral("中\n中"));
  qreal lines = 0;
  for (QTextBlock b = probe.firstBlock(); b.isValid(); b = b.next())
    lines += layout->blockBoundingRect(b).height();
  const QMargins m = contentsMargins();
  // For example, two blocks of 20.3 each and a document margin of 4 give ceil(48.6) = 49, plus the
  // widget's top and bottom contents margins.
  const int twoLines = qCeil(lines + 2 * document()->documentMargin()) + m.top() + m.bottom();
  return {size_.width(), std::max(size_.height(), twoLines)};
}

QSize MultiLineBox::minimumSizeHint() const { return sizeHint(); }

// Outside a dialog, a multi-line input falls through to a single-line QLineEdit. Combo entries are
// appended in this order: the input's fixed items, then the first column of its dictionary table,
// then the 姓名 column of each name source.
QWidget *createInput(const Input &in, QWidget *parent, Db &db, bool inDialog) {
  QWidget *w = nullptr;
  if (in.kind == InputKind::MultiLine && inDialog) {
    w = new MultiLineBox(in.boxSize, parent);
  } else if (in.kind == InputKind::DatePicker) {
    w = new DatePicker(parent);
  } else if (in.kind == InputKind::DateBox) {
    w = new DateBox(parent);
  } else if (in.isCombo()) {
    auto *c = new QComboBox(parent);
    makeDictionaryBox(c);
    c->setMinimumContentsLength(4);
    c->addItems(in.items);
    if (!in.dictionary.isEmpty())
      RecordDialog::fillComboFromTable(db, in.dictionary, QString(), c);
    for (const QString &table : in.nameSources)
      RecordDialog::fillComboFromTable(db, table, QStringLiteral("姓名"), c);
    // Drop-downs start empty whatever their lists hold.
    c->setCurrentIndex(-1);
    c->setEditText(QString());
    w = c;
  } else {
    w = new QLineEdit(parent);
  }
  w->setObjectName(in.name);
  return w;
}

// A new group box starts whenever the caption differs from the previous input's; the caption is
// the input's own group, or else the default group. A caption that comes back later gets a second
// box. Within a box, input c of a row takes label column 2c and widget column 2c+1.
InputBoxes layoutInputs(QWidget *owner, QBoxLayout *outer, const QString &group, const QList<Input> &inputs,
                       int perRow, Db &db, bool inDialog) {
  InputBoxes out;
  QGroupBox *box = nullptr;
  QGridLayout *grid = nullptr;
  QString caption;
  int row = 0, column = 0; // where the next input goes in the current box
  for (const Input &in : inputs) {
    const QString wanted = in.group.isEmpty() ? group : in.group;
    if (!box || wanted != caption) {
      caption = wanted;
      box = new QGroupBox(caption, owner);
      outer->addWidget(box);
      grid = new QGridLayout(box);
      grid->setHorizontalSpacing(6);
      grid->setVerticalSpacing(4);
      // The input columns share the width alike, whatever their lists hold.
      for (int c = 0; c < perRow; ++c)
        grid->setColumnStretch(c * 2 + 1, 1);
      row = column = 0;
      // The returned grid and row count always describe the first box, since callers add the note
      // and the photo column there.
      if (!out.first) {
        out.first = box;
        out.grid = grid;
      }
    }
    auto *label = new QLabel(in.label(), box);
    QWidget *w = createInput(in, box, db, inDialog);
    label->setBuddy(w);
    if (qobject_cast<MultiLineBox *>(w)) {
      // A row of its own, as wide as the row's inputs together (or the whole box under its label).
      if (column > 0) {
        ++row;
        column = 0;
      }
      w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      if (in.labelAbove) {
        grid->addWidget(label, row++, 0, 1, perRow * 2, Qt::AlignLeft);
        grid->addWidget(w, row++, 0, 1, perRow * 2);
      } else {
        // With perRow 3 the label sits in column 0 and the box spans columns 1 to 5.
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(w, row++, 1, 1, perRow * 2 - 1);
      }
    } else {
      // Inputs take the width the dialog has, so addresses and numbers can be read while typed.
      w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      // The minimum fits a sample phone number plus 24 pixels.
      w->setMinimumWidth(w->fontMetrics().horizontalAdvance(QStringLiteral("0571-88886666")) + 24);
      grid->addWidget(label, row, column * 2, Qt::AlignRight);
      grid->addWidget(w, row, column * 2 + 1);
      if (++column == perRow) {
        ++row;
        column = 0;
      }
    }
    // A partly filled last row still counts. With perRow 2 and three plain inputs, row is 1 and
    // column 1, so rows is 2.
    if (box == out.first)
      out.rows = row + (column > 0 ? 1 : 0);
  }
  // With no inputs, an empty box and grid are still made, so callers never receive a null grid.
  if (!out.first) {
    out.first = new QGroupBox(group, owner);
    outer->addWidget(out.first);
    out.grid = new QGridLayout(out.first);
  }
  return out;
}

// The order of the casts matters: a DatePicker is a DateBox and a DateBox is a QLineEdit, so the
// more specific types are tried first. A DateBox without a valid date falls through to its raw
// text, and a null widget gives an empty text.
QString inputText(const QWidget *w) {
  if (auto *d = qobject_cast<const DatePicker *>(w))
    return d->isoText();
  // A typed date counts in the grids' form even before the box has been left.
  if (auto *b = qobject_cast<const DateBox *>(w); b && b->date().isValid())
    return DateBox::format(b->date());
  if (auto *e = qobject_cast<const QLineEdit *>(w))
    return e->text();
  if (auto *t = qobject_cast<const QPlainTextEdit *>(w))
    return t->toPlainText();
  if (auto *c = qobject_cast<const QComboBox *>(w))
    return c->currentText();
  return {};
}

void setInputText(QWidget *w, const QString &text) {
  // DateBox is tried first, so stored date texts are reformatted into the grids' form rather than
  // set verbatim.
  if (auto *b = qobject_cast<DateBox *>(w)) {
    b->setDateText(text);
  } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
    e->setText(text);
  } else if (auto *t = qobject_cast<QPlainTextEdit *>(w)) {
    t->setPlainText(text);
  } else if (auto *c = qobject_cast<QComboBox *>(w)) {
    // For a combo only the edit text changes; the current index is left as it was.
    c->setEditText(text);
  }
}

RecordDialog::RecordDialog(ManagementWindow &window, Mode mode, qint64 rowid)
    : QDialog(&window), window_(window), profile_(window.profile()), mode_(mode), rowid_(rowid) {
  setObjectName(QStringLiteral("edit_dialog"));
  setWindowTitle(window.title() +
                 (mode == Add ? QStringLiteral("——信息增加") : QStringLiteral("——信息修改")));
  build();
  if (mode == Add)
    showNextNumber();
  else
    loaded_ = loadRecord();
  if (loaded_ && profile_.hooks.dialogReady)
    profile_.hooks.dialogReady(*this);
  // The dialog opens in its first input that takes typing (the number is only shown).
  if (QWidget *w = firstTypingInput())
    w->setFocus();
}

QString storedInputText(const ModuleProfile &profile, const std::vector<Field> &fields, const RecordSet &record,
                        const QString &field) {
  // The result is empty when the record has no such column or no row. Money fields, judged by
  // display format or column kind, come back in editable form from the raw value; all other fields
  // use the record's text.
  const int column = record.columnIndex(field);
  if (column < 0 || record.empty())
    return {};
  const bool money = SearchWindow::shownFormat(profile, field) == CellFormat::Money ||
                     fieldKind(fields, field) == FieldKind::Money;
  return money ? editableMoney(record.rows[0].values.value(column)) : record.text(0, column);
}

// Disabled widgets and read-only edit boxes do not take typing; any other enabled widget, a combo
// included, does.
bool takesTyping(const QWidget *w) {
  if (!w || !w->isEnabled())
    return false;
  if (auto *e = qobject_cast<const QLineEdit *>(w))
    return !e->isReadOnly();
  if (auto *t = qobject_cast<const QPlainTextEdit *>(w))
    return !t->isReadOnly();
  return true;
}

void focusForTyping(QWidget *w) {
  w->setFocus();
  if (auto *c = qobject_cast<QComboBox *>(w))
    w = c->lineEdit();
  if (auto *e = qobject_cast<QLineEdit *>(w))
    e->selectAll();
  else if (auto *t = qobject_cast<QPlainTextEdit *>(w))
    t->selectAll();
}

QWidget *RecordDialog::firstTypingInput() const {
  // Inputs are tried in the profile's order, not in layout order, and the read-only number box is
  // skipped.
  for (const Input &in : profile_.dialogInputs)
    if (QWidget *w = input(in.name); takesTyping(w))
      return w;
  return nullptr;
}

void RecordDialog::build() {
  resize(profile_.dialogSize);
  auto *outer = new QVBoxLayout(this);
  // Inputs in groups of their own go three to a row, as the forms that group them have them.
  const bool grouped = std::any_of(profile_.dialogInputs.begin(), profile_.dialogInputs.end(),
                                   [](const Input &in) { return !in.group.isEmpty(); });
  const InputBoxes boxes =
      layoutInputs(this, outer, profile_.dialogGroup, profile_.dialogInputs, grouped ? 3 : 2, window_.db(), true);
  QGroupBox *group = boxes.first;
  QGridLayout *g = boxes.grid;
  // The number is shown for information; no save writes it.
  if (QLineEdit *number = editBox(QStringLiteral("编辑框_编号")))
    number->setReadOnly(true);
  const int inputRows = boxes.rows;
  if (!profile_.note.isEmpty())
    g->addWidget(new QLabel(profile_.note, group), inputRows, 0, 1, 4);

  auto *save = new FaceButton(mode_ == Add ? QStringLiteral("增加") : QStringLiteral("修改"), this);
  save->setObjectName(QStringLiteral("超级按钮1"));
  auto *back = new FaceButton(QStringLiteral("返回"), this);
  back->setObjectName(QStringLiteral("超级按钮2"));
  // A save hook replaces the default save entirely.
  connect(save, &QPushButton::clicked, this, [this] {
    if (profile_.hooks.save)
      profile_.hooks.save(*this);
    else
      this->save();
  });
  connect(back, &QPushButton::clicked, this, &QDialog::reject);
  save->setAutoDefault(false);
  back->setAutoDefault(false);

  // The photo goes in grid column 4 of the first box: its label in row 0, the picture over rows 1
  // to 4, and the three buttons from row 5 down over the remaining input rows (at least one). With
  // nine input rows the buttons span rows 5 to 9.
  if (profile_.dialogFrame == DialogFrame::Register) {
    auto *photoLabel = new QLabel(QStringLiteral("照片：双击导入"), group);
    g->addWidget(photoLabel, 0, 4, Qt::AlignCenter);
    photoBox_ = new PhotoBox(group);
    g->addWidget(photoBox_, 1, 4, 4, 1, Qt::AlignCenter);
    auto *defaultPhoto = new FaceButton(QStringLiteral("默认照片"), this);
    defaultPhoto->setObjectName(QStringLiteral("超级按钮3"));
    defaultPhoto->setAutoDefault(false);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(defaultPhoto);
    buttons->addWidget(save);
    buttons->addWidget(back);
    g->addLayout(buttons, 5, 4, std::max(1, inputRows - 4), 1, Qt::AlignTop | Qt::AlignHCenter);
    FaceButton::setButtonFaces({save, back, defaultPhoto}, profile_.faceSize);
    // Tab goes through the buttons in the order they stand.
    setTabOrder(defaultPhoto, save);
    setTabOrder(save, back);
    connect(defaultPhoto, &QPushButton::clicked, this, [this] { setDefaultPhoto(); });
    connect(photoBox_, &PhotoBox::doubleClicked, this, [this] { pickPhoto(); });
    // The default photo is shown from the start; loadRecord may replace it with the stored one.
    setDefaultPhoto();
  } else {
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(back);
    outer->addLayout(buttons);
    FaceButton::setButtonFaces({save, back}, profile_.faceSize);
  }
}

bool RecordDialog::loadRecord() {
  Db &db = window_.db();
  QString error;
  // rowid is selected under its own name so columnIndex can find it beside the table's columns.
  // The rowid is bound as a parameter and the table name is quoted.
  auto rs = db.query(QStringLiteral("SELECT rowid AS rowid, * FROM %1 WHERE rowid=?1")
                         .arg(Db::quote(profile_.table)),
                     {rowid_}, &error);
  // A query that runs but finds no row gets its own message, since the database reports no error
  // then.
  if (rs && rs->empty())
    error = QStringLiteral("要修改的记录已不存在，请刷新后重试。");
  if (!rs || rs->empty()) {
    fail(&window_, QStringLiteral("读取数据失败！\n") + error);
    return false;
  }
  const std::vector<Field> fields = db.fields(profile_.table);
  for (const Input &in : profile_.dialogInputs) {
    // Inputs without a field, or whose field the row lacks, keep what build gave them.
    const int column = in.field.isEmpty() ? -1 : rs->columnIndex(in.field);
    if (column < 0)
      continue;
    setText(in.name, storedInputText(profile_, fields, *rs, in.field));
  }
  if (photoBox_ && !profile_.photoField.isEmpty()) {
    const QVariant v = rs->rows[0].values.value(rs->columnIndex(profile_.photoField));
    // Only a non-empty byte-array value counts as a photo; anything else shows the default photo.
    const QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
    if (bytes.size() > 0)
      setPhoto(bytes);
    else
      setDefaultPhoto();
  }
  return true;
}

QWidget *RecordDialog::input(const QString &name) const { return findChild<QWidget *>(name); }
QLineEdit *RecordDialog::editBox(const QString &name) const { return findChild<QLineEdit *>(name); }
QComboBox *RecordDialog::comboBox(const QString &name) const { return findChild<QComboBox *>(name); }

QString RecordDialog::text(const QString &name) const { return inputText(input(name)); }

void RecordDialog::setText(const QString &name, const QString &text) {
  if (QWidget *w = input(name))
    setInputText(w, text);
}

QByteArray RecordDialog::photo() const { return photoBox_ ? photoBox_->photo() : QByteArray(); }

void RecordDialog::setPhoto(const QByteArray &bytes) {
  if (photoBox_)
    photoBox_->setPhoto(bytes);
}

QByteArray RecordDialog::defaultPhotoBytes() {
  QFile f(programPath(QString::fromUtf8(names::defaultPhoto)));
  // A missing default file, or one larger than kMaxPhotoBytes, gives no bytes and a blank box.
  if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxPhotoBytes)
    return {};
  return f.readAll();
}

void RecordDialog::setDefaultPhoto() { setPhoto(defaultPhotoBytes()); }

std::optional<QByteArray> RecordDialog::readPhotoFile(const QString &path, QString *error) {
  const QFileInfo fi(path);
  QFile f(path);
  // error must not be null: every failing branch writes through it.
  if (!fi.isFile() || !f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("无法读取所选的照片文件！");
    return std::nullopt;
  }
  if (fi.size() > kMaxPhotoBytes) {
    *error = QStringLiteral("照片文件太大（%1 KB）！请选择不超过 %2 KB 的图片。")
                 .arg((fi.size() + 1023) / 1024)
                 .arg(kMaxPhotoBytes / 1024);
    return std::nullopt;
  }
  // Reading one byte past the limit catches a file that grew after its size was checked.
  QByteArray bytes = f.read(kMaxPhotoBytes + 1);
  if (bytes.size() > kMaxPhotoBytes) {
    *error = QStringLiteral("照片文件太大！请选择不超过 %1 KB 的图片。").arg(kMaxPhotoBytes / 1024);
    return std::nullopt;
  }
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  // The bytes are decoded from memory only to prove they form an image. The file's own bytes are
  // what is returned and stored.
  QImageReader reader(&buffer);
  if (reader.read().isNull()) {
    *error = QStringLiteral("所选文件不是可以显示的图片！请选择 BMP、JPG 或 GIF 图片。");
    return std::nullopt;
  }
  return bytes;
}

void RecordDialog::pickPhoto() {
  const QString path = prompts().openFile(
      this, QString(), QString(),
      QStringLiteral("图象文件(*.bmp *.jpg *.gif);;位图文件(*.bmp);;JPEG文件(*.jpg);;GIF文件(*.gif)"));
  if (path.isEmpty())
    return;
  QString error;
  if (auto bytes = readPhotoFile(path, &error))
    setPhoto(*bytes);
  else
    fail(this, error);
}

FieldValues RecordDialog::values() const {
  FieldValues out;
  // Values follow the profile's input order. Inputs with no field, and AutoNumber columns, are
  // left out of the written values.
  const std::vector<Field> fields = window_.db().fields(profile_.table);
  for (const Input &in : profile_.dialogInputs) {
    if (in.field.isEmpty() || fieldKind(fields, in.field) == FieldKind::AutoNumber)
      continue;
    out.append({in.field, text(in.name)});
  }
  // The photo goes in as a byte-array value.
  if (photoBox_ && !profile_.photoField.isEmpty())
    out.append({profile_.photoField, QVariant(photo())});
  if (profile_.hooks.deriveValues)
    profile_.hooks.deriveValues(*this, out);
  return out;
}

bool RecordDialog::checkRequired() {
  // The user is taken to the input to fill or mend once the message is closed.
  for (const Input &in : profile_.dialogInputs) {
    if (in.required && text(in.name).isEmpty()) {
      fail(this, QStringLiteral("输入的信息不能有空！若信息不确定，则可用“无”或“未知”填写！"));
      if (QWidget *w = input(in.name))
        w->setFocus();
      return false;
    }
  }
  // A date-entry box of the dialog takes dates only.
  for (const Input &in : profile_.dialogInputs) {
    auto *box = qobject_cast<DateBox *>(input(in.name));
    if (box && !box->holdsDate()) {
      fail(this, QStringLiteral("“%1”不是有效的日期！请按“2009年10月5日”的形式输入。").arg(in.field));
      box->setFocus();
      box->selectAll();
      return false;
    }
  }
  return true;
}

void RecordDialog::save(const FieldValues &extra) {
  if (!checkRequired())
    return;
  // extra follows the dialog's values and derived values in the list handed to insert or update.
  const FieldValues v = values() + extra;
  Db &db = window_.db();
  QString error;
  if (mode_ == Add) {
    bool ok = false;
    {
      // The record and whatever the module files with it land together or not at all.
      Transaction tx(db);
      // The steps short-circuit: a failed begin, insert or afterAppend hook skips the commit, and
      // ok stays false.
      ok = tx.ok() && db.insert(profile_.table, v, &error).has_value() &&
           (!profile_.hooks.afterAppend || profile_.hooks.afterAppend(db, *this, v, &error)) &&
           tx.commit(&error);
      if (!tx.ok() && error.isEmpty())
        error = db.lastError();
    }
    if (!ok) {
      fail(this, QStringLiteral("添加数据失败！\n") + error);
      return;
    }
    inform(this, QStringLiteral("添加数据成功！"));
  } else {
    if (!db.update(profile_.table, rowid_, v, &error)) {
      fail(this, QStringLiteral("修改数据失败！\n") + error);
      return;
    }
    inform(this, QStringLiteral("修改数据成功！"));
  }
  // The management window shows its records again; a modified record is then selected, and the
  // dialog stays open either way.
  window_.restoreDisplay();
  if (mode_ == Modify) {
    window_.selectRecord(rowid_);
    return;
  }
  // The next record is typed over this one and gets the next number: the number shown stays the
  // one the database will give. The save button would keep the focus, and the Return that closes
  // the message and one more would add the same record again.
  showNextNumber();
  if (QWidget *w = firstTypingInput())
    focusForTyping(w);
}

void RecordDialog::showNextNumber() {
  // The roster frame shows none: there a box of that name is a typed number of the record.
  if (profile_.dialogFrame != DialogFrame::Roster && editBox(QStringLiteral("编辑框_编号")))
    setText(QStringLiteral("编辑框_编号"), nextNumber(window_.db(), profile_.table));
}

bool RecordDialog::fillComboFromTable(Db &db, const QString &table, const QString &field,
                                      QComboBox *combo) {
  if (!combo)
    return false;
  // With no field named, the table's first column is used. A table with no columns gives false and
  // leaves the combo as it was.
  QString column = field;
  if (column.isEmpty()) {
    const std::vector<Field> fields = db.fields(table);
    if (fields.empty())
      return false;
    column = fields.front().name;
  }
  // Rows come in rowid order and are appended after whatever the combo already holds. A failed
  // query gives false.
  auto rs = db.query(
      QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(Db::quote(column), Db::quote(table)));
  if (!rs)
    return false;
  QStringList items;
  items.reserve(static_cast<int>(rs->size()));
  for (size_t r = 0; r < rs->size(); ++r)
    items << rs->text(r, 0);
  combo->addItems(items);
  return true;
}

QString RecordDialog::nextNumber(Db &db, const QString &table) {
  // An AUTOINCREMENT number is one more than the largest the table ever held: the larger of its
  // sqlite_sequence entry (kept through deletions and emptying) and its largest rowid (a row
  // written with a number of its own, or a sequence entry that is missing).
  const QString largest = QStringLiteral("SELECT max(rowid) FROM %1").arg(Db::quote(table));
  // For example, a sequence entry of 12 and a largest rowid of 9 give 13; an empty table that was
  // never numbered gives 1.
  auto rs = db.query(QStringLiteral("SELECT max(coalesce((SELECT max(seq) FROM sqlite_sequence WHERE name = ?1), 0), "
                                    "coalesce((%1), 0)) + 1")
                         .arg(largest),
                     {table});
  if (!rs) // no table numbered by AUTOINCREMENT in the file yet: no sqlite_sequence
    rs = db.query(QStringLiteral("SELECT coalesce((%1), 0) + 1").arg(largest));
  if (!rs || rs->empty())
    return {};
  return rs->text(0, 0);
}

} // namespace tc::tmpl
