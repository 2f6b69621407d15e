// SPDX-License-Identifier: GPL-3.0-or-later
// The log-in screen: a user name and a password checked against the Users
// table. Each load opens the database; each activation counts the users and,
// when there are none, asks for a first user and turns User Options into Add
// User. A successful sign-in records the stored name in CurrentUser and opens
// the main menu.
#pragma once

#include "app/forms.h"

#include <memory>

class QWidget;

class frmLogin : public app::Screen {
    Q_OBJECT
public:
    frmLogin();
    ~frmLogin() override;

    // The screen's controls, made from its layout table (see frmLogin.cpp).
    struct Controls;

    void Form_Load() override;
    void Form_Activate() override;

    void txtUsername_LostFocus();
    void cmdLogin_Click();
    void cmdUserOptions_Click();
    void cmdExit_Click();

protected:
    void buildWindow(app::ScreenWindow& window) override;
    void releaseControls() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Puts the focus in `to`; when it leaves the name box that way, the name
    // is proper-cased as on every other focus move.
    void moveFocus(QWidget* to);

    // While the screen is loaded.
    std::unique_ptr<Controls> ui_;
};
