// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the replaceable services: today's date is one of them, replaced
// by a test's script and put back with the others when the script ends.
#include "app/services.h"
#include "scripted_services.h"

#include <gtest/gtest.h>

TEST(Services, TodayIsTheScriptsDateWhileTheScriptLastsAndTheRealOneAfter)
{
    const QDate scripted(1999, 12, 31);
    ASSERT_NE(QDate::currentDate(), scripted);
    {
        testing_support::ScriptedServices script;
        EXPECT_EQ(app::services().today(), QDate::currentDate()) << "the real date until a test sets one";
        script.setToday(scripted);
        EXPECT_EQ(app::services().today(), scripted);
    }
    EXPECT_EQ(app::services().today(), QDate::currentDate());
}
