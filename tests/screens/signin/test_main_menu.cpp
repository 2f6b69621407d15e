// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the main menu: its layout and picture, the greeting and the entry
// count, the four buttons, the refused frame close, and a failing database.
#include "signin_fixture.h"

#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "screens/signin/frmMain.h"

#include <QLabel>
#include <QPixmap>

using namespace signin_tests;
using app::ScreenId;

namespace {

// Builds the pixel rectangle a control is expected to occupy from left, top, width and height
// given in twips, passing each of the four values through app::twipsToPixels separately.
QRect twips(int left, int top, int width, int height)
{
    return QRect(app::twipsToPixels(left), app::twipsToPixels(top), app::twipsToPixels(width), app::twipsToPixels(height));
}

} // namespace

// Every test starts from a signed-in menu that the fixture's database and the real log-in screen
// produce, so the menu's load and activation code runs exactly as in use.
class MainMenuTest : public SigninFixture {
protected:
    // Signs in through the log-in screen and lets the menu's activation run.
    void signInToMenu(const QString& name, const QString& password)
    {
        // The log-in screen must be open before signIn can type into it, and the menu is only
        // loaded once the sign-in succeeds, which the assertion checks.
        openLogin();
        signIn(name, password);
        ASSERT_TRUE(app::forms().isLoaded(ScreenId::Main));
    }

    // Finds a label on the menu by its object name, through the fixture's control lookup.
    QLabel* label(const char* name) { return control<QLabel>(ScreenId::Main, QLatin1String(name)); }

    // Entries for a user on consecutive days from 1 January 2024.
    void addEntries(const QString& user, int count)
    {
        // Each entry falls on its own date: for a count of 3 the dates are 1, 2 and 3 January 2024
        // and the subjects are "Subject 0" to "Subject 2".
        for (int i = 0; i < count; ++i)
            db.addEntry(user, QDate(2024, 1, 1).addDays(i), QStringLiteral("Subject %1").arg(i), QStringLiteral("Body"));
    }
};

// ---------------------------------------------------------------- layout

TEST_F(MainMenuTest, WindowHasNoCloseControlAndIsFixedAndWhite)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    signInToMenu(QStringLiteral("Alice"), QStringLiteral("secret"));
    app::ScreenWindow* w = app::forms().get(ScreenId::Main).window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Scrivlo"));
    // Equal minimum and maximum sizes make the window impossible to resize.
    EXPECT_EQ(w->size(), QSize(169, 353));
    EXPECT_EQ(w->minimumSize(), w->size());
    EXPECT_EQ(w->maximumSize(), w->size());
    const Qt::WindowFlags f = w->windowFlags();
    // CustomizeWindowHint with only the title hint gives a frame with a title bar but no close,
    // minimise or maximise button.
    EXPECT_TRUE(f & Qt::CustomizeWindowHint);
    EXPECT_TRUE(f & Qt::WindowTitleHint);
    EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    // Without autoFillBackground the white Window colour in the palette would not be painted
    // behind the controls.
    EXPECT_TRUE(w->autoFillBackground());
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(MainMenuTest, ControlsStandWhereTheyBelongInTheirFonts)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    signInToMenu(QStringLiteral("Alice"), QStringLiteral("secret"));
    // Each row gives a control's object name, its expected geometry, its font size in points (0
    // skips the font checks) and its caption (null where the text depends on the signed-in user or
    // there is none).
    const struct {
        const char* name;
        QRect place;
        double points;
        const char* caption;
    } table[] = {
        {"Label1", twips(240, 120, 2175, 375), 9.75, "Quenwick Software"},
        {"Label2", twips(240, 480, 2175, 255), 9.75, "Scrivlo"},
        {"Image1", twips(1065, 960, 540, 495), 0, nullptr},
        {"lblWelcome", twips(240, 1800, 2055, 375), 9.75, nullptr},
        {"lblEntry", twips(240, 2160, 2055, 615), 8.25, nullptr},
        {"cmdOpenDatabase", twips(240, 2760, 2055, 495), 8.25, "Open Database"},
        {"cmdUserOptions", twips(240, 3360, 2055, 495), 8.25, "User Options"},
        {"cmdLogoff", twips(240, 3960, 2055, 495), 8.25, "Log Off"},
        {"cmdExit", twips(240, 4560, 2055, 495), 8.25, "Exit Scrivlo"},
    };
    // Every control with a font is expected in the family app::screenFont reports.
    const QString family = app::screenFont().family();
    for (const auto& row : table) {
        QWidget* c = control<QWidget>(ScreenId::Main, QLatin1String(row.name));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->geometry(), row.place) << row.name;
        if (row.points > 0) {
            EXPECT_EQ(c->font().family(), family) << row.name;
            EXPECT_DOUBLE_EQ(c->font().pointSizeF(), row.points) << row.name;
        }
        // Only labels that have a font are checked for centring, so the picture label Image1 is
        // skipped.
        auto* l = qobject_cast<QLabel*>(c);
        if (l && row.points > 0) {
            EXPECT_TRUE(l->alignment() & Qt::AlignHCenter) << row.name;
        }
        if (row.caption) {
            // A row with a caption names either a label or a push button, so a control that is not
            // a label is read as a button.
            const QString shown = l ? l->text() : qobject_cast<QPushButton*>(c)->text();
            EXPECT_EQ(shown, QLatin1String(row.caption)) << row.name;
        }
    }
    EXPECT_TRUE(label("lblEntry")->wordWrap());
    // Runs the fixture's caption check over the whole menu window.
    expectCaptionsFit(app::forms().get(ScreenId::Main).window());
}

TEST_F(MainMenuTest, PictureIsTheProgramsOwnSmallPicture)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    signInToMenu(QStringLiteral("Alice"), QStringLiteral("secret"));
    // The picture label must hold a 36 by 33 pixmap.
    const QPixmap shown = label("Image1")->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(36, 33));
    // The project's own picture file, read from the source tree.
    const QImage file(QStringLiteral(SCRIVLO_RESOURCES_DIR "/menu.png"));
    ASSERT_FALSE(file.isNull());
    // Both images are converted to ARGB32 first, so a difference in storage format alone cannot
    // fail the pixel-by-pixel comparison.
    EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32), file.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(MainMenuTest, FocusStartsOnOpenDatabaseAndNoButtonIsDefault)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    signInToMenu(QStringLiteral("Alice"), QStringLiteral("secret"));
    QWidget* w = app::forms().get(ScreenId::Main).window();
    // The focus widget is only meaningful once the window is active, so the test waits for that
    // before reading it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_EQ(w->focusWidget(), menuButton("cmdOpenDatabase"));
    for (const char* name : {"cmdOpenDatabase", "cmdUserOptions", "cmdLogoff", "cmdExit"}) {
        // Neither default nor auto-default may be set on any of the four buttons.
        EXPECT_FALSE(menuButton(name)->isDefault()) << name;
        EXPECT_FALSE(menuButton(name)->autoDefault()) << name;
    }
    QStringList seen;
    // Four Tab presses from Open Database pass through the other three buttons and come back, so
    // the tab order both runs top to bottom and wraps around.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(w->focusWidget(), Qt::Key_Tab);
        seen << w->focusWidget()->objectName();
    }
    EXPECT_EQ(seen, (QStringList{"cmdUserOptions", "cmdLogoff", "cmdExit", "cmdOpenDatabase"}));
}

TEST_F(MainMenuTest, ClosingThroughTheFrameIsRefused)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    signInToMenu(QStringLiteral("Alice"), QStringLiteral("secret"));
    bool runEnded = false;
    // The hook records whether closing the last window would end the run.
    app::forms().setLastWindowClosed([&runEnded] { runEnded = true; });
    // close() goes through the same refusal path as the frame's close request, and the window must
    // stay shown with no process end.
    app::forms().get(ScreenId::Main).window()->close();
    settle();
    EXPECT_TRUE(app::forms().get(ScreenId::Main).isVisible());
    EXPECT_FALSE(runEnded);
    EXPECT_EQ(script.endProcessCalls(), 0);
}

// ---------------------------------------------------------------- the count

struct CountCase {
    // Number of entries Alice owns before she signs in.
    int entries;
    // The exact text the entry label must show for that number.
    const char* caption;
};

// Lets googletest print a case as, for example, "1500 entries" in its output.
void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.entries << " entries";
}

// Runs the same count test once for each CountCase given to INSTANTIATE_TEST_SUITE_P.
class MainMenuCountTest : public MainMenuTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(MainMenuCountTest, CaptionSaysHowManyEntriesTheUserHas)
{
    const CountCase c = GetParam();
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    db.addUser(QStringLiteral("Bob"), QStringLiteral("other"));
    // Small counts use addEntries; larger ones use a recursive query that counts i from 1 to N and
    // inserts one row per value, so 1500 gives 1500 rows with Date set to 1 through 1500.
    if (c.entries <= 3) {
        addEntries(QStringLiteral("Alice"), c.entries);
    } else {
        // Many rows at once, straight into the table; only the owner matters here.
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "INSERT INTO Entry (Username, \"Date\", Subject, Entry) SELECT 'Alice', i, 's', 'b' FROM n")
                    .arg(c.entries));
    }
    // Another user's entries are never counted.
    addEntries(QStringLiteral("Bob"), 2);
    // Signing in as "ALICE" while the greeting and query show "Alice" means the stored spelling of
    // the name is used, not the typed one.
    signInToMenu(QStringLiteral("ALICE"), QStringLiteral("secret"));
    EXPECT_EQ(label("lblWelcome")->text(), QStringLiteral("Welcome, Alice"));
    EXPECT_EQ(label("lblEntry")->text(), QLatin1String(c.caption));
    // The count query is left in SqlText and carries the stored name.
    EXPECT_EQ(app::shared().SqlText, QStringLiteral("SELECT * From Entry WHERE Username = 'Alice'"));
    expectCaptionsFit(app::forms().get(ScreenId::Main).window());
}

// Covers the wording for no entries, the singular, a small plural and a large number.
INSTANTIATE_TEST_SUITE_P(Counts, MainMenuCountTest,
                         ::testing::Values(CountCase{0, "You have no scrivlo entries"},
                                           CountCase{1, "You have 1 scrivlo entry"},
                                           CountCase{2, "You have 2 scrivlo entries"},
                                           CountCase{1500, "You have 1500 scrivlo entries"}));

// A second user named "O" owns one entry, so a name cut short at its apostrophe would show 1
// instead of 3.
TEST_F(MainMenuTest, NameWithAnApostropheIsCounted)
{
    db.addUser(QStringLiteral("O'Hara"), QStringLiteral("pw"));
    db.addUser(QStringLiteral("O"), QStringLiteral("pw"));
    addEntries(QStringLiteral("O'Hara"), 3);
    addEntries(QStringLiteral("O"), 1);
    // The typed name is lower case; the greeting and query still use "O'Hara".
    signInToMenu(QStringLiteral("o'hara"), QStringLiteral("pw"));
    EXPECT_EQ(label("lblWelcome")->text(), QStringLiteral("Welcome, O'Hara"));
    EXPECT_EQ(label("lblEntry")->text(), QStringLiteral("You have 3 scrivlo entries"));
    // The apostrophe is doubled inside the quoted name in the recorded query.
    EXPECT_EQ(app::shared().SqlText, QStringLiteral("SELECT * From Entry WHERE Username = 'O''Hara'"));
}

// The menu takes the count kept in EntryCounts: with 3 rows and a kept count of 41, it shows 41.
TEST_F(MainMenuTest, CountIsTheOneTheFileKeepsWithoutCountingTheRows)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    addEntries(QStringLiteral("Alice"), 3);
    // The count the file keeps is what the menu shows: the rows are not
    // counted again. (Only a damaged file can hold a count that is wrong.)
    db.exec(QStringLiteral("UPDATE EntryCounts SET Entries = 41 WHERE Username = 'Alice'"));
    signInToMenu(QStringLiteral("Alice"), QStringLiteral("secret"));
    EXPECT_EQ(label("lblEntry")->text(), QStringLiteral("You have 41 scrivlo entries"));
    // The Entry query is still recorded even though its rows are not what the caption shows.
    EXPECT_EQ(app::shared().SqlText, QStringLiteral("SELECT * From Entry WHERE Username = 'Alice'"));
}

// With the triggers and the EntryCounts table dropped, the menu must fall back to counting Alice's
// rows itself.
TEST_F(MainMenuTest, FileWithoutKeptCountsHasItsRowsCounted)
{
    // A file made before the schema kept counts.
    db.exec(QStringLiteral("DROP TRIGGER EntryCountsOnInsert; DROP TRIGGER EntryCountsOnDelete; "
                           "DROP TRIGGER EntryCountsOnOwnerChange; DROP TABLE EntryCounts;"));
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    db.addUser(QStringLiteral("Bob"), QStringLiteral("other"));
    // Bob's two entries stay in the table throughout, so they must never be added to Alice's
    // count.
    const struct { int entries; const char* caption; } table[] = {
        {0, "You have no scrivlo entries"}, {1, "You have 1 scrivlo entry"}, {1500, "You have 1500 scrivlo entries"}};
    addEntries(QStringLiteral("Bob"), 2);
    for (const auto& row : table) {
        SCOPED_TRACE(row.entries);
        // Alice's rows are cleared before each round so every round starts from exactly the number
        // in its row.
        db.exec(QStringLiteral("DELETE FROM Entry WHERE Username = 'Alice'"));
        // The recursion's base SELECT 1 always yields a row, so without "WHERE %1 > 0" a count of
        // 0 would still insert one entry.
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "INSERT INTO Entry (Username, \"Date\", Subject, Entry) SELECT 'Alice', i, 's', 'b' FROM n "
                               "WHERE %1 > 0")
                    .arg(row.entries));
        // Each round signs in afresh, so the count is taken again from the table's current rows.
        signInToMenu(QStringLiteral("alice"), QStringLiteral("secret"));
        EXPECT_EQ(label("lblEntry")->text(), QLatin1String(row.caption));
        // Logging off returns to the log-in screen, which the next round needs before it can sign
        // in again.
        menuButton("cmdLogoff")->click();
        settle();
    }
}

// Each name is added and signed in once, then logged off, so every greeting is built for a new
// user in the same run.
TEST_F(MainMenuTest, LongNameIsShortenedOnScreenWhileTheGreetingStaysWhole)
{
    const struct {
        const char* name;
        bool fits;
    } table[] = {{"Alice", true}, {"Mary-ann O'Hara", false}, {"Bartholomew Fitzgerald-Smythe", false}};
    for (const auto& row : table) {
        const QString name = QLatin1String(row.name);
        db.addUser(name, QStringLiteral("pw"));
        signInToMenu(name, QStringLiteral("pw"));
        // The greeting must be a FittingLabel, whose text keeps the whole greeting while shownText
        // holds what is actually drawn.
        auto* greeting = dynamic_cast<FittingLabel*>(label("lblWelcome"));
        ASSERT_NE(greeting, nullptr);
        EXPECT_EQ(greeting->text(), QStringLiteral("Welcome, ") + name);
        const QString shown = greeting->shownText();
        // Whatever is drawn must fit within the label's width in its own font.
        EXPECT_LE(greeting->fontMetrics().horizontalAdvance(shown), greeting->width()) << row.name;
        if (row.fits) {
            EXPECT_EQ(shown, greeting->text());
        } else {
            // A name too long to fit keeps the "Welcome, " prefix and ends with the ellipsis
            // character U+2026.
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Welcome, "))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        }
        menuButton("cmdLogoff")->click();
        settle();
    }
}

// After sign-in the shared recordset is still open on the PrimaryKey index and holds both of
// Alice's rows, so the count did not take it over or close it.
TEST_F(MainMenuTest, CountUsesItsOwnRecordsetAndLeavesTheEntryTableOpen)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    addEntries(QStringLiteral("Alice"), 2);
    signInToMenu(QStringLiteral("Alice"), QStringLiteral("secret"));
    // OpenTable's recordset is still the shared one after both counts.
    ASSERT_TRUE(app::shared().SharedRecordset);
    EXPECT_TRUE(app::shared().SharedRecordset->isOpen());
    EXPECT_EQ(app::shared().SharedRecordset->index(), QStringLiteral("PrimaryKey"));
    EXPECT_EQ(app::shared().SharedRecordset->recordCount(), 2);
}

// ---------------------------------------------------------------- the buttons

TEST_F(MainMenuTest, OpenDatabaseHidesTheMenuAndTheReturnRecounts)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    signInToMenu(QStringLiteral("Alice"), QStringLiteral("secret"));
    ASSERT_EQ(label("lblEntry")->text(), QStringLiteral("You have no scrivlo entries"));
    QWidget* menuWindow = app::forms().get(ScreenId::Main).window();
    // Clears the recorded screen events so only those caused by the button are checked.
    takeEvents();
    menuButton("cmdOpenDatabase")->click();
    settle();
    // Opening the database initialises, loads and activates the entry screen in that order.
    EXPECT_EQ(takeEvents(), (QStringList{"Entry.Initialize", "Entry.Load", "Entry.Activate"}));
    // The menu is only hidden, not unloaded, while the entry screen is up.
    EXPECT_TRUE(app::forms().isLoaded(ScreenId::Main));
    EXPECT_FALSE(app::forms().get(ScreenId::Main).isVisible());
    EXPECT_TRUE(app::forms().get(ScreenId::Entry).isVisible());

    // An entry is added on the entry screen, which then returns to the menu.
    addEntries(QStringLiteral("Alice"), 1);
    // Showing the menu before unloading the entry screen mirrors the entry screen's own return,
    // and the menu's activation then counts again.
    app::forms().show(ScreenId::Main);
    app::forms().unload(ScreenId::Entry);
    settle();
    EXPECT_EQ(takeEvents(), (QStringList{"Entry.Unload", "Main.Activate"}));
    // The same window object comes back, so the menu was not rebuilt on its return.
    EXPECT_EQ(app::forms().get(ScreenId::Main).window(), menuWindow);
    EXPECT_EQ(label("lblEntry")->text(), QStringLiteral("You have 1 scrivlo entry"));
}

TEST_F(MainMenuTest, UserOptionsOpensTheUserOptionsScreenToReturnHere)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    signInToMenu(QStringLiteral("Alice"), QStringLiteral("secret"));
    // ReturnTarget is set to another value first, so the test can see the button set it to Main.
    app::shared().ReturnTarget = app::ReturnTarget::Login;
    takeEvents();
    menuButton("cmdUserOptions")->click();
    settle();
    // The options screen is loaded before the menu unloads, and it is activated only after the
    // menu has gone.
    EXPECT_EQ(takeEvents(),
              (QStringList{"UserOptions.Initialize", "UserOptions.Load", "Main.Unload", "UserOptions.Activate"}));
    EXPECT_EQ(app::shared().ReturnTarget, app::ReturnTarget::Main);
    // The signed-in user is kept across the move to the options screen.
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Alice"));
}

TEST_F(MainMenuTest, LogOffThenSignInAsAnotherUser)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    db.addUser(QStringLiteral("Bob"), QStringLiteral("other"));
    addEntries(QStringLiteral("Alice"), 2);
    addEntries(QStringLiteral("Bob"), 1);
    signInToMenu(QStringLiteral("Alice"), QStringLiteral("secret"));
    ASSERT_EQ(label("lblEntry")->text(), QStringLiteral("You have 2 scrivlo entries"));
    // Keeps a reference to the database object so it can be compared after log-off.
    const std::shared_ptr<store::Database> firstDatabase = app::shared().SharedDatabase;
    takeEvents();
    menuButton("cmdLogoff")->click();
    // The current user is cleared during the click itself, before any queued events run.
    EXPECT_TRUE(app::shared().CurrentUser.isEmpty());
    settle();
    // The log-in screen is loaded afresh (and opens the database again)
    // before the menu goes.
    EXPECT_EQ(takeEvents(), (QStringList{"Login.Load", "Main.Unload", "Login.Activate"}));
    // Loading the log-in screen opens a new database object rather than reusing the old one.
    EXPECT_NE(app::shared().SharedDatabase, firstDatabase);
    EXPECT_TRUE(txtUsername()->text().isEmpty());

    // Signing in as "bob" shows the stored name "Bob" and only his one entry, so nothing from
    // Alice's session remains.
    signIn(QStringLiteral("bob"), QStringLiteral("other"));
    ASSERT_TRUE(app::forms().get(ScreenId::Main).isVisible());
    EXPECT_EQ(label("lblWelcome")->text(), QStringLiteral("Welcome, Bob"));
    EXPECT_EQ(label("lblEntry")->text(), QStringLiteral("You have 1 scrivlo entry"));
}

TEST_F(MainMenuTest, ExitClosesEverythingAndEndsTheRun)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    signInToMenu(QStringLiteral("Alice"), QStringLiteral("secret"));
    const std::shared_ptr<store::Database> database = app::shared().SharedDatabase;
    // Exit works within the click itself: the process end, the closed database and the unloaded
    // screens are all checked without settling.
    menuButton("cmdExit")->click();
    EXPECT_EQ(script.endProcessCalls(), 1);
    // The run ends with exit code 0.
    EXPECT_EQ(script.lastExitCode(), 0);
    EXPECT_FALSE(database->isOpen());
    EXPECT_FALSE(app::forms().anyLoaded());
}

// ---------------------------------------------------------------- database failures

TEST_F(MainMenuTest, MissingEntryTableIsReportedAndTheMenuStaysUsable)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    // The log-in screen is opened while the Entry table still exists; the table is dropped only
    // afterwards.
    openLogin();
    db.exec(QStringLiteral("DROP TABLE Entry"));
    // Once for the load (opening the table), once for the activation (the count).
    script.expectMessageContaining(QStringLiteral("Entry"), QStringLiteral("Database Error"), app::Icon::Exclamation);
    script.expectMessageContaining(QStringLiteral("Entry"), QStringLiteral("Database Error"), app::Icon::Exclamation);
    signIn(QStringLiteral("Alice"), QStringLiteral("secret"));
    ASSERT_TRUE(app::forms().get(ScreenId::Main).isVisible());
    EXPECT_EQ(label("lblWelcome")->text(), QStringLiteral("Welcome, Alice"));
    // The count label stays empty when the count cannot be read, while the greeting is still set.
    EXPECT_TRUE(label("lblEntry")->text().isEmpty());
    // Exit still ends the run after the failures.
    menuButton("cmdExit")->click();
    EXPECT_EQ(script.endProcessCalls(), 1);
}

TEST_F(MainMenuTest, FailedRecountKeepsTheLastCountAndTheButtonsWork)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    addEntries(QStringLiteral("Alice"), 1);
    signInToMenu(QStringLiteral("Alice"), QStringLiteral("secret"));
    menuButton("cmdOpenDatabase")->click();
    settle();
    // The table is renamed while the entry screen is up, so only the recount on return fails.
    db.exec(QStringLiteral("ALTER TABLE Entry RENAME TO Gone"));
    script.expectMessageContaining(QStringLiteral("Entry"), QStringLiteral("Database Error"), app::Icon::Exclamation);
    app::forms().show(ScreenId::Main);
    app::forms().unload(ScreenId::Entry);
    settle();
    EXPECT_TRUE(app::forms().get(ScreenId::Main).isVisible());
    // After the failed recount the label still shows the count from sign-in.
    EXPECT_EQ(label("lblEntry")->text(), QStringLiteral("You have 1 scrivlo entry"));
    // With the table back, Log Off leads to the log-in screen as ever.
    db.exec(QStringLiteral("ALTER TABLE Gone RENAME TO Entry"));
    menuButton("cmdLogoff")->click();
    settle();
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
    // Logging off unloads the menu once the log-in screen is shown.
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Main));
}
