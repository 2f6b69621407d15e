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
#include "crypto/clsMD5.h"
#include "store/dialect.h"
#include "store/store_error.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using app::Icon;

namespace {

const QString kOptions = QStringLiteral("Options");
const QString kLogin = QStringLiteral("Login");

void notUniqueMessage()
{
    app::messageBox(QStringLiteral("The username you have chosen is not unique.") + app::crlf +
                        QStringLiteral("Please select another username."),
                    QStringLiteral("Username Error"), app::Buttons::OK, Icon::Exclamation);
}

} // namespace

void frmAddUser::buildWindow(app::ScreenWindow& w)
{
    using app::Twips;
    app::setUpFixedWindow(w, QStringLiteral("Add User"), 6015, 2175);

    // Created in tab order, so that the focus chain is the designed one.
    Label1 = app::makeLabel(w, QStringLiteral("Label1"), QStringLiteral("Please enter user details."),
                            Twips{240, 240, 5655, 255}, Qt::AlignHCenter | Qt::AlignTop);
    lblUsername = app::makeLabel(w, QStringLiteral("lblUsername"), QStringLiteral("Username"),
                                 Twips{360, 720, 1455, 255}, Qt::AlignRight | Qt::AlignTop);
    txtUsername = app::makeTextBox(w, QStringLiteral("txtUsername"), Twips{2160, 720, 1935, 285});
    txtPassword = app::makeTextBox(w, QStringLiteral("txtPassword"), Twips{2160, 1200, 1935, 285}, app::Echo::Masked);
    txtPassword2 = app::makeTextBox(w, QStringLiteral("txtPassword2"), Twips{2160, 1560, 1935, 285}, app::Echo::Masked);
    lblPassword = app::makeLabel(w, QStringLiteral("lblPassword"), QStringLiteral("Password"),
                                 Twips{360, 1200, 1455, 255}, Qt::AlignRight | Qt::AlignTop);
    Label2 = app::makeLabel(w, QStringLiteral("Label2"), QStringLiteral("Retype Password"),
                            Twips{360, 1560, 1455, 255}, Qt::AlignRight | Qt::AlignTop);
    app::describeControls({{lblUsername, txtUsername}, {lblPassword, txtPassword}, {Label2, txtPassword2}});
    cmdAddUser = app::makeButton(w, QStringLiteral("cmdAddUser"), QStringLiteral("Add User"),
                                 Twips{4440, 720, 1095, 375});
    cmdExit = app::makeButton(w, QStringLiteral("cmdExit"), QStringLiteral("Exit"), Twips{4440, 1200, 1095, 615});

    QWidget::setTabOrder(txtUsername, txtPassword);
    QWidget::setTabOrder(txtPassword, txtPassword2);
    QWidget::setTabOrder(txtPassword2, cmdAddUser);
    QWidget::setTabOrder(cmdAddUser, cmdExit);
    cmdAddUser->setDefault(true);
    txtUsername->setFocus();

    txtUsername->installEventFilter(this);
    connect(cmdAddUser, &QPushButton::clicked, this, [this] { cmdAddUser_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
}

void frmAddUser::releaseControls()
{
    Label1 = lblUsername = lblPassword = Label2 = nullptr;
    txtUsername = txtPassword = txtPassword2 = nullptr;
    cmdAddUser = cmdExit = nullptr;
}

bool frmAddUser::eventFilter(QObject* watched, QEvent* event)
{
    if (txtUsername && watched == txtUsername && event->type() == QEvent::FocusOut) {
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
        const QString& target = app::shared().AddUserReturnTarget;
        if (target == kOptions)
            cmdExit->setText(QStringLiteral("Return to Options"));
        else if (target == kLogin)
            cmdExit->setText(QStringLiteral("Return to Login"));
    });
}

void frmAddUser::txtUsername_LostFocus()
{
    app::guarded([&] {
        const QString proper = app::properCase(txtUsername->text());
        if (proper != txtUsername->text())
            app::setBoxText(txtUsername, proper);
    });
}

void frmAddUser::cmdAddUser_Click()
{
    app::guarded([&] {
        app::SharedValues& shared = app::shared();
        const QString name = txtUsername->text();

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
        const QString password = txtPassword->text();
        const QString password2 = txtPassword2->text();
        if (password.isEmpty() || password2.isEmpty()) {
            app::messageBox(QStringLiteral("Please enter two identical passwords"), QStringLiteral("Password Error"),
                            app::Buttons::OK, Icon::Exclamation);
            return;
        }
        // 4. The same password twice, letter case included.
        if (password != password2) {
            app::messageBox(QStringLiteral("The two passwords do not match.") + app::crlf +
                                QStringLiteral("Please retype both passwords."),
                            QStringLiteral("Password Error"), app::Buttons::OK, Icon::Exclamation);
            return;
        }
        // The digest takes the password one code-page byte per character.
        if (!app::checkAnsi(password, QStringLiteral("password"), QStringLiteral("Password Error")))
            return;

        // 5. Store the user: the name as typed, the password as its digest.
        const QString digest = clsMD5().DigestStrToHexStr(password);
        try {
            store::Recordset& users = shared.openShared(QStringLiteral("Users"));
            users.addNew();
            users.setField(QStringLiteral("Username"), name);
            users.setField(QStringLiteral("Password"), digest);
            users.update();
            users.close();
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
        app::messageBox(QStringLiteral("New User Added!") + app::crlf + app::crlf + QStringLiteral("Username: ") + name,
                        QStringLiteral("Add User"), app::Buttons::OK, Icon::Information);

        // 7. Ready for another user.
        if (!isLoaded())
            return;
        txtUsername->clear();
        txtPassword->clear();
        txtPassword2->clear();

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
    app::ScreenId destination;
    if (shared.AddUserReturnTarget == kOptions)
        destination = app::ScreenId::UserOptions;
    else if (shared.AddUserReturnTarget == kLogin)
        destination = app::ScreenId::Login;
    else
        return;
    app::forms().show(destination);
    if (app::processEnded())
        return;
    shared.AddUserReturnTarget.clear();
    app::forms().unload(app::ScreenId::AddUser);
}
