// SPDX-License-Identifier: GPL-3.0-or-later
// Encrypt My Journal… and Stop Encrypting My Journal… on the entry screen's
// Journal menu, on a file and on the test run's server: one item at a time;
// the password asked for once, the journal encrypted with a progress dialog
// and the key held, the recovery key shown once and saved to a private file
// or printed; stopping gives back every stored byte; a wrong password, a
// cancel and a database without the table of keys change nothing; and the
// screen, the count, find and export work the same after either.
#include "app/shared.h"
#include "crypto/clsMD5.h"
#include "crypto/scramble.h"
#include "encrypted_user.h"
#include "entry_screen_fixture.h"
#include "pdf_text.h"
#include "screens/entries/entry_search.h"
#include "screens/entries/journal.h"
#include "screens/entries/journal_encryption.h"
#include "store/journal_keys.h"
#include "store/recordset.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

using app::Answer;
using app::Buttons;
using app::Icon;
using app::RecoveryKeyChoice;
using testing_support::EngineKind;

namespace {

// Every seeded entry lies before this fixed date, so the days after it are free for the entries
// the tests add.
const QDate Today = testing_support::kEntryScreenToday;
const QString Alice = QStringLiteral("Alice");
const QString Password = QStringLiteral("secret");
const QString kEncryptTitle = QStringLiteral("Encrypt My Journal");
const QString kStopTitle = QStringLiteral("Stop Encrypting My Journal");
// Alice's seeded entries, one per day going back from yesterday; the progress text "Encrypting 300
// entries…" and the sealed count are checked against it.
constexpr int kSeeded = 300;

// Each test runs once for every engine in testedEngines(), and the instantiation at the end names
// the runs File or Server.
class EncryptMenu : public testing_support::EntryScreenFixture, public ::testing::WithParamInterface<EngineKind> {
protected:
    // The journal is built first from the engine parameter; then the wrap cost is lowered, users
    // are added and rows seeded in one transaction, Alice is signed in with no key and the entry
    // screen is opened from the main menu, so every test begins on that screen with plain entries.
    EncryptMenu() : journal(testing_support::TestJournal::make(GetParam()))
    {
        // Argon2id at its smallest cost: the wrap's cost is not under test.
        entries::encryptionWrapLimits() = crypto::PasswordLimits::minimum();
        // The screen works on this handle, while snapshot and sealedSubjects read through journal,
        // so their checks do not go through the store under test.
        database = journal->open();
        journal->addUser(Alice, Password);
        journal->addUser(QStringLiteral("Bob"), QStringLiteral("bob"));
        // Alice's row i lies on Today minus (i + 1) days with subject "Day i" and a body holding a
        // CRLF break, scrambled as stored entries are. For example, i = 2 lands on Today − 3,
        // which useTheScreen picks and expects to read "Day 2".
        std::vector<std::vector<QVariant>> rows;
        for (int i = 0; i < kSeeded; ++i)
            rows.push_back({Alice, Today.addDays(-1 - i),
                            ScrambleText(QStringLiteral("Day %1").arg(i), entries::kScrambleKey),
                            ScrambleText(QStringLiteral("Body %1\r\nsecond line").arg(i), entries::kScrambleKey)});
        // Bob's entry stays scrambled throughout; because it is part of every snapshot, it shows
        // that encrypting or stopping Alice's journal leaves another user's rows alone.
        rows.push_back({QStringLiteral("Bob"), Today, ScrambleText(QStringLiteral("Bob's"), entries::kScrambleKey),
                        ScrambleText(QStringLiteral("Bob's body"), entries::kScrambleKey)});
        // The seeded rows are committed before the screen opens, so the screen and the first
        // snapshot see all 301 of them.
        store::Transaction seeding(*database);
        database->appendRows(QStringLiteral("Entry"),
                             {QStringLiteral("Username"), QStringLiteral("Date"), QStringLiteral("Subject"),
                              QStringLiteral("Entry")},
                             rows);
        seeding.commit();
        // Without a key, the test starts unencrypted, which is what expectItemsFor(false) checks.
        app::shared().signIn(Alice, std::nullopt);
        showMenu(database, Alice);
        openFromMenu();
    }

    // The wrap limits are a shared setting that outlives the fixture; they are put back so that
    // later tests run at the normal cost.
    ~EncryptMenu() override { entries::encryptionWrapLimits() = crypto::PasswordLimits::defaults(); }

    // Menu items are found by object name through the same lookup as the buttons.
    QAction* action(const char* name) { return ctl<QAction>(name); }

    // Every stored value, read past the store under test.
    std::vector<QVariant> snapshot() const
    {
        // For each query, the row count goes in before the values, so results of different sizes
        // cannot match by accident. With 301 Entry rows, all[0] is 301 and the subjects fill
        // indexes 1 to 301.
        std::vector<QVariant> all;
        for (const char* sql : {"SELECT Subject FROM Entry ORDER BY Username, \"Date\"",
                                "SELECT Entry FROM Entry ORDER BY Username, \"Date\"",
                                "SELECT Username || ' ' || Password FROM Users ORDER BY Username",
                                "SELECT Username FROM \"JournalKeys\""}) {
            std::vector<QVariant> part = journal->column(QString::fromLatin1(sql));
            all.push_back(int(part.size()));
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    // How many of Alice's stored subjects are sealed.
    int sealedSubjects() const
    {
        // Only values that crypto::looksSealed accepts are counted; scrambled text counts as zero.
        int n = 0;
        for (const QVariant& v : journal->column(QStringLiteral("SELECT Subject FROM Entry WHERE Username = 'Alice'")))
            n += crypto::looksSealed(v.toString()) ? 1 : 0;
        return n;
    }

    // The password answer is scripted before the trigger. When encryption is expected to succeed,
    // the caller must also script the recovery-key answer, since the key is shown during it.
    void encrypt(const QString& password = Password)
    {
        keys.expectPassword(password);
        action("mnuEncrypt")->trigger();
        settle();
    }

    // The answers are queued in the order the screen asks for them: the password, Yes to the
    // confirmation, then the closing message.
    void stop()
    {
        keys.expectPassword(Password);
        script.expectMessageContaining(QStringLiteral("Stop encrypting your journal?"), kStopTitle, Icon::Question,
                                       Answer::Yes, Buttons::YesNo);
        script.expectMessage(QStringLiteral("Your journal is no longer encrypted."), kStopTitle, Icon::Information);
        action("mnuStopEncrypting")->trigger();
        settle();
    }

    // Exactly one of the two items is visible, and a key is held only while the journal is
    // encrypted.
    void expectItemsFor(bool encrypted)
    {
        EXPECT_EQ(action("mnuEncrypt")->isVisible(), !encrypted);
        EXPECT_EQ(action("mnuStopEncrypting")->isVisible(), encrypted);
        EXPECT_EQ(app::shared().CurrentKey.has_value(), encrypted);
    }

    // The screen, the count, find and export used as a person would; `added`
    // entries added before this round.
    void useTheScreen(int added)
    {
        // The label tells apart failures of the encrypted and the plain rounds.
        SCOPED_TRACE(app::shared().CurrentKey ? "encrypted" : "not encrypted");
        // The number of Alice's entries at the end of this round: the seeded ones, those added in
        // earlier rounds and the one added now. On the second call, with added = 1, the total is
        // 302.
        const int total = kSeeded + added + 1;
        pick(Today.addDays(-3));
        EXPECT_EQ(subject()->text(), QStringLiteral("Day 2"));
        EXPECT_EQ(body()->toPlainText(), QStringLiteral("Body 2\nsecond line"));

        // Add on a free day, then edit it.
        const QDate day = Today.addDays(1 + added);
        pick(day);
        click("cmdAdd");
        subject()->setText(QStringLiteral("Added"));
        body()->setPlainText(QStringLiteral("Café\nafter"));
        script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: Added"), QStringLiteral("Add Entry Successful"),
                             Icon::None);
        click("cmdAccept");
        click("cmdEdit");
        subject()->setText(QStringLiteral("Édited"));
        click("cmdAccept");
        // Moving to Today and back makes the screen reload the entry from the database, not just
        // show what was typed.
        pick(Today);
        pick(day);
        EXPECT_EQ(subject()->text(), QStringLiteral("Édited"));
        EXPECT_EQ(body()->toPlainText(), QStringLiteral("Café\nafter"));
        // While encrypted, every one of Alice's entries is sealed, the new one included; after
        // stopping, none is.
        EXPECT_EQ(sealedSubjects(), app::shared().CurrentKey ? total : 0);

        // Find.
        entries::EntrySearch search(database, Alice, QStringLiteral("édited"));
        std::vector<entries::FoundEntry> found;
        while (!search.finished())
            search.step(50, found);
        EXPECT_EQ(found.size(), size_t(added + 1));
        EXPECT_TRUE(search.unreadable().empty());

        // Export.
        const QString path = out.path() + QStringLiteral("/export%1.txt").arg(added);
        // The save dialog, the date range and the closing message are scripted before the trigger;
        // the message must report all of Alice's entries.
        script.expectSaveDialog({path, 2});
        script.expectDateRange(app::DateRange{});
        script.expectMessageContaining(QStringLiteral("Your journal has been exported: %1 entries to").arg(total),
                                       QStringLiteral("Export My Journal"), Icon::Information);
        action("mnuExport")->trigger();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // "Day 299" is the oldest seeded entry, and its stored CRLF comes out in the export as LF.
        EXPECT_TRUE(text.contains(QStringLiteral("Subject: Day 299\n\nBody 299\nsecond line\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("Subject: Édited\n\nCafé\nafter\n")));

        // The count on the main menu.
        click("cmdReturn");
        settle();
        // Returning to the menu refreshes the count, and openFromMenu brings the screen back for
        // the next step.
        EXPECT_EQ(control<QLabel>(app::ScreenId::Main, QStringLiteral("lblEntry"))->text(),
                  QStringLiteral("You have %1 scrivlo entries").arg(total));
        openFromMenu();
    }

    std::unique_ptr<testing_support::TestJournal> journal;
    std::shared_ptr<store::Database> database;
    testing_support::ScriptedKeyServices keys;
    QTemporaryDir out;
};

TEST_P(EncryptMenu, EncryptingAndStoppingKeepEveryByteAndTheScreenWorksTheSame)
{
    expectItemsFor(false);
    const std::vector<QVariant> plain = snapshot();

    // This is queued before encrypt because a successful encryption shows the recovery key.
    keys.expectRecoveryKey(RecoveryKeyChoice::Close);
    encrypt();
    ASSERT_EQ(keys.passwordRequests().size(), 1u);
    EXPECT_EQ(keys.passwordRequests()[0].title, kEncryptTitle);
    EXPECT_TRUE(keys.passwordRequests()[0].text.contains(
        QStringLiteral("If you forget your password and lose the recovery key, nobody can open your journal again")));
    ASSERT_FALSE(script.progressDialogs().empty());
    // The last progress value reaches the number of entries being rewritten.
    EXPECT_EQ(script.progressDialogs().back().text, QStringLiteral("Encrypting 300 entries…"));
    EXPECT_EQ(script.progressDialogs().back().values.back(), kSeeded);
    expectItemsFor(true);
    EXPECT_EQ(sealedSubjects(), kSeeded);
    // While encrypted, the users row holds the marker instead of a password digest.
    EXPECT_EQ(journal->scalar(QStringLiteral("SELECT Password FROM Users WHERE Username = 'Alice'")).toString(),
              QString(store::kEncryptedPasswordMarker));
    // The key held is the one stored.
    ASSERT_EQ(keys.recoveryKeysShown().size(), 1u);
    // The sealed entry of yesterday reads in the clear with the key held.
    pick(Today.addDays(-1));
    EXPECT_EQ(subject()->text(), QStringLiteral("Day 0"));

    stop();
    expectItemsFor(false);
    EXPECT_EQ(script.progressDialogs().back().text, QStringLiteral("Decrypting 300 entries…"));
    // Stopping gives back every subject, body and password, and removes Alice's row of keys, since
    // the snapshot before encrypting had none.
    EXPECT_EQ(snapshot(), plain);

    // Again, with the screen used after each.
    keys.expectRecoveryKey(RecoveryKeyChoice::Close);
    encrypt();
    expectItemsFor(true);
    useTheScreen(0);
    stop();
    expectItemsFor(false);
    useTheScreen(1);
    // After the second stop, the password column holds the MD5 hex digest of the password again.
    EXPECT_EQ(journal->scalar(QStringLiteral("SELECT Password FROM Users WHERE Username = 'Alice'")).toString(),
              clsMD5().DigestStrToHexStr(Password));
}

TEST_P(EncryptMenu, TheRecoveryKeyIsShownOnceAndSavedPrivatelyOrPrinted)
{
    const QString keyFile = out.path() + QStringLiteral("/recovery.txt");
    const QString pdf = out.path() + QStringLiteral("/recovery.pdf");
    // Three answers are queued in order: Save, Print, then Close. The test expects three showings,
    // so the key is shown again after Save and after Print until Close.
    keys.expectRecoveryKey(RecoveryKeyChoice::Save);
    script.expectSaveDialog({keyFile, 0});
    script.expectMessageContaining(QStringLiteral("The recovery key has been saved to"), QStringLiteral("Recovery Key"),
                                   Icon::Information);
    keys.expectRecoveryKey(RecoveryKeyChoice::Print);
    script.expectPrintDialog([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    keys.expectRecoveryKey(RecoveryKeyChoice::Close);
    encrypt();

    // The same message each time, the key in it.
    ASSERT_EQ(keys.recoveryKeysShown().size(), 3u);
    const QString shown = keys.recoveryKeysShown()[0].text;
    EXPECT_EQ(keys.recoveryKeysShown()[2].text, shown);
    // The third CRLF-separated line of the message holds the key, and the whole message must equal
    // recoveryKeyMessage rebuilt from that line.
    EXPECT_EQ(shown, app::recoveryKeyMessage(Alice, shown.section(QStringLiteral("\r\n"), 2, 2)));
    const QString keyText = shown.section(QStringLiteral("\r\n"), 2, 2);
    const auto parsed = crypto::RecoveryKey::parse(keyText);
    ASSERT_TRUE(parsed.key.has_value()) << keyText.toStdString();
    const QString recoveryWrap =
        journal->scalar(QStringLiteral("SELECT \"RecoveryKey\" FROM \"JournalKeys\" WHERE Username = 'Alice'")).toString();
    // The stored recovery wrap opens with the parsed key under the user name in lower case.
    EXPECT_TRUE(crypto::unwrapWithRecoveryKey(recoveryWrap, QStringLiteral("alice"), *parsed.key).has_value());

    // The file: the owner's alone, holding the key.
    QFile file(keyFile);
#ifndef Q_OS_WIN
    // Windows keeps who may read a file in its permission list, not in modes.
    EXPECT_EQ(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
#endif
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(keyText));
    // The printout.
    const auto squeezed = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    EXPECT_TRUE(squeezed(testing_support::pdfTextOf(pdf)).contains(keyText))
        << testing_support::pdfTextOf(pdf).toStdString();
#ifndef Q_OS_WIN
    EXPECT_EQ(QFile(pdf).permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
#endif
}

TEST_P(EncryptMenu, AWrongPasswordACancelAndAMissingTableChangeNothing)
{
    const std::vector<QVariant> plain = snapshot();

    // Cancelled in the password box: nothing asked, nothing done.
    keys.expectPassword(std::nullopt);
    // A nullopt answer stands for Cancel in the password box; no progress dialog opens.
    action("mnuEncrypt")->trigger();
    EXPECT_TRUE(script.progressDialogs().empty());

    script.expectMessage(QStringLiteral("That is not your password. Nothing has been changed."), kEncryptTitle,
                         Icon::Exclamation);
    // "Secret" differs from the password only in letter case, so the check is case-sensitive.
    encrypt(QStringLiteral("Secret"));
    expectItemsFor(false);
    EXPECT_EQ(snapshot(), plain);

    // Cancel pressed once the first slice was done.
    script.cancelProgressAt(1);
    script.expectMessage(QStringLiteral("Cancelled. Nothing has been changed."), kEncryptTitle, Icon::Exclamation);
    encrypt();
    expectItemsFor(false);
    EXPECT_EQ(snapshot(), plain);

    // A database made before the table: the store reads its tables afresh.
    journal->exec(QStringLiteral("DROP TABLE \"JournalKeys\""));
    database = journal->open();
    app::shared().SharedDatabase = database;
    script.expectMessage(QStringLiteral("This database has no place for journal keys yet: it was made by an earlier "
                                        "version of Scrivlo. Whoever looks after it can add that place, changing "
                                        "nothing else, with the command\r\n\r\nscrivlo-admin upgrade ") +
                             QDir::toNativeSeparators(database->path()) + QStringLiteral("\r\n\r\nNothing has been changed."),
                         kEncryptTitle, Icon::Exclamation);
    action("mnuEncrypt")->trigger();
    expectItemsFor(false);
    // Only the subjects are compared. plain[0] holds their count, so the values come from indexes
    // 1 to plain[0].
    EXPECT_EQ(journal->column(QStringLiteral("SELECT Subject FROM Entry ORDER BY Username, \"Date\"")),
              std::vector<QVariant>(plain.begin() + 1, plain.begin() + 1 + plain[0].toInt()));
}

TEST_P(EncryptMenu, StoppingRefusesAWrongPasswordACancelAndADamagedEntry)
{
    keys.expectRecoveryKey(RecoveryKeyChoice::Close);
    encrypt();
    // This sealed baseline is what each refused stop must leave unchanged.
    const std::vector<QVariant> sealed = snapshot();

    // A wrong password, then No at the confirmation, then Cancel.
    keys.expectPassword(QStringLiteral("Secret"));
    script.expectMessageContaining(QStringLiteral("Stop encrypting your journal?"), kStopTitle, Icon::Question,
                                   Answer::Yes, Buttons::YesNo);
    script.expectMessage(QStringLiteral("That is not your password. Nothing has been changed."), kStopTitle,
                         Icon::Exclamation);
    // The confirmation is answered Yes before the wrong password is reported.
    action("mnuStopEncrypting")->trigger();
    keys.expectPassword(Password);
    script.expectMessageContaining(QStringLiteral("Stop encrypting your journal?"), kStopTitle, Icon::Question,
                                   Answer::No, Buttons::YesNo);
    action("mnuStopEncrypting")->trigger();
    script.cancelProgressAt(1);
    keys.expectPassword(Password);
    script.expectMessageContaining(QStringLiteral("Stop encrypting your journal?"), kStopTitle, Icon::Question,
                                   Answer::Yes, Buttons::YesNo);
    script.expectMessage(QStringLiteral("Cancelled. Nothing has been changed."), kStopTitle, Icon::Exclamation);
    action("mnuStopEncrypting")->trigger();
    expectItemsFor(true);
    EXPECT_EQ(snapshot(), sealed);

    // A sealed body copied onto the day before, in the last slice: the
    // slices before it are rewritten by the time it is read.
    const QDate a = Today.addDays(-10);
    const QDate b = Today.addDays(-11);
    {
        auto src = database->openRecordset(QStringLiteral("SELECT Entry FROM Entry") + entries::dateCondition(Alice, a));
        const QVariant moved = src->field(0);
        // The source recordset is closed before the destination is opened.
        src.reset();
        auto dst = database->openRecordset(QStringLiteral("SELECT Entry FROM Entry") + entries::dateCondition(Alice, b));
        dst->edit();
        dst->setField(QStringLiteral("Entry"), moved);
        dst->update();
    }
    const std::vector<QVariant> damaged = snapshot();
    // The cancel point is set beyond any slice reached, so the earlier cancel at slice 1 no longer
    // applies and the run goes on until the damaged entry.
    script.cancelProgressAt(1000000);
    keys.expectPassword(Password);
    script.expectMessageContaining(QStringLiteral("Stop encrypting your journal?"), kStopTitle, Icon::Question,
                                   Answer::Yes, Buttons::YesNo);
    script.expectMessageContaining(QStringLiteral("The entry of ") + entries::longDate(b) +
                                       QStringLiteral(" cannot be read: its text does not open with your journal key."),
                                   QStringLiteral("Database Error"), Icon::Exclamation);
    action("mnuStopEncrypting")->trigger();
    expectItemsFor(true);
    // After the failure the rows equal the damaged snapshot: the slices rewritten before it are
    // undone and the key is still held.
    EXPECT_EQ(snapshot(), damaged);
    EXPECT_TRUE(script.messages().back().text.contains(
        QStringLiteral("Nothing has been changed: your journal is still encrypted.")));
}

} // namespace

// The generated test names end in File or Server according to the engine.
INSTANTIATE_TEST_SUITE_P(Engines, EncryptMenu, ::testing::ValuesIn(testing_support::testedEngines()),
                         [](const auto& info) { return info.param == EngineKind::File ? "File" : "Server"; });
