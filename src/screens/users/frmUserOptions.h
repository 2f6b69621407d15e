// SPDX-License-Identifier: GPL-3.0-or-later
// The user options screen: lists every user, opens the add-user screen, and
// changes a user's password or deletes a user with all of that user's
// entries, each only with that user's current password. A mode button picks
// the operation (SelectedOperation), Apply carries it out, Cancel abandons it.
#pragma once

#include "app/forms.h"

#include <initializer_list>
#include <memory>

class QWidget;

namespace app {
enum class UserOperation; // app/shared.h
}

class frmUserOptions : public app::Screen {
    Q_OBJECT
public:
    frmUserOptions();
    ~frmUserOptions() override;

    // The screen's controls, made from its layout table (see frmUserOptions.cpp).
    struct Controls;

    void Form_Load() override;

    void cmdChangePassword_Click();
    void cmdDeleteUser_Click();
    void cmdApply_Click();
    void cmdCancel_Click();
    void cmdAddUser_Click();
    void cmdExit_Click();

protected:
    void buildWindow(app::ScreenWindow& window) override;
    void releaseControls() override;

private:
    // Makes operation the pending one: the mode buttons disabled, the inputs
    // it needs enabled, the prompt shown under title, then the focus in the
    // current password box and Apply and Cancel enabled.
    void pickOperation(app::UserOperation operation, std::initializer_list<QWidget*> inputs, const QString& prompt,
                       const QString& title);
    // Back to no pending operation: the password labels and boxes disabled
    // (their text kept), the mode buttons enabled, Apply and Cancel disabled.
    void backToIdle();
    void ChangePassword();
    // The deletion of the selected user: the checks and the removal of
    // user_deletion.h, then the list refilled and the screen idle again.
    void DeleteUser();

    // While the screen is loaded.
    std::unique_ptr<Controls> ui_;
};
