// The fixture of the application shell tests: the real start-up screen,
// log-in screen and main menu over a temporary database, plain stand-ins for
// the other screens, and a record of every screen event in order.
#pragma once

#include "app/forms.h"
#include "screen_fixture.h"
#include "screens/signin/register.h"

#include <QStringList>
#include <functional>

namespace app_tests {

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

class AppFixture : public testing_support::ScreenFixture {
protected:
    AppFixture()
    {
        signin::registerScreens();
        for (app::ScreenId id : {app::ScreenId::Entry, app::ScreenId::UserOptions, app::ScreenId::AddUser})
            app::forms().registerScreen(id, [id] { return std::make_unique<StandIn>(id); });
        app::forms().setObserver([this](app::ScreenId id, const char* event) {
            const QString e = QStringLiteral("%1.%2").arg(QLatin1String(screenName(id)), QLatin1String(event));
            events << e;
            if (onEvent)
                onEvent(e);
        });
    }
    ~AppFixture() override
    {
        app::forms().setObserver(nullptr);
        app::forms().setLastWindowClosed(nullptr);
    }

    QStringList takeEvents()
    {
        QStringList out = events;
        events.clear();
        return out;
    }

    QStringList events;
    // Called at each event, while the screen is still in the state the event names.
    std::function<void(const QString&)> onEvent;
};

} // namespace app_tests
