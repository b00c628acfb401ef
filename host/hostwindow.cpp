/*
 * Builds the main window and drives start-up and menu navigation. The constructor lays out a
 * header picture, a toolbar, a rollup menu beside the module area, and a status bar with four
 * panes. startUp opens the database and signs in, then fills the toolbar from the menu table
 * filtered by the user's permissions and opens its first entry. A toolbar click rebuilds the
 * rollup menu for that caption; a rollup click looks up the item's library in 菜单表 and launches it.
 * requestExit and closeEvent share m_exitConfirmed so that the user is asked only once.
 */
#include "hostwindow.h"
#include "instance.h"
#include "launch.h"
#include "library.h"
#include "maturity.h"
#include "paths.h"
#include "picturebox.h"
#include "prompts.h"
#include "rollupmenu.h"
#include "settings.h"
#include "shell.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLockFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <cerrno>
#include <signal.h>

namespace tc::host {

namespace {
const QString kExitCaption = QStringLiteral("退出系统");
const QString kForumCaption = QStringLiteral("交流论坛");
const QString kHelpCaption = QStringLiteral("dovad");
const QString kUpdaterCaption = QStringLiteral("联网升级");
constexpr int kPaneWidths[] = {170, 160, 200};

// Whether the single-instance lock is held by another running process.
bool anotherCopyRuns() {
  // getLockInfo only reads the lock file; a missing or unreadable file, a non-positive pid or our
  // own pid all count as no other copy.
  QLockFile lock(instanceLockPath());
  qint64 pid = 0;
  QString hostName, appName;
  if (!lock.getLockInfo(&pid, &hostName, &appName) || pid <= 0 || pid == QCoreApplication::applicationPid())
    return false;
  // Signal 0 tests only whether the process exists; EPERM means it exists but cannot be signalled
  // by us, so it still counts as running.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
} // namespace

QString HostWindow::baseTitle() { return QStringLiteral("Tavrin基督教会管理系统 V1.7"); }

HostWindow::HostWindow(QWidget *parent) : QWidget(parent), m_signIn(signInThroughLibrary) {
  setObjectName(QStringLiteral("主窗口"));
  setWindowTitle(baseTitle());
  setWindowIcon(QIcon::fromTheme(QStringLiteral("system-users")));
  move(50, 50);
  resize(725, 544);

  m_header = new PictureBox(PictureBox::Mode::Header, this);
  m_header->setObjectName(QStringLiteral("图片框_顶"));
  m_header->setFixedHeight(90);

  m_toolbar = new QToolBar(this);
  m_toolbar->setObjectName(QStringLiteral("工具条"));
  m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  m_toolbar->setIconSize(QSize(32, 32));
  m_toolbar->setMovable(false);
  m_toolbar->setFloatable(false);
  m_toolbar->setMinimumHeight(40);

  m_rollup = new RollupMenu(this);
  m_rollup->setObjectName(QStringLiteral("卷帘菜单"));
  m_rollup->setFixedWidth(150);
  QFont rollupFont(QStringLiteral("宋体"), 9);
  rollupFont.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                          QStringLiteral("Noto Sans CJK SC")});
  m_rollup->setFont(rollupFont);

  m_moduleArea = new PictureBox(PictureBox::Mode::Cover, this);
  m_moduleArea->setObjectName(QStringLiteral("图片框"));
  m_moduleArea->setMinimumSize(100, 100);

  m_statusBar = new QStatusBar(this);
  m_statusBar->setObjectName(QStringLiteral("状态条"));
  for (int i = 0; i < 4; ++i) {
    auto *pane = new QLabel(m_statusBar);
    pane->setObjectName(QStringLiteral("状态条_窗格%1").arg(i));
    if (i < 3) {
      // A long caption ("每周聚会事工安排") or user name widens its pane instead of being cut off.
      pane->setMinimumWidth(kPaneWidths[i]);
      m_statusBar->addWidget(pane);
    } else {
      // The maker's note may be longer than the room beside the other panes: it wraps onto
      // further lines of the status bar rather than being cut off or widening the window.
      pane->setMinimumWidth(0);
      pane->setWordWrap(true);
      QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      policy.setHeightForWidth(true);
      pane->setSizePolicy(policy);
      m_statusBar->addWidget(pane, 1);
    }
    m_panes << pane;
  }

  auto *body = new QHBoxLayout;
  body->setContentsMargins(8, 0, 5, 0);
  body->setSpacing(7);
  body->addWidget(m_rollup);
  body->addWidget(m_moduleArea, 1);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_header);
  layout->addSpacing(5);
  layout->addWidget(m_toolbar);
  layout->addSpacing(3);
  layout->addLayout(body, 1);
  layout->addWidget(m_statusBar);

  setPane(2, QStringLiteral("当前数据库为：【本地数据库】"));

  connect(m_rollup, &RollupMenu::itemClicked, this, &HostWindow::rollupItemClicked);
}

HostWindow::~HostWindow() = default;

bool HostWindow::startUp(const QDate &today) {
  // Every failure before a successful sign-in leaves the exit code at 1; only the empty-user case
  // below can set 0.
  m_startUpExitCode = 1;
  if (!openDatabase())
    return false;
  if (m_db.isReadOnly())
    prompts().message(this, Icon::Warning, QString(),
                      QStringLiteral("数据库文件“%1”是只读的：可以查看数据，但不能保存任何修改。")
                          .arg(QString::fromUtf8(names::database)),
                      Buttons::Ok);
  QString error;
  // Without a sign-in function the result is nullopt, so the error message shown is empty.
  const std::optional<QString> user = m_signIn ? m_signIn(&error) : std::optional<QString>();
  if (!user) {
    prompts().message(this, Icon::Error, QString(), error, Buttons::Ok);
    return false;
  }
  if (user->isEmpty()) {
    // The sign-in library gives "" for a refused second copy too; that start failed.
    m_startUpExitCode = anotherCopyRuns() ? 1 : 0;
    return false;
  }
  m_startUpExitCode = 0;
  // The order matters: buildToolbar reads permissions for m_currentUser, and toolbarClicked(0)
  // needs the toolbar built to open its first entry's rollup menu.
  setCurrentUser(*user);
  loadPictures();
  buildToolbar();
  toolbarClicked(0);
  // The report engine needs no registration here: our reports are drawn by the program itself.
  showChurchName();
  markMaturedDeposits(today);
  trimMemory();
  return true;
}

bool HostWindow::openDatabase() {
  QString error;
  if (m_db.openProgramDatabase(&error))
    return true;
  prompts().message(this, Icon::Error, QString(), error, Buttons::Ok);
  return false;
}

void HostWindow::setCurrentUser(const QString &user) {
  m_currentUser = user;
  setPane(0, QStringLiteral("当前操作员：") + user);
  Settings s;
  // If the settings cannot be loaded, pane 3 keeps its previous text.
  if (loadSettings(&s))
    setPane(3, s.statusNote);
}

void HostWindow::setPane(int pane, const QString &text) {
  if (pane >= 0 && pane < m_panes.size())
    m_panes[pane]->setText(QStringLiteral("  ") + text);
}

QString HostWindow::paneText(int pane) const {
  return pane >= 0 && pane < m_panes.size() ? m_panes[pane]->text() : QString();
}

void HostWindow::loadPictures() {
  m_moduleArea->load(programPath(names::backgroundPicture));
  m_header->load(programPath(names::headerPicture));
}

QIcon HostWindow::bigIcon(int index) const { return m_bigGroup.icon(index); }

void HostWindow::buildToolbar() {
  // With no matching user or a NULL value, parsePermissions gets an empty string.
  const auto list = m_db.scalar(
      QStringLiteral("SELECT \"权限\" FROM \"用户管理\" WHERE \"用户名\" = ?1 ORDER BY rowid LIMIT 1"),
      {m_currentUser});
  m_permissions = parsePermissions(list ? list->toString() : QString());
  m_bigGroup.load(programPath(names::bigImageGroup));
  m_rollupGroup.load(programPath(names::rollupImageGroup));

  m_toolbar->clear();
  const auto table = loadMenuTable(m_db);
  if (table) {
    for (const MenuRow &row : toolbarRows(*table, m_permissions)) {
      QAction *action = m_toolbar->addAction(bigIcon(row.icon), row.caption);
      // The index is the action's position when it is added, since clear() empties the toolbar
      // first; toolbarClicked maps it back through actions().
      const int index = m_toolbar->actions().size() - 1;
      connect(action, &QAction::triggered, this, [this, index] { toolbarClicked(index); });
    }
  }
  trimMemory();
}

QStringList HostWindow::toolbarCaptions() const {
  QStringList out;
  for (QAction *a : m_toolbar->actions())
    out << a->text();
  return out;
}

void HostWindow::toolbarClicked(int index) {
  const QList<QAction *> actions = m_toolbar->actions();
  // An out-of-range index, such as 0 on an empty toolbar, gives an empty caption: the rollup menu
  // is left as it was and no action runs.
  const QString caption = index >= 0 && index < actions.size() ? actions[index]->text() : QString();
  if (!caption.isEmpty()) {
    buildRollupMenu(caption);
    m_rollup->setHeader(caption, m_rollupGroup.icon(5));
  }
  // Exit and forum run in addition to the rollup menu being rebuilt for their caption.
  if (caption == kExitCaption)
    requestExit();
  else if (caption == kForumCaption)
    openForum();
  trimMemory();
}

void HostWindow::buildRollupMenu(const QString &caption) {
  m_rollup->clearItems();
  const auto table = loadMenuTable(m_db);
  if (table)
    for (const MenuRow &row : rollupRows(*table, m_permissions, caption))
      m_rollup->addItem(row.caption, bigIcon(row.icon));
  trimMemory();
}

void HostWindow::rollupItemClicked(int, int item) {
  // A negative item does nothing beyond trimming memory.
  if (item < 0) {
    trimMemory();
    return;
  }
  const QString caption = m_rollup->itemCaption(item);
  m_currentCaption = caption;
  const auto library = m_db.scalar(
      QStringLiteral("SELECT \"调用DLL\" FROM \"菜单表\" WHERE \"菜单名\" = ?1 ORDER BY rowid LIMIT 1"),
      {caption});
  setPane(1, QStringLiteral("当前操作：") + caption);
  // Help and the updater do not return: the caption's stored library name, empty when 菜单表 has no
  // row, is still passed to launchModule below.
  if (caption == kHelpCaption)
    openHelp();
  else if (caption == kUpdaterCaption)
    runUpdater();

  LaunchArgs args;
  args.currentUser = m_currentUser;
  args.caption = caption;
  const QString stored = library ? library->toString() : QString();
  // Only a name that can be launched makes the module area a native window.
  const QString path = moduleLibraryPath(stored);
  // When the library file does not exist, parentWindow keeps its default and the name is still
  // handed to launchModule.
  if (!path.isEmpty() && QFileInfo::exists(path))
    args.parentWindow = static_cast<std::intptr_t>(m_moduleArea->winId());
  launchModule(stored, args);
  trimMemory();
}

void HostWindow::showChurchName() {
  const auto name = m_db.scalar(
      QStringLiteral("SELECT \"教会名称\" FROM \"系统信息表\" ORDER BY rowid LIMIT 1"));
  // With no row or a NULL name, the title ends with "——" and nothing after it.
  setWindowTitle(baseTitle() + QStringLiteral("——") + (name ? name->toString() : QString()));
}

void HostWindow::markMaturedDeposits(const QDate &today) { flagMaturedDeposits(m_db, today); }

void HostWindow::requestExit() {
  const Answer a = prompts().message(this, Icon::Question, QStringLiteral("温馨提示"),
                                     QStringLiteral("您真的要退出系统吗？"), Buttons::OkCancel);
  if (a != Answer::Ok)
    return;
  // The flag is set before close() so closeEvent accepts without asking again; each path emits
  // quitRequested once.
  m_exitConfirmed = true;
  close();
  emit quitRequested();
}

void HostWindow::closeEvent(QCloseEvent *event) {
  if (m_exitConfirmed) {
    event->accept();
    return;
  }
  const Answer a = prompts().message(this, Icon::Question, QStringLiteral("温馨提示"),
                                     QStringLiteral("您真的要退出系统吗？"), Buttons::OkCancel);
  if (a != Answer::Ok) {
    event->ignore();
    return;
  }
  m_exitConfirmed = true;
  event->accept();
  emit quitRequested();
}

void HostWindow::openForum() {
  Settings s;
  loadSettings(&s);
  // Only an http or https URL with a host passes; a blank setting gives an invalid URL and the
  // warning.
  const QUrl url(s.forumUrl.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    prompts().message(this, Icon::Warning, QString(),
                      QStringLiteral("论坛网址没有设置，或者不是http/https网址！"), Buttons::Ok);
    return;
  }
  const auto failed = [this] {
    prompts().message(this, Icon::Error, QString(), QStringLiteral("无法打开交流论坛网页！"), Buttons::Ok);
  };
  // failed is handed to open and is also called when open reports false.
  if (!shell().open(url.toString(), this, failed))
    failed();
}

void HostWindow::openHelp() {
  const QString path = programPath(names::helpFile);
  if (!QFileInfo(path).isFile()) {
    prompts().message(this, Icon::Error, QString(),
                      QStringLiteral("找不到帮助文件“%1”！").arg(QString::fromUtf8(names::helpFile)),
                      Buttons::Ok);
    return;
  }
  const auto failed = [this] {
    prompts().message(this, Icon::Error, QString(),
                      QStringLiteral("无法打开帮助文件“%1”！").arg(QString::fromUtf8(names::helpFile)),
                      Buttons::Ok);
  };
  if (!shell().open(path, this, failed))
    failed();
}

void HostWindow::runUpdater() {
  prompts().message(this, Icon::Information, QString(),
                    QStringLiteral("建议使用联网升级时，不要在主程序中使用！请单独运行联网升级程序，\n"
                                   "以免当主程序有更新时，造成主程序无法更新的错误！"),
                    Buttons::Ok);
  const QString path = programPath(names::updater);
  const QFileInfo fi(path);
  if (!fi.isFile() || !fi.isExecutable()) {
    prompts().message(this, Icon::Error, QString(),
                      QStringLiteral("找不到联网升级程序“%1”，请确认它在程序文件夹中！")
                          .arg(QString::fromUtf8(names::updater)),
                      Buttons::Ok);
    return;
  }
  // The window stays disabled (and keeps repainting) until the updater ends.
  setEnabled(false);
  const bool ran = shell().runAndWait(path, {});
  // The window is enabled again whether or not the updater could be started.
  setEnabled(true);
  if (!ran)
    prompts().message(this, Icon::Error, QString(),
                      QStringLiteral("联网升级程序无法启动！"), Buttons::Ok);
}

} // namespace tc::host
