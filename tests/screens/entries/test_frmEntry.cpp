// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen driven offscreen on real database files: the search for
// the picked date, the three modes, Add, Edit, Accept, Delete and Cancel, the
// way back to the main menu, failing and refused writes, and the layout of
// the real window when it is resized.
#include "app/forms.h"
#include "app/shared.h"
#include "crypto/ansi_codepage.h"
#include "crypto/scramble.h"
#include "entry_screen_fixture.h"
#include "screens/entries/frmEntry.h"
#include "screens/signin/frmMain.h"
#include "store/database.h"
#include "store/store_error.h"

#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using app::Answer;
using app::Buttons;
using app::Icon;
using app::ScreenId;

namespace {

// The date the screen opens on, which the SqlText checks show as #12/05/2026#.
const QDate Today = testing_support::kEntryScreenToday;
const QString Key = QStringLiteral("OvlnaRvvpt");

// Compared exactly with what the screen shows, so the \r\n breaks inside each text matter.
const QString SaveErrorText = QStringLiteral("There is already an entry for this date.\r\nPlease change the date.");
const QString EditErrorText =
    QStringLiteral("There is no entry to edit for the current selected date.\r\n\r\nPlease select another date.");
const QString DeleteErrorText =
    QStringLiteral("There is no entry to delete for the current selected date.\r\n\r\nPlease select another date.");
const QString DeleteQuestion = QStringLiteral(
    "Are you sure you want to delete this entry.\r\n\r\nAfter you confirm delete there would be no way to retrieve it.");
const QString BothText = QStringLiteral("Please add both a Subject and an Entry.");

// The Date column as text for comparison: 2006-03-05 is stored as "2006-03-05 00:00:00".
QString storedDate(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

// Two users, so the tests can check that one user's entries stay apart from the other's.
class EntryScreen : public testing_support::EntryScreenFixture {
protected:
    EntryScreen()
    {
        db.addUser(QStringLiteral("anna"), QStringLiteral("secret"));
        db.addUser(QStringLiteral("bert"), QStringLiteral("secret"));
    }

    // Signed in as `user` on the main menu, then Open Database.
    void openAs(const QString& user)
    {
        showMenu(db.open(), user);
        openFromMenu();
    }

    // The main menu screen as held by the forms registry, used to check it is shown again on
    // return.
    frmMain& menu() { return app::forms().get<frmMain>(ScreenId::Main); }
    // The entry count caption on the menu, read after coming back from the entry screen.
    QString menuCount() { return control<QLabel>(ScreenId::Main, QStringLiteral("lblEntry"))->text(); }

    // Controls are found by object name on the entry screen, so the names here must match the
    // form's.
    QPushButton* button(const char* name) { return ctl<QPushButton>(name); }
    QString caption(const char* label) { return ctl<QLabel>(label)->text(); }

    // Types text into the body, pressing Enter for every "\n".
    void typeBody(const QString& text)
    {
        // Split on \n so each break is typed as a Return key press: "a\n" splits into "a" and "",
        // typing "a" then Return, which leaves the trailing empty line in the box.
        const QStringList lines = text.split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(body(), Qt::Key_Return);
            QTest::keyClicks(body(), lines[i]);
        }
    }

    // Add pressed on the picked date, then the two texts typed.
    void addAndType(const QString& subjectText, const QString& bodyText)
    {
        click("cmdAdd");
        // A fatal failure here returns only from this helper; it fires when Add was refused and
        // left the action as it was.
        ASSERT_EQ(screen().EntryAction, entries::EntryAction::Add);
        QTest::keyClicks(subject(), subjectText);
        typeBody(bodyText);
    }

    QVariant storedField(const char* field, const QString& user, const QDate& d)
    {
        // The field name goes inside the quotes of the column, and the user and storedDate(d) are
        // bound to ?1 and ?2; the value comes back as stored, so scrambled, and null when no row
        // matches.
        return db.scalar(QStringLiteral("SELECT \"%1\" FROM Entry WHERE Username = ?1 AND \"Date\" = ?2").arg(QLatin1String(field)),
                         {user, storedDate(d)});
    }
    qlonglong entriesOf(const QString& user)
    {
        return db.scalar(QStringLiteral("SELECT count(*) FROM Entry WHERE Username = ?1"), {user}).toLongLong();
    }

    // Search mode: both boxes read-only with captions marked (Locked), the date picker enabled,
    // Add, Edit, Delete and Return enabled, Accept and Cancel disabled.
    void expectSearchMode()
    {
        EXPECT_EQ(caption("lblTitle"), QStringLiteral("Entry Database [Search Mode]"));
        EXPECT_EQ(caption("lblSubject"), QStringLiteral("2) Subject (Locked)"));
        EXPECT_EQ(caption("lblEntry"), QStringLiteral("3) Entry (Locked)"));
        EXPECT_TRUE(subject()->isReadOnly());
        EXPECT_TRUE(body()->isReadOnly());
        EXPECT_TRUE(date()->isEnabled());
        for (const char* b : {"cmdAdd", "cmdEdit", "cmdDelete", "cmdReturn"})
            EXPECT_TRUE(button(b)->isEnabled()) << b;
        for (const char* b : {"cmdAccept", "cmdCancel"})
            EXPECT_FALSE(button(b)->isEnabled()) << b;
    }

    // Add and edit mode are the reverse of search mode, and only the title tells them apart.
    void expectEditingMode(const QString& title)
    {
        EXPECT_EQ(caption("lblTitle"), title);
        EXPECT_EQ(caption("lblSubject"), QStringLiteral("2) Subject"));
        EXPECT_EQ(caption("lblEntry"), QStringLiteral("3) Entry"));
        EXPECT_FALSE(subject()->isReadOnly());
        EXPECT_FALSE(body()->isReadOnly());
        EXPECT_FALSE(date()->isEnabled());
        for (const char* b : {"cmdAdd", "cmdEdit", "cmdDelete", "cmdReturn"})
            EXPECT_FALSE(button(b)->isEnabled()) << b;
        for (const char* b : {"cmdAccept", "cmdCancel"})
            EXPECT_TRUE(button(b)->isEnabled()) << b;
    }
    void expectAddMode() { expectEditingMode(QStringLiteral("Entry Database [Add New Entry Mode]")); }
    void expectEditMode() { expectEditingMode(QStringLiteral("Entry Database [Edit Entry Mode]")); }

    // Compares the plain text shown, with \n for line breaks in the body.
    void expectShown(const QString& subjectText, const QString& bodyText)
    {
        EXPECT_EQ(subject()->text(), subjectText);
        EXPECT_EQ(body()->toPlainText(), bodyText);
    }
};

// ---------------------------------------------------------------- the search

TEST_F(EntryScreen, OpensOnTodayShowingTodaysEntryUnscrambledAndLocked)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Snow at last"), QStringLiteral("We built a snowman."));
    openAs(QStringLiteral("anna"));

    app::ScreenWindow* w = screen().window();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Add, Edit & Delete Entries"));
    EXPECT_EQ(date()->date(), Today);
    expectShown(QStringLiteral("Snow at last"), QStringLiteral("We built a snowman."));
    expectSearchMode();
    EXPECT_EQ(screen().EntryAction, entries::EntryAction::None);
    // The search is kept in shared SqlText, naming the user in quotes and writing the date month
    // first between # signs.
    EXPECT_EQ(app::shared().SqlText, QStringLiteral("SELECT Username, [Date], Subject, Entry From Entry WHERE "
                                                    "Username='anna' AND [Date] = #12/05/2026#"));

    // Locked: typing changes nothing, but the text can be selected and copied.
    QTest::keyClicks(subject(), QStringLiteral("xyz"));
    QTest::keyClicks(body(), QStringLiteral("xyz"));
    expectShown(QStringLiteral("Snow at last"), QStringLiteral("We built a snowman."));
    // Read-only still leaves keyboard selection on, which is what lets the locked text be copied.
    EXPECT_TRUE(body()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    body()->selectAll();
    body()->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("We built a snowman."));
}

// Anna and Bert both have entries on withEntry, only Bert on othersOnly, and nobody on without.
TEST_F(EntryScreen, PickingADateShowsOnlyThatUsersEntryForIt)
{
    const QDate withEntry(2026, 11, 20), without(2026, 11, 21), othersOnly(2026, 11, 22);
    db.addEntry(QStringLiteral("anna"), withEntry, QStringLiteral("Anna's day"), QStringLiteral("Anna's body"));
    db.addEntry(QStringLiteral("bert"), withEntry, QStringLiteral("Bert's day"), QStringLiteral("Bert's body"));
    db.addEntry(QStringLiteral("bert"), othersOnly, QStringLiteral("Bert alone"), QStringLiteral("Bert only"));
    openAs(QStringLiteral("anna"));

    struct Step {
        QDate date;
        QString subject, body;
    };
    const Step steps[] = {
        {withEntry, QStringLiteral("Anna's day"), QStringLiteral("Anna's body")},
        {without, QString(), QString()},
        {withEntry, QStringLiteral("Anna's day"), QStringLiteral("Anna's body")},
        {othersOnly, QString(), QString()},
    };
    // withEntry comes twice, so the screen must fill the boxes again after a date that emptied
    // them.
    for (const Step& s : steps) {
        pick(s.date);
        SCOPED_TRACE(s.date.toString().toStdString());
        expectShown(s.subject, s.body);
        expectSearchMode();
    }
    // An empty search result shows no message at all.
    EXPECT_TRUE(script.messages().empty());
}

TEST_F(EntryScreen, UserWithAnApostropheSeesTheEntriesStoredUnderTheName)
{
    db.addUser(QStringLiteral("O'Hara"), QStringLiteral("pw"));
    db.addEntry(QStringLiteral("O'Hara"), Today, QStringLiteral("Tara"), QStringLiteral("Tomorrow is another day."));
    openAs(QStringLiteral("O'Hara"));

    expectShown(QStringLiteral("Tara"), QStringLiteral("Tomorrow is another day."));
    // The apostrophe is doubled inside the quoted name of the query.
    EXPECT_TRUE(app::shared().SqlText.contains(QStringLiteral("Username='O''Hara' AND")));
}

TEST_F(EntryScreen, OneDigitMonthAndDayAreWrittenWithLeadingZeros)
{
    const QDate d(2006, 3, 5);
    db.addEntry(QStringLiteral("anna"), d, QStringLiteral("March"), QStringLiteral("Fifth of March"));
    openAs(QStringLiteral("anna"));
    pick(d);

    // 2006-03-05 is written #03/05/2006#, with two digits each for month and day.
    EXPECT_TRUE(app::shared().SqlText.endsWith(QStringLiteral("[Date] = #03/05/2006#")));
    expectShown(QStringLiteral("March"), QStringLiteral("Fifth of March"));
}

TEST_F(EntryScreen, NullSubjectAndBodyShowAsEmptyText)
{
    // A row that exists but has NULL in both Subject and Entry.
    db.exec(QStringLiteral("INSERT INTO Entry (Username, \"Date\", Subject, Entry) VALUES ('anna', '%1', NULL, NULL)")
                .arg(storedDate(Today)));
    openAs(QStringLiteral("anna"));
    expectShown(QString(), QString());

    click("cmdEdit"); // the entry exists, so it can be edited
    expectEditMode();
}

TEST_F(EntryScreen, EveryPickReadsTheStoreAgain)
{
    openAs(QStringLiteral("anna"));
    // Stored by another program after the screen opened.
    db.addEntry(QStringLiteral("anna"), QDate(2026, 12, 6), QStringLiteral("Next"), QStringLiteral("day"));
    pick(QDate(2026, 12, 6));
    expectShown(QStringLiteral("Next"), QStringLiteral("day"));
}

TEST_F(EntryScreen, AFailedSearchEmptiesTheBoxesAndSaysSo)
{
    const QDate other(2026, 12, 1);
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Shown"), QStringLiteral("now"));
    openAs(QStringLiteral("anna"));
    expectShown(QStringLiteral("Shown"), QStringLiteral("now"));

    // Closing the shared connection makes the next search fail.
    app::shared().SharedDatabase->close();
    script.expectMessageContaining(QStringLiteral("closed"), QStringLiteral("Database Error"), Icon::Exclamation);
    pick(other);
    // Not the entry of the date picked before.
    expectShown(QString(), QString());
}

// ----------------------------------------------------------------------- Add

TEST_F(EntryScreen, AddIsRefusedOnADateThatHasAnEntry)
{
    // Anna already has an entry today, so Add must stop before entering add mode.
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Taken"), QStringLiteral("Already here"));
    openAs(QStringLiteral("anna"));

    script.expectMessage(SaveErrorText, QStringLiteral("Save Error"), Icon::Exclamation);
    click("cmdAdd");

    expectSearchMode();
    expectShown(QStringLiteral("Taken"), QStringLiteral("Already here"));
    EXPECT_EQ(screen().EntryAction, entries::EntryAction::None);
    // Add ran a lookup of its own for the picked date, and the mode, text and action stay as they
    // were.
    EXPECT_EQ(app::shared().SqlText,
              QStringLiteral("Select * from entry WHERE Username='anna' AND [Date] = #12/05/2026#"));
}

TEST_F(EntryScreen, AddOnAFreeDateEntersAddMode)
{
    // The date holds Bert's entry only, which does not make it taken for Anna.
    const QDate free(2026, 12, 4);
    db.addEntry(QStringLiteral("bert"), free, QStringLiteral("Bert's"), QStringLiteral("not Anna's"));
    openAs(QStringLiteral("anna"));
    pick(free);

    click("cmdAdd");
    expectAddMode();
    EXPECT_EQ(screen().EntryAction, entries::EntryAction::Add);
    // Add puts the focus in the subject box, ready for typing.
    EXPECT_EQ(screen().window()->focusWidget(), subject());
    expectShown(QString(), QString());
    EXPECT_EQ(date()->date(), free);
}

// Each case ends with Cancel so the next starts from search mode, and Add on today stays free
// because nothing is stored.
TEST_F(EntryScreen, AcceptAsksForBothBoxesAndKeepsWhatWasTyped)
{
    struct Case {
        const char* name;
        QString subject, body;
    };
    const Case cases[] = {
        {"subject only", QStringLiteral("Just a subject"), QString()},
        {"body only", QString(), QStringLiteral("Just a body")},
        {"neither", QString(), QString()},
    };
    openAs(QStringLiteral("anna"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        click("cmdAdd");
        QTest::keyClicks(subject(), c.subject);
        typeBody(c.body);
        // The same warning for all three cases: one box filled is not enough.
        script.expectMessage(BothText, QStringLiteral("Add Entry"), Icon::Exclamation);
        click("cmdAccept");
        expectAddMode();
        expectShown(c.subject, c.body);
        EXPECT_EQ(db.count(QStringLiteral("Entry")), 0);
        click("cmdCancel");
    }

    // Filling the missing part lets the entry be stored.
    click("cmdAdd");
    QTest::keyClicks(subject(), QStringLiteral("Subject"));
    // A refused Accept keeps add mode and the typed subject, so the body can be typed afterwards
    // and a second Accept stores the entry.
    script.expectMessage(BothText, QStringLiteral("Add Entry"), Icon::Exclamation);
    click("cmdAccept");
    typeBody(QStringLiteral("Body"));
    script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: Subject"), QStringLiteral("Add Entry Successful"),
                         Icon::None);
    click("cmdAccept");
    expectSearchMode();
    expectShown(QStringLiteral("Subject"), QStringLiteral("Body"));
    EXPECT_EQ(entriesOf(QStringLiteral("anna")), 1);
}

TEST_F(EntryScreen, AcceptStoresTheScrambledRowUnderTheNameAsSignedIn)
{
    db.addUser(QStringLiteral("O'Hara"), QStringLiteral("pw"));
    openAs(QStringLiteral("O'Hara"));
    const QDate d(2006, 3, 5);
    pick(d);

    // The apostrophes in both texts must survive the insert as well as the name's.
    addAndType(QStringLiteral("Scarlett's day"), QStringLiteral("It's all gone with the wind."));
    script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: Scarlett's day"),
                         QStringLiteral("Add Entry Successful"), Icon::None);
    click("cmdAccept");

    // The name is stored as signed in, with a single apostrophe, while the query text doubles it.
    EXPECT_EQ(db.column(QStringLiteral("SELECT Username FROM Entry")), std::vector<QVariant>{QStringLiteral("O'Hara")});
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT \"Date\" FROM Entry")).toString(), QStringLiteral("2006-03-05 00:00:00"));
    EXPECT_EQ(storedField("Subject", QStringLiteral("O'Hara"), d).toString(), ScrambleText(QStringLiteral("Scarlett's day"), Key));
    EXPECT_EQ(storedField("Entry", QStringLiteral("O'Hara"), d).toString(),
              ScrambleText(QStringLiteral("It's all gone with the wind."), Key));
    // Makes sure the scramble changes this text, so a plain write would be caught.
    EXPECT_NE(storedField("Subject", QStringLiteral("O'Hara"), d).toString(), QStringLiteral("Scarlett's day"));

    // Back in search mode, the new entry read back from the store.
    expectSearchMode();
    expectShown(QStringLiteral("Scarlett's day"), QStringLiteral("It's all gone with the wind."));
    EXPECT_EQ(date()->date(), d);
}

// Only an empty box is refused: a single space is kept as typed, and the message shows "Subject:"
// followed by that space.
TEST_F(EntryScreen, ASubjectAndBodyOfOneSpaceAreAccepted)
{
    openAs(QStringLiteral("anna"));
    addAndType(QStringLiteral(" "), QStringLiteral(" "));
    script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject:  "), QStringLiteral("Add Entry Successful"), Icon::None);
    click("cmdAccept");
    expectSearchMode();
    EXPECT_EQ(storedField("Subject", QStringLiteral("anna"), Today).toString(), ScrambleText(QStringLiteral(" "), Key));
    expectShown(QStringLiteral(" "), QStringLiteral(" "));
}

TEST_F(EntryScreen, ABodyOfSeveralLinesIsStoredWithCrLfAndReadsBackTheSame)
{
    openAs(QStringLiteral("anna"));
    // Two breaks in a row plus a trailing one; the box holds \n while the store holds \r\n.
    const QString typed = QStringLiteral("First line\nSecond line\n\nFourth line after an empty one\n");
    addAndType(QStringLiteral("Lines"), typed);
    EXPECT_EQ(body()->toPlainText(), typed);
    script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: Lines"), QStringLiteral("Add Entry Successful"),
                         Icon::None);
    click("cmdAccept");

    const QString stored = QStringLiteral("First line\r\nSecond line\r\n\r\nFourth line after an empty one\r\n");
    EXPECT_EQ(storedField("Entry", QStringLiteral("anna"), Today).toString(), ScrambleText(stored, Key));
    EXPECT_EQ(body()->toPlainText(), typed);
    // Four \n breaks give five blocks, the last one empty.
    EXPECT_EQ(body()->document()->blockCount(), 5);

    // Edited and accepted unchanged, it is stored the same again.
    click("cmdEdit");
    click("cmdAccept");
    // An edit accepted with no change stores exactly the same \r\n text again.
    EXPECT_EQ(storedField("Entry", QStringLiteral("anna"), Today).toString(), ScrambleText(stored, Key));
    EXPECT_EQ(body()->toPlainText(), typed);
}

TEST_F(EntryScreen, EnterMakesANewLineInTheBodyAndPressesNothing)
{
    openAs(QStringLiteral("anna"));
    // No button is default or auto-default, so Return in a box cannot press Accept.
    for (QPushButton* b : screen().window()->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
    }
    addAndType(QStringLiteral("Subject"), QStringLiteral("one"));
    QTest::keyClick(body(), Qt::Key_Return);
    QTest::keyClicks(body(), QStringLiteral("two"));
    // Enter in the subject box reaches the window, which has no default button.
    QTest::keyClick(subject(), Qt::Key_Return);

    EXPECT_EQ(body()->toPlainText(), QStringLiteral("one\ntwo"));
    expectAddMode();
    // Neither Return stored anything or showed a message.
    EXPECT_EQ(db.count(QStringLiteral("Entry")), 0);
    EXPECT_TRUE(script.messages().empty());
}

TEST_F(EntryScreen, CancelInAddModeStoresNothing)
{
    openAs(QStringLiteral("anna"));
    addAndType(QStringLiteral("Never mind"), QStringLiteral("Dropped"));
    click("cmdCancel");
    expectSearchMode();
    // Cancel in add mode shows the picked date again, which has no entry, so both boxes are empty.
    expectShown(QString(), QString());
    EXPECT_EQ(db.count(QStringLiteral("Entry")), 0);
}

// ---------------------------------------------------------------------- Edit

TEST_F(EntryScreen, EditIsRefusedWithoutAnEntry)
{
    // Today has no entry for Anna, so there is nothing to edit.
    openAs(QStringLiteral("anna"));
    script.expectMessage(EditErrorText, QStringLiteral("Edit Error"), Icon::Exclamation);
    click("cmdEdit");
    expectSearchMode();
    EXPECT_EQ(screen().EntryAction, entries::EntryAction::None);
}

TEST_F(EntryScreen, EditUnlocksTheStoredTextAndAcceptStoresTheChange)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Old subject"), QStringLiteral("Old\r\nbody"));
    openAs(QStringLiteral("anna"));
    // The stored \r\n is shown as \n in the body box.
    expectShown(QStringLiteral("Old subject"), QStringLiteral("Old\nbody"));

    click("cmdEdit");
    expectEditMode();
    EXPECT_EQ(screen().EntryAction, entries::EntryAction::Edit);
    expectShown(QStringLiteral("Old subject"), QStringLiteral("Old\nbody"));
    // Typing adds to the stored subject instead of replacing it.
    EXPECT_FALSE(subject()->hasSelectedText());
    // Edit read the entry again for the picked date, and SqlText holds that query.
    EXPECT_EQ(app::shared().SqlText, QStringLiteral("SELECT Username, [Date], Subject, Entry From Entry WHERE "
                                                    "Username='anna' AND [Date] = #12/05/2026#"));

    QTest::keyClicks(subject(), QStringLiteral(" and new"));
    // The cursor goes to the end first; "\nmore" splits into "" and "more", which types Return and
    // then "more".
    body()->moveCursor(QTextCursor::End);
    typeBody(QStringLiteral("\nmore"));
    click("cmdAccept"); // no message after an edit
    expectSearchMode();
    expectShown(QStringLiteral("Old subject and new"), QStringLiteral("Old\nbody\nmore"));
    // The new line break is stored as \r\n, like the old one.
    EXPECT_EQ(storedField("Entry", QStringLiteral("anna"), Today).toString(),
              ScrambleText(QStringLiteral("Old\r\nbody\r\nmore"), Key));
    EXPECT_EQ(entriesOf(QStringLiteral("anna")), 1);
}

// Unlike Add, an edit may leave a box empty; the row stays and its subject is stored as an empty
// string.
TEST_F(EntryScreen, AnEditMayEmptyABox)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Subject"), QStringLiteral("Body"));
    openAs(QStringLiteral("anna"));
    click("cmdEdit");
    subject()->clear();
    click("cmdAccept");
    expectSearchMode();
    expectShown(QString(), QStringLiteral("Body"));
    EXPECT_EQ(storedField("Subject", QStringLiteral("anna"), Today), QVariant(QString()));
    EXPECT_EQ(entriesOf(QStringLiteral("anna")), 1);
}

TEST_F(EntryScreen, CancelInEditModeShowsTheStoredTextAgain)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Kept"), QStringLiteral("As stored"));
    openAs(QStringLiteral("anna"));
    click("cmdEdit");
    QTest::keyClicks(subject(), QStringLiteral(" changed"));
    click("cmdCancel");
    expectSearchMode();
    expectShown(QStringLiteral("Kept"), QStringLiteral("As stored"));
    // Cancel stored nothing, so the subject is still the first one, scrambled.
    EXPECT_EQ(storedField("Subject", QStringLiteral("anna"), Today).toString(), ScrambleText(QStringLiteral("Kept"), Key));
}

TEST_F(EntryScreen, EditStartsFromTheEntryAsStoredNow)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Before"), QStringLiteral("old text"));
    openAs(QStringLiteral("anna"));
    // Another program changes the entry after it was shown.
    db.exec(QStringLiteral("DELETE FROM Entry"));
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("After"), QStringLiteral("new text"));

    // Edit reads the row again rather than using what the search showed.
    click("cmdEdit");
    expectEditMode();
    expectShown(QStringLiteral("After"), QStringLiteral("new text"));
}

// The row is deleted between Edit and Accept, while the change is still unsaved.
TEST_F(EntryScreen, AcceptingAnEditOfAnEntryDeletedMeanwhileKeepsTheText)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Here"), QStringLiteral("for now"));
    openAs(QStringLiteral("anna"));
    click("cmdEdit");
    QTest::keyClicks(subject(), QStringLiteral("!"));
    db.exec(QStringLiteral("DELETE FROM Entry"));

    script.expectMessageContaining(QStringLiteral("deleted by another program"), QStringLiteral("Database Error"),
                                   Icon::Exclamation);
    // The update finds no row: the screen stays in edit mode with "Here!" and does not store the
    // entry again.
    click("cmdAccept");
    expectEditMode();
    expectShown(QStringLiteral("Here!"), QStringLiteral("for now"));
    EXPECT_EQ(db.count(QStringLiteral("Entry")), 0);
}

// ------------------------------------------------------ Accept and its mode

// Q_ASSERT is on unless the build defines QT_NO_DEBUG (Qt does for every
// build type but Debug) without QT_FORCE_ASSERTS.
#if defined(QT_NO_DEBUG) && !defined(QT_FORCE_ASSERTS)
constexpr bool kAssertsOn = false;
#else
// The death test below runs only when Q_ASSERT is compiled in.
constexpr bool kAssertsOn = true;
#endif

// Back in search mode after Add or Edit, EntryAction still names the last
// operation (it is never cleared), but Accept must not store the boxes: a
// caller that runs it there stops at the assertion of the mode instead of
// adding or overwriting an entry.
TEST_F(EntryScreen, AcceptOutsideAddOrEditModeStopsAtTheModesAssertion)
{
    if (!kAssertsOn)
        GTEST_SKIP() << "Q_ASSERT is off in this build";
    // The threadsafe style runs the test binary again for each death test instead of only forking
    // the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Tomorrow's entry gives Edit a row to open, while today stays free for Add.
    db.addEntry(QStringLiteral("anna"), Today.addDays(1), QStringLiteral("Stored"), QStringLiteral("as it was"));
    openAs(QStringLiteral("anna"));

    click("cmdAdd");
    click("cmdCancel");
    ASSERT_EQ(screen().EntryAction, entries::EntryAction::Add);
    expectSearchMode();
    // Called directly, since the Accept button is disabled in search mode.
    EXPECT_DEATH(screen().cmdAccept_Click(), "not in add mode");

    pick(Today.addDays(1));
    click("cmdEdit");
    click("cmdCancel");
    ASSERT_EQ(screen().EntryAction, entries::EntryAction::Edit);
    expectSearchMode();
    EXPECT_DEATH(screen().cmdAccept_Click(), "not in edit mode");
    // Neither direct call stored a row or changed the one there.
    EXPECT_EQ(entriesOf(QStringLiteral("anna")), 1);
}

// -------------------------------------------------------------------- Delete

TEST_F(EntryScreen, DeleteIsRefusedWithoutAnEntry)
{
    openAs(QStringLiteral("anna"));
    // Delete's refusal carries the same "Edit Error" title as Edit's.
    script.expectMessage(DeleteErrorText, QStringLiteral("Edit Error"), Icon::Exclamation);
    click("cmdDelete");
    expectSearchMode();
}

TEST_F(EntryScreen, DeleteAsksFirstAndNoKeepsTheEntry)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Stay"), QStringLiteral("here"));
    openAs(QStringLiteral("anna"));
    script.expectMessage(DeleteQuestion, QStringLiteral("Delete Entry"), Icon::Exclamation, Answer::No, Buttons::YesNo);
    click("cmdDelete");
    ASSERT_FALSE(script.messages().empty());
    // Answered No, though Yes is the question's default button.
    EXPECT_EQ(script.messages().back().defaultButton, Answer::Yes);
    EXPECT_EQ(entriesOf(QStringLiteral("anna")), 1);
    expectShown(QStringLiteral("Stay"), QStringLiteral("here"));
    expectSearchMode();
    // Delete's lookup reads only Username and Date, not the text.
    EXPECT_EQ(app::shared().SqlText,
              QStringLiteral("SELECT Username, [Date] From Entry WHERE Username='anna' AND [Date] = #12/05/2026#"));
}

TEST_F(EntryScreen, DeleteConfirmedRemovesOnlyThatEntry)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Gone"), QStringLiteral("soon"));
    db.addEntry(QStringLiteral("anna"), Today.addDays(1), QStringLiteral("Other day"), QStringLiteral("stays"));
    db.addEntry(QStringLiteral("bert"), Today, QStringLiteral("Bert"), QStringLiteral("stays too"));
    openAs(QStringLiteral("anna"));
    // Anna's other day and Bert's entry on the same day must both survive.
    script.expectMessage(DeleteQuestion, QStringLiteral("Delete Entry"), Icon::Exclamation, Answer::Yes, Buttons::YesNo);
    click("cmdDelete");
    expectSearchMode();
    expectShown(QString(), QString());
    // No row is left for Anna today, so the stored subject reads as null.
    EXPECT_TRUE(storedField("Subject", QStringLiteral("anna"), Today).isNull());
    EXPECT_EQ(entriesOf(QStringLiteral("anna")), 1);
    EXPECT_EQ(entriesOf(QStringLiteral("bert")), 1);
}

// -------------------------------------------------- failing and refused writes

TEST_F(EntryScreen, AFailingWriteKeepsTheModeTheTextAndTheStoredEntries)
{
    db.addEntry(QStringLiteral("anna"), Today.addDays(-1), QStringLiteral("Stored"), QStringLiteral("entry"));
    struct Case {
        const char* name;
        QDate date;
        bool add; // add mode, otherwise edit mode
    };
    openAs(QStringLiteral("anna"));
    // The hook throws a disk-full StoreError on every write from here on.
    app::shared().SharedDatabase->setBeforeWrite([](const char*) {
        throw store::StoreError(store::ErrorKind::DiskFull, QStringLiteral("The disk is full."));
    });

    // Add on the free today and edit on yesterday's entry; each case ends with Cancel back in
    // search mode.
    for (const Case& c : {Case{"add", Today, true}, Case{"edit", Today.addDays(-1), false}}) {
        SCOPED_TRACE(c.name);
        pick(c.date);
        if (c.add) {
            addAndType(QStringLiteral("Typed subject"), QStringLiteral("Typed\nbody"));
        } else {
            click("cmdEdit");
            subject()->setText(QStringLiteral("Typed subject"));
            body()->setPlainText(QStringLiteral("Typed\nbody"));
        }
        script.expectMessageContaining(QStringLiteral("The disk is full."), QStringLiteral("Database Error"),
                                       Icon::Exclamation);
        click("cmdAccept");
        if (c.add)
            expectAddMode();
        else
            expectEditMode();
        expectShown(QStringLiteral("Typed subject"), QStringLiteral("Typed\nbody"));
        click("cmdCancel");
    }

    // Delete: the entry stays, and so does its text.
    pick(Today.addDays(-1));
    // The Yes answer is queued first, then the error that the delete raises.
    script.expectMessage(DeleteQuestion, QStringLiteral("Delete Entry"), Icon::Exclamation, Answer::Yes, Buttons::YesNo);
    script.expectMessageContaining(QStringLiteral("The disk is full."), QStringLiteral("Database Error"), Icon::Exclamation);
    click("cmdDelete");
    expectSearchMode();
    expectShown(QStringLiteral("Stored"), QStringLiteral("entry"));

    // Only yesterday's row exists, its subject scrambled as first stored.
    EXPECT_EQ(db.count(QStringLiteral("Entry")), 1);
    EXPECT_EQ(storedField("Subject", QStringLiteral("anna"), Today.addDays(-1)).toString(),
              ScrambleText(QStringLiteral("Stored"), Key));
}

TEST_F(EntryScreen, ADuplicateStoredByAnotherProgramIsRefusedByTheStore)
{
    openAs(QStringLiteral("anna"));
    addAndType(QStringLiteral("Mine"), QStringLiteral("typed here"));
    // Another program sharing the file stores an entry for the same day.
    db.exec(QStringLiteral("INSERT INTO Entry (Username, \"Date\", Subject, Entry) VALUES ('anna', '%1', 'x', 'y')")
                .arg(storedDate(Today)));

    // The unscrambled 'x' row stored by plain SQL makes the store refuse the screen's insert.
    script.expectMessageContaining(QStringLiteral("already an entry for this date"), QStringLiteral("Database Error"),
                                   Icon::Exclamation);
    click("cmdAccept");
    expectAddMode();
    expectShown(QStringLiteral("Mine"), QStringLiteral("typed here"));
    EXPECT_EQ(entriesOf(QStringLiteral("anna")), 1);
    EXPECT_EQ(storedField("Subject", QStringLiteral("anna"), Today).toString(), QStringLiteral("x"));
}

TEST_F(EntryScreen, ACharacterOutsideTheCodePageIsRefusedByName)
{
    db.addEntry(QStringLiteral("anna"), Today.addDays(-1), QStringLiteral("Stored"), QStringLiteral("entry"));
    struct Case {
        const char* name;
        bool add;
        QString subject, body, fragment, title;
    };
    // Each fragment names the character and its code point; U+1F600, beyond 16 bits, is a
    // surrogate pair in the QString, yet it is named as one character.
    const Case cases[] = {
        {"subject, add", true, QStringLiteral("Ohm Ω"), QStringLiteral("body"), QStringLiteral("subject holds the character \"Ω\" (U+03A9)"),
         QStringLiteral("Add Entry")},
        {"body, add", true, QStringLiteral("Subject"), QStringLiteral("Snowman \u2603 here"),
         QStringLiteral("entry holds the character \"\u2603\" (U+2603)"), QStringLiteral("Add Entry")},
        {"body, edit", false, QStringLiteral("Stored"), QStringLiteral("Smile \U0001F600"),
         QStringLiteral("\"\U0001F600\" (U+1F600)"), QStringLiteral("Edit Entry")},
    };
    openAs(QStringLiteral("anna"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pick(c.add ? Today : Today.addDays(-1));
        click(c.add ? "cmdAdd" : "cmdEdit");
        subject()->setText(c.subject);
        body()->setPlainText(c.body);
        // The title follows the mode: Add Entry or Edit Entry.
        script.expectMessageContaining(c.fragment, c.title, Icon::Exclamation);
        click("cmdAccept");
        if (c.add)
            expectAddMode();
        else
            expectEditMode();
        expectShown(c.subject, c.body);
        click("cmdCancel");
    }
    // None of the cases stored or changed a row.
    EXPECT_EQ(db.count(QStringLiteral("Entry")), 1);
    EXPECT_EQ(storedField("Entry", QStringLiteral("anna"), Today.addDays(-1)).toString(), ScrambleText(QStringLiteral("entry"), Key));
}

TEST_F(EntryScreen, EveryCharacterOfTheCodePageSurvivesTheRoundTrip)
{
    QString all;
    // Each byte from 32 to 255 but 127, mapped to its Unicode character through ansi::toUnicode.
    for (int code = 32; code < 256; ++code)
        if (code != 127)
            all += QChar(ansi::toUnicode(static_cast<unsigned char>(code)));
    // Among them the no-break space (0xA0), which a plain-text read of the
    // body box would turn into a space.
    ASSERT_TRUE(all.contains(QChar(0x00A0)));
    openAs(QStringLiteral("anna"));
    click("cmdAdd");
    subject()->setText(all);
    // Two lines in the body, so the \r\n conversion is covered alongside every character.
    body()->setPlainText(all + QStringLiteral("\n") + all);
    script.expectMessageContaining(QStringLiteral("New Entry Added!"), QStringLiteral("Add Entry Successful"), Icon::None);
    click("cmdAccept");
    EXPECT_EQ(subject()->text(), all);
    // toRawText keeps the no-break space and marks the line break as U+2029, the paragraph
    // separator.
    EXPECT_EQ(body()->document()->toRawText(), all + QChar(QChar::ParagraphSeparator) + all);
    EXPECT_EQ(storedField("Entry", QStringLiteral("anna"), Today).toString(),
              ScrambleText(all + QStringLiteral("\r\n") + all, Key));
}

// ---------------------------------------------------------- back to the menu

TEST_F(EntryScreen, ReturnToMenuShowsTheMenuWithTheNewCount)
{
    openAs(QStringLiteral("anna"));
    // Kept to check that the menu shown later is this same window.
    app::ScreenWindow* menuWindow = menu().window();
    // Added on a day far from today; the menu count includes it all the same.
    pick(QDate(2001, 1, 1));
    addAndType(QStringLiteral("First"), QStringLiteral("entry"));
    script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: First"), QStringLiteral("Add Entry Successful"),
                         Icon::None);
    click("cmdAccept");
    click("cmdReturn");
    settle();

    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Entry));
    EXPECT_TRUE(menu().isVisible());
    EXPECT_EQ(menu().window(), menuWindow); // the same menu, shown again
    // One entry takes the singular wording.
    EXPECT_EQ(menuCount(), QStringLiteral("You have 1 scrivlo entry"));

    // The next visit starts again on today's date.
    openFromMenu();
    // A new visit starts on today again, not on the day picked before.
    EXPECT_EQ(date()->date(), Today);
    expectSearchMode();

    // A deletion is counted too.
    pick(QDate(2001, 1, 1));
    script.expectMessage(DeleteQuestion, QStringLiteral("Delete Entry"), Icon::Exclamation, Answer::Yes, Buttons::YesNo);
    click("cmdDelete");
    click("cmdReturn");
    settle();
    // With no entries left, the count is written out in words rather than as 0.
    EXPECT_EQ(menuCount(), QStringLiteral("You have no scrivlo entries"));
}

TEST_F(EntryScreen, ClosingTheWindowInSearchModeReturnsToTheMenu)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("One"), QStringLiteral("entry"));
    db.addEntry(QStringLiteral("anna"), Today.addDays(1), QStringLiteral("Two"), QStringLiteral("entries"));
    openAs(QStringLiteral("anna"));
    screen().window()->close();
    settle();
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Entry));
    EXPECT_TRUE(menu().isVisible());
    // Two entries take the plural wording.
    EXPECT_EQ(menuCount(), QStringLiteral("You have 2 scrivlo entries"));
}

TEST_F(EntryScreen, ClosingTheWindowInAddOrEditModeIsRefused)
{
    db.addEntry(QStringLiteral("anna"), Today.addDays(1), QStringLiteral("Edit me"), QStringLiteral("please"));
    openAs(QStringLiteral("anna"));
    // Each pass ends with Cancel, so the next one starts from search mode.
    for (bool add : {true, false}) {
        SCOPED_TRACE(add ? "add" : "edit");
        if (add) {
            addAndType(QStringLiteral("Unsaved"), QStringLiteral("text"));
        } else {
            pick(Today.addDays(1));
            click("cmdEdit");
            subject()->setText(QStringLiteral("Unsaved"));
            body()->setPlainText(QStringLiteral("text"));
        }
        // Closing is refused: the screen stays loaded and shown, the menu stays hidden, and the
        // text is kept.
        screen().window()->close();
        settle();
        ASSERT_TRUE(app::forms().isLoaded(ScreenId::Entry));
        EXPECT_TRUE(screen().isVisible());
        EXPECT_FALSE(menu().isVisible());
        expectShown(QStringLiteral("Unsaved"), QStringLiteral("text"));
        click("cmdCancel");
    }
}

// ------------------------------------------------------------ the real window

TEST_F(EntryScreen, ControlsAreWhereTheFormPutsThemInTabOrder)
{
    openAs(QStringLiteral("anna"));
    app::ScreenWindow* w = screen().window();
    // Point sizes 9.75 and 8.25 with a bold title, compared exactly.
    EXPECT_EQ(ctl<QLabel>("lblTitle")->font().pointSizeF(), 9.75);
    EXPECT_TRUE(ctl<QLabel>("lblTitle")->font().bold());
    EXPECT_EQ(subject()->font().pointSizeF(), 8.25);
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(date()->calendarPopup());
    EXPECT_EQ(body()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // 240, 1200, 3015 and 255 twips at 15 twips a pixel give 16, 80, 201 and 17.
    EXPECT_EQ(ctl<QLabel>("lblDate")->geometry(), QRect(16, 80, 201, 17));
    // A maxLength of the int maximum puts no limit on the subject's length.
    EXPECT_EQ(subject()->maxLength(), std::numeric_limits<int>::max());

    // Tab goes through the controls in their order, skipping the labels
    // (and the disabled Accept and Cancel of search mode).
    QApplication::setActiveWindow(w);
    // Starting on Return, the first Tab wraps round to the date picker.
    button("cmdReturn")->setFocus();
    const char* order[] = {"dtpDate", "txtSubject", "txtEntry", "cmdAdd", "cmdEdit", "cmdDelete", "cmdReturn"};
    for (const char* name : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* expected = ctl<QWidget>(name);
        QWidget* focused = QApplication::focusWidget();
        // isAncestorOf lets the focus land in a child inside the control.
        EXPECT_TRUE(focused == expected || expected->isAncestorOf(focused))
            << name << " expected, focus on " << (focused ? focused->objectName().toStdString() : "nothing");
    }
}

TEST_F(EntryScreen, TheRealWindowFollowsItsSizeDownToTheMinimum)
{
    openAs(QStringLiteral("anna"));
    app::ScreenWindow* w = screen().window();
    // Measured under the menu bar: the designed screen is the area below it,
    // whose outer height is the window's less the bar.
    const int bar = ctl<QWidget>("entryArea")->y();
    // The menu bar has a height, so the entry area starts below the window's top.
    ASSERT_GT(bar, 0);
    EXPECT_EQ(ctl<QWidget>("mnuBar")->geometry(), QRect(0, 0, w->width(), bar));
    // What the frame adds around the client area on each axis; frameH also leaves out the bar.
    const int frameW = w->frameGeometry().width() - w->width();
    const int frameH = w->frameGeometry().height() - bar - w->height();
    // The frame size in pixels times 15, less the bar: the outer size the layout works with.
    auto outer = [&] { return QSize(w->frameGeometry().width() * 15, (w->frameGeometry().height() - bar) * 15); };
    // A length in twips as it comes out of whole pixels.
    auto px = [](int t) { return qRound(t / 15.0) * 15; };
    // A control's geometry relative to its parent, times 15.
    auto twips = [](QWidget* c) {
        const QRect g = c->geometry();
        return QRect(g.x() * 15, g.y() * 15, g.width() * 15, g.height() * 15);
    };

    // As first shown: the minimum outer size and the layout for it.
    EXPECT_EQ(outer(), QSize(6495, 6660));
    EXPECT_EQ(twips(body()), QRect(240, 3000, 5895, 2385)); // 2390 twips is 159.33 pixels
    EXPECT_EQ(twips(button("cmdAdd")).top(), 5550);
    EXPECT_EQ(twips(date()).left(), 4320);

    // Wider and taller by 100 pixels (1500 twips).
    w->resize(433 + 100 - frameW, 444 + 100 - frameH);
    // 433 x 444 pixels is the minimum 6495 x 6660 twips; adding 100 and taking off the frame gives
    // the client size to ask for.
    EXPECT_EQ(outer(), QSize(7995, 8160));
    EXPECT_EQ(twips(subject()).width(), w->width() * 15 - 480);
    // 8160 - 4285 = 3875 twips, 258.33 pixels, so 3870.
    EXPECT_EQ(twips(body()).height(), px(8160 - 4285));
    // (6900, 7035), the same as the layout table gives for this width and height.
    EXPECT_EQ(twips(button("cmdCancel")).topLeft(), QPoint(7995 - 1095, 8160 - 1125));
    EXPECT_EQ(twips(button("cmdAccept")).left(), 7995 - 1935);
    EXPECT_EQ(twips(button("cmdReturn")).topLeft(), QPoint(7995 - 1815, 240));
    EXPECT_EQ(twips(date()).left(), 7995 - 2175);
    EXPECT_EQ(twips(ctl<QLabel>("lblSubject")).width(), 5895);

    // Dragged smaller: springs back to the minimum.
    w->resize(200, 150);
    // 200 x 150 is below the minimum on both axes, so both spring back.
    EXPECT_EQ(outer(), QSize(6495, 6660));
    EXPECT_EQ(twips(subject()).width(), 5895);
    EXPECT_EQ(twips(button("cmdCancel")).topLeft(), QPoint(5400, 5550));

    // Narrower only: the width springs back, the height stays.
    w->resize(300, 500 - frameH);
    // 300 pixels is below the minimum width; an outer height of 500 pixels is 7500 twips, above
    // the minimum.
    EXPECT_EQ(outer(), QSize(6495, 7500));
    // 7500 - 1125 = 6375.
    EXPECT_EQ(twips(button("cmdAdd")).top(), 7500 - 1125);

    // Minimised: nothing moves, even when the window's size changes while
    // it is minimised (as a window manager may report); restored, the
    // controls follow the size it then has.
    const QRect before = twips(body());
    w->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->isMinimized());
    // 633 x 644 pixels outer, which is 9495 x 9660 twips.
    w->resize(433 + 200 - frameW, 444 + 200 - frameH);
    QCoreApplication::processEvents();
    EXPECT_EQ(twips(body()), before);
    EXPECT_EQ(twips(button("cmdCancel")).topLeft(), QPoint(5400, 7500 - 1125));
    w->showNormal();
    QCoreApplication::processEvents();
    // The size set while minimised takes effect on restore, matching the table's "wider and
    // taller" row.
    EXPECT_EQ(outer(), QSize(9495, 9660));
    EXPECT_EQ(twips(subject()).width(), w->width() * 15 - 480);
    EXPECT_EQ(twips(button("cmdCancel")).topLeft(), QPoint(9495 - 1095, 9660 - 1125));
}

TEST_F(EntryScreen, LongSubjectsAreShownFromTheirBeginning)
{
    // Longer than the box is wide: the box shows its start, with the cursor
    // at the start, whenever a search fills it.
    const QString first = QStringLiteral("Beginning of a long subject, ") + QString(80, u'x') + QStringLiteral(" end");
    const QString second = QStringLiteral("Another start, ") + QString(80, u'y') + QStringLiteral(" end");
    // Two long subjects on two days, so a pick, a Cancel and an Edit each fill the box anew.
    db.addEntry(QStringLiteral("anna"), Today, first, QStringLiteral("body"));
    db.addEntry(QStringLiteral("anna"), Today.addDays(1), second, QStringLiteral("body"));
    openAs(QStringLiteral("anna"));
    // Makes sure the subject really overflows the box.
    ASSERT_GT(subject()->fontMetrics().horizontalAdvance(first), subject()->width());
    EXPECT_EQ(subject()->text(), first);
    EXPECT_EQ(subject()->cursorPosition(), 0);

    // Picking another date.
    pick(Today.addDays(1));
    EXPECT_EQ(subject()->text(), second);
    EXPECT_EQ(subject()->cursorPosition(), 0);

    // Cancel searches again.
    click("cmdEdit");
    click("cmdCancel");
    EXPECT_EQ(subject()->text(), second);
    EXPECT_EQ(subject()->cursorPosition(), 0);

    // In edit mode, typing goes on at the end, also when Edit had to put
    // the subject in again because it changed since the search.
    db.column(QStringLiteral("UPDATE Entry SET Subject = ?1 WHERE \"Date\" = ?2"),
              {ScrambleText(first, Key), storedDate(Today.addDays(1))});
    // The UPDATE just above gave tomorrow's entry the first subject, so Edit has to put a
    // different text in the box.
    click("cmdEdit");
    EXPECT_EQ(subject()->text(), first);
    EXPECT_FALSE(subject()->hasSelectedText());
    // Cursor at the end with nothing selected, so typing appends to the stored subject.
    EXPECT_EQ(subject()->cursorPosition(), first.size());
}

} // namespace
