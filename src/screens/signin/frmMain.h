// SPDX-License-Identifier: GPL-3.0-or-later
// The main menu of the signed-in user: a greeting, the number of the user's
// entries (counted again each time the menu becomes active), and the way to
// the entry screen, the user options screen, Log Off and Exit.
#pragma once

#include "app/forms.h"

#include <QLabel>

#include <memory>

// A one-line label whose caption, when wider than the label, is shown cut
// short with "…" (the whole caption in its tooltip) rather than clipped at
// both ends. text() is always the whole caption.
class FittingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // What the label shows: the caption, or its shortened form.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

class frmMain : public app::Screen {
    Q_OBJECT
public:
    frmMain();
    ~frmMain() override;

    // The screen's controls, made from its layout table (see frmMain.cpp).
    struct Controls;

    void Form_Load() override;
    void Form_Activate() override;
    // The menu has no close control; closing it through the frame is refused.
    bool Form_QueryUnload() override { return false; }

    void OpenTable();
    void EntryCount();

    void cmdOpenDatabase_Click();
    void cmdUserOptions_Click();
    void cmdLogoff_Click();
    void cmdExit_Click();

    // Where the menu's small picture lives among the program's resources.
    static QString picturePath();

protected:
    void buildWindow(app::ScreenWindow& window) override;
    void releaseControls() override;

private:
    // While the screen is loaded.
    std::unique_ptr<Controls> ui_;
};
