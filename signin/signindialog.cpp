#include "signindialog.h"
#include "dictionarybox.h"
#include "digest.h"
#include "facebutton.h"
#include "paths.h"
#include "prompts.h"
#include "shell.h"
#include "signin.h"
#include "skin.h"
#include "username.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTabWidget>

namespace tc::signin {

namespace {

// The banner across the top of the dialog, drawn rather than shipped as a file.
QPixmap bannerPicture(const QSize &size) {
  QPixmap pm(size);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient sky(0, 0, size.width(), 0);
  sky.setColorAt(0, QColor(20, 52, 104));
  sky.setColorAt(0.6, QColor(52, 101, 164));
  sky.setColorAt(1, QColor(150, 186, 226));
  p.fillRect(pm.rect(), sky);
  // A small cross at the left.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 240, 210));
  p.drawRoundedRect(QRectF(24, 8, 7, 36), 1.5, 1.5);
  p.drawRoundedRect(QRectF(15, 17, 25, 7), 1.5, 1.5);
  QFont title(QStringLiteral("Noto Sans CJK SC"));
  title.setPixelSize(17);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRect(52, 5, size.width() - 60, 24), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Tavrin基督教会管理系统"));
  QFont sub(QStringLiteral("Noto Sans CJK SC"));
  sub.setPixelSize(12);
  p.setFont(sub);
  p.setPen(QColor(220, 232, 248));
  p.drawText(QRect(52, 28, size.width() - 60, 18), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("请选择操作员并输入密码"));
  return pm;
}

} // namespace

SignInDialog::SignInDialog(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("用户登陆"));
  setWindowTitle(QStringLiteral("用户登陆"));
  setFixedSize(353, 250);
  move(50, 50);

  m_banner = new QLabel(this);
  m_banner->setObjectName(QStringLiteral("图片框1"));
  m_banner->setGeometry(0, 0, 353, 52);
  m_banner->setPixmap(bannerPicture(QSize(353, 52)));

  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("高级选择夹1"));
  m_tabs->setGeometry(8, 61, 330, 150);
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("用户信息"));
  m_tabs->addTab(page, QStringLiteral("用户信息"));

  auto *nameLabel = new QLabel(QStringLiteral("操作员名："), page);
  nameLabel->setObjectName(QStringLiteral("透明标签1"));
  nameLabel->setGeometry(55, 20, 70, 22);
  m_name = new QComboBox(page);
  m_name->setObjectName(QStringLiteral("组合框_管理员名"));
  // Names may also be typed: the list only offers the users there are.
  makeDictionaryBox(m_name);
  m_name->setGeometry(129, 20, 159, 24);

  auto *passwordLabel = new QLabel(QStringLiteral("用户密码："), page);
  passwordLabel->setObjectName(QStringLiteral("透明标签2"));
  passwordLabel->setGeometry(55, 54, 70, 22);
  m_password = new QLineEdit(page);
  m_password->setObjectName(QStringLiteral("编辑框_密码"));
  m_password->setEchoMode(QLineEdit::Password);
  m_password->setGeometry(129, 54, 159, 24);

  m_notesButton = new FaceButton(QStringLiteral("软件说明"), this);
  m_notesButton->setObjectName(QStringLiteral("超级按钮_软件说明"));
  m_notesButton->setGeometry(40, 174, 80, 20);
  m_signInButton = new FaceButton(QStringLiteral("登录"), this);
  m_signInButton->setObjectName(QStringLiteral("超级按钮_登录"));
  m_signInButton->setGeometry(136, 174, 80, 20);
  m_signInButton->setDefault(true);
  m_cancelButton = new FaceButton(QStringLiteral("取消"), this);
  m_cancelButton->setObjectName(QStringLiteral("超级按钮_取消"));
  m_cancelButton->setGeometry(232, 174, 80, 20);
  for (FaceButton *b : {m_notesButton, m_signInButton, m_cancelButton}) {
    b->raise();
    b->setAutoDefault(false);
  }
  m_signInButton->setAutoDefault(true);

  setTabOrder(m_name, m_password);
  setTabOrder(m_password, m_signInButton);
  setTabOrder(m_signInButton, m_cancelButton);
  setTabOrder(m_cancelButton, m_notesButton);
  setTabOrder(m_notesButton, m_tabs);
  // The dialog opens in its first input, not on the tab bar that comes first in the widget tree.
  m_name->setFocus();

  connect(m_signInButton, &QPushButton::clicked, this, &SignInDialog::checkSignIn);
  connect(m_cancelButton, &QPushButton::clicked, this, &SignInDialog::cancelSignIn);
  connect(m_notesButton, &QPushButton::clicked, this, &SignInDialog::openSoftwareNotes);
}

SignInDialog::~SignInDialog() = default;

SignInDialog::Setup SignInDialog::prepare() {
  applySkin(this);

  if (!ensureSingleInstance()) {
    prompts().message(this, Icon::Error, QString(), QStringLiteral("禁止重复运行程序！"),
                      Buttons::Ok);
    return Setup::Refused;
  }

  FaceButton::setButtonFaces({m_signInButton, m_cancelButton, m_notesButton},
                             QStringLiteral("80X20"));

  QString error;
  if (!m_db.openProgramDatabase(&error)) {
    prompts().message(this, Icon::Error, QString(), error, Buttons::Ok);
    return Setup::Closed;
  }
  const auto users = m_db.query(
      QStringLiteral("SELECT \"用户名\" FROM \"用户管理\" ORDER BY rowid"), {}, &error);
  if (!users) {
    prompts().message(this, Icon::Error, QString(), error, Buttons::Ok);
  } else {
    // Each name once and as the sign-in reads it: a name stored earlier with blanks around it
    // would stand in the list exactly like the user it copies.
    QStringList shown;
    for (size_t i = 0; i < users->size(); ++i) {
      const QString name = trimmedUserName(users->text(i, 0));
      if (!name.isEmpty() && !shown.contains(name)) {
        shown << name;
        m_name->addItem(name);
      }
    }
  }
  trimMemory();
  return Setup::Ready;
}

void SignInDialog::checkSignIn() {
  // Names are stored without blanks at either end; one picked or typed with them means the same.
  const QString name = trimmedUserName(withoutApostrophes(m_name->currentText()));
  if (name.isEmpty()) {
    prompts().message(this, Icon::Error, QString(),
                      QStringLiteral("用户名不能为空，请重新输入！"), Buttons::Ok);
    m_name->setFocus();
    return;
  }
  const QString password = withoutApostrophes(m_password->text());
  if (password.trimmed().isEmpty()) {
    prompts().message(this, Icon::Error, QString(),
                      QStringLiteral("用户密码不能为空，请重新输入！"), Buttons::Ok);
    m_password->setFocus();
    return;
  }

  const auto users = m_db.query(
      QStringLiteral("SELECT rowid AS rowid, \"用户名\", \"用户密码\" FROM \"用户管理\" ORDER BY rowid"));
  if (!users) {
    prompts().message(this, Icon::Error, QString(), QStringLiteral("数据库查询失败！"),
                      Buttons::Ok);
    reject();
    return;
  }
  // The row stored under exactly that name; failing that, the first one stored earlier with
  // blanks around it, so such a user can still sign in.
  std::optional<size_t> row;
  for (size_t i = 0; i < users->size() && !(row && users->text(*row, 0) == name); ++i) {
    const QString stored = users->text(i, 0);
    if (stored == name || (!row && trimmedUserName(stored) == name))
      row = i;
  }
  const QString stored = row ? users->text(*row, 1) : QString();
  bool legacy = false;
  if (!stored.isEmpty() && verifyPassword(stored, password, &legacy)) {
    // A row still holding the old unsalted digest gets the salted form now that the password
    // is known to be right. When that write fails the old form simply stays.
    if (legacy)
      if (const auto hash = hashPassword(password))
        m_db.update(QStringLiteral("用户管理"), users->rows[*row].rowid,
                    {{QStringLiteral("用户密码"), *hash}});
    // Signed in under the name as stored: every other window finds the user's row by it.
    setSignedInUser(users->text(*row, 0));
    prompts().message(this, Icon::Information, QString(), QStringLiteral("用户登录成功！"),
                      Buttons::Ok);
    m_db.close();
    accept();
    return;
  }
  prompts().message(this, Icon::Error, QString(),
                    QStringLiteral("用户名不存在或用户密码错误，登录失败！"), Buttons::Ok);
  m_password->clear();
  m_password->setFocus();
}

void SignInDialog::cancelSignIn() {
  // The caller ends the program on the empty result; the library never ends the process.
  reject();
}

void SignInDialog::openSoftwareNotes() {
  const QString path = programPath(names::softwareNotes);
  if (!QFileInfo(path).isFile()) {
    prompts().message(this, Icon::Error, QString(),
                      QStringLiteral("找不到软件说明文件“%1”！")
                          .arg(QString::fromUtf8(names::softwareNotes)),
                      Buttons::Ok);
    return;
  }
  const auto failed = [this] {
    prompts().message(this, Icon::Error, QString(),
                      QStringLiteral("无法打开软件说明文件“%1”！").arg(QString::fromUtf8(names::softwareNotes)),
                      Buttons::Ok);
  };
  if (!shell().open(path, this, failed))
    failed();
}

} // namespace tc::signin
