// SPDX-License-Identifier: GPL-3.0-or-later
// The add-user screen; see frmAddUser.h.
//
// The checks of Add User run in a fixed order and the first that fails ends
// the click with every box as it was. The new row is stored before anything
// on the screen changes, so a failing database leaves the typed text in place.
#include "screens/users/frmAddUser.h"

#include "app/controls.h"
#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "crypto/ansi_codepage.h"
#include "app/program_settings.h"
#include "crypto/clsMD5.h"
#include "crypto/journal_key.h"
#include "store/dialect.h"
#include "store/journal_keys.h"
#include "store/store_error.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

using app::Icon;

struct frmAddUser::Controls {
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

namespace {

// A new user's journal key as stored (wrapped with the password and with a
// recovery key) and the recovery key's text, shown once.
struct NewJournalKey {
    QString passwordWrap;
    QString recoveryWrap;
    QString recoveryText;
};

NewJournalKey newJournalKey(const QString& name, const QString& password)
{
    const crypto::JournalKey key = crypto::JournalKey::generate();
    const crypto::RecoveryKey recovery = crypto::generateRecoveryKey();
    const QString folded = ansi::toLower(name);
    return {crypto::wrapWithPassword(key, folded, password), crypto::wrapWithRecoveryKey(key, folded, recovery),
            recovery.text()};
}

using C = frmAddUser::Controls;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignTop;

// In tab order.
const app::ControlRow<C> kLayout[] = {
    {&C::Label1, app::label("Label1", "Please enter user details.", {240, 240, 5655, 255}, Qt::AlignHCenter | Qt::AlignTop)},
    {&C::lblUsername, app::label("lblUsername", "Username", {360, 720, 1455, 255}, kRight).describing("txtUsername")},
    {&C::txtUsername, app::textBox("txtUsername", {2160, 720, 1935, 285})},
    {&C::txtPassword, app::textBox("txtPassword", {2160, 1200, 1935, 285}, app::Echo::Masked)},
    {&C::txtPassword2, app::textBox("txtPassword2", {2160, 1560, 1935, 285}, app::Echo::Masked)},
    {&C::lblPassword, app::label("lblPassword", "Password", {360, 1200, 1455, 255}, kRight).describing("txtPassword")},
    {&C::Label2, app::label("Label2", "Retype Password", {360, 1560, 1455, 255}, kRight).describing("txtPassword2")},
    {&C::cmdAddUser, app::button("cmdAddUser", "Add User", {4440, 720, 1095, 375}).asDefault()},
    {&C::cmdExit, app::button("cmdExit", "Exit", {4440, 1200, 1095, 615})},
};

void notUniqueMessage()
{
    app::messageBox(QStringLiteral("The username you have chosen is not unique.") + app::kCrlf +
                        QStringLiteral("Please select another username."),
                    QStringLiteral("Username Error"), app::Buttons::OK, Icon::Exclamation);
}

} // namespace

frmAddUser::frmAddUser() : Screen(app::ScreenId::AddUser) {}
frmAddUser::~frmAddUser() = default;

void frmAddUser::buildWindow(app::ScreenWindow& w)
{
    app::setUpFixedWindow(w, QStringLiteral("Add User"), 6015, 2175);
    ui_ = std::make_unique<Controls>();
    app::buildControls(w, *ui_, kLayout);
    ui_->txtUsername->setFocus();

    ui_->txtUsername->installEventFilter(this);
    connect(ui_->cmdAddUser, &QPushButton::clicked, this, [this] { cmdAddUser_Click(); });
    connect(ui_->cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
}

void frmAddUser::releaseControls()
{
    ui_.reset();
}

bool frmAddUser::eventFilter(QObject* watched, QEvent* event)
{
    if (ui_ && watched == ui_->txtUsername && event->type() == QEvent::FocusOut) {
        // Only a move to another control of this screen counts; a message box
        // or another window taking the activation leaves the name alone.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason)
            txtUsername_LostFocus();
    }
    return Screen::eventFilter(watched, event);
}

void frmAddUser::Form_Load()
{
    app::guarded([&] {
        switch (app::shared().AddUserReturnTarget) {
        case app::AddUserReturnTarget::Options:
            ui_->cmdExit->setText(QStringLiteral("Return to Options"));
            break;
        case app::AddUserReturnTarget::Login:
            ui_->cmdExit->setText(QStringLiteral("Return to Login"));
            break;
        case app::AddUserReturnTarget::None:
            break;
        }
    });
}

void frmAddUser::txtUsername_LostFocus()
{
    app::guarded([&] {
        const QString proper = app::properCase(ui_->txtUsername->text());
        if (proper != ui_->txtUsername->text())
            app::setBoxText(ui_->txtUsername, proper);
    });
}

void frmAddUser::cmdAddUser_Click()
{
    app::guarded([&] {
        app::SharedValues& shared = app::shared();
        const QString name = ui_->txtUsername->text();

        // 1. A name, exactly empty refused (a name of spaces passes).
        if (name.isEmpty()) {
            app::messageBox(QStringLiteral("Please enter a username"), QStringLiteral("Add New User"), app::Buttons::OK,
                            Icon::Exclamation);
            return;
        }
        // A name the code page cannot hold could neither be compared nor
        // typed again at log-in; refused before anything is looked up.
        if (!app::checkAnsi(name, QStringLiteral("user name"), QStringLiteral("Add New User")))
            return;

        // 2. Unique whatever its letter case.
        shared.SqlText = QStringLiteral("SELECT Count(*) FROM Users WHERE LCase(Username) = '") +
                         store::doubledApostrophes(ansi::toLower(name)) + QStringLiteral("'");
        store::Recordset& count = shared.openShared(shared.SqlText);
        count.moveFirst();
        if (count.field(0).toLongLong() >= 1) {
            notUniqueMessage();
            return;
        }

        // 3. Both passwords present.
        const QString password = ui_->txtPassword->text();
        const QString password2 = ui_->txtPassword2->text();
        if (password.isEmpty() || password2.isEmpty()) {
            app::messageBox(QStringLiteral("Please enter two identical passwords"), QStringLiteral("Password Error"),
                            app::Buttons::OK, Icon::Exclamation);
            return;
        }
        // 4. The same password twice, letter case included.
        if (password != password2) {
            app::messageBox(QStringLiteral("The two passwords do not match.") + app::kCrlf +
                                QStringLiteral("Please retype both passwords."),
                            QStringLiteral("Password Error"), app::Buttons::OK, Icon::Exclamation);
            return;
        }
        // The digest takes the password one code-page byte per character.
        if (!app::checkAnsi(password, QStringLiteral("password"), QStringLiteral("Password Error")))
            return;

        // 5. Store the user: the name as typed, the password as its digest;
        // or, when the settings ask for encrypted journals and the database
        // has their table, the marker and a new journal key wrapped with the
        // password, in one transaction.
        const bool encrypted = app::encryptNewUsers(app::services().programFolder()) &&
                               store::hasJournalKeys(*shared.SharedDatabase);
        std::optional<NewJournalKey> key;
        if (encrypted)
            key = newJournalKey(name, password);
        try {
            std::optional<store::Transaction> change;
            if (key)
                change.emplace(*shared.SharedDatabase);
            store::Recordset& users = shared.openShared(QStringLiteral("Users"));
            users.addNew();
            users.setField(QStringLiteral("Username"), name);
            users.setField(QStringLiteral("Password"), key ? QString(store::kEncryptedPasswordMarker)
                                                           : clsMD5().DigestStrToHexStr(password));
            users.update();
            users.close();
            if (key) {
                try {
                    store::addJournalKeyRow(*shared.SharedDatabase, name, key->passwordWrap, key->recoveryWrap);
                } catch (...) {
                    // The cursor goes before the transaction is rolled back.
                    shared.SharedRecordset.reset();
                    throw;
                }
                change->commit();
            }
        } catch (const store::StoreError& e) {
            // The file's own index refuses a name that another program added
            // since the count above: the same answer as the count would give.
            if (e.kind() != store::ErrorKind::Duplicate)
                throw;
            shared.SharedRecordset.reset();
            notUniqueMessage();
            return;
        }

        // 6. Confirm.
        app::messageBox(QStringLiteral("New User Added!") + app::kCrlf + app::kCrlf + QStringLiteral("Username: ") + name,
                        QStringLiteral("Add User"), app::Buttons::OK, Icon::Information);
        if (key)
            app::messageBox(app::recoveryKeyMessage(name, key->recoveryText), QStringLiteral("Recovery Key"),
                            app::Buttons::OK, Icon::Information);

        // 7. Ready for another user.
        if (!isLoaded())
            return;
        ui_->txtUsername->clear();
        ui_->txtPassword->clear();
        ui_->txtPassword2->clear();

        // 8. Back to the opener, if there is one.
        leaveToOpener();
    });
}

void frmAddUser::cmdExit_Click()
{
    app::guarded([&] { leaveToOpener(); });
}

void frmAddUser::leaveToOpener()
{
    app::SharedValues& shared = app::shared();
    app::ScreenId destination = app::ScreenId::Login;
    switch (shared.AddUserReturnTarget) {
    case app::AddUserReturnTarget::Options:
        destination = app::ScreenId::UserOptions;
        break;
    case app::AddUserReturnTarget::Login:
        destination = app::ScreenId::Login;
        break;
    case app::AddUserReturnTarget::None:
        return;
    }
    // The opener is shown while the marker still names it.
    if (app::forms().moveTo(destination, app::ScreenId::AddUser))
        shared.AddUserReturnTarget = app::AddUserReturnTarget::None;
}
