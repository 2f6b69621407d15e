// The fixture of the log-in screen and main menu tests: the real frmSplash,
// frmLogin and frmMain over a temporary database, with plain stand-ins for
// the entry and user screens (built elsewhere) so that the buttons that open
// them can be followed. Every screen event is recorded in order.
#pragma once

#include "app/forms.h"
#include "app/shared.h"
#include "screen_fixture.h"
#include "screens/signin/register.h"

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

// A screen with an empty window, standing in for one that this group does not build.
class StandIn : public app::Screen {
public:
    explicit StandIn(app::ScreenId id) : Screen(id) {}

protected:
    void buildWindow(app::ScreenWindow& w) override { w.setWindowTitle(QStringLiteral("stand-in")); }
};

inline const char* screenName(app::ScreenId id)
{
    switch (id) {
    case app::ScreenId::Splash: return "Splash";
    case app::ScreenId::Login: return "Login";
    case app::ScreenId::Main: return "Main";
    case app::ScreenId::Entry: return "Entry";
    case app::ScreenId::UserOptions: return "UserOptions";
    case app::ScreenId::AddUser: return "AddUser";
    }
    return "?";
}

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

class SigninFixture : public testing_support::ScreenFixture {
protected:
    SigninFixture()
    {
        signin::registerScreens();
        for (app::ScreenId id : {app::ScreenId::Entry, app::ScreenId::UserOptions, app::ScreenId::AddUser})
            app::forms().registerScreen(id, [id] { return std::make_unique<StandIn>(id); });
        app::forms().setObserver([this](app::ScreenId id, const char* event) {
            const QString e = QStringLiteral("%1.%2").arg(QLatin1String(screenName(id)), QLatin1String(event));
            events << e;
            sqlAt[e] = app::shared().SqlText;
        });
    }
    ~SigninFixture() override
    {
        app::forms().setObserver(nullptr);
        app::forms().setLastWindowClosed(nullptr);
    }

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

    // The recorded events since the last call, then forgets them.
    QStringList takeEvents()
    {
        QStringList out = events;
        events.clear();
        return out;
    }

    QStringList events;
    // The statement last assembled when each event happened.
    std::map<QString, QString> sqlAt;
};

} // namespace signin_tests
