#pragma once
#include "db.h"
#include "prompts.h"
#include "shell.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>
#include <ostream>

class QComboBox;
class QDialog;
class QLineEdit;
class QTableView;

// Readable QString output in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace tc::test {

// The password the test databases are keyed with, and the super administrator's password.
inline constexpr char kDbPassword[] = "test-db-key";
inline constexpr char kAdminPassword[] = "admin-pass";

// A temporary program folder: settings.ini with a known key, the delivered database, and the
// built pictures, templates and libraries of build/app linked in. The process's program folder
// points at it while the object lives; prompts and shell are replaced by recorders.
class ProgramFolder {
public:
  explicit ProgramFolder(bool withDatabase = true);
  ~ProgramFolder();
  QString path() const { return dir_.path(); }
  QString file(const QString &relative) const { return dir_.path() + "/" + relative; }
  // A fresh connection to the folder's database.
  std::unique_ptr<Db> open() const;
  RecordingPrompts prompts;
  RecordingShell shell;

private:
  QTemporaryDir dir_;
};

// A private runtime folder (XDG_RUNTIME_DIR, owner only), so that the single-instance lock of one
// test never meets another's.
class RuntimeFolder {
public:
  // Makes the folder the process's runtime folder; false when it could not be created.
  bool use();
  QString path() const { return dir_.path(); }

private:
  QTemporaryDir dir_;
};

// A test on a temporary program folder with the delivered database and a private runtime folder.
class ProgramFolderTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  RuntimeFolder runtime;
  std::unique_ptr<ProgramFolder> folder;
  std::unique_ptr<Db> db;
};

// The build's program folder (build/app), from TC_APP_DIR.
QString appDir();
// The source tree, from TC_SOURCE_DIR.
QString sourceDir();

// Finds a child widget by object name, searching all top-level widgets when parent is null.
template <typename T> T *find(const QString &name, QWidget *parent = nullptr);
QWidget *findAny(const QString &name, QWidget *parent = nullptr);
// The object name of the window's focus widget, or of the first of its parents that has one (a
// drop-down for its edit line, a date picker for its text); "" when nothing in it has the focus.
QString focusedName(QWidget *window);
// Inside a ModalDriver step: clicks the dialog's save button 超级按钮1 while the real message box
// it opens is answered by the next step, gives the dialog its activation back as a window manager
// would (offscreen nothing does), presses Return where the focus then is and closes the dialog.
// The name of the input that had the focus; "" when the activation never came back.
QString saveThenReturnAgain(QDialog *d);

// Files. readFile gives "" for a file that cannot be read; writeFile creates the folders on the
// way and fails the test when the file cannot be written.
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
// Writes dir/name and returns its path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes);
// A PNG picture of one colour.
QByteArray pngBytes(int width, int height, Qt::GlobalColor color);

// The text of a PDF (pages separated by form feeds), through pdftotext: what a user copies or
// searches.
QString pdfText(const QString &pdf);
// Runs a Python script with /usr/bin/python3 (where Debian's openpyxl lives) and the arguments;
// its standard output as UTF-8. A script that fails fails the test.
QString python(const QString &script, const QStringList &args = {});
// The two remarks of sharedRemarksBook: 32,767 Chinese characters (first) and as many Latin ones.
QStringList sharedRemarks();
// Income rows that share two long remarks, as xlwt writes an .xls or openpyxl an .xlsx (by the
// path's suffix), each kept once among the workbook's shared strings however many cells show
// it (openpyxl's inline texts are moved there, as Excel keeps them). The header (编号, 收入日期, 收入金额, 收入来源, 经手人, 审核, 备注), then row i (1..rows):
// i, the date 2009-10-05, i + 0.25, 奉献, two empty cells, sharedRemarks()[i % 2].
void writeSharedRemarksBook(const QString &path, int rows);
// Converts workbooks with LibreOffice Calc (soffice run headless, with a temporary profile of its
// own) into outDir in a --convert-to format ("xls", "xls:MS Excel 95", "xlsx", "csv:..."): the
// converted files (named as the workbooks, so outDir is another folder than theirs), in order,
// their formulas calculated and saved with their results. nullopt when
// soffice is not installed (scripts/setup installs libreoffice-calc-nogui); a failed conversion
// fails the test and gives no files.
// profile: a folder for LibreOffice's profile that later calls may use again (its first start
// takes long); "" for a temporary one.
std::optional<QStringList> calcConvert(const QStringList &workbooks, const QString &format, const QString &outDir,
                                       const QString &profile = QString());
// A cell of a CSV file that LibreOffice wrote with every text cell quoted: its text, and whether
// it was a text cell (numbers, dates and times are not quoted).
struct CsvCell {
  QString text;
  bool quoted = false;
};
// Every sheet of each workbook as LibreOffice Calc shows it (its cells' formats applied, as the
// spreadsheet shows them), through one run of soffice: for each workbook, its sheets' file
// names as LibreOffice names them ("<workbook>-<sheet>.csv") in outDir. nullopt when soffice is
// not installed; a failed conversion fails the test.
std::optional<QStringList> calcSheetsAsCsv(const QStringList &workbooks, const QString &outDir,
                                           const QString &profile = QString());
// The rows of such a CSV file (UTF-8, comma, double quotes; line breaks inside quotes kept).
std::vector<std::vector<CsvCell>> readCsv(const QString &path);
// A workbook's first sheet as LibreOffice Calc shows it, formulas calculated: converted to CSV by
// soffice, run headless with a temporary profile of its own; rows of cells. nullopt when soffice
// is not installed (scripts/setup installs libreoffice-calc-nogui); a failed conversion fails the
// test and gives no rows.
std::optional<std::vector<QStringList>> calcShownCells(const QString &workbook);
// Prints a report's preview dialog into a PDF file instead of showing it, then closes it.
void printPreviewTo(QDialog *preview, const QString &pdf);

// Driving windows as a user would.
// Key presses carrying each character (QTest's key clicks know only ASCII).
void keys(QWidget *w, const QString &text);
// Types as a person at a Chinese keyboard does: digits, letters and signs as key clicks, every
// other character committed by the input method.
void typeWithInputMethod(QWidget *w, const QString &text);
// Types into an edit box, a multi-line box ("\n" typed as Return) or the text of a drop-down found
// by name, replacing its text.
void type(QWidget *parent, const QString &name, const QString &text);
// Chooses an item of the drop-down of that name as the user does (the item-chosen signal too).
void choose(QWidget *parent, const QString &name, const QString &item);
// Types into the text of a drop-down of a shown, active window as a user does: a click into it,
// its text selected, the text typed through the input method where a keyboard needs one; then
// leaves it with `end` as the keyboard sends it. Expects that nothing completed the text while it
// was typed: no text added or selected inline, no list of matches opened.
void typeIntoBox(QComboBox *box, const QString &text, Qt::Key end);
// Clicks the button of that name.
void click(QWidget *parent, const QString &name);
// Triggers the command with that caption on the window's toolbar "工具条".
void command(QWidget *window, const QString &caption);
// Clicks a row of a grid, which selects it.
void selectRow(QTableView *grid, int row);
// Expects a grid column to show the whole of each of its cells and of its header in the grid's
// font: the column at least as wide as each text's advance plus the view's margins.
void expectWholeColumn(QTableView *grid, int column);
// Expects an edit box to show the whole of its text: from its first to its last character the
// cursor moves by the text's full advance, so nothing is scrolled out of sight.
void expectWholeText(QLineEdit *box);
// Opens the add dialog of a management window, types the inputs (name of box, text) and saves.
void addThroughDialog(RecordingPrompts &prompts, QWidget *window,
                      const QList<QPair<QString, QString>> &inputs);

// Answers the real modal widgets (message boxes, file dialogs, modal dialogs) as a user would:
// a timer watches for the active modal widget, and each new one gets the next step, in order.
// A modal widget that appears when no step is left, or that its step leaves open for ten
// seconds, is rejected and counted as unexpected, so a test cannot hang on it. Assert handled() to know that every expected widget really opened.
class ModalDriver {
public:
  using Step = std::function<void(QWidget *modal)>;
  explicit ModalDriver(QList<Step> steps);
  ~ModalDriver();
  int handled() const { return handled_; }
  int unexpected() const { return unexpected_; }
  // The class names of the widgets met, in order ("QMessageBox", "QFileDialog", ...).
  QStringList met;

private:
  void poll();
  QList<Step> steps_;
  QPointer<QWidget> last_;
  QElapsedTimer since_;
  std::shared_ptr<QSet<QWidget *>> busy_ = std::make_shared<QSet<QWidget *>>();
  int handled_ = 0;
  int unexpected_ = 0;
  QTimer *timer_;
};

// Steps for the driver.
// Clicks the message box's standard button (a QMessageBox::StandardButton).
ModalDriver::Step pressButton(int standardButton, QString *seenText = nullptr);
// Presses a key on the modal widget (Return presses the default button, Esc its escape).
ModalDriver::Step pressKey(Qt::Key key, QString *seenText = nullptr);
// Types a name into a file dialog and presses its accept button; filters receives the patterns
// the dialog's file list applies (as Qt parsed the filter).
ModalDriver::Step chooseFile(const QString &name, QStringList *filters = nullptr);
// Rejects the modal widget (a file dialog's 取消, a dialog closed).
ModalDriver::Step rejectIt();

// Sends the prompts to the real widgets for a scope, then back to what was installed.
class RealPrompts {
public:
  RealPrompts() : previous_(&prompts()) { setPrompts(nullptr); }
  ~RealPrompts() { setPrompts(previous_); }

private:
  Prompts *previous_;
};

// Installs `fn` as the recorder's dialog script for the rest of the scope and, when the scope
// ends, expects that it ran: assertions made inside the script prove nothing if no dialog opened.
class DialogExpectation {
public:
  DialogExpectation(RecordingPrompts &prompts, std::function<void(QDialog *)> fn);
  ~DialogExpectation();

private:
  std::shared_ptr<int> runs_;
};
#define TC_TEST_CAT2(a, b) a##b
#define TC_TEST_CAT(a, b) TC_TEST_CAT2(a, b)
#define TC_EXPECT_DIALOG(prompts, ...)                                                              \
  ::tc::test::DialogExpectation TC_TEST_CAT(dialogExpectation_, __LINE__)(prompts, __VA_ARGS__)

// True when a file dialog filter pattern list (as Qt parses it) matches the file name.
bool filterMatches(const QStringList &patterns, const QString &fileName);

} // namespace tc::test

#include <QApplication>
namespace tc::test {
template <typename T> T *find(const QString &name, QWidget *parent) {
  if (parent)
    return parent->findChild<T *>(name);
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (w->objectName() == name)
      if (auto t = qobject_cast<T *>(w))
        return t;
    if (auto t = w->findChild<T *>(name))
      return t;
  }
  return nullptr;
}
} // namespace tc::test
