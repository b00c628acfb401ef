#pragma once
#include "db.h"
#include "imagegroup.h"
#include "menus.h"

#include <QDate>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QStatusBar;
class QToolBar;

namespace tc::host {

class PictureBox;
class RollupMenu;

// The main window: header picture, toolbar, roll-up menu, module area and status bar.
class HostWindow : public QWidget {
  Q_OBJECT
public:
  // Returns the signed-in user, "" when nobody signed in, or nullopt with a message when the
  // sign-in could not be run at all.
  using SignInFn = std::function<std::optional<QString>(QString *error)>;

  explicit HostWindow(QWidget *parent = nullptr);
  ~HostWindow() override;

  static QString baseTitle();

  // The start-up, in order: database, sign-in, pictures, toolbar, first toolbar entry, church
  // name, matured deposits, memory trim. False when the program must end: a failure was shown,
  // or nobody signed in. today is the date the deposits are compared with.
  bool startUp(const QDate &today = QDate::currentDate());
  // The program's exit code when startUp returned false: 0 when nobody signed in, 1 after a
  // failure (no database, damaged settings, no sign-in library, another copy running).
  int startUpExitCode() const { return m_startUpExitCode; }
  // The sign-in used by startUp (the sign-in library by default).
  void setSignIn(SignInFn fn) { m_signIn = std::move(fn); }

  // The single steps, for the start-up and for tests.
  bool openDatabase();
  void setCurrentUser(const QString &user);
  void loadPictures();
  void buildToolbar();
  void toolbarClicked(int index);
  void buildRollupMenu(const QString &caption);
  void rollupItemClicked(int group, int item);
  void showChurchName();
  void markMaturedDeposits(const QDate &today);

  QString currentUser() const { return m_currentUser; }
  QString currentCaption() const { return m_currentCaption; }
  QString paneText(int pane) const;
  QStringList toolbarCaptions() const;
  Db &db() { return m_db; }
  QToolBar *toolbar() const { return m_toolbar; }
  RollupMenu *rollup() const { return m_rollup; }
  PictureBox *moduleArea() const { return m_moduleArea; }
  PictureBox *headerPicture() const { return m_header; }
  const Permissions &permissions() const { return m_permissions; }

signals:
  // The user confirmed the exit: the program ends, and module windows with it.
  void quitRequested();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void setPane(int pane, const QString &text);
  void requestExit();
  void openForum();
  void openHelp();
  void runUpdater();
  QIcon bigIcon(int index) const;

  Db m_db;
  SignInFn m_signIn;
  QString m_currentUser;
  QString m_currentCaption;
  Permissions m_permissions;
  ImageGroup m_bigGroup;
  ImageGroup m_rollupGroup;
  bool m_exitConfirmed = false;
  int m_startUpExitCode = 0;

  PictureBox *m_header;
  QToolBar *m_toolbar;
  RollupMenu *m_rollup;
  PictureBox *m_moduleArea;
  QStatusBar *m_statusBar;
  QList<QLabel *> m_panes;
};

} // namespace tc::host
