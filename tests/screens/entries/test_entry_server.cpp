// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen on a PostgreSQL server (the test run's own): the round
// trip of an entry (add, find, edit, delete), two computers adding the same
// user's entry for the same date, and the server going away while the user is
// signed in: the next action says so, the typed text stays, and once the
// server is back the same action works.
#include "app/forms.h"
#include "app/shared.h"
#include "crypto/scramble.h"
#include "pg_server.h"
#include "entry_screen_fixture.h"
#include "screens/entries/frmEntry.h"
#include "screens/signin/frmMain.h"
#include "store/database.h"
#include "store/recordset.h"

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
using testing_support::PgServer;

namespace {

// The date the screen opens on, from the fixture; an Add made before any pick is stored under it.
const QDate Today = testing_support::kEntryScreenToday;
// The key stored text is expected to be scrambled with; assertions compare the raw column with
// ScrambleText of the plain text.
const QString Key = QStringLiteral("OvlnaRvvpt");

class EntryOnServer : public testing_support::EntryScreenFixture {
protected:
    // A name with an apostrophe, so the whole round trip also covers quoting it in the server's
    // queries.
    EntryOnServer()
    {
        server.addUser(QStringLiteral("O'Hara"), QStringLiteral("secret"));
    }
    // A test may stop the shared server; starting it again here leaves it running for whichever
    // test comes next.
    ~EntryOnServer() override
    {
        if (!PgServer::instance().running())
            PgServer::instance().start();
    }

    void openAs(const QString& user)
    {
        showMenu(server.open(), user);
        openFromMenu();
    }

    QString title() { return ctl<QLabel>("lblTitle")->text(); }

    // Reads the raw column in date order, so each value is a subject as stored: scrambled when the
    // screen wrote it, plain when another connection did.
    QStringList storedSubjects()
    {
        QStringList out;
        for (const QVariant& v : server.column(QStringLiteral("SELECT Subject FROM Entry ORDER BY \"Date\"")))
            out << v.toString();
        return out;
    }

    testing_support::TempServerDatabase server;
};

TEST_F(EntryOnServer, AnEntryIsAddedFoundEditedAndDeletedOnTheServer)
{
    openAs(QStringLiteral("O'Hara"));
    click("cmdAdd");
    subject()->setText(QStringLiteral("Café"));
    body()->setPlainText(QStringLiteral("Dear diary"));
    // Each expected message is queued before the click that shows it, together with the title and
    // icon it must carry.
    script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: Café"), QStringLiteral("Add Entry Successful"),
                         Icon::None);
    click("cmdAccept");
    EXPECT_EQ(title(), QStringLiteral("Entry Database [Search Mode]"));
    EXPECT_EQ(storedSubjects(), QStringList{ScrambleText(QStringLiteral("Café"), Key)});

    // The day before has no entry, so the boxes empty; picking today again reads the stored row
    // back unscrambled.
    pick(Today.addDays(-1));
    EXPECT_EQ(subject()->text(), QString());
    pick(Today);
    EXPECT_EQ(subject()->text(), QStringLiteral("Café"));
    EXPECT_EQ(body()->toPlainText(), QStringLiteral("Dear diary"));

    click("cmdEdit");
    subject()->setText(QStringLiteral("Crème"));
    click("cmdAccept");
    EXPECT_EQ(storedSubjects(), QStringList{ScrambleText(QStringLiteral("Crème"), Key)});

    // Answered Yes, so the click goes on to delete the row.
    script.expectMessage(QStringLiteral("Are you sure you want to delete this entry.\r\n\r\nAfter you confirm delete there "
                                        "would be no way to retrieve it."),
                         QStringLiteral("Delete Entry"), Icon::Exclamation, Answer::Yes, Buttons::YesNo);
    click("cmdDelete");
    EXPECT_TRUE(storedSubjects().isEmpty());
}

// The screen is already in add mode when the other row arrives, so its own check before Add could
// not see it.
TEST_F(EntryOnServer, WhenTwoComputersAddTheSameDateTheSecondIsRefusedAndKeepsItsText)
{
    openAs(QStringLiteral("O'Hara"));
    click("cmdAdd");
    QTest::keyClicks(subject(), QStringLiteral("Mine"));
    QTest::keyClicks(body(), QStringLiteral("typed here"));
    // The other computer stores the same user's entry for the same date first.
    auto other = server.open();
    // A second connection to the same server database stands for the other computer; its row has
    // the name in lower case and an unscrambled subject.
    auto rs = other->openRecordset(QStringLiteral("Entry"));
    rs->addNew();
    rs->setField(QStringLiteral("Username"), QStringLiteral("o'hara"));
    rs->setField(QStringLiteral("Date"), Today);
    rs->setField(QStringLiteral("Subject"), QStringLiteral("theirs"));
    rs->update();

    script.expectMessageContaining(QStringLiteral("already an entry for this date"), QStringLiteral("Database Error"),
                                   Icon::Exclamation);
    // The server refuses the screen's insert: the screen stays in add mode with both boxes as
    // typed, and the other row is the only one stored.
    click("cmdAccept");
    EXPECT_EQ(title(), QStringLiteral("Entry Database [Add New Entry Mode]"));
    EXPECT_EQ(subject()->text(), QStringLiteral("Mine"));
    EXPECT_EQ(body()->toPlainText(), QStringLiteral("typed here"));
    EXPECT_EQ(storedSubjects(), QStringList{QStringLiteral("theirs")});
}

TEST_F(EntryOnServer, TheServerGoingAwayIsReportedTheTextStaysAndAcceptWorksOnceItIsBack)
{
    openAs(QStringLiteral("O'Hara"));
    click("cmdAdd");
    QTest::keyClicks(subject(), QStringLiteral("Kept"));
    QTest::keyClicks(body(), QStringLiteral("through the outage"));
    // Stopped while the screen is in add mode with unsaved text in both boxes.
    PgServer::instance().stop();
    // The next action says so; so does every one while the server is away.
    script.expectMessageContaining(QStringLiteral("was lost"), QStringLiteral("Database Error"), Icon::Exclamation);
    click("cmdAccept");
    // The second attempt is reported as the server not being reached, not as a lost connection.
    script.expectMessageContaining(QStringLiteral("cannot be reached"), QStringLiteral("Database Error"), Icon::Exclamation);
    click("cmdAccept");
    EXPECT_EQ(title(), QStringLiteral("Entry Database [Add New Entry Mode]"));
    EXPECT_EQ(subject()->text(), QStringLiteral("Kept"));
    EXPECT_EQ(body()->toPlainText(), QStringLiteral("through the outage"));

    // Restarted; the same Accept on the same open screen now stores the entry, with no new
    // sign-in.
    PgServer::instance().start();
    script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: Kept"), QStringLiteral("Add Entry Successful"),
                         Icon::None);
    click("cmdAccept");
    EXPECT_EQ(title(), QStringLiteral("Entry Database [Search Mode]"));
    EXPECT_EQ(storedSubjects(), QStringList{ScrambleText(QStringLiteral("Kept"), Key)});
    // Every queued message was shown, none left over.
    EXPECT_TRUE(script.scriptUsedUp());
}

} // namespace
