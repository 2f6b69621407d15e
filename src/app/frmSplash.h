// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up screen: the program's picture for four seconds, kept above
// every other window, and the refusal to run beside another copy. When its
// timer fires it hands over to the log-in screen.
#pragma once

#include "app/forms.h"

#include <memory>

class frmSplash : public app::Screen {
    Q_OBJECT
public:
    frmSplash();
    ~frmSplash() override;

    // The screen's controls, made from its layout table (see frmSplash.cpp).
    struct Controls;

    // Another copy running: says so and ends the run. Otherwise keeps the
    // window on top and starts tmrSplash.
    void Form_Load() override;
    // The single tick: lets the window go below others, unloads the splash
    // screen and shows the log-in screen.
    void tmrSplash_Timer();

    // Where the start-up picture lives among the program's resources.
    static QString picturePath();

protected:
    void buildWindow(app::ScreenWindow& window) override;
    void releaseControls() override;

private:
    // While the screen is loaded.
    std::unique_ptr<Controls> ui_;
};
