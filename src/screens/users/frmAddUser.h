// SPDX-License-Identifier: GPL-3.0-or-later
// The add-user screen: creates one user at a time, with a name that is unique
// whatever its letter case and the MD5 digest of the password, then returns
// to the screen that opened it (AddUserReturnTarget).
#pragma once

#include "app/forms.h"

class QLabel;
class QLineEdit;
class QPushButton;

class frmAddUser : public app::Screen {
    Q_OBJECT
public:
    frmAddUser() : Screen(app::ScreenId::AddUser) {}

    void Form_Load() override;

    // Proper-cases the name when the focus moves from the name box to another
    // control of this screen.
    void txtUsername_LostFocus();
    void cmdAddUser_Click();
    void cmdExit_Click();

protected:
    void buildWindow(app::ScreenWindow& window) override;
    void releaseControls() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the opener named by AddUserReturnTarget, empties it and unloads
    // this screen; any other value leaves the screen as it is.
    void leaveToOpener();

    QLabel* Label1 = nullptr;
    QLabel* lblUsername = nullptr;
    QLineEdit* txtUsername = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLineEdit* txtPassword2 = nullptr;
    QLabel* lblPassword = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* cmdAddUser = nullptr;
    QPushButton* cmdExit = nullptr;
};
