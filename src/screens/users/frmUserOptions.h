// SPDX-License-Identifier: GPL-3.0-or-later
// The user options screen: lists every user, opens the add-user screen, and
// changes a user's password or deletes a user with all of that user's
// entries, each only with that user's current password. A mode button picks
// the operation (SelectedOperation), Apply carries it out, Cancel abandons it.
#pragma once

#include "app/forms.h"

#include <initializer_list>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

class frmUserOptions : public app::Screen {
    Q_OBJECT
public:
    frmUserOptions() : Screen(app::ScreenId::UserOptions) {}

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
    void pickOperation(const QString& operation, std::initializer_list<QWidget*> inputs, const QString& prompt,
                       const QString& title);
    void ChangePassword();
    // The deletion of the selected user: the checks and the removal of
    // user_deletion.h, then the list refilled and the screen idle again.
    void DeleteUser();

    QLabel* Label1 = nullptr;
    QListWidget* lstUsers = nullptr;
    QLabel* lblCurrentPassword = nullptr;
    QLineEdit* txtCurrentPassword = nullptr;
    QLabel* lblNewPassword = nullptr;
    QLineEdit* txtNewPassword = nullptr;
    QLabel* lblRetypePassword = nullptr;
    QLineEdit* txtRetypePassword = nullptr;
    QPushButton* cmdExit = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;
    QPushButton* cmdAddUser = nullptr;
    QPushButton* cmdDeleteUser = nullptr;
    QPushButton* cmdChangePassword = nullptr;
};
