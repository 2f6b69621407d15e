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
#include "crypto/ansi_codepage.h"
#include "crypto/clsMD5.h"
#include "crypto/journal_key.h"
#include "screens/users/user_deletion.h"
#include "screens/users/user_rows.h"
#include "store/database.h"
#include "store/dialect.h"
#include "store/journal_keys.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using app::Icon;

// Filled by app::buildControls from kLayout through the member pointer in each row; ui_ holds it
// only from buildWindow until releaseControls, so code that runs after the screen is unloaded must
// not touch it.
struct frmUserOptions::Controls {
    QLabel* Label1 = nullptr;
    // The selected entry, read through users::selectedUser, names the user every operation acts
    // on; an empty name means no operation starts.
    app::ListBox* lstUsers = nullptr;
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

namespace {

using C = frmUserOptions::Controls;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignTop;
constexpr app::Echo kMasked = app::Echo::Masked;

// In tab order. At the design state the password labels and boxes, Apply and
// Cancel are disabled.
const app::ControlRow<C> kLayout[] = {
    {&C::Label1, app::label("Label1", "List of users:", {240, 240, 1935, 255}, kLeft).describing("lstUsers")},
    {&C::lstUsers, app::control("lstUsers", {240, 1320, 2055, 1035})},
    {&C::lblCurrentPassword, app::label("lblCurrentPassword", "Current Password", {2640, 1320, 1335, 255}, kLeft)
                                 .describing("txtCurrentPassword")
                                 .disabled()},
    {&C::txtCurrentPassword, app::textBox("txtCurrentPassword", {4200, 1320, 1455, 285}, kMasked).disabled()},
    {&C::lblNewPassword, app::label("lblNewPassword", "New Password", {2640, 1800, 1335, 255}, kLeft)
                             .describing("txtNewPassword")
                             .disabled()},
    {&C::txtNewPassword, app::textBox("txtNewPassword", {4200, 1800, 1455, 285}, kMasked).disabled()},
    {&C::lblRetypePassword, app::label("lblRetypePassword", "Retype Password", {2640, 2160, 1335, 255}, kLeft)
                                .describing("txtRetypePassword")
                                .disabled()},
    {&C::txtRetypePassword, app::textBox("txtRetypePassword", {4200, 2160, 1455, 285}, kMasked).disabled()},
    {&C::cmdExit, app::button("cmdExit", "Exit", {4200, 2760, 1455, 375})},
    {&C::cmdCancel, app::button("cmdCancel", "Cancel", {2880, 2760, 1095, 375}).disabled()},
    {&C::cmdApply, app::button("cmdApply", "Apply", {1680, 2760, 1095, 375}).asDefault().disabled()},
    {&C::cmdAddUser, app::button("cmdAddUser", "Add User", {240, 600, 1695, 375})},
    {&C::cmdDeleteUser, app::button("cmdDeleteUser", "Delete User", {2040, 600, 1815, 375})},
    {&C::cmdChangePassword, app::button("cmdChangePassword", "Change Password", {3960, 600, 1695, 375})},
};

// Callers check isLoaded after a warning before touching ui_ again, since the screen can be
// unloaded while the box is open.
void warn(const QString& text, const QString& title)
{
    app::messageBox(text, title, app::Buttons::OK, Icon::Exclamation);
}

} // namespace

frmUserOptions::frmUserOptions() : Screen(app::ScreenId::UserOptions) {}
frmUserOptions::~frmUserOptions() = default;

// Controls are made in kLayout order, which is also the tab order, and the click handlers are
// connected only after every control exists.
void frmUserOptions::buildWindow(app::ScreenWindow& w)
{
    app::setUpFixedWindow(w, QStringLiteral("User Options"), 5895, 3375);
    ui_ = std::make_unique<Controls>();
    app::buildControls(w, *ui_, kLayout);

    connect(ui_->cmdChangePassword, &QPushButton::clicked, this, [this] { cmdChangePassword_Click(); });
    connect(ui_->cmdDeleteUser, &QPushButton::clicked, this, [this] { cmdDeleteUser_Click(); });
    connect(ui_->cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(ui_->cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(ui_->cmdAddUser, &QPushButton::clicked, this, [this] { cmdAddUser_Click(); });
    connect(ui_->cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
}

// After this ui_ is null until the next buildWindow.
void frmUserOptions::releaseControls()
{
    ui_.reset();
}

// Exit's caption follows ReturnTarget, the same value cmdExit_Click uses to pick the destination;
// None keeps the caption Exit from the layout.
void frmUserOptions::Form_Load()
{
    app::guarded([&] {
        switch (app::shared().ReturnTarget) {
        case app::ReturnTarget::Login:
            ui_->cmdExit->setText(QStringLiteral("Return to Log In"));
            break;
        case app::ReturnTarget::Main:
            ui_->cmdExit->setText(QStringLiteral("Return to Menu"));
            break;
        case app::ReturnTarget::None:
            break;
        }

        ui_->lstUsers->addItems(users::readUserNames(false));
        // No user starts selected, so Change Password and Delete User first ask for a selection.
        ui_->lstUsers->clearSelection();
        ui_->lstUsers->setFocus();
    });
}

// Nothing here checks a selection; both callers refuse an empty one first.
void frmUserOptions::pickOperation(app::UserOperation operation, std::initializer_list<QWidget*> inputs, const QString& prompt,
                                   const QString& title)
{
    ui_->cmdAddUser->setEnabled(false);
    ui_->cmdChangePassword->setEnabled(false);
    ui_->cmdDeleteUser->setEnabled(false);
    for (QWidget* c : inputs)
        c->setEnabled(true);
    // Set before the prompt so that cmdApply_Click, which dispatches on it, sees the new mode.
    app::shared().SelectedOperation = operation;
    warn(prompt, title);
    // The prompt may outlast the screen; once it is unloaded ui_ is gone, and Apply and Cancel are
    // left alone.
    if (!isLoaded())
        return;
    // Both operations start from the current password box, so it takes the focus whichever mode
    // was picked.
    ui_->txtCurrentPassword->setFocus();
    ui_->cmdApply->setEnabled(true);
    ui_->cmdCancel->setEnabled(true);
}

void frmUserOptions::cmdChangePassword_Click()
{
    app::guarded([&] {
        if (users::selectedUser(*ui_->lstUsers).isEmpty()) {
            warn(QStringLiteral("Please select a user"), QStringLiteral("Change Password"));
            return;
        }
        // Change Password enables all three password labels and boxes.
        pickOperation(app::UserOperation::ChangePassword,
                      {ui_->lblCurrentPassword, ui_->txtCurrentPassword, ui_->lblNewPassword, ui_->txtNewPassword, ui_->lblRetypePassword,
                       ui_->txtRetypePassword},
                      QStringLiteral("Please enter the current password, the new password and the new password again."),
                      QStringLiteral("Change Password"));
    });
}

void frmUserOptions::cmdDeleteUser_Click()
{
    app::guarded([&] {
        if (users::selectedUser(*ui_->lstUsers).isEmpty()) {
            warn(QStringLiteral("Please select a user to delete"), QStringLiteral("Delete User"));
            return;
        }
        // Deletion needs only the current password; the new and retyped boxes stay disabled.
        pickOperation(app::UserOperation::Delete, {ui_->lblCurrentPassword, ui_->txtCurrentPassword},
                      QStringLiteral("Please enter the password for the user in the 'Current Password' box"),
                      QStringLiteral("Delete User"));
    });
}

void frmUserOptions::cmdCancel_Click()
{
    // The boxes keep their text for when a mode enables them again.
    app::guarded([&] { backToIdle(); });
}

// Clears no box: ChangePassword and DeleteUser empty the ones they used right after calling this,
// and Cancel keeps them.
void frmUserOptions::backToIdle()
{
    for (QWidget* c : std::initializer_list<QWidget*>{ui_->lblCurrentPassword, ui_->txtCurrentPassword, ui_->lblNewPassword,
                                                      ui_->txtNewPassword, ui_->lblRetypePassword, ui_->txtRetypePassword})
        c->setEnabled(false);
    ui_->cmdAddUser->setEnabled(true);
    ui_->cmdChangePassword->setEnabled(true);
    ui_->cmdDeleteUser->setEnabled(true);
    ui_->cmdApply->setEnabled(false);
    ui_->cmdCancel->setEnabled(false);
    // Reset last, so Apply in the idle state, if reached, answers with the request to select an
    // operation.
    app::shared().SelectedOperation = app::UserOperation::None;
}

// Both operations run inside app::guarded, so an error rethrown from them leaves this handler with
// the screen still in its mode and the boxes as typed.
void frmUserOptions::cmdApply_Click()
{
    app::guarded([&] {
        switch (app::shared().SelectedOperation) {
        case app::UserOperation::Delete:
            DeleteUser();
            break;
        case app::UserOperation::ChangePassword:
            ChangePassword();
            break;
        case app::UserOperation::None:
            warn(QStringLiteral("Please select an operation"), QStringLiteral("Apply"));
            break;
        }
    });
}

void frmUserOptions::ChangePassword()
{
    app::SharedValues& shared = app::shared();
    const QString title = QStringLiteral("Change Password");
    const QString name = users::selectedUser(*ui_->lstUsers);

    // 1. All three boxes filled.
    if (ui_->txtCurrentPassword->text().isEmpty() || ui_->txtNewPassword->text().isEmpty() || ui_->txtRetypePassword->text().isEmpty()) {
        warn(QStringLiteral("Make sure all passwords have been complete."), title);
        return;
    }

    // 2. The user's record.
    const QString statement = QStringLiteral("SELECT Users.Username, Users.Password") + QStringLiteral(" From Users") +
                              QStringLiteral(" WHERE Users.Username ='") +
                              store::doubledApostrophes(name) + QStringLiteral("';");
    // The name goes through store::doubledApostrophes before it is put between the quotes. A null
    // row ends the change with the mode and every box unchanged.
    store::Recordset* user = users::openUserRow(statement, name, ui_->txtCurrentPassword->text(), title);
    if (!user)
        return;

    // 3. The current password; for a user with a journal key, the recovery
    // key counts as the current password too.
    const QString storedName = user->field(QStringLiteral("Username")).toString();
    const QString storedPassword = user->field(QStringLiteral("Password")).toString();
    store::Database& db = *shared.SharedDatabase;
    // check.matches tells whether the typed text is the current password, and check.hasKey whether
    // the user has a journal key. Only when the text fails and a key exists is it tried as the
    // recovery key; check.key, when set, is the journal key that step 5 wraps again. Example: a
    // keyed user types the recovery key, matches is false, keyFromRecoveryKey fills check.key, and
    // the change goes on.
    users::PasswordCheck check = users::checkCurrentPassword(db, storedName, storedPassword, ui_->txtCurrentPassword->text());
    if (!check.matches && check.hasKey)
        check.key = users::keyFromRecoveryKey(db, storedName, ui_->txtCurrentPassword->text());
    // Refused only when neither the password nor the recovery key worked; only the current box is
    // emptied, the new passwords stay.
    if (!check.matches && !check.key) {
        warn(QStringLiteral("The password does not match the user password."), title);
        ui_->txtCurrentPassword->clear();
        return;
    }
    // 4. The new password twice, letter case included.
    if (ui_->txtNewPassword->text() != ui_->txtRetypePassword->text()) {
        warn(QStringLiteral("The two new passwords do not match, please re-enter both passwords."), title);
        // Both new boxes are emptied but the current password is kept, since it has already been
        // accepted.
        ui_->txtNewPassword->clear();
        ui_->txtRetypePassword->clear();
        return;
    }
    // Checked only after the two new passwords agree; on failure every box keeps its text and the
    // mode stays.
    if (!app::checkAnsi(ui_->txtRetypePassword->text(), QStringLiteral("new password"), title))
        return;

    // 5. Store the digest of the new password; for a user with a journal
    // key, the same key wrapped with the new password (no entry changes, and
    // Users.Password keeps what it holds).
    try {
        if (check.key) {
            // The name is lower-cased with ansi::toLower, as the add-user screen does when it
            // first wraps the key.
            store::replacePasswordWrap(
                db, storedName,
                crypto::wrapWithPassword(*check.key, ansi::toLower(storedName), ui_->txtRetypePassword->text()));
        } else {
            // Users without a journal key keep the MD5 hex digest in Users.Password, edited in
            // place on the row just read.
            user->edit();
            user->setField(QStringLiteral("Password"), clsMD5().DigestStrToHexStr(ui_->txtRetypePassword->text()));
            user->update();
        }
    } catch (const store::StoreError&) {
        // The shared cursor is dropped before the error goes on; backToIdle has not run, so the
        // mode and the typed text survive.
        shared.SharedRecordset.reset();
        throw;
    }

    // 6. Back to idle.
    backToIdle();
    ui_->txtCurrentPassword->clear();
    ui_->txtNewPassword->clear();
    ui_->txtRetypePassword->clear();
    // Closed only on success; the failure path above resets the shared cursor instead.
    user->close();

    // 7. Confirm.
    app::messageBox(QStringLiteral("Password Changed"), title, app::Buttons::OK, Icon::Information);
}

// Every outcome but Confirmed returns with the delete mode kept, so the user can try again or
// Cancel.
void frmUserOptions::DeleteUser()
{
    app::SharedValues& shared = app::shared();
    const QString name = users::selectedUser(*ui_->lstUsers);

    // 1 to 4: the password, the user's row, the match, the last question.
    switch (users::checkDeletion(name, ui_->txtCurrentPassword->text())) {
    case users::DeletionCheck::Confirmed:
        break;
    case users::DeletionCheck::NoPassword:
        // NoPassword only refocuses the empty box, and only while the screen is still loaded.
        if (isLoaded())
            ui_->txtCurrentPassword->setFocus();
        return;
    case users::DeletionCheck::WrongPassword:
        if (!isLoaded())
            return;
        ui_->txtCurrentPassword->clear();
        ui_->txtCurrentPassword->setFocus();
        return;
    // Refused and Declined leave the box and the mode as they are.
    case users::DeletionCheck::Refused:
    case users::DeletionCheck::Declined:
        return;
    }
    // The last question may have unloaded the screen; then nothing is deleted, since the list and
    // the mode could not be updated.
    if (!isLoaded())
        return;

    // 5 and 6. The entries and the user, as one change.
    users::deleteUserAndEntries(name);

    // 7. The list, read again. The deletion is stored by now, so a failure to
    // read the list is reported but the screen still leaves its delete mode.
    ui_->lstUsers->clear();
    try {
        ui_->lstUsers->addItems(users::readUserNames(true));
    } catch (const store::StoreError& e) {
        // Only this read is caught: the cursor is dropped and the error reported, and since the
        // list was cleared above, the steps below run with an empty list.
        shared.SharedRecordset.reset();
        app::reportStoreError(e);
    }
    ui_->lstUsers->clearSelection();

    // 8. Back to idle.
    backToIdle();
    ui_->txtCurrentPassword->clear();
    // The cursor may already be gone after a failed read above, hence the test.
    if (shared.SharedRecordset)
        shared.SharedRecordset->close();

    // 9. Confirm.
    app::messageBox(QStringLiteral("User and entries deleted"), QStringLiteral("Delete User"), app::Buttons::OK,
                    Icon::Information);
}

void frmUserOptions::cmdAddUser_Click()
{
    app::guarded([&] {
        // Set before moving so the add-user screen titles its Exit button Return to Options and
        // comes back here when it leaves.
        app::shared().AddUserReturnTarget = app::AddUserReturnTarget::Options;
        app::forms().moveTo(app::ScreenId::AddUser, app::ScreenId::UserOptions);
    });
}

void frmUserOptions::cmdExit_Click()
{
    app::guarded([&] {
        // None moves nowhere and the screen stays open.
        switch (app::shared().ReturnTarget) {
        case app::ReturnTarget::Login:
            app::forms().moveTo(app::ScreenId::Login, app::ScreenId::UserOptions);
            break;
        case app::ReturnTarget::Main:
            app::forms().moveTo(app::ScreenId::Main, app::ScreenId::UserOptions);
            break;
        case app::ReturnTarget::None:
            break;
        }
    });
}
