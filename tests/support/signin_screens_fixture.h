// SPDX-License-Identifier: GPL-3.0-or-later
// A screen fixture with the real start-up screen, log-in screen and main menu
// over the temporary database, plain stand-ins for the entry and user screens
// (built elsewhere) so that the buttons that open them can be followed, and a
// record of every screen event in order.
#pragma once

#include "app/forms.h"
#include "screen_fixture.h"
#include "screens/registry.h"

#include <QStringList>

namespace testing_support {

// A screen with an empty window, standing in for one built elsewhere.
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

class SigninScreensFixture : public ScreenFixture {
protected:
    SigninScreensFixture()
    {
        screens::registerAll();
        for (app::ScreenId id : {app::ScreenId::Entry, app::ScreenId::UserOptions, app::ScreenId::AddUser})
            app::forms().registerScreen(id, [id] { return std::make_unique<StandIn>(id); });
        app::forms().setObserver([this](app::ScreenId id, app::ScreenEvent event) {
            const QString e =
                QStringLiteral("%1.%2").arg(QLatin1String(screenName(id)), QLatin1String(app::eventName(event)));
            events << e;
            eventRecorded(e);
        });
    }
    ~SigninScreensFixture() override
    {
        app::forms().setObserver(nullptr);
        app::forms().setLastWindowClosed(nullptr);
    }

    // Called once each event is recorded ("Login.Load"), while the screen is
    // still in the state the event names.
    virtual void eventRecorded(const QString& event) { (void)event; }

    // The recorded events since the last call, then forgets them.
    QStringList takeEvents()
    {
        QStringList out = events;
        events.clear();
        return out;
    }

    QStringList events;
};

} // namespace testing_support
