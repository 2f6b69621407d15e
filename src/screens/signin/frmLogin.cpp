// SPDX-License-Identifier: GPL-3.0-or-later
// The log-in screen; see frmLogin.h.
#include "screens/signin/frmLogin.h"

#include "app/controls.h"
#include "app/database_location.h"
#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "app/shutdown.h"
#include "crypto/ansi_codepage.h"
#include "crypto/clsMD5.h"
#include "store/dialect.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString loginError = QStringLiteral("Login Error");

} // namespace

void frmLogin::buildWindow(app::ScreenWindow& w)
{
    using app::Twips;
    // A title bar with a close button only: no minimise, maximise or help.
    app::setUpFixedWindow(w, QStringLiteral("Log In"), 3855, 1815);

    lblUsername = app::makeLabel(w, QStringLiteral("lblUsername"), QStringLiteral("Username"), Twips{360, 360, 735, 255},
                                 Qt::AlignRight | Qt::AlignVCenter);
    txtUsername = app::makeTextBox(w, QStringLiteral("txtUsername"), Twips{1320, 360, 2295, 285});
    txtUsername->installEventFilter(this);

    lblPassword = app::makeLabel(w, QStringLiteral("lblPassword"), QStringLiteral("Password"), Twips{360, 720, 735, 255},
                                 Qt::AlignRight | Qt::AlignVCenter);
    txtPassword = app::makeTextBox(w, QStringLiteral("txtPassword"), Twips{1320, 720, 2295, 285}, app::Echo::Masked);
    app::describeControls({{lblUsername, txtUsername}, {lblPassword, txtPassword}});

    cmdLogin = app::makeButton(w, QStringLiteral("cmdLogin"), QStringLiteral("Log In"), Twips{2760, 1200, 855, 375});
    // Enter in either box signs in.
    cmdLogin->setDefault(true);
    cmdUserOptions =
        app::makeButton(w, QStringLiteral("cmdUserOptions"), QStringLiteral("User Options"), Twips{360, 1200, 1215, 375});
    cmdExit = app::makeButton(w, QStringLiteral("cmdExit"), QStringLiteral("Exit"), Twips{1800, 1200, 855, 375});

    QWidget::setTabOrder(txtUsername, txtPassword);
    QWidget::setTabOrder(txtPassword, cmdLogin);
    QWidget::setTabOrder(cmdLogin, cmdUserOptions);
    QWidget::setTabOrder(cmdUserOptions, cmdExit);
    txtUsername->setFocus();

    connect(cmdLogin, &QPushButton::clicked, this, &frmLogin::cmdLogin_Click);
    connect(cmdUserOptions, &QPushButton::clicked, this, &frmLogin::cmdUserOptions_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmLogin::cmdExit_Click);
}

void frmLogin::releaseControls()
{
    lblUsername = nullptr;
    txtUsername = nullptr;
    lblPassword = nullptr;
    txtPassword = nullptr;
    cmdLogin = nullptr;
    cmdUserOptions = nullptr;
    cmdExit = nullptr;
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event)
{
    // The name box loses the focus to another control of this screen (Tab,
    // Shift+Tab, a click, the program moving it). When the whole window loses
    // the activation to a message box or another window, the focus has not
    // left the box within the screen, so nothing happens.
    if (txtUsername && watched == txtUsername && event->type() == QEvent::FocusOut) {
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
    const bool fromName = window()->focusWidget() == txtUsername && to != txtUsername;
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
            if (cmdUserOptions)
                cmdUserOptions->setText(QStringLiteral("User Options"));
            s.AddUserReturnTarget.clear();
            s.NoUsersAtLogin = false;
            rs.close();
            return;
        }
        app::messageBox(QStringLiteral("Your require to have at least one user name and password to run this program. ") +
                            app::crlf + QStringLiteral("Please click the 'Add User' button."),
                        QStringLiteral("User Options"), app::Buttons::OK, app::Icon::Exclamation);
        s.AddUserReturnTarget = QStringLiteral("Login");
        s.NoUsersAtLogin = true;
        if (cmdUserOptions)
            cmdUserOptions->setText(QStringLiteral("Add User"));
    });
}

void frmLogin::txtUsername_LostFocus()
{
    if (!txtUsername)
        return;
    const QString proper = app::properCase(txtUsername->text());
    if (proper != txtUsername->text())
        app::setBoxText(txtUsername, proper);
}

void frmLogin::cmdLogin_Click()
{
    app::guarded([this] {
        if (!txtUsername)
            return;
        const QString typedName = txtUsername->text();
        if (typedName.isEmpty()) {
            app::messageBox(QStringLiteral("Please enter a username"), loginError, app::Buttons::OK, app::Icon::Exclamation);
            return;
        }
        // A character the code page has no code for can be neither a stored
        // name nor part of a password's digest; say so before looking it up.
        if (!app::checkAnsi(typedName, QStringLiteral("user name box"), loginError)) {
            if (txtUsername)
                txtUsername->setFocus();
            return;
        }
        if (!app::checkAnsi(txtPassword->text(), QStringLiteral("password box"), loginError)) {
            moveFocus(txtPassword);
            return;
        }

        app::SharedValues& s = app::shared();
        s.SqlText = QStringLiteral("SELECT Users.Username, Users.Password From Users WHERE Users.Username ='") +
                    store::doubledApostrophes(typedName) + QStringLiteral("';");
        store::Recordset& rs = s.openShared(s.SqlText);
        if (rs.recordCount() == 0) {
            app::messageBox(QStringLiteral("The user name does not exist, please enter the correct user name"), loginError,
                            app::Buttons::OK, app::Icon::Exclamation);
            if (txtUsername)
                txtUsername->clear();
            return;
        }
        // A Null value reads as empty text.
        const QString storedName = rs.field(QStringLiteral("Username")).toString();
        const QString storedPassword = rs.field(QStringLiteral("Password")).toString();
        rs.close();

        clsMD5 md5;
        const QString digest = md5.DigestStrToHexStr(txtPassword->text());
        if (ansi::toLower(storedPassword) != ansi::toLower(digest)) {
            app::messageBox(QStringLiteral("Incorrect Password"), loginError, app::Buttons::OK, app::Icon::Exclamation);
            if (txtPassword) {
                txtPassword->clear();
                moveFocus(txtPassword);
            }
            return;
        }

        // The name as the table holds it, whatever letter case was typed.
        s.CurrentUser = storedName;
        txtUsername->clear();
        txtPassword->clear();
        app::forms().show(app::ScreenId::Main);
        if (app::processEnded())
            return;
        app::forms().unload(app::ScreenId::Login);
    });
}

void frmLogin::cmdUserOptions_Click()
{
    app::guarded([] {
        app::SharedValues& s = app::shared();
        if (s.NoUsersAtLogin) {
            // AddUserReturnTarget already reads "Login", set by the activation.
            app::forms().show(app::ScreenId::AddUser);
        } else {
            s.ReturnTarget = QStringLiteral("Login");
            app::forms().show(app::ScreenId::UserOptions);
        }
        if (app::processEnded())
            return;
        app::forms().unload(app::ScreenId::Login);
    });
}

void frmLogin::cmdExit_Click()
{
    app::CloseProgram();
}
