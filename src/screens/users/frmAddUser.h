// SPDX-License-Identifier: GPL-3.0-or-later
// The add-user screen: creates one user at a time, with a name that is unique
// whatever its letter case and the MD5 digest of the password, then returns
// to the screen that opened it (AddUserReturnTarget).
#pragma once

#include "app/forms.h"

#include <memory>

class frmAddUser : public app::Screen {
    Q_OBJECT
public:
    frmAddUser();
    ~frmAddUser() override;

    // The screen's controls, made from its layout table (see frmAddUser.cpp).
    struct Controls;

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

    // While the screen is loaded.
    std::unique_ptr<Controls> ui_;
};
