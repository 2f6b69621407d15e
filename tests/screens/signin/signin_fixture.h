// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture of the log-in screen and main menu tests: the real frmSplash,
// frmLogin and frmMain over a temporary database, with plain stand-ins for
// the entry and user screens (built elsewhere) so that the buttons that open
// them can be followed. Every screen event is recorded in order, with the
// statement last assembled when it happened.
#pragma once

#include "app/forms.h"
#include "app/shared.h"
#include "signin_screens_fixture.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QTest>

#include <map>
#include <ostream>

// Test failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace signin_tests {

// The warning of the log-in screen when Users is empty.
inline const QString kFirstRunWarning =
    QStringLiteral("Your require to have at least one user name and password to run this program. \r\n"
                   "Please click the 'Add User' button.");

// Fails the test for every label or button whose caption does not fit inside
// it in its own font (a label that wraps may use several lines).
inline void expectCaptionsFit(QWidget* window)
{
    for (QLabel* l : window->findChildren<QLabel*>()) {
        if (l->text().isEmpty())
            continue;
        const QFontMetrics fm(l->font());
        const QRect needed = l->wordWrap()
                                 ? fm.boundingRect(QRect(0, 0, l->width(), 10000), Qt::TextWordWrap, l->text())
                                 : fm.boundingRect(QRect(0, 0, 10000, 10000), 0, l->text());
        EXPECT_LE(needed.width(), l->width()) << l->objectName().toStdString() << ": " << l->text().toStdString();
        EXPECT_LE(needed.height(), l->height()) << l->objectName().toStdString() << ": " << l->text().toStdString();
    }
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        const QFontMetrics fm(b->font());
        // The text, the button's margins and its frame on either side.
        const int margins = 2 * (b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                                 b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b));
        EXPECT_LE(fm.horizontalAdvance(b->text()) + margins, b->width()) << b->objectName().toStdString();
        EXPECT_LE(fm.height() + 4, b->height()) << b->objectName().toStdString();
    }
}

class SigninFixture : public testing_support::SigninScreensFixture {
protected:
    void eventRecorded(const QString& event) override { sqlAt[event] = app::shared().SqlText; }

    // Shows the log-in screen as the splash screen's tick does, and lets its
    // activation run.
    void openLogin()
    {
        app::forms().show(app::ScreenId::Login);
        settle();
    }

    QLineEdit* txtUsername() { return control<QLineEdit>(app::ScreenId::Login, QStringLiteral("txtUsername")); }
    QLineEdit* txtPassword() { return control<QLineEdit>(app::ScreenId::Login, QStringLiteral("txtPassword")); }
    QPushButton* loginButton(const char* name) { return control<QPushButton>(app::ScreenId::Login, QLatin1String(name)); }
    QPushButton* menuButton(const char* name) { return control<QPushButton>(app::ScreenId::Main, QLatin1String(name)); }

    // Types a name and a password and presses Log In.
    void signIn(const QString& name, const QString& password)
    {
        txtUsername()->setText(name);
        txtPassword()->setText(password);
        loginButton("cmdLogin")->click();
        settle();
    }

    // The statement last assembled when each event happened.
    std::map<QString, QString> sqlAt;
};

} // namespace signin_tests
