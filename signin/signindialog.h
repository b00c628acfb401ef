#pragma once
#include "db.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace tc {
class FaceButton;
}

namespace tc::signin {

// The sign-in dialog "用户登陆".
class SignInDialog : public QDialog {
  Q_OBJECT
public:
  enum class Setup {
    Ready,   // the dialog can be shown
    Refused, // another copy of the program runs; the message was shown
    Closed,  // the database cannot be reached; the message was shown
  };

  explicit SignInDialog(QWidget *parent = nullptr);
  ~SignInDialog() override;

  // The dialog's set-up: skin, single-instance guard, button faces, connection, user list.
  Setup prepare();

  void checkSignIn();
  void cancelSignIn();
  void openSoftwareNotes();

private:
  Db m_db;
  QLabel *m_banner;
  QTabWidget *m_tabs;
  QComboBox *m_name;
  QLineEdit *m_password;
  FaceButton *m_notesButton;
  FaceButton *m_signInButton;
  FaceButton *m_cancelButton;
};

} // namespace tc::signin
