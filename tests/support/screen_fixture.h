// SPDX-License-Identifier: GPL-3.0-or-later
// The starting point of screen tests: a blank database in a temporary folder
// that stands for the program's folder, scripted services, a private
// single-copy lock, and a clean screen model and shared values.
#pragma once

#include "app/forms.h"
#include "scripted_services.h"
#include "temp_database.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace testing_support {

class ScreenFixture : public ::testing::Test {
protected:
    ScreenFixture();
    ~ScreenFixture() override;

    // Lets queued work run: pending activations and deferred deletions.
    void settle();

    // A control of a loaded screen, found by its object name; fails the test
    // when the screen is not loaded or has no such control.
    template <class T> T* control(app::ScreenId id, const QString& name)
    {
        app::Screen& s = app::forms().get(id);
        if (!s.window()) {
            ADD_FAILURE() << "screen not loaded when looking for " << name.toStdString();
            return nullptr;
        }
        T* c = s.window()->findChild<T*>(name);
        if (!c)
            ADD_FAILURE() << "no control named " << name.toStdString();
        return c;
    }

    TempDatabase db;
    ScriptedServices script;
};

} // namespace testing_support
