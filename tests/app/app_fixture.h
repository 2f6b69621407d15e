// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture of the application shell tests: the real start-up screen,
// log-in screen and main menu over a temporary database, plain stand-ins for
// the other screens, a record of every screen event in order, and a hook a
// test can set to look at the screens as each event happens.
#pragma once

#include "signin_screens_fixture.h"

#include <QString>
#include <functional>

namespace app_tests {

class AppFixture : public testing_support::SigninScreensFixture {
protected:
    void eventRecorded(const QString& event) override
    {
        if (onEvent)
            onEvent(event);
    }

    // Called at each event, while the screen is still in the state the event names.
    std::function<void(const QString&)> onEvent;
};

} // namespace app_tests
