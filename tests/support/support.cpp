/*
 * Test support for the programs' Qt windows and files. ProgramFolder and ProgramFolderTest give
 * each test a temporary program folder, a database and a private runtime folder, and install
 * recording prompts and a recording shell while they live. The helpers type, click and choose in
 * widgets as a user does. ModalDriver answers modal widgets from a timer. Wrappers around python3,
 * soffice and pdftotext make and read workbooks, CSV files and PDF files. Steps and dialog scripts
 * run inside the nested event loops that modal widgets start, so the state they share lives in
 * shared pointers and QPointers rather than on the caller's stack.
 */
#include "support.h"
#include "paths.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMessageBox>
#include <QRegularExpression>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef TC_HAVE_DELIVERED_DB
#include "delivered.h"
#endif

namespace tc::test {

QString appDir() {
  // An unset or empty variable falls back to the default compiled in, so tests run from the build
  // tree need no environment.
  const QByteArray env = qgetenv("TC_APP_DIR");
  return env.isEmpty() ? QStringLiteral(TC_APP_DIR_DEFAULT) : QString::fromLocal8Bit(env);
}
QString sourceDir() {
  const QByteArray env = qgetenv("TC_SOURCE_DIR");
  return env.isEmpty() ? QStringLiteral(TC_SOURCE_DIR_DEFAULT) : QString::fromLocal8Bit(env);
}

// Builds the folder in this order: data/, settings.ini, links to the build's files, the program
// directory, the database, then the recorders. The database is written under the program directory
// that has just been set.
ProgramFolder::ProgramFolder(bool withDatabase) {
  const QString root = dir_.path();
  QDir(root).mkpath(QStringLiteral("data"));
  {
    // The QSettings object lives only in this block, so its destructor writes settings.ini to disk
    // before anything else reads the file.
    QSettings ini(root + "/settings.ini", QSettings::IniFormat);
    ini.setValue("database/password", QString::fromLatin1(kDbPassword));
    ini.setValue("update/ftp_password", QStringLiteral("ftp-secret"));
    ini.setValue("forum/url", QStringLiteral("https://forum.example.org/"));
    ini.setValue("maker/name", QStringLiteral("测试作者"));
    ini.setValue("maker/status_note", QStringLiteral("测试说明"));
  }
  // Everything else the programs read comes from the build's program folder, linked in.
  const QDir app(appDir());
  // data and settings.ini are skipped because the test owns its own copies. Linking them would let
  // a test write into the build's program folder.
  if (!appDir().isEmpty() && app.exists()) {
    for (const QFileInfo &fi : app.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
      if (fi.fileName() == QLatin1String("data") || fi.fileName() == QLatin1String("settings.ini"))
        continue;
      QFile::link(fi.absoluteFilePath(), root + "/" + fi.fileName());
    }
  }
  setProgramDir(root);
#ifdef TC_HAVE_DELIVERED_DB
  // Only with the delivered-database builder compiled in. Otherwise data/ stays empty and open()
  // reports a failure.
  if (withDatabase) {
    QString error;
    if (!buildDeliveredDatabase(root + "/data/data.dll", QByteArray(kDbPassword),
                                QString::fromLatin1(kAdminPassword), &error))
      ADD_FAILURE() << "delivered database: " << error.toStdString();
  }
#else
  (void)withDatabase;
#endif
  // From here the program's prompts and shell calls go to this object's recorders. The destructor
  // puts null back, so no call can reach a destroyed recorder.
  setPrompts(&prompts);
  setShell(&shell);
}

ProgramFolder::~ProgramFolder() {
  setPrompts(nullptr);
  setShell(nullptr);
}

// Each call opens a new connection to the same file with the test key. On failure the test is
// marked failed but the unopened Db is still returned, so the caller does not crash on null.
std::unique_ptr<Db> ProgramFolder::open() const {
  auto db = std::make_unique<Db>();
  QString error;
  if (!db->open(file("data/data.dll"), QByteArray(kDbPassword), &error))
    ADD_FAILURE() << "open: " << error.toStdString();
  return db;
}

// With a null parent, the search covers every top-level widget through find().
QWidget *findAny(const QString &name, QWidget *parent) { return find<QWidget>(name, parent); }

// Walks up from the focus widget and stops before the window itself. Names beginning with qt_
// belong to Qt's internal children, so the first named ancestor is reported instead. The result is
// "" when there is no focus widget.
QString focusedName(QWidget *window) {
  for (QWidget *w = window->focusWidget(); w && w != window; w = w->parentWidget())
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
      return w->objectName();
  return {};
}

QString saveThenReturnAgain(QDialog *d) {
  // The click returns only after the modal box it opened has been answered by the driver's next
  // step and closed.
  click(d, QStringLiteral("超级按钮1"));
  d->activateWindow();
  QString focused;
  // qWaitFor polls for up to its default five seconds. If activation never comes back, focused
  // stays "".
  if (QTest::qWaitFor([&] { return QApplication::activeWindow() == d; }))
    focused = focusedName(d);
  // Return goes to the application's focus widget, wherever it ended up, as a keyboard would send
  // it.
  if (QWidget *f = QApplication::focusWidget())
    QTest::keyClick(f, Qt::Key_Return);
  d->reject();
  return focused;
}

bool RuntimeFolder::use() {
  if (!dir_.isValid())
    return false;
  // Owner-only access, as the XDG base directory rules require of a runtime folder. Without it, Qt
  // rejects the folder.
  QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
  return true;
}

void ProgramFolderTest::SetUp() {
  // The runtime folder must be current before ProgramFolder starts anything that takes the
  // single-instance lock. If the assertion fails, SetUp returns at once.
  ASSERT_TRUE(runtime.use());
  folder = std::make_unique<ProgramFolder>();
  db = folder->open();
}

void ProgramFolderTest::TearDown() {
  // The connection is closed before the folder is deleted, so the database file is not in use when
  // the temporary directory is removed.
  db.reset();
  folder.reset();
}

QByteArray readFile(const QString &path) {
  QFile f(path);
  // A missing or unreadable file and an empty file both give an empty array.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
  // Creates the parent folders first, so a path such as dir/a/b/file.bin works on a fresh
  // temporary directory.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // The ASSERT returns from this void helper only. The caller goes on unless it checks
  // HasFatalFailure().
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
  const QString path = dir.path() + "/" + name;
  writeFile(path, bytes);
  return path;
}

QByteArray pngBytes(int width, int height, Qt::GlobalColor color) {
  // Format_RGB32 has no alpha, so the PNG holds one solid, opaque colour.
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(color);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b;
}

QString python(const QString &script, const QStringList &args) {
  QProcess p;
  // The script is passed with -c and the arguments follow it, so the script sees them as
  // sys.argv[1:].
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
  // Two minutes, enough for large workbooks. The exit code and stderr are still checked after a
  // timeout, and whatever output was read is returned.
  EXPECT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList sharedRemarks() {
  QString chinese, latin;
  // Cycles through code points from U+4E00 upward. Index 20000 wraps back to U+4E00, so 32,767
  // characters repeat the first 12,767 of them. The Python script builds the same text.
  for (int i = 0; i < 32767; ++i)
    chinese += QChar(char16_t(0x4E00 + i % 20000));
  // "Latin remark " is 13 characters; 2521 repeats give 32,773, which are cut to the same 32,767
  // as the Chinese remark.
  latin = QStringLiteral("Latin remark ").repeated(2521).left(32767);
  return {chinese, latin};
}

// The script picks xlwt or openpyxl by the path's suffix. For .xlsx it writes the marks @0 and @1
// inline into path.inline. A regex then moves every inline text into sharedStrings.xml, and the
// two real remarks replace the marks there. The assertion counts 7 header texts plus 2 texts per
// row (奉献 and the mark), for example 7 + 2·3 = 13 for 3 rows. Numbers and dates are not inline
// texts.
void writeSharedRemarksBook(const QString &path, int rows) {
  python(QStringLiteral(R"py(
import sys, datetime
path, rows = sys.argv[1], int(sys.argv[2])
texts = ["".join(chr(0x4E00 + i % 20000) for i in range(32767)), ("Latin remark " * 2521)[:32767]]
header = ["编号", "收入日期", "收入金额", "收入来源", "经手人", "审核", "备注"]
day = datetime.date(2009, 10, 5)
if path.endswith(".xls"):
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("收入")
    date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    for c, h in enumerate(header):
        ws.write(0, c, h)
    for r in range(1, rows + 1):
        ws.write(r, 0, r); ws.write(r, 1, day, date); ws.write(r, 2, r + 0.25); ws.write(r, 3, "奉献")
        ws.write(r, 6, texts[r % 2])
        if r % 1000 == 0:
            ws.flush_row_data()
    wb.save(path)
else:
    # openpyxl writes every text inline in its cell; the texts are moved into a shared strings
    # part as Excel keeps them, and the remarks written as marks first take their place there.
    import html, openpyxl, re, zipfile
    from xml.sax.saxutils import escape
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "收入"
    ws.append(header)
    for r in range(1, rows + 1):
        ws.append([r, day, r + 0.25, "奉献", None, None, "@%d" % (r % 2)])
        ws.cell(row=r + 1, column=2).number_format = "yyyy-mm-dd"
    wb.save(path + ".inline")
    strings, index, uses = [], {}, 0
    def shared(m):
        global uses
        uses += 1
        text = html.unescape(m.group(2))
        if text not in index:
            index[text] = len(strings)
            strings.append(text)
        return '<c%s t="s"><v>%d</v></c>' % (m.group(1), index[text])
    real = {"@0": texts[0], "@1": texts[1]}
    with zipfile.ZipFile(path + ".inline") as src, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as out:
        for item in src.infolist():
            data = src.read(item.filename).decode("utf-8")
            if item.filename == "xl/worksheets/sheet1.xml":
                data = re.sub(r'<c([^>]*?) t="inlineStr"><is><t[^>]*>([^<]*)</t></is></c>', shared, data)
                assert uses == 7 + 2 * rows, uses
            elif item.filename == "xl/_rels/workbook.xml.rels":
                data = data.replace("</Relationships>", '<Relationship Id="rIdShared" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
            elif item.filename == "[Content_Types].xml":
                data = data.replace("</Types>", '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
            out.writestr(item, data)
        out.writestr("xl/sharedStrings.xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                     '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
                     % (uses, len(strings), "".join("<si><t>%s</t></si>" % escape(real.get(t, t)) for t in strings)))
)py"),
         {path, QString::number(rows)});
}

namespace {

// Runs soffice headless with the arguments, in a session of its own so that a run that hangs
// ends with all the processes it started; false when soffice is not installed.
bool runCalc(const QStringList &arguments, const QString &profile, QByteArray *output) {
  // soffice is looked up on PATH. If it is missing, the caller gets false and returns nullopt so
  // the test can skip.
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty())
    return false;
  QTemporaryDir temporary;
  // A profile that callers pass in is reused across runs. Otherwise the profile sits inside the
  // temporary directory and is removed with it.
  const QString profileDir = profile.isEmpty() ? temporary.filePath("profile") : profile;
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  // setsid makes the child a session and process-group leader, so its pid is also the group id
  // that kill(-pid) reaches.
  p.setChildProcessModifier([] { ::setsid(); });
  p.start(soffice, QStringList{QStringLiteral("--headless"),
                               QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profileDir).toString()} +
                       arguments);
  // Waits five minutes. A failed wait fails the test, and the whole process group is then killed
  // so no soffice child survives.
  const bool finished = p.waitForFinished(300000);
  EXPECT_TRUE(finished) << "soffice did not finish";
  if (!finished) {
    ::kill(-static_cast<pid_t>(p.processId()), SIGKILL);
    p.waitForFinished(10000);
  }
  *output = p.readAll();
  return true;
}

} // namespace

std::optional<QStringList> calcConvert(const QStringList &workbooks, const QString &format, const QString &outDir,
                                       const QString &profile) {
  QByteArray output;
  if (!runCalc(QStringList{QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), outDir} + workbooks,
               profile, &output))
    return std::nullopt;
  // The suffix is the part of the format before ':'. For example, "csv:Text - txt - csv
  // (StarCalc):44,34,76" gives "csv", and a.b.xlsx is then expected as outDir/a.b.csv.
  const QString suffix = format.section(QLatin1Char(':'), 0, 0);
  QStringList out;
  for (const QString &w : workbooks) {
    const QString converted = outDir + "/" + QFileInfo(w).completeBaseName() + "." + suffix;
    // The first missing file ends the check with an empty list rather than nullopt, so callers can
    // tell a failed conversion from a missing soffice.
    if (!QFile::exists(converted)) {
      ADD_FAILURE() << "soffice did not write " << converted.toStdString() << ": " << output.toStdString();
      return QStringList();
    }
    out << converted;
  }
  return out;
}

std::optional<QStringList> calcSheetsAsCsv(const QStringList &workbooks, const QString &outDir, const QString &profile) {
  // 44,34,76: comma, double quote, UTF-8; 1,,0: import options; true: every text cell quoted;
  // true: special numbers; true: cells as shown; false, false: no formulas, spaces kept; -1: every
  // sheet into a file of its own.
  const QString format = QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,true,false,false,-1");
  QByteArray output;
  if (!runCalc(QStringList{QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), outDir} + workbooks,
               profile, &output))
    return std::nullopt;
  QStringList out;
  // soffice names each file it writes: "Writing sheet <name> -> <path>".
  static const QRegularExpression written(QStringLiteral("^Writing sheet .* -> (.*)$"),
                                          QRegularExpression::MultilineOption);
  // Each match captures the path after "->". Only its file name is kept, in the order soffice
  // reported the sheets.
  for (auto m = written.globalMatch(QString::fromUtf8(output)); m.hasNext();)
    out << QFileInfo(m.next().captured(1).trimmed()).fileName();
  if (out.isEmpty())
    ADD_FAILURE() << "soffice wrote no sheet: " << output.toStdString();
  return out;
}

// A character-by-character parser. A row starts as one empty cell, a comma opens the next cell,
// and an unquoted newline ends the row. Inside quotes, "" gives one quote and a newline or \r is
// kept as text. For example, "a""b",1 gives a"b (quoted) and 1 (not quoted).
std::vector<std::vector<CsvCell>> readCsv(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << path.toStdString();
    return {};
  }
  const QString text = QString::fromUtf8(f.readAll());
  std::vector<std::vector<CsvCell>> rows;
  std::vector<CsvCell> row{CsvCell()};
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
        row.back().text += c, ++i;
      else if (c == QLatin1Char('"'))
        quoted = false;
      else
        row.back().text += c;
    } else if (c == QLatin1Char('"')) {
      // Marks the current cell as a text cell even when its quotes hold nothing, so "" is kept
      // apart from an empty numeric cell.
      quoted = row.back().quoted = true;
    } else if (c == QLatin1Char(',')) {
      row.emplace_back();
    } else if (c == QLatin1Char('\n')) {
      rows.push_back(std::move(row));
      // The next row starts with one empty cell, as the first did.
      row = {CsvCell()};
    } else if (c != QLatin1Char('\r')) {
      row.back().text += c;
    }
  }
  // A last line with no newline is kept. The empty row left after a final newline is dropped.
  if (row.size() > 1 || !row.front().text.isEmpty() || row.front().quoted)
    rows.push_back(std::move(row));
  return rows;
}

std::optional<std::vector<QStringList>> calcShownCells(const QString &workbook) {
  QTemporaryDir dir;
  // 44,34,76: comma, double quote, UTF-8.
  const auto csv = calcConvert({workbook}, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), dir.path());
  if (!csv)
    return std::nullopt;
  // An empty list means calcConvert already failed the test, so no rows are returned.
  if (csv->isEmpty())
    return std::vector<QStringList>();
  std::vector<QStringList> rows;
  for (const auto &cells : readCsv(csv->first())) {
    QStringList r;
    for (const CsvCell &c : cells)
      r << c.text;
    rows.push_back(r);
  }
  return rows;
}

QString pdfText(const QString &pdf) {
  QProcess p;
  // The "-" argument sends the text to standard output, which is returned decoded as UTF-8.
  p.start(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
  EXPECT_TRUE(p.waitForFinished(60000));
  return QString::fromUtf8(p.readAllStandardOutput());
}

void printPreviewTo(QDialog *d, const QString &pdf) {
  auto *preview = qobject_cast<QPrintPreviewDialog *>(d);
  ASSERT_NE(preview, nullptr);
  // The preview dialog's own printer is redirected to a PDF file, so print() writes the file
  // instead of using a device.
  QPrinter *printer = preview->printer();
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(pdf);
  auto *widget = preview->findChild<QPrintPreviewWidget *>();
  ASSERT_NE(widget, nullptr);
  // The widget prints the pages it previews. The dialog is then rejected, which returns from its
  // exec().
  widget->print();
  d->reject();
}

void keys(QWidget *w, const QString &text) {
  // One key per character: the two halves of a surrogate pair arrive together, as a keyboard
  // sends a character beyond the BMP.
  for (qsizetype i = 0; i < text.size(); ++i) {
    // n is 2 only for a high surrogate followed by a low one. A lone surrogate goes out by itself.
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    const QString ch = text.mid(i, n);
    i += n - 1;
    // The key code is 0 and only the text is carried, so widgets insert the character as typed
    // text, beyond what QTest's ASCII key clicks allow.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, ch);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, ch);
    QApplication::sendEvent(w, &release);
  }
}

void typeWithInputMethod(QWidget *w, const QString &text) {
  for (QChar ch : text) {
    // ASCII characters go as real key clicks, so shortcuts and completers react to them. Every
    // other character arrives as an input method commit, as from a Chinese keyboard.
    if (ch.unicode() < 0x80) {
      QTest::keyClick(w, char(ch.unicode()));
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(QString(ch));
      QApplication::sendEvent(w, &commit);
    }
  }
}

// Multi-line boxes come first. A QComboBox is then reduced to its edit line. Any other widget
// without an edit line fails the test.
void type(QWidget *parent, const QString &name, const QString &text) {
  QWidget *w = parent->findChild<QWidget *>(name);
  ASSERT_NE(w, nullptr) << name.toStdString();
  if (auto *box = qobject_cast<QPlainTextEdit *>(w)) {
    // A multi-line box: each line break typed as Return.
    box->selectAll();
    // Select-all plus Backspace clears the old text through the keyboard, so the box's change
    // handling runs as it does for a user.
    QTest::keyClick(box, Qt::Key_Backspace);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
      if (i > 0)
        QTest::keyClick(box, Qt::Key_Return);
      keys(box, lines[i]);
    }
    return;
  }
  QLineEdit *line = qobject_cast<QLineEdit *>(w);
  if (auto *c = qobject_cast<QComboBox *>(w))
    line = c->lineEdit();
  ASSERT_NE(line, nullptr) << name.toStdString();
  line->selectAll();
  // Typing over a selection replaces it. With nothing to type, Backspace deletes the selection
  // instead.
  if (text.isEmpty())
    QTest::keyClick(line, Qt::Key_Backspace);
  else
    keys(line, text);
}

void choose(QWidget *parent, const QString &name, const QString &item) {
  auto *c = parent->findChild<QComboBox *>(name);
  ASSERT_NE(c, nullptr) << name.toStdString();
  // findText matches the exact item text. An item that is not in the list fails the test.
  const int i = c->findText(item);
  ASSERT_GE(i, 0) << item.toStdString();
  c->setCurrentIndex(i);
  // setCurrentIndex emits only currentIndexChanged. activated, which a user's choice sends, is
  // emitted here by hand.
  emit c->activated(i);
}

void typeIntoBox(QComboBox *box, const QString &text, Qt::Key end) {
  ASSERT_NE(box, nullptr);
  QLineEdit *line = box->lineEdit();
  ASSERT_NE(line, nullptr) << box->objectName().toStdString() << " takes no typing";
  // A real click gives the box focus through its edit line. The assertion catches a window that is
  // not active or a box that takes no focus.
  QTest::mouseClick(line, Qt::LeftButton);
  ASSERT_TRUE(box->hasFocus()) << box->objectName().toStdString();
  line->selectAll();
  typeWithInputMethod(line, text);
  EXPECT_EQ(line->text(), text) << "completed while typing";
  EXPECT_EQ(line->selectedText(), QString()) << "completed while typing";
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a list opened while typing";
  // With a null widget, QTest sends the key to whatever then has the keyboard focus, as a keyboard
  // would.
  QTest::keyClick(static_cast<QWidget *>(nullptr), end);
}

void click(QWidget *parent, const QString &name) {
  auto *b = parent->findChild<QAbstractButton *>(name);
  ASSERT_NE(b, nullptr) << name.toStdString();
  QTest::mouseClick(b, Qt::LeftButton);
}

void command(QWidget *window, const QString &caption) {
  auto *bar = window->findChild<QToolBar *>(QStringLiteral("工具条"));
  ASSERT_NE(bar, nullptr) << "no toolbar";
  // The first action with a matching caption is triggered. Its slot runs synchronously, including
  // any modal dialog it opens.
  for (QAction *a : bar->actions())
    if (a->text() == caption) {
      a->trigger();
      return;
    }
  ADD_FAILURE() << "no command " << caption.toStdString();
}

void selectRow(QTableView *grid, int row) {
  // Column 1 is clicked. The row's visual rectangle is only valid when that row is laid out in the
  // viewport.
  const QRect r = grid->visualRect(grid->model()->index(row, 1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
}

void expectWholeColumn(QTableView *grid, int column) {
  const QString header = grid->model()->headerData(column, Qt::Horizontal).toString();
  SCOPED_TRACE(header.toStdString());
  const QFontMetrics fm(grid->font());
  // The view leaves the style's text margin on either side of a cell's text and draws the grid
  // line inside the column.
  const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 1;
  const int width = grid->horizontalHeader()->sectionSize(column);
  // Every row of the model is checked, not just the visible ones, so a long text far down the grid
  // is measured too.
  for (int r = 0; r < grid->model()->rowCount(); ++r) {
    const QString text = grid->model()->data(grid->model()->index(r, column)).toString();
    EXPECT_GE(width, fm.horizontalAdvance(text) + margins) << text.toStdString();
  }
  EXPECT_GE(width, static_cast<QAbstractItemView *>(grid)->sizeHintForColumn(column)) << "Qt's own measure of the cells";
  EXPECT_GE(width, grid->horizontalHeader()->sectionSizeHint(column)) << "the header's caption";
}

void expectWholeText(QLineEdit *box) {
  ASSERT_TRUE(box->isVisible());
  const int cursor = box->cursorPosition();
  // Where the cursor stands is known once the box has painted itself with it there.
  auto cursorX = [box](int position) {
    box->setCursorPosition(position);
    // grab() paints the box at once, so its cursor rectangle matches the position that has just
    // been set.
    box->grab();
    return box->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
  };
  const int end = cursorX(int(box->text().size()));
  const int start = cursorX(0);
  // The cursor is put back, so the check leaves the box's state as it found it.
  box->setCursorPosition(cursor);
  // One pixel of tolerance allows for rounding between the cursor positions and the font's
  // advance.
  EXPECT_GE(end - start, box->fontMetrics().horizontalAdvance(box->text()) - 1)
      << box->objectName().toStdString() << " \"" << box->text().toStdString() << "\" in " << box->width() << " px";
}

void addThroughDialog(RecordingPrompts &prompts, QWidget *window,
                      const QList<QPair<QString, QString>> &inputs) {
  // The script captures inputs by reference. It is cleared once command() returns, so it never
  // runs after inputs has gone out of scope.
  prompts.onDialog = [&](QDialog *d) {
    for (const auto &[name, text] : inputs)
      type(d, name, text);
    click(d, QStringLiteral("超级按钮1"));
  };
  command(window, QStringLiteral("增加"));
  prompts.onDialog = nullptr;
}

// The timer has no parent and is deleted in the destructor, which also ends the connection to this
// object.
ModalDriver::ModalDriver(QList<Step> steps) : steps_(std::move(steps)), timer_(new QTimer) {
  QObject::connect(timer_, &QTimer::timeout, [this] { poll(); });
  // Polls every 20 ms. Each modal widget's exec() runs an event loop, so polling goes on while it
  // is open.
  timer_->start(20);
}

ModalDriver::~ModalDriver() { delete timer_; }

void ModalDriver::poll() {
  QWidget *modal = QApplication::activeModalWidget();
  // A widget whose step is still running (waiting in a nested widget it opened) is not new.
  if (!modal || !modal->isVisible() || busy_->contains(modal))
    return;
  // Holding last_ as a QPointer means a deleted widget reads as null. A new widget at the same
  // address is then not taken for the old one.
  if (modal == last_) {
    // A widget that its step did not close is closed after a while, so that the test ends
    // (with the widget counted as unexpected) instead of hanging.
    if (since_.elapsed() > 10000) {
      // Counted as unexpected every ten seconds. Only QDialogs can be rejected here, so another
      // kind of modal widget would stay open.
      ++unexpected_;
      since_.restart();
      if (auto *d = qobject_cast<QDialog *>(modal))
        d->reject();
    }
    return;
  }
  last_ = modal;
  since_.restart();
  met << QString::fromLatin1(modal->metaObject()->className());
  if (steps_.isEmpty()) {
    ++unexpected_;
    QPointer<QWidget> w = modal;
    // The rejection is deferred to the next event-loop pass through a QPointer, so it is skipped
    // if the widget is deleted first.
    QTimer::singleShot(0, [w] {
      if (auto *d = qobject_cast<QDialog *>(w.data()))
        d->reject();
    });
    return;
  }
  ++handled_;
  // The step runs from its own timer event: pressing a button may open the next modal widget
  // in a nested loop, and this timer must keep watching meanwhile.
  Step step = steps_.takeFirst();
  QPointer<QWidget> w = modal;
  // The lambda holds its own copy of the busy set's shared pointer, so the set outlives the driver
  // if the step is still running. The QPointer skips the step if the widget closed before it ran.
  QTimer::singleShot(0, [w, step, busy = busy_] {
    if (!w)
      return;
    QWidget *raw = w;
    // While the step blocks in a nested modal it opened, this widget stays in busy and poll() does
    // not treat it as new.
    busy->insert(raw);
    step(w);
    busy->remove(raw);
  });
}

ModalDriver::Step pressButton(int standardButton, QString *seenText) {
  return [standardButton, seenText](QWidget *w) {
    auto *box = qobject_cast<QMessageBox *>(w);
    ASSERT_NE(box, nullptr) << w->metaObject()->className();
    if (seenText)
      *seenText = box->text();
    // The int is cast to QMessageBox::StandardButton. A button the box does not show gives null
    // and fails the test.
    QAbstractButton *b = box->button(static_cast<QMessageBox::StandardButton>(standardButton));
    ASSERT_NE(b, nullptr) << "no such button on the box";
    QTest::mouseClick(b, Qt::LeftButton);
  };
}

ModalDriver::Step pressKey(Qt::Key key, QString *seenText) {
  return [key, seenText](QWidget *w) {
    if (auto *box = qobject_cast<QMessageBox *>(w); box && seenText)
      *seenText = box->text();
    // The key goes to the focused child so the dialog handles it as it would a real key. Return
    // then reaches the default button.
    QWidget *target = w->focusWidget() ? w->focusWidget() : w;
    QTest::keyClick(target, key);
  };
}

ModalDriver::Step chooseFile(const QString &name, QStringList *filters) {
  return [name, filters](QWidget *w) {
    auto *dialog = qobject_cast<QFileDialog *>(w);
    ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
    // QFileSystemModel exists only in Qt's own file dialog. With native dialogs, filters is left
    // untouched.
    if (filters)
      if (auto *model = dialog->findChild<QFileSystemModel *>())
        *filters = model->nameFilters();
    // fileNameEdit and buttonBox are object names inside Qt's own file dialog. Any other dialog
    // fails the assertion.
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(edit && buttons);
    edit->setText(name);
    // A save dialog shows Save and an open dialog shows Open, so the accept button is looked up by
    // the dialog's mode.
    QAbstractButton *accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave
                                                  ? QDialogButtonBox::Save
                                                  : QDialogButtonBox::Open);
    ASSERT_NE(accept, nullptr);
    QTest::mouseClick(accept, Qt::LeftButton);
  };
}

ModalDriver::Step rejectIt() {
  return [](QWidget *w) {
    if (auto *d = qobject_cast<QDialog *>(w))
      d->reject();
  };
}

DialogExpectation::DialogExpectation(RecordingPrompts &prompts, std::function<void(QDialog *)> fn)
    : runs_(std::make_shared<int>(0)) {
  // The run count is a shared pointer. The installed script can outlive this object and still
  // count safely.
  prompts.onDialog = [runs = runs_, fn = std::move(fn)](QDialog *d) {
    ++*runs;
    fn(d);
  };
}

// Fires when the scope ends. The script can then no longer be expected to run, so a dialog that
// never opened is reported here.
DialogExpectation::~DialogExpectation() { EXPECT_GT(*runs_, 0) << "the expected dialog never opened"; }

bool filterMatches(const QStringList &patterns, const QString &fileName) {
  // wildcardToRegularExpression anchors the pattern to the whole name, and case is ignored. For
  // example, *.xls matches A.XLS but not a.xlsx.
  for (const QString &p : patterns)
    if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                           QRegularExpression::CaseInsensitiveOption)
            .match(fileName)
            .hasMatch())
      return true;
  // An empty pattern list matches nothing.
  return false;
}

} // namespace tc::test
