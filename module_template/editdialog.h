#pragma once
// The add/edit dialog frames (`edit_dialog`): inputs from the profile laid out two per row, the
// next number, dictionary drop-downs, the photo box of the register frame and the checked save.
#include "db.h"
#include "profile.h"
#include "tc_export.h"

#include <QByteArray>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QString>
#include <optional>

class QBoxLayout;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;

namespace tc {
class FaceButton;
}

namespace tc::tmpl {

class ManagementWindow;

// The multi-line box of a dialog (InputKind::MultiLine): at least the size its input gives; Tab
// moves on to the next input instead of typing a tab.
class TC_API MultiLineBox : public QPlainTextEdit {
  Q_OBJECT
public:
  MultiLineBox(QSize size, QWidget *parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

private:
  QSize size_;
};

// An input of the profile as a widget of the dialog (inDialog) or the search window: an edit
// box, a multi-line box (dialog only; a criterion is one line), a date-entry box, a date picker
// or an editable drop-down with its lists filled (dictionary, then the people of nameSources);
// drop-downs start with an empty text.
TC_API QWidget *createInput(const Input &in, QWidget *parent, Db &db, bool inDialog = false);
// The inputs laid out under `outer`, perRow to a row, each with its label: in one group box with
// the caption `group`, or, where inputs name a group of their own, a box per run of inputs of
// the same group; a dialog's multi-line box takes a row of its own. The first box's grid and its
// number of rows (photo and note go beside them).
struct InputBoxes {
  QGroupBox *first = nullptr;
  QGridLayout *grid = nullptr;
  int rows = 0;
};
TC_API InputBoxes layoutInputs(QWidget *owner, QBoxLayout *outer, const QString &group,
                               const QList<Input> &inputs, int perRow, Db &db, bool inDialog = false);
// The text of such an input (a date picker gives its ISO date); "" for none.
TC_API QString inputText(const QWidget *w);
// Sets it: a date-entry box (a date picker too) shows a date text in the grids' form and any
// other text as it is, a drop-down gets it as its text.
TC_API void setInputText(QWidget *w, const QString &text);
// The text an input offers for a field of a stored record (row 0 of `record`): an amount (a money
// field, or one the profile's grids show as money) as the grid shows it (30.00) unless that would
// round it, so 33.335 shows as stored and saving it unchanged meets the two-decimal rule instead
// of storing 33.34; anything else as stored.
TC_API QString storedInputText(const ModuleProfile &profile, const std::vector<Field> &fields,
                               const RecordSet &record, const QString &field);
// Whether the user can type into an input (enabled, not read-only).
TC_API bool takesTyping(const QWidget *w);
// Gives an input the focus with its text selected, so that typing replaces it.
TC_API void focusForTyping(QWidget *w);

// `图片框1`: shows a photo and keeps its bytes, which a save writes as they are.
class TC_API PhotoBox : public QLabel {
  Q_OBJECT
public:
  explicit PhotoBox(QWidget *parent = nullptr);
  // Bytes that do not decode are kept (and saved again) but show nothing.
  void setPhoto(const QByteArray &bytes);
  const QByteArray &photo() const { return bytes_; }
signals:
  void doubleClicked();

protected:
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  QByteArray bytes_;
};

class TC_API RecordDialog : public QDialog {
  Q_OBJECT
public:
  enum Mode { Add = 1, Modify = 2 };
  // Photos larger than this are refused when picked.
  static constexpr qint64 kMaxPhotoBytes = 2 * 1024 * 1024;

  // Builds the frame of the profile; in modify mode loads the record with that rowid.
  RecordDialog(ManagementWindow &window, Mode mode, qint64 rowid = 0);

  // False when the record to modify could not be read (the failure was shown).
  bool isLoaded() const { return loaded_; }
  ManagementWindow &managementWindow() const { return window_; }
  Mode mode() const { return mode_; }
  qint64 rowid() const { return rowid_; }

  QWidget *input(const QString &name) const;
  QLineEdit *editBox(const QString &name) const;
  QComboBox *comboBox(const QString &name) const;
  // Text of an edit box or a drop-down; "" for an unknown name.
  QString text(const QString &name) const;
  void setText(const QString &name, const QString &text);

  QByteArray photo() const;
  void setPhoto(const QByteArray &bytes);
  // 默认照片: the program's default picture (nothing when the file is missing).
  void setDefaultPhoto();
  // Double click on the photo box: pick a picture file; it must decode and keep the size limit.
  void pickPhoto();

  // The values a save writes: every input with a field (never the autonumber) and the photo.
  FieldValues values() const;
  // Every required input filled; otherwise shows the message, puts the focus into the first empty
  // input and returns false.
  bool checkRequired();
  // The first input that takes typing (enabled, not read-only), or nullptr.
  QWidget *firstTypingInput() const;
  // The generic save: checked, in one transaction with Hooks::afterAppend, then the message and
  // a reload of the main grid. The dialog stays open. extra: values the module computed, written
  // with the inputs'.
  void save(const FieldValues &extra = {});

  // fill_combo_from_table: appends the values of a field (the first when field is "") in table
  // order; the list is not cleared first. False when the table cannot be read.
  static bool fillComboFromTable(Db &db, const QString &table, const QString &field, QComboBox *combo);
  // show_next_number: the number the database will give the table's next record (AUTOINCREMENT:
  // one more than the largest it ever gave), or "" when unreadable.
  static QString nextNumber(Db &db, const QString &table);
  // A picked picture file's bytes, or nullopt with the message to show.
  static std::optional<QByteArray> readPhotoFile(const QString &path, QString *error);
  static QByteArray defaultPhotoBytes();

private:
  void build();
  // The next number into the number box, in the frames that show one.
  void showNextNumber();
  bool loadRecord();

  ManagementWindow &window_;
  const ModuleProfile &profile_;
  Mode mode_;
  qint64 rowid_;
  bool loaded_ = true;
  PhotoBox *photoBox_ = nullptr;
};

} // namespace tc::tmpl
