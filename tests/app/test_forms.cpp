// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the screen model: an object is created once (Form_Initialize once),
// loaded with its controls at their design state, shown, activated only after
// the handler that showed it has returned, hidden with its contents kept, and
// unloaded with its contents gone; closing through the frame asks the screen.
#include "app_fixture.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace app_tests;
using app::ScreenId;

namespace {

// A screen with a text box and a button whose click runs a test's handler.
class Probe : public app::Screen {
public:
    // Each Probe records its own id so the fixture's events carry the screen's name.
    explicit Probe(ScreenId id) : Screen(id) {}

    // Returned by Form_QueryUnload when the window is closed through its frame; false keeps the
    // screen open.
    bool allowFrameClose = true;
    // Empty until a test sets it; the click handler checks it before calling.
    std::function<void()> onClick;

    bool Form_QueryUnload() override { return allowFrameClose; }

protected:
    // Runs at each load, so an unload followed by a show starts again with an empty text box.
    void buildWindow(app::ScreenWindow& w) override
    {
        // Controls are children of the window and are destroyed with it; their object names let
        // control<>() find them.
        auto* box = new QLineEdit(&w);
        box->setObjectName(QStringLiteral("txtNote"));
        auto* button = new QPushButton(QStringLiteral("Go"), &w);
        button->setObjectName(QStringLiteral("cmdGo"));
        // Not auto-default, so focus on the button does not make it the default button for Return.
        button->setAutoDefault(false);
        // Placed below the text box so that a mouse click at the button's centre cannot land on
        // the text box.
        button->setGeometry(0, 30, 60, 25);
        connect(button, &QPushButton::clicked, this, [this] {
            if (onClick)
                onClick();
        });
    }
};

} // namespace

// Registers a Probe for three ids; the other screens keep whatever AppFixture registers.
class FormsTest : public AppFixture {
protected:
    FormsTest()
    {
        for (ScreenId id : {ScreenId::Entry, ScreenId::UserOptions, ScreenId::AddUser})
            app::forms().registerScreen(id, [id] { return std::make_unique<Probe>(id); });
    }
    // get<Probe> gives the typed screen object, so tests can set onClick and allowFrameClose.
    Probe& probe(ScreenId id) { return app::forms().get<Probe>(id); }
    QLineEdit* note(ScreenId id) { return control<QLineEdit>(id, QStringLiteral("txtNote")); }
};

TEST_F(FormsTest, ObjectIsInitializedOnceAndLoadedAtEveryShowAfterAnUnload)
{
    // Three show-and-unload cycles: the object survives each unload, so Initialize appears only
    // once while Load, Activate and Unload appear three times.
    for (int i = 0; i < 3; ++i) {
        app::forms().show(ScreenId::Entry);
        settle();
        app::forms().unload(ScreenId::Entry);
        settle();
    }
    EXPECT_EQ(takeEvents(), (QStringList{"Entry.Initialize", "Entry.Load", "Entry.Activate", "Entry.Unload",
                                         "Entry.Load", "Entry.Activate", "Entry.Unload", "Entry.Load",
                                         "Entry.Activate", "Entry.Unload"}));
}

TEST_F(FormsTest, ActivationRunsAfterTheHandlerThatShowedTheScreen)
{
    app::forms().show(ScreenId::Entry);
    settle();
    // A handler that shows the next screen, sets a value and unloads itself.
    probe(ScreenId::Entry).onClick = [this] {
        // The next screen is shown from inside the running click handler.
        app::forms().show(ScreenId::UserOptions);
        events << QStringLiteral("handler goes on");
        app::forms().unload(ScreenId::Entry);
    };
    takeEvents();
    control<QPushButton>(ScreenId::Entry, QStringLiteral("cmdGo"))->click();
    // Initialize and Load run inside show(); Activate is missing because it has not run yet,
    // although the handler has already finished.
    EXPECT_EQ(events, (QStringList{"UserOptions.Initialize", "UserOptions.Load", "handler goes on", "Entry.Unload"}));
    // The activation is queued for the event loop, not run inside the handler.
    QCoreApplication::processEvents();
    EXPECT_EQ(takeEvents().last(), QStringLiteral("UserOptions.Activate"));
}

TEST_F(FormsTest, OnlyTheLastScreenShownInAHandlerIsActivated)
{
    app::forms().show(ScreenId::Entry);
    // Two shows before the event loop runs: only the last pending activation is kept.
    app::forms().show(ScreenId::UserOptions);
    settle();
    const QStringList seen = takeEvents();
    EXPECT_FALSE(seen.contains(QStringLiteral("Entry.Activate")));
    EXPECT_TRUE(seen.contains(QStringLiteral("UserOptions.Activate")));
}

TEST_F(FormsTest, UnloadingAScreenCancelsItsPendingActivation)
{
    app::forms().show(ScreenId::Entry);
    // Unloaded before the loop runs, so its queued activation is dropped and never fires.
    app::forms().unload(ScreenId::Entry);
    settle();
    EXPECT_EQ(takeEvents(), (QStringList{"Entry.Initialize", "Entry.Load", "Entry.Unload"}));
}

TEST_F(FormsTest, HideKeepsTheWindowAndItsContents)
{
    app::forms().show(ScreenId::Entry);
    settle();
    QWidget* window = app::forms().get(ScreenId::Entry).window();
    note(ScreenId::Entry)->setText(QStringLiteral("kept"));
    app::forms().hide(ScreenId::Entry);
    // Hidden but still loaded, so nothing is unloaded and the text stays.
    EXPECT_TRUE(app::forms().isLoaded(ScreenId::Entry));
    EXPECT_FALSE(window->isVisible());
    takeEvents();
    app::forms().show(ScreenId::Entry);
    settle();
    // Shown again: the same window, no new load, a new activation.
    EXPECT_EQ(takeEvents(), (QStringList{"Entry.Activate"}));
    EXPECT_EQ(app::forms().get(ScreenId::Entry).window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(note(ScreenId::Entry)->text(), QStringLiteral("kept"));
}

TEST_F(FormsTest, UnloadDestroysTheWindowAndALaterLoadStartsAtTheDesignState)
{
    app::forms().show(ScreenId::Entry);
    settle();
    // QPointer becomes null when the widget is deleted, so the test can check the window's
    // destruction without touching a freed pointer.
    QPointer<QWidget> window = app::forms().get(ScreenId::Entry).window();
    note(ScreenId::Entry)->setText(QStringLiteral("typed"));
    app::forms().unload(ScreenId::Entry);
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Entry));
    // The object still exists after the unload; only its window and controls go.
    EXPECT_TRUE(app::forms().exists(ScreenId::Entry));
    settle();
    // The window is deleted only after settle(), that is once the event loop runs.
    EXPECT_TRUE(window.isNull());
    app::forms().show(ScreenId::Entry);
    settle();
    // A new load builds new controls, so the typed text is gone.
    EXPECT_TRUE(note(ScreenId::Entry)->text().isEmpty());
}

// A click that reaches a button of an unloaded screen before its window is
// destroyed (queued, or inside a drag's own event loop) runs nothing.
TEST_F(FormsTest, AnUnloadedScreensButtonsRunNothingBeforeTheWindowGoes)
{
    app::forms().show(ScreenId::Entry);
    settle();
    int clicks = 0;
    probe(ScreenId::Entry).onClick = [&clicks] { ++clicks; };
    QPointer<QPushButton> button = control<QPushButton>(ScreenId::Entry, QStringLiteral("cmdGo"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(clicks, 1);
    app::forms().unload(ScreenId::Entry);
    // The window still exists right after unload(), which is the moment this test checks.
    ASSERT_FALSE(button.isNull()) << "the window goes once control returns to the event loop";
    // The handler must not run even though the button can still be clicked.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "a click on an unloaded screen ran its handler";
    settle();
    EXPECT_TRUE(button.isNull());
}

TEST_F(FormsTest, FrameCloseAsksTheScreenAndEndsTheRunWithTheLastWindow)
{
    int runEnds = 0;
    // Called when the last loaded screen is closed through its frame; it counts run ends instead
    // of quitting.
    app::forms().setLastWindowClosed([&runEnds] { ++runEnds; });
    app::forms().show(ScreenId::Entry);
    app::forms().show(ScreenId::UserOptions);
    settle();
    probe(ScreenId::Entry).allowFrameClose = false;

    // Form_QueryUnload returns false, so the close is refused and the screen stays visible.
    app::forms().get(ScreenId::Entry).window()->close();
    EXPECT_TRUE(app::forms().get(ScreenId::Entry).isVisible());

    // UserOptions allows the close and is unloaded; Entry is still loaded, so the run does not
    // end.
    app::forms().get(ScreenId::UserOptions).window()->close();
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::UserOptions));
    EXPECT_EQ(runEnds, 0);

    probe(ScreenId::Entry).allowFrameClose = true;
    // Entry now allows the close; it was the last loaded screen, so the run ends once.
    app::forms().get(ScreenId::Entry).window()->close();
    EXPECT_FALSE(app::forms().anyLoaded());
    EXPECT_EQ(runEnds, 1);
}

TEST_F(FormsTest, EscapeDoesNotCloseAScreen)
{
    app::forms().show(ScreenId::Entry);
    settle();
    QTest::keyClick(note(ScreenId::Entry), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(app::forms().get(ScreenId::Entry).isVisible());
}

namespace {

// A screen with a text box, a default button and another button.
class EnterProbe : public app::Screen {
public:
    // Always registered under AddUser.
    EnterProbe() : Screen(ScreenId::AddUser) {}
    // Names of the buttons clicked, in order; cleared before each case.
    QStringList clicked;

protected:
    void buildWindow(app::ScreenWindow& w) override
    {
        auto* box = new QLineEdit(&w);
        box->setObjectName(QStringLiteral("txtNote"));
        for (const char* name : {"cmdDefault", "cmdOther"}) {
            auto* b = new QPushButton(QString::fromLatin1(name), &w);
            b->setObjectName(QString::fromLatin1(name));
            // Not auto-default, so the only default button is the one set explicitly below.
            b->setAutoDefault(false);
            connect(b, &QPushButton::clicked, this, [this, name] { clicked << QString::fromLatin1(name); });
        }
        // Set after both buttons exist; Return pressed in the text box goes to this button.
        w.findChild<QPushButton*>(QStringLiteral("cmdDefault"))->setDefault(true);
    }
};

} // namespace

TEST_F(AppFixture, EnterPressesTheFocusedButtonOtherwiseTheDefaultOne)
{
    app::forms().registerScreen(ScreenId::AddUser, [] { return std::make_unique<EnterProbe>(); });
    app::forms().show(ScreenId::AddUser);
    settle();
    auto& probe = app::forms().get<EnterProbe>(ScreenId::AddUser);
    // Focus on the text box presses the default button; focus on a button presses that button,
    // whether it is the default or not.
    const struct { const char* focus; const char* pressed; } cases[] = {
        {"txtNote", "cmdDefault"},
        {"cmdOther", "cmdOther"},
        {"cmdDefault", "cmdDefault"},
    };
    for (const auto& c : cases) {
        probe.clicked.clear();
        QWidget* target = probe.window()->findChild<QWidget*>(QString::fromLatin1(c.focus));
        ASSERT_NE(target, nullptr);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        // Exactly one click is expected for each Return, so a second button pressed as well would
        // also fail.
        EXPECT_EQ(probe.clicked, QStringList{QString::fromLatin1(c.pressed)}) << "focus on " << c.focus;
    }
}

// ---------------------------------------------------------------- moving between screens

struct MoveCase {
    const char* name;
    app::Leave how;
    // Set by a test so that UserOptions unloads itself during its own load.
    bool nextStaysHidden; // the next screen unloads itself as it loads
    bool endsRun;         // the next screen's load ends the run
    // These three fields are the expected results: whether Entry is loaded, whether it is visible,
    // and what moveTo returns.
    bool currentLoaded;   // afterwards
    bool currentVisible;
    bool moved;
};

class MoveToTest : public FormsTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveToTest, ShowsTheNextScreenThenLetsTheCurrentOneGoAsAsked)
{
    const MoveCase& c = GetParam();
    app::forms().show(ScreenId::Entry);
    settle();
    note(ScreenId::Entry)->setText(QStringLiteral("kept"));
    takeEvents();
    // UserOptions is the next screen; its load may end the run, or unload
    // the screen again so that it is never shown.
    onEvent = [&c](const QString& event) {
        if (event != QStringLiteral("UserOptions.Load"))
            return;
        if (c.endsRun)
            app::endProcess(0);
        if (c.nextStaysHidden)
            app::forms().unload(ScreenId::UserOptions);
    };
    // moveTo(next, current, how) shows the next screen first and then lets the current one go in
    // the way that how asks for.
    EXPECT_EQ(app::forms().moveTo(ScreenId::UserOptions, ScreenId::Entry, c.how), c.moved);
    EXPECT_EQ(app::forms().isLoaded(ScreenId::Entry), c.currentLoaded);
    EXPECT_EQ(app::forms().get(ScreenId::Entry).isVisible(), c.currentVisible);
    // When Entry stays loaded, its text must be kept whether it was hidden or left visible.
    if (c.currentLoaded) {
        EXPECT_EQ(note(ScreenId::Entry)->text(), QStringLiteral("kept"));
    }
    // The next screen is loaded before anything happens to the current one.
    EXPECT_EQ(events.first(), QStringLiteral("UserOptions.Initialize")) << "the next screen is shown first";
}

// For example UnloadOnceShownWhenTheNextIsGone: UserOptions unloads itself while loading, so it is
// never shown, Entry stays loaded and visible and moveTo returns false; with plain Unload, Entry
// is unloaded all the same.
INSTANTIATE_TEST_SUITE_P(
    Forms, MoveToTest,
    ::testing::Values(MoveCase{"Unload", app::Leave::Unload, false, false, false, false, true},
                      MoveCase{"Hide", app::Leave::Hide, false, false, true, false, true},
                      MoveCase{"UnloadOnceShown", app::Leave::UnloadOnceShown, false, false, false, false, true},
                      MoveCase{"UnloadWhenTheNextIsGone", app::Leave::Unload, true, false, false, false, true},
                      MoveCase{"UnloadOnceShownWhenTheNextIsGone", app::Leave::UnloadOnceShown, true, false, true, true,
                               false},
                      MoveCase{"UnloadAfterTheEnd", app::Leave::Unload, false, true, true, true, false},
                      MoveCase{"HideAfterTheEnd", app::Leave::Hide, false, true, true, true, false}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(FormsTest, UnloadAllUnloadsInTheOrderOfScreenId)
{
    // Loaded in an order that differs from the order of unloading, so the unloading order shows
    // that loading order is not what decides it.
    for (ScreenId id : {ScreenId::Entry, ScreenId::AddUser, ScreenId::UserOptions})
        app::forms().load(id);
    takeEvents();
    app::forms().unloadAll();
    // As the test's name says, the unloads follow ScreenId order rather than loading order.
    EXPECT_EQ(takeEvents(), (QStringList{"AddUser.Unload", "UserOptions.Unload", "Entry.Unload"}));
    EXPECT_FALSE(app::forms().anyLoaded());
}

TEST(FormsDeathTest, AScreenUsedBeforeItWasRegisteredStopsTheProgram)
{
#ifdef QT_NO_DEBUG
    // Q_ASSERT does nothing when QT_NO_DEBUG is defined, so the program would not stop.
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    // A fresh Forms with nothing registered, separate from the app::forms() used by the other
    // tests.
    app::Forms forms;
    EXPECT_FALSE(forms.isRegistered(ScreenId::Entry));
    // Runs in a child process that must die with a message that matches this text.
    EXPECT_DEATH(forms.get(ScreenId::Entry), "screen used before it was registered");
#endif
}
