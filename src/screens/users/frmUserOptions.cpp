// SPDX-License-Identifier: GPL-3.0-or-later
// The user options screen; see frmUserOptions.h. The checks before deleting a
// user and the removal itself are in user_deletion.cpp; the reading of the
// users that both use is in user_rows.cpp.
//
// Every change to the file is made before the screen changes its look, so a
// failing database leaves the screen in the mode it was in, with the typed
// text, and the stored row as it was.
#include "screens/users/frmUserOptions.h"

#include "app/controls.h"
#include "app/list_box.h"
#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "crypto/clsMD5.h"
#include "screens/users/user_deletion.h"
#include "screens/users/user_rows.h"
#include "store/dialect.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using app::Icon;

namespace {

const QString kChangePassword = QStringLiteral("ChangePassword");
const QString kDelete = QStringLiteral("Delete");

void warn(const QString& text, const QString& title)
{
    app::messageBox(text, title, app::Buttons::OK, Icon::Exclamation);
}

} // namespace

void frmUserOptions::buildWindow(app::ScreenWindow& w)
{
    using app::Twips;
    app::setUpFixedWindow(w, QStringLiteral("User Options"), 5895, 3375);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignTop;

    // Created in tab order, so that the focus chain is the designed one.
    Label1 = app::makeLabel(w, QStringLiteral("Label1"), QStringLiteral("List of users:"), Twips{240, 240, 1935, 255}, left);
    lstUsers = new app::ListBox(&w);
    lstUsers->setObjectName(QStringLiteral("lstUsers"));
    lstUsers->setFont(app::screenFont());
    app::placeTwips(lstUsers, 240, 1320, 2055, 1035);
    lblCurrentPassword = app::makeLabel(w, QStringLiteral("lblCurrentPassword"), QStringLiteral("Current Password"),
                                        Twips{2640, 1320, 1335, 255}, left);
    txtCurrentPassword =
        app::makeTextBox(w, QStringLiteral("txtCurrentPassword"), Twips{4200, 1320, 1455, 285}, app::Echo::Masked);
    lblNewPassword = app::makeLabel(w, QStringLiteral("lblNewPassword"), QStringLiteral("New Password"),
                                    Twips{2640, 1800, 1335, 255}, left);
    txtNewPassword = app::makeTextBox(w, QStringLiteral("txtNewPassword"), Twips{4200, 1800, 1455, 285}, app::Echo::Masked);
    lblRetypePassword = app::makeLabel(w, QStringLiteral("lblRetypePassword"), QStringLiteral("Retype Password"),
                                       Twips{2640, 2160, 1335, 255}, left);
    txtRetypePassword =
        app::makeTextBox(w, QStringLiteral("txtRetypePassword"), Twips{4200, 2160, 1455, 285}, app::Echo::Masked);
    app::describeControls({{Label1, lstUsers},
                           {lblCurrentPassword, txtCurrentPassword},
                           {lblNewPassword, txtNewPassword},
                           {lblRetypePassword, txtRetypePassword}});
    cmdExit = app::makeButton(w, QStringLiteral("cmdExit"), QStringLiteral("Exit"), Twips{4200, 2760, 1455, 375});
    cmdCancel = app::makeButton(w, QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), Twips{2880, 2760, 1095, 375});
    cmdApply = app::makeButton(w, QStringLiteral("cmdApply"), QStringLiteral("Apply"), Twips{1680, 2760, 1095, 375});
    cmdAddUser = app::makeButton(w, QStringLiteral("cmdAddUser"), QStringLiteral("Add User"), Twips{240, 600, 1695, 375});
    cmdDeleteUser = app::makeButton(w, QStringLiteral("cmdDeleteUser"), QStringLiteral("Delete User"),
                                    Twips{2040, 600, 1815, 375});
    cmdChangePassword = app::makeButton(w, QStringLiteral("cmdChangePassword"), QStringLiteral("Change Password"),
                                        Twips{3960, 600, 1695, 375});

    const QWidget* chain[] = {lstUsers, txtCurrentPassword, txtNewPassword, txtRetypePassword, cmdExit,
                              cmdCancel, cmdApply, cmdAddUser, cmdDeleteUser, cmdChangePassword};
    for (size_t i = 0; i + 1 < std::size(chain); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(chain[i]), const_cast<QWidget*>(chain[i + 1]));
    cmdApply->setDefault(true);

    // Design state: the password labels and boxes, Apply and Cancel disabled.
    for (QWidget* c : std::initializer_list<QWidget*>{lblCurrentPassword, txtCurrentPassword, lblNewPassword,
                                                      txtNewPassword, lblRetypePassword, txtRetypePassword,
                                                      cmdCancel, cmdApply})
        c->setEnabled(false);

    connect(cmdChangePassword, &QPushButton::clicked, this, [this] { cmdChangePassword_Click(); });
    connect(cmdDeleteUser, &QPushButton::clicked, this, [this] { cmdDeleteUser_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdAddUser, &QPushButton::clicked, this, [this] { cmdAddUser_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
}

void frmUserOptions::releaseControls()
{
    Label1 = lblCurrentPassword = lblNewPassword = lblRetypePassword = nullptr;
    lstUsers = nullptr;
    txtCurrentPassword = txtNewPassword = txtRetypePassword = nullptr;
    cmdExit = cmdCancel = cmdApply = cmdAddUser = cmdDeleteUser = cmdChangePassword = nullptr;
}

void frmUserOptions::Form_Load()
{
    app::guarded([&] {
        const QString& target = app::shared().ReturnTarget;
        if (target == QStringLiteral("Login"))
            cmdExit->setText(QStringLiteral("Return to Log In"));
        else if (target == QStringLiteral("Main"))
            cmdExit->setText(QStringLiteral("Return to Menu"));

        lstUsers->addItems(users::readUserNames(false));
        lstUsers->clearSelection();
        lstUsers->setFocus();
    });
}

void frmUserOptions::pickOperation(const QString& operation, std::initializer_list<QWidget*> inputs, const QString& prompt,
                                   const QString& title)
{
    cmdAddUser->setEnabled(false);
    cmdChangePassword->setEnabled(false);
    cmdDeleteUser->setEnabled(false);
    for (QWidget* c : inputs)
        c->setEnabled(true);
    app::shared().SelectedOperation = operation;
    warn(prompt, title);
    if (!isLoaded())
        return;
    txtCurrentPassword->setFocus();
    cmdApply->setEnabled(true);
    cmdCancel->setEnabled(true);
}

void frmUserOptions::cmdChangePassword_Click()
{
    app::guarded([&] {
        if (users::selectedUser(*lstUsers).isEmpty()) {
            warn(QStringLiteral("Please select a user"), QStringLiteral("Change Password"));
            return;
        }
        pickOperation(kChangePassword,
                      {lblCurrentPassword, txtCurrentPassword, lblNewPassword, txtNewPassword, lblRetypePassword,
                       txtRetypePassword},
                      QStringLiteral("Please enter the current password, the new password and the new password again."),
                      QStringLiteral("Change Password"));
    });
}

void frmUserOptions::cmdDeleteUser_Click()
{
    app::guarded([&] {
        if (users::selectedUser(*lstUsers).isEmpty()) {
            warn(QStringLiteral("Please select a user to delete"), QStringLiteral("Delete User"));
            return;
        }
        pickOperation(kDelete, {lblCurrentPassword, txtCurrentPassword},
                      QStringLiteral("Please enter the password for the user in the 'Current Password' box"),
                      QStringLiteral("Delete User"));
    });
}

void frmUserOptions::cmdCancel_Click()
{
    app::guarded([&] {
        // The boxes keep their text for when a mode enables them again.
        lblCurrentPassword->setEnabled(false);
        lblNewPassword->setEnabled(false);
        lblRetypePassword->setEnabled(false);
        txtCurrentPassword->setEnabled(false);
        txtNewPassword->setEnabled(false);
        txtRetypePassword->setEnabled(false);
        cmdAddUser->setEnabled(true);
        cmdDeleteUser->setEnabled(true);
        cmdChangePassword->setEnabled(true);
        cmdApply->setEnabled(false);
        cmdCancel->setEnabled(false);
        app::shared().SelectedOperation.clear();
    });
}

void frmUserOptions::cmdApply_Click()
{
    app::guarded([&] {
        const QString& operation = app::shared().SelectedOperation;
        if (operation == kDelete)
            DeleteUser();
        else if (operation == kChangePassword)
            ChangePassword();
        else
            warn(QStringLiteral("Please select an operation"), QStringLiteral("Apply"));
    });
}

void frmUserOptions::ChangePassword()
{
    app::SharedValues& shared = app::shared();
    const QString title = QStringLiteral("Change Password");
    const QString name = users::selectedUser(*lstUsers);

    // 1. All three boxes filled.
    if (txtCurrentPassword->text().isEmpty() || txtNewPassword->text().isEmpty() || txtRetypePassword->text().isEmpty()) {
        warn(QStringLiteral("Make sure all passwords have been complete."), title);
        return;
    }

    // 2. The user's record.
    const QString statement = QStringLiteral("SELECT Users.Username, Users.Password") + QStringLiteral(" From Users") +
                              QStringLiteral(" WHERE Users.Username ='") +
                              store::doubledApostrophes(name) + QStringLiteral("';");
    store::Recordset* user = users::openUserRow(statement, name, txtCurrentPassword->text(), title);
    if (!user)
        return;

    // 3. The current password.
    if (!users::currentPasswordMatches(txtCurrentPassword->text(), *user)) {
        warn(QStringLiteral("The password does not match the user password."), title);
        txtCurrentPassword->clear();
        return;
    }
    // 4. The new password twice, letter case included.
    if (txtNewPassword->text() != txtRetypePassword->text()) {
        warn(QStringLiteral("The two new passwords do not match, please re-enter both passwords."), title);
        txtNewPassword->clear();
        txtRetypePassword->clear();
        return;
    }
    if (!app::checkAnsi(txtRetypePassword->text(), QStringLiteral("new password"), title))
        return;

    // 5. Store the digest of the new password.
    const QString digest = clsMD5().DigestStrToHexStr(txtRetypePassword->text());
    try {
        user->edit();
        user->setField(QStringLiteral("Password"), digest);
        user->update();
    } catch (const store::StoreError&) {
        shared.SharedRecordset.reset();
        throw;
    }

    // 6. Back to idle.
    cmdAddUser->setEnabled(true);
    cmdChangePassword->setEnabled(true);
    cmdDeleteUser->setEnabled(true);
    cmdApply->setEnabled(false);
    cmdCancel->setEnabled(false);
    for (QWidget* c : std::initializer_list<QWidget*>{lblCurrentPassword, txtCurrentPassword, lblNewPassword,
                                                      txtNewPassword, lblRetypePassword, txtRetypePassword})
        c->setEnabled(false);
    txtCurrentPassword->clear();
    txtNewPassword->clear();
    txtRetypePassword->clear();
    shared.SelectedOperation.clear();
    user->close();

    // 7. Confirm.
    app::messageBox(QStringLiteral("Password Changed"), title, app::Buttons::OK, Icon::Information);
}

void frmUserOptions::DeleteUser()
{
    app::SharedValues& shared = app::shared();
    const QString name = users::selectedUser(*lstUsers);

    // 1 to 4: the password, the user's row, the match, the last question.
    switch (users::checkDeletion(name, txtCurrentPassword->text())) {
    case users::DeletionCheck::Confirmed:
        break;
    case users::DeletionCheck::NoPassword:
        if (isLoaded())
            txtCurrentPassword->setFocus();
        return;
    case users::DeletionCheck::WrongPassword:
        if (!isLoaded())
            return;
        txtCurrentPassword->clear();
        txtCurrentPassword->setFocus();
        return;
    case users::DeletionCheck::Refused:
    case users::DeletionCheck::Declined:
        return;
    }
    if (!isLoaded())
        return;

    // 5 and 6. The entries and the user, as one change.
    users::deleteUserAndEntries(name);

    // 7. The list, read again. The deletion is stored by now, so a failure to
    // read the list is reported but the screen still leaves its delete mode.
    lstUsers->clear();
    try {
        lstUsers->addItems(users::readUserNames(true));
    } catch (const store::StoreError& e) {
        shared.SharedRecordset.reset();
        app::reportStoreError(e);
    }
    lstUsers->clearSelection();

    // 8. Back to idle.
    cmdAddUser->setEnabled(true);
    cmdChangePassword->setEnabled(true);
    cmdDeleteUser->setEnabled(true);
    cmdApply->setEnabled(false);
    cmdCancel->setEnabled(false);
    lblCurrentPassword->setEnabled(false);
    txtCurrentPassword->setEnabled(false);
    txtCurrentPassword->clear();
    shared.SelectedOperation.clear();
    if (shared.SharedRecordset)
        shared.SharedRecordset->close();

    // 9. Confirm.
    app::messageBox(QStringLiteral("User and entries deleted"), QStringLiteral("Delete User"), app::Buttons::OK,
                    Icon::Information);
}

void frmUserOptions::cmdAddUser_Click()
{
    app::guarded([&] {
        app::shared().AddUserReturnTarget = QStringLiteral("Options");
        app::forms().show(app::ScreenId::AddUser);
        if (app::processEnded())
            return;
        app::forms().unload(app::ScreenId::UserOptions);
    });
}

void frmUserOptions::cmdExit_Click()
{
    app::guarded([&] {
        const QString& target = app::shared().ReturnTarget;
        app::ScreenId destination;
        if (target == QStringLiteral("Login"))
            destination = app::ScreenId::Login;
        else if (target == QStringLiteral("Main"))
            destination = app::ScreenId::Main;
        else
            return;
        app::forms().show(destination);
        if (app::processEnded())
            return;
        app::forms().unload(app::ScreenId::UserOptions);
    });
}
