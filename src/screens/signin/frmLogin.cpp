// SPDX-License-Identifier: GPL-3.0-or-later
// The log-in screen; see frmLogin.h.
#include "screens/signin/frmLogin.h"

#include "app/controls.h"
#include "app/database_location.h"
#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "app/shutdown.h"
#include "crypto/journal_key.h"
#include "screens/users/user_rows.h"
#include "store/database.h"
#include "store/dialect.h"
#include "store/journal_keys.h"
#include "store/store_error.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

namespace {

const QString kLoginError = QStringLiteral("Login Error");

// Whether the user's newest entry is sealed. A journal whose entries cannot
// be read at all (the table Entry or one of its fields missing) tells
// nothing: the sign-in goes on and the main menu reports what is wrong, as
// it always has.
bool journalLooksSealed(store::Database& db, const QString& storedName)
{
    try {
        return store::newestEntryIsSealed(db, storedName);
    } catch (const store::StoreError& e) {
        if (e.kind() != store::ErrorKind::MissingTable && e.kind() != store::ErrorKind::Statement)
            throw;
        return false;
    }
}

// Whether the typed password opens the user's account; see
// users::checkCurrentPassword, which also gives the key of a user with one.
// A user without a key whose newest entry is sealed had a journal key that
// someone removed from the database (and perhaps wrote a digest in its
// place): the entries cannot be read without it, so the sign-in is refused
// with a message that says what happened, whatever password was typed.
bool passwordOpens(const QString& storedName, const QString& storedPassword, const QString& typed,
                   std::optional<crypto::JournalKey>& key)
{
    store::Database& db = *app::shared().SharedDatabase;
    users::PasswordCheck check = users::checkCurrentPassword(db, storedName, storedPassword, typed);
    if (!check.hasKey && journalLooksSealed(db, storedName))
        throw store::StoreError(store::ErrorKind::Damaged,
                                QStringLiteral("The journal of \"%1\" is encrypted, but its key is missing from the "
                                               "database. Nobody can sign in as this user until the database is "
                                               "restored from a backup.")
                                    .arg(storedName));
    key = std::move(check.key);
    return check.matches;
}

} // namespace

struct frmLogin::Controls {
    QLabel* lblUsername = nullptr;
    QLineEdit* txtUsername = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* txtPassword = nullptr;
    QPushButton* cmdLogin = nullptr;
    QPushButton* cmdUserOptions = nullptr;
    QPushButton* cmdExit = nullptr;
};

namespace {

using C = frmLogin::Controls;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

// In tab order. Enter in either box signs in.
const app::ControlRow<C> kLayout[] = {
    {&C::lblUsername, app::label("lblUsername", "Username", {360, 360, 735, 255}, kRight).describing("txtUsername")},
    {&C::txtUsername, app::textBox("txtUsername", {1320, 360, 2295, 285})},
    {&C::lblPassword, app::label("lblPassword", "Password", {360, 720, 735, 255}, kRight).describing("txtPassword")},
    {&C::txtPassword, app::textBox("txtPassword", {1320, 720, 2295, 285}, app::Echo::Masked)},
    {&C::cmdLogin, app::button("cmdLogin", "Log In", {2760, 1200, 855, 375}).asDefault()},
    {&C::cmdUserOptions, app::button("cmdUserOptions", "User Options", {360, 1200, 1215, 375})},
    {&C::cmdExit, app::button("cmdExit", "Exit", {1800, 1200, 855, 375})},
};

} // namespace

frmLogin::frmLogin() : Screen(app::ScreenId::Login) {}
frmLogin::~frmLogin() = default;

void frmLogin::buildWindow(app::ScreenWindow& w)
{
    // A title bar with a close button only: no minimise, maximise or help.
    app::setUpFixedWindow(w, QStringLiteral("Log In"), 3855, 1815);
    ui_ = std::make_unique<Controls>();
    app::buildControls(w, *ui_, kLayout);
    ui_->txtUsername->installEventFilter(this);
    ui_->txtUsername->setFocus();

    connect(ui_->cmdLogin, &QPushButton::clicked, this, &frmLogin::cmdLogin_Click);
    connect(ui_->cmdUserOptions, &QPushButton::clicked, this, &frmLogin::cmdUserOptions_Click);
    connect(ui_->cmdExit, &QPushButton::clicked, this, &frmLogin::cmdExit_Click);
}

void frmLogin::releaseControls()
{
    ui_.reset();
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event)
{
    // The name box loses the focus to another control of this screen (Tab,
    // Shift+Tab, a click, the program moving it). When the whole window loses
    // the activation to a message box or another window, the focus has not
    // left the box within the screen, so nothing happens.
    if (ui_ && watched == ui_->txtUsername && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            txtUsername_LostFocus();
    }
    return app::Screen::eventFilter(watched, event);
}

void frmLogin::moveFocus(QWidget* to)
{
    if (!to || !window())
        return;
    const bool fromName = window()->focusWidget() == ui_->txtUsername && to != ui_->txtUsername;
    to->setFocus();
    // After a message box the window may not be active again yet: the focus
    // then moves without a focus-out reaching the name box. Proper-casing is
    // the same whether it ran from the focus-out or runs here.
    if (fromName)
        txtUsername_LostFocus();
}

void frmLogin::Form_Load()
{
    app::guarded([] { app::locateAndOpenDatabase(); });
}

void frmLogin::Form_Activate()
{
    app::guarded([this] {
        app::SharedValues& s = app::shared();
        store::Recordset& rs = s.openShared(QStringLiteral("Users"));
        if (rs.recordCount() != 0) {
            if (ui_)
                ui_->cmdUserOptions->setText(QStringLiteral("User Options"));
            s.AddUserReturnTarget = app::AddUserReturnTarget::None;
            s.NoUsersAtLogin = false;
            rs.close();
            return;
        }
        app::messageBox(QStringLiteral("Your require to have at least one user name and password to run this program. ") +
                            app::kCrlf + QStringLiteral("Please click the 'Add User' button."),
                        QStringLiteral("User Options"), app::Buttons::OK, app::Icon::Exclamation);
        s.AddUserReturnTarget = app::AddUserReturnTarget::Login;
        s.NoUsersAtLogin = true;
        if (ui_)
            ui_->cmdUserOptions->setText(QStringLiteral("Add User"));
    });
}

void frmLogin::txtUsername_LostFocus()
{
    if (!ui_)
        return;
    const QString proper = app::properCase(ui_->txtUsername->text());
    if (proper != ui_->txtUsername->text())
        app::setBoxText(ui_->txtUsername, proper);
}

void frmLogin::cmdLogin_Click()
{
    app::guarded([this] {
        if (!ui_)
            return;
        const QString typedName = ui_->txtUsername->text();
        if (typedName.isEmpty()) {
            app::messageBox(QStringLiteral("Please enter a username"), kLoginError, app::Buttons::OK, app::Icon::Exclamation);
            return;
        }
        // A character the code page has no code for can be neither a stored
        // name nor part of a password's digest; say so before looking it up.
        if (!app::checkAnsi(typedName, QStringLiteral("user name box"), kLoginError)) {
            if (ui_)
                ui_->txtUsername->setFocus();
            return;
        }
        if (!app::checkAnsi(ui_->txtPassword->text(), QStringLiteral("password box"), kLoginError)) {
            moveFocus(ui_->txtPassword);
            return;
        }

        app::SharedValues& s = app::shared();
        s.SqlText = QStringLiteral("SELECT Users.Username, Users.Password From Users WHERE Users.Username ='") +
                    store::doubledApostrophes(typedName) + QStringLiteral("';");
        store::Recordset& rs = s.openShared(s.SqlText);
        if (rs.recordCount() == 0) {
            app::messageBox(QStringLiteral("The user name does not exist, please enter the correct user name"), kLoginError,
                            app::Buttons::OK, app::Icon::Exclamation);
            if (ui_)
                ui_->txtUsername->clear();
            return;
        }
        // A Null value reads as empty text.
        const QString storedName = rs.field(QStringLiteral("Username")).toString();
        const QString storedPassword = rs.field(QStringLiteral("Password")).toString();
        rs.close();

        std::optional<crypto::JournalKey> key;
        if (!passwordOpens(storedName, storedPassword, ui_->txtPassword->text(), key)) {
            app::messageBox(QStringLiteral("Incorrect Password"), kLoginError, app::Buttons::OK, app::Icon::Exclamation);
            if (ui_) {
                ui_->txtPassword->clear();
                moveFocus(ui_->txtPassword);
            }
            return;
        }

        // The name as the table holds it, whatever letter case was typed.
        s.signIn(storedName, std::move(key));
        ui_->txtUsername->clear();
        ui_->txtPassword->clear();
        app::forms().moveTo(app::ScreenId::Main, app::ScreenId::Login);
    });
}

void frmLogin::cmdUserOptions_Click()
{
    app::guarded([] {
        app::SharedValues& s = app::shared();
        if (s.NoUsersAtLogin) {
            // AddUserReturnTarget already reads Login, set by the activation.
            app::forms().moveTo(app::ScreenId::AddUser, app::ScreenId::Login);
        } else {
            s.ReturnTarget = app::ReturnTarget::Login;
            app::forms().moveTo(app::ScreenId::UserOptions, app::ScreenId::Login);
        }
    });
}

void frmLogin::cmdExit_Click()
{
    app::CloseProgram();
}
