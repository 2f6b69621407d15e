// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen, find and export over an encrypted journal, on a file and
// on the test run's server: what is stored is sealed (and opens to the
// code-page bytes the classic format would have scrambled), reads back, and every
// change made to a stored entry from outside (a flipped character, a text
// moved to another date, swapped between dates, copied from another user,
// or written the classic way) is reported as damaged and never shown.
#include "app/shared.h"
#include "crypto/scramble.h"
#include "encrypted_user.h"
#include "entry_screen_fixture.h"
#include "screens/entries/entry_search.h"
#include "screens/entries/journal.h"
#include "store/recordset.h"

#include <algorithm>
#include <functional>

using app::Answer;
using app::Buttons;
using app::Icon;
using testing_support::EngineKind;

namespace {

const QDate Today = testing_support::kEntryScreenToday;
const QString Alice = QStringLiteral("Alice");
const QString Bob = QStringLiteral("Bob");

// Each test gets a fresh journal for the engine it is run with, opened once and holding two
// encrypted users with different passwords. This lets a tampering case move a text sealed for Bob
// onto Alice's row.
class EncryptedJournal : public testing_support::EntryScreenFixture,
                         public ::testing::WithParamInterface<EngineKind> {
protected:
    EncryptedJournal() : journal(testing_support::TestJournal::make(GetParam()))
    {
        database = journal->open();
        testing_support::addEncryptedUser(*database, Alice, QStringLiteral("secret"));
        testing_support::addEncryptedUser(*database, Bob, QStringLiteral("other"));
    }

    // Signed in as the user, as the log-in screen leaves it, with the key.
    void signIn(const QString& user, const QString& password)
    {
        // The key comes from the stored user and the given password. app::shared() keeps the
        // current user and key that store() and opened() read, so signIn must come before them.
        // Switching users between stores changes whose key seals the texts.
        app::shared().signIn(user, testing_support::journalKeyOf(*database, user, password));
    }

    // An entry of the signed-in user stored as the entry screen stores it.
    void store(const QDate& date, const QString& subject, const QString& body)
    {
        const QString user = app::shared().CurrentUser;
        // The body first goes through storedLineBreaks, and storedTexts is given the user and the
        // date, so the sealed texts belong to that user and day. A typed "\n" comes out as "\r\n"
        // inside, as the first test checks.
        const entries::EntryTexts stored = entries::storedTexts({subject, entries::storedLineBreaks(body)}, user, date);
        // Writes the row straight through a recordset rather than the screen, so a test can lay
        // out entries for several dates and users before opening anything.
        auto rs = database->openRecordset(QStringLiteral("Entry"));
        rs->addNew();
        rs->setField(QStringLiteral("Username"), user);
        rs->setField(QStringLiteral("Date"), date);
        rs->setField(QStringLiteral("Subject"), stored.subject);
        rs->setField(QStringLiteral("Entry"), stored.body);
        rs->update();
    }

    // Returns the first column of the matching row, or an invalid QVariant when there is none; the
    // add, edit and delete test uses that to see a deletion.
    QVariant stored(const QString& field, const QString& user, const QDate& date)
    {
        auto rs = database->openRecordset(QStringLiteral("SELECT %1 FROM Entry WHERE Username='%2' AND [Date] = %3")
                                              .arg(field, user, entries::dateLiteral(date)));
        return rs->eof() ? QVariant() : rs->field(0);
    }

    // The opened bytes of a stored text of the signed-in user's entry.
    std::optional<QByteArray> opened(const QString& field, const QDate& date)
    {
        const app::SharedValues& s = app::shared();
        // The associated data is the lower-cased user, the date and the field name. A text
        // therefore opens only under the user, date and field it was sealed for.
        return crypto::openText(*s.CurrentKey, stored(field, s.CurrentUser, date).toString(),
                                crypto::entryAssociatedData(ansi::toLower(s.CurrentUser), date, QLatin1String(field.toLatin1())));
    }

    void openScreen()
    {
        // Opens the entry screen the way a user reaches it: the menu for the current user, then
        // the entry screen from it.
        showMenu(database, app::shared().CurrentUser);
        openFromMenu();
    }

    std::unique_ptr<testing_support::TestJournal> journal;
    std::shared_ptr<store::Database> database;
};

TEST_P(EncryptedJournal, EntriesAreStoredSealedAndReadAddedEditedAndDeletedOnTheScreen)
{
    signIn(Alice, QStringLiteral("secret"));
    openScreen();
    click("cmdAdd");
    subject()->setText(QStringLiteral("Café au lait"));
    body()->setPlainText(QStringLiteral("First line\nSecond line"));
    script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: Café au lait"),
                         QStringLiteral("Add Entry Successful"), Icon::None);
    click("cmdAccept");

    const QString sealedSubject = stored(QStringLiteral("Subject"), Alice, Today).toString();
    const QString sealedBody = stored(QStringLiteral("Entry"), Alice, Today).toString();
    // Both sealed fields must carry the "sv1:" prefix and show neither "line" nor "Caf" in any
    // case.
    for (const QString& text : {sealedSubject, sealedBody}) {
        EXPECT_TRUE(text.startsWith(QStringLiteral("sv1:"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("line"), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Caf"), Qt::CaseInsensitive)) << text.toStdString();
    }
    // Inside: the code-page bytes the classic format scrambles, "\r\n" and all.
    EXPECT_EQ(opened(QStringLiteral("Subject"), Today), QByteArray("Caf\xe9 au lait"));
    // The body typed with "\n" is stored as "\r\n", while the screen shows "\n" again once the
    // entry is read back.
    EXPECT_EQ(opened(QStringLiteral("Entry"), Today), QByteArray("First line\r\nSecond line"));

    // Picking the day before, which has no entry, empties the subject. Coming back to today then
    // proves the text is read from the sealed row and not left over in the widget.
    pick(Today.addDays(-1));
    EXPECT_EQ(subject()->text(), QString());
    pick(Today);
    EXPECT_EQ(subject()->text(), QStringLiteral("Café au lait"));
    EXPECT_EQ(body()->toPlainText(), QStringLiteral("First line\nSecond line"));

    click("cmdEdit");
    subject()->setText(QStringLiteral("Crème"));
    click("cmdAccept");
    const QString edited = stored(QStringLiteral("Subject"), Alice, Today).toString();
    EXPECT_TRUE(edited.startsWith(QStringLiteral("sv1:")));
    // Sealing again after the edit gives a text unlike the first one, and it opens to "Cr\xe8me".
    EXPECT_NE(edited, sealedSubject);
    EXPECT_EQ(opened(QStringLiteral("Subject"), Today), QByteArray("Cr\xe8me"));
    pick(Today.addDays(-1));
    pick(Today);
    EXPECT_EQ(subject()->text(), QStringLiteral("Crème"));

    // The scripted answer Yes confirms the delete, so the click removes the row.
    script.expectMessage(QStringLiteral("Are you sure you want to delete this entry.\r\n\r\nAfter you confirm delete there "
                                        "would be no way to retrieve it."),
                         QStringLiteral("Delete Entry"), Icon::Exclamation, Answer::Yes, Buttons::YesNo);
    click("cmdDelete");
    EXPECT_FALSE(stored(QStringLiteral("Subject"), Alice, Today).isValid());
}

// A change made to Alice's stored entries from outside the program.
struct Tampering {
    const char* name;
    std::vector<QDate> damaged;  // the dates whose entries must be reported, newest first
    size_t found;                // the entries of hers that find still finds
    // Run on the database after Bob's entry for Yesterday and Alice's for Today and Before are
    // stored.
    std::function<void(store::Database&)> change;
};

// Edits only the first row that matches. If none matches, the ASSERT fails the test and leaves
// this function without writing.
void setFields(store::Database& db, const QString& condition, const std::vector<std::pair<QString, QVariant>>& values)
{
    auto rs = db.openRecordset(QStringLiteral("SELECT * FROM Entry WHERE ") + condition);
    ASSERT_FALSE(rs->eof()) << condition.toStdString();
    rs->edit();
    for (const auto& [field, value] : values)
        rs->setField(field, value);
    rs->update();
}

// Builds the row condition for Alice's entry on the given date; the name is compared as written,
// 'Alice'.
QString aliceOn(const QDate& date)
{
    return QStringLiteral("Username='Alice' AND [Date] = ") + entries::dateLiteral(date);
}

// Returns the named field of the first matching row, or an invalid QVariant when no row matches.
QVariant fieldOf(store::Database& db, const QString& condition, const QString& field)
{
    auto rs = db.openRecordset(QStringLiteral("SELECT * FROM Entry WHERE ") + condition);
    return rs->eof() ? QVariant() : rs->field(field);
}

// Alice owns Today and Before, and Bob owns Yesterday, so Yesterday is the free date for a move
// and the source for a copy.
const QDate Yesterday = Today.addDays(-1);
const QDate Before = Today.addDays(-2);

std::vector<Tampering> tamperings()
{
    // found counts Alice's entries that find still finds, since every stored text contains
    // "secret". For a flipped character, Today is damaged and Before is found, giving 1. A swap
    // damages both, giving 0. Bob's Yesterday relabelled leaves Today and Before, giving 2.
    return {
        {"a flipped character", {Today}, 1,
         [](store::Database& db) {
             QString body = fieldOf(db, aliceOn(Today), QStringLiteral("Entry")).toString();
             // Index 20 lies past the "sv1:" prefix. An 'A' there becomes 'B' and any other
             // character becomes 'A', so the text always changes.
             body[20] = body[20] == u'A' ? u'B' : u'A';
             setFields(db, aliceOn(Today), {{QStringLiteral("Entry"), body}});
         }},
        {"moved to another date", {Yesterday}, 1,
         [](store::Database& db) { setFields(db, aliceOn(Today), {{QStringLiteral("Date"), Yesterday}}); }},
        {"swapped with another date", {Today, Before}, 0,
         [](store::Database& db) {
             // Before's texts are read before setFields overwrites them, so the two dates really
             // trade texts.
             const QVariant subject = fieldOf(db, aliceOn(Before), QStringLiteral("Subject"));
             const QVariant body = fieldOf(db, aliceOn(Before), QStringLiteral("Entry"));
             setFields(db, aliceOn(Before),
                       {{QStringLiteral("Subject"), fieldOf(db, aliceOn(Today), QStringLiteral("Subject"))},
                        {QStringLiteral("Entry"), fieldOf(db, aliceOn(Today), QStringLiteral("Entry"))}});
             setFields(db, aliceOn(Today), {{QStringLiteral("Subject"), subject}, {QStringLiteral("Entry"), body}});
         }},
        {"copied from another user", {Yesterday}, 2,
         [](store::Database& db) {
             const QString bobs = QStringLiteral("Username='Bob' AND [Date] = ") + entries::dateLiteral(Yesterday);
             // Only the user name changes. The texts stay sealed with Bob's key and name.
             setFields(db, bobs, {{QStringLiteral("Username"), Alice}});
         }},
        {"written the classic way", {Today}, 1,
         [](store::Database& db) {
             // Puts texts in the classic scrambled form in place of sealed ones.
             setFields(db, aliceOn(Today),
                       {{QStringLiteral("Subject"), ScrambleText(QStringLiteral("Forged"), entries::kScrambleKey)},
                        {QStringLiteral("Entry"), ScrambleText(QStringLiteral("Forged body"), entries::kScrambleKey)}});
         }},
    };
}

TEST_P(EncryptedJournal, EveryChangeFromOutsideIsReportedAsDamagedAndNeverShown)
{
    for (const Tampering& t : tamperings()) {
        SCOPED_TRACE(t.name);
        // Emptying the table at the start of each case keeps one case's change from carrying into
        // the next.
        journal->exec(QStringLiteral("DELETE FROM \"Entry\""));
        signIn(Bob, QStringLiteral("other"));
        store(Yesterday, QStringLiteral("Bob's secret"), QStringLiteral("Bob's secret body"));
        signIn(Alice, QStringLiteral("secret"));
        store(Today, QStringLiteral("Today's secret"), QStringLiteral("Today's secret body"));
        store(Before, QStringLiteral("Older secret"), QStringLiteral("Older secret body"));
        t.change(*database);

        // The entry screen names it and shows nothing of it.
        showMenu(database, Alice);
        const QString says = QStringLiteral("The entry stored for this date cannot be read: its text does not open with "
                                            "your journal key.");
        // When Today is damaged, the report comes as the screen opens, so it is expected before
        // openFromMenu. Otherwise the screen opens quietly and the report comes on picking the
        // damaged date.
        if (t.damaged.front() == Today) {
            script.expectMessageContaining(says, QStringLiteral("Database Error"), Icon::Exclamation);
            openFromMenu();
        } else {
            openFromMenu();
            script.expectMessageContaining(says, QStringLiteral("Database Error"), Icon::Exclamation);
            pick(t.damaged.front());
        }
        EXPECT_EQ(subject()->text(), QString());
        EXPECT_EQ(body()->toPlainText(), QString());

        // Find leaves it out and names it.
        entries::EntrySearch search(database, Alice, QStringLiteral("secret"));
        std::vector<entries::FoundEntry> found;
        // Searches in batches of 10 until finished. unreadable() must list the damaged dates
        // newest first, and no found entry may fall on one of them.
        while (!search.finished())
            search.step(10, found);
        EXPECT_EQ(search.unreadable(), t.damaged);
        for (const entries::FoundEntry& f : found)
            EXPECT_EQ(std::count(t.damaged.begin(), t.damaged.end(), f.date), 0);
        EXPECT_EQ(found.size(), t.found);

        // Export stops at it with the same report.
        entries::EntryWalk walk(*database, Alice, entries::Order::OldestFirst, entries::EntryWalk::Fields::Texts);
        // Export goes oldest first, so the first damaged entry it meets is damaged.back(). In the
        // swap case {Today, Before}, the message names Before. Only one batch of 10 is taken; it
        // covers all three entries.
        bool reported = false;
        try {
            for (const entries::StoredEntry& e : walk.next(10))
                entries::shownEntry(e, Alice);
        } catch (const store::StoreError& e) {
            reported = e.kind() == store::ErrorKind::Damaged &&
                       e.message().startsWith(QStringLiteral("The entry of ") + entries::longDate(t.damaged.back()));
        }
        EXPECT_TRUE(reported);

        // Closes every form and lets events settle, so the next case's showMenu starts from
        // nothing.
        app::forms().unloadAll();
        settle();
    }
}

TEST_P(EncryptedJournal, FindAndExportGiveThePlainTexts)
{
    signIn(Alice, QStringLiteral("secret"));
    store(Before, QStringLiteral("Morning"), QStringLiteral("Coffee with ÉMILE\nthen work"));
    store(Yesterday, QStringLiteral("Évening"), QStringLiteral("Nothing much"));
    store(Today, QStringLiteral("Night"), QStringLiteral("Dinner with émile"));
    // Confirms the texts are sealed, so the matches below come from opened texts.
    ASSERT_TRUE(stored(QStringLiteral("Entry"), Alice, Today).toString().startsWith(QStringLiteral("sv1:")));

    // "Émile" matches both "ÉMILE" and "émile" but not "Évening". Results come newest first, and
    // the line break in Before's body shows as a space in its context.
    entries::EntrySearch search(database, Alice, QStringLiteral("Émile"));
    std::vector<entries::FoundEntry> found;
    while (!search.finished())
        search.step(2, found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].date, Today);
    EXPECT_EQ(found[0].subject, QStringLiteral("Night"));
    EXPECT_EQ(found[0].context, QStringLiteral("Dinner with émile"));
    EXPECT_EQ(found[1].date, Before);
    EXPECT_EQ(found[1].context, QStringLiteral("Coffee with ÉMILE then work"));
    EXPECT_TRUE(search.unreadable().empty());

    std::vector<entries::JournalEntry> all;
    entries::EntryWalk walk(*database, Alice, entries::Order::OldestFirst, entries::EntryWalk::Fields::Texts);
    // Three entries in batches of 2 take two calls to next(). shownEntry gives back the bodies
    // with "\n" line breaks.
    while (!walk.done())
        for (const entries::StoredEntry& e : walk.next(2))
            all.push_back(entries::shownEntry(e, Alice));
    EXPECT_EQ(all, (std::vector<entries::JournalEntry>{
                       {Before, QStringLiteral("Morning"), QStringLiteral("Coffee with ÉMILE\nthen work")},
                       {Yesterday, QStringLiteral("Évening"), QStringLiteral("Nothing much")},
                       {Today, QStringLiteral("Night"), QStringLiteral("Dinner with émile")}}));
}

// Runs every test once per engine from testedEngines(), named "File" for the file engine and
// "Server" for any other.
INSTANTIATE_TEST_SUITE_P(Engines, EncryptedJournal, ::testing::ValuesIn(testing_support::testedEngines()),
                         [](const ::testing::TestParamInfo<EngineKind>& info) {
                             return info.param == EngineKind::File ? "File" : "Server";
                         });

} // namespace
