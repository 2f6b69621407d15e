// SPDX-License-Identifier: GPL-3.0-or-later
// An encrypted journal as another member of the group that shares it sees
// it: through stock tools in a process of their own, the way such a member
// would go about it. On the file: the sqlite3 program, and Python's sqlite3
// module for the changes (the sqlite3 program refuses any statement that
// touches an index built on the program's collation, so a member registers a
// stand-in for it in Python). On the test run's server: psql and pg_dump, as
// the role the program itself uses.
//
// - A full dump holds no text of an encrypted user's entries, neither as
//   written nor scrambled the classic way (the scrambled form of a user who
//   stays in the classic format is found in the same dump), nor the password
//   or the recovery key.
// - Every change the tools make to a stored entry is reported as damaged by
//   the entry screen's date pick, by find and by export, after signing in on
//   the real log-in screen; the text is never shown.
// - An MD5 digest written into Users.Password does not sign in.
#include "app/forms.h"
#include "app/shared.h"
#include "crypto/scramble.h"
#include "encrypted_user.h"
#include "entry_screen_fixture.h"
#include "pg_server.h"
#include "screens/entries/entry_search.h"
#include "screens/entries/journal.h"
#include "screens/registry.h"
#include "store/recordset.h"
#include "store/store_error.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <tuple>

using app::Icon;
using app::ScreenId;
using testing_support::EngineKind;

namespace {

const QDate Today = testing_support::kEntryScreenToday;
const QDate Yesterday = Today.addDays(-1);
const QDate Before = Today.addDays(-2);
const QDate BobsDay = Today.addDays(-3);    // Bob has an entry there, Alice has none
const QDate Elsewhere = Today.addDays(-4);  // nobody has an entry there

const QString Alice = QStringLiteral("Alice");
const QString Bob = QStringLiteral("Bob");
const QString Carol = QStringLiteral("Carol");
const QString AlicePassword = QStringLiteral("Quokka lantern 7");
const QString BobPassword = QStringLiteral("Velvet-otter 3");
const QString CarolPassword = QStringLiteral("Hedgerow 5");

struct Written {
    QString user;
    QDate date;
    QString subject;
    QString body;  // as typed, "\n" between lines
};

// Each word of six letters or more in these texts is found nowhere else, so
// that finding one in a dump says whose text it is. Every body of Alice's
// holds "the", which find looks for.
const std::vector<Written> kEncrypted = {
    {Alice, Today, QStringLiteral("Zanzibar rendezvous"),
     QStringLiteral("Quentin waits beside the lighthouse\nbring the périscope")},
    {Alice, Yesterday, QStringLiteral("Marmalade conspiracy"), QStringLiteral("Ophelia suspects the xylophone")},
    {Alice, Before, QStringLiteral("Kumquat ledger"), QStringLiteral("Seventeen thimbles under the floorboard")},
    {Bob, Today, QStringLiteral("Gazebo armistice"), QStringLiteral("Tangerine semaphore at noon")},
    {Bob, BobsDay, QStringLiteral("Walrus quadrille"), QStringLiteral("Juniper ostrich waltz")},
};
// A user who stays in the classic format.
const Written kSeedFormat{Carol, Today, QStringLiteral("Hammock inventory"), QStringLiteral("Pelican umbrellas everywhere")};

// Alice's entry of that date as written; an entry that says nothing was
// written then when she wrote none.
Written aliceOn(const QDate& date)
{
    const auto it = std::find_if(kEncrypted.begin(), kEncrypted.end(),
                                 [&](const Written& w) { return w.user == Alice && w.date == date; });
    if (it == kEncrypted.end())
        return {Alice, date, QStringLiteral("(nothing written on this date)"), QString()};
    return *it;
}

QStringList distinctiveWords(const Written& w)
{
    QStringList words;
    for (const QString& word : (w.subject + u' ' + w.body).split(QRegularExpression(QStringLiteral("\\s+"))))
        if (word.size() >= 6)
            words << word;
    return words;
}

// Runs a stock tool in a process of its own with `input` on its standard
// input, and gives its standard output; fails the test with its errors when
// it does not end well.
QByteArray runTool(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted()) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return {};
    }
    p.write(input);
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(300000);
    const QByteArray out = p.readAllStandardOutput();
    if (!ended || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString() << " failed:\n"
                      << p.readAllStandardError().toStdString();
    return out;
}

// Python's sqlite3 module running the statements on its standard input in
// one transaction, with a stand-in for the program's collation (Python's own
// lower case: the same as the program's for the names used here) and md5()
// as PostgreSQL has it.
const QString kPythonChange = QStringLiteral(R"(import hashlib, sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.create_collation("ANSI_NOCASE", lambda a, b: (a.lower() > b.lower()) - (a.lower() < b.lower()))
c.create_function("md5", 1, lambda s: hashlib.md5(s.encode("cp1252")).hexdigest())
c.executescript("BEGIN;" + sys.stdin.read() + "COMMIT;")
)");

// Statements run on the journal by the member's tool. They are written so
// that both tools take them: quoted names, dates as 'yyyy-mm-dd hh:mm:ss'.
void changeWithTool(const testing_support::TestJournal& journal, const QString& statements)
{
    if (journal.kind() == EngineKind::File)
        runTool(QStringLiteral("python3"), {QStringLiteral("-c"), kPythonChange, journal.source()}, statements.toUtf8());
    else
        runTool(testing_support::PgServer::pgBin(QStringLiteral("psql")),
                {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                 QStringLiteral("--single-transaction"), QStringLiteral("-d"), journal.source(), QStringLiteral("-f"),
                 QStringLiteral("-")},
                statements.toUtf8());
}

// All a member can read: on the file, the sqlite3 program's dump and the
// file's own bytes; on the server, pg_dump's dump.
QByteArray dumpWithTool(const testing_support::TestJournal& journal)
{
    if (journal.kind() == EngineKind::Server)
        return runTool(testing_support::PgServer::pgBin(QStringLiteral("pg_dump")), {QStringLiteral("-d"), journal.source()});
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        ADD_FAILURE() << "the sqlite3 program is not installed (scripts/packages.txt lists it)";
        return {};
    }
    QByteArray all = runTool(sqlite3, {QStringLiteral("-readonly"), journal.source(), QStringLiteral(".dump")});
    QFile file(journal.source());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return all + file.readAll();
}

QString day(const QDate& date)
{
    return u'\'' + date.toString(Qt::ISODate) + QStringLiteral(" 00:00:00'");
}

QString rowOf(const QString& user, const QDate& date)
{
    return QStringLiteral("\"Username\" = '%1' AND \"Date\" = %2").arg(user, day(date));
}

class GroupMember : public testing_support::EntryScreenFixture {
protected:
    explicit GroupMember(EngineKind kind)
    {
        screens::registerAll();
        if (kind == EngineKind::Server) {
            server_ = testing_support::TestJournal::make(EngineKind::Server);
            QFile conf(QDir(db.folder()).filePath(QStringLiteral("scrivlo.conf")));
            EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
            conf.write(QStringLiteral("[database]\nserver=%1\n").arg(server_->source()).toUtf8());
        }
        auto database = journal().open();
        const crypto::RecoveryKey recovery = crypto::generateRecoveryKey();
        aliceRecoveryKey = recovery.text();
        testing_support::addEncryptedUser(*database, Alice, AlicePassword, recovery);
        testing_support::addEncryptedUser(*database, Bob, BobPassword);
        journal().addUser(Carol, CarolPassword);
        for (const Written& w : kEncrypted)
            writeThroughTheProgram(*database, w);
        journal().addEntry(kSeedFormat.user, kSeedFormat.date, kSeedFormat.subject, kSeedFormat.body);
    }

    const testing_support::TestJournal& journal() const
    {
        return server_ ? *server_ : static_cast<const testing_support::TestJournal&>(db);
    }

    // An entry stored as the entry screen stores it, by its user signed in.
    static void writeThroughTheProgram(store::Database& database, const Written& w)
    {
        app::shared().signIn(w.user, testing_support::journalKeyOf(database, w.user,
                                                                    w.user == Alice ? AlicePassword : BobPassword));
        const entries::EntryTexts stored =
            entries::storedTexts({w.subject, entries::storedLineBreaks(w.body)}, w.user, w.date);
        auto rs = database.openRecordset(QStringLiteral("Entry"));
        rs->addNew();
        rs->setField(QStringLiteral("Username"), w.user);
        rs->setField(QStringLiteral("Date"), w.date);
        rs->setField(QStringLiteral("Subject"), stored.subject);
        rs->setField(QStringLiteral("Entry"), stored.body);
        rs->update();
        app::shared().signOut();
    }

    // The name and password typed on the real log-in screen and Log In
    // pressed, the screen loaded first as at start-up.
    void signInOnTheLoginScreen(const QString& name, const QString& password)
    {
        if (!app::forms().isLoaded(ScreenId::Login) || !app::forms().get(ScreenId::Login).isVisible()) {
            app::forms().show(ScreenId::Login);
            settle();
        }
        control<QLineEdit>(ScreenId::Login, QStringLiteral("txtUsername"))->setText(name);
        control<QLineEdit>(ScreenId::Login, QStringLiteral("txtPassword"))->setText(password);
        control<QPushButton>(ScreenId::Login, QStringLiteral("cmdLogin"))->click();
        settle();
    }

    // Fails the test for any word of an encrypted entry in a message shown
    // so far or in `shown`.
    void expectNoEncryptedTextIn(QStringList shown = {})
    {
        for (const app::Message& m : script.messages())
            shown << m.text;
        for (const Written& w : kEncrypted)
            for (const QString& word : distinctiveWords(w))
                for (const QString& text : shown)
                    EXPECT_FALSE(text.contains(word)) << word.toStdString() << " shown in: " << text.toStdString();
    }

    std::unique_ptr<testing_support::TestJournal> server_;
    QString aliceRecoveryKey;
};

QString engineName(EngineKind kind)
{
    return kind == EngineKind::File ? QStringLiteral("File") : QStringLiteral("Server");
}

// A table of cases, each case a test on each engine, named by both.
template <class Case, const std::vector<Case>& (*cases)()>
class EachCaseOnEachEngine : public GroupMember,
                             public ::testing::WithParamInterface<std::tuple<EngineKind, size_t>> {
protected:
    EachCaseOnEachEngine() : GroupMember(std::get<0>(GetParam())) {}
    static const Case& thisCase() { return cases()[std::get<1>(GetParam())]; }

public:
    static auto params()
    {
        return ::testing::Combine(::testing::ValuesIn(testing_support::testedEngines()),
                                  ::testing::Range<size_t>(0, cases().size()));
    }
    static std::string name(const ::testing::TestParamInfo<std::tuple<EngineKind, size_t>>& info)
    {
        return engineName(std::get<0>(info.param)).toStdString() + "_" + cases()[std::get<1>(info.param)].name;
    }
};

// ---------------------------------------------------------------------------
// What a dump shows.

// The forms a text can take in a dump: its UTF-8 and its code-page bytes.
std::vector<QByteArray> spellings(const QString& text)
{
    return {text.toUtf8(), text.toLatin1()};
}

// The pieces of six characters of a scrambled text that a dump prints as
// they are: no control character and nothing a dump escapes or quotes.
std::vector<QByteArray> scrambledPieces(const QString& typed)
{
    const QString scrambled = ScrambleText(typed, entries::kScrambleKey);
    std::vector<QByteArray> pieces;
    for (qsizetype at = 0; at + 6 <= scrambled.size(); ++at) {
        const QString piece = scrambled.mid(at, 6);
        const bool printable = std::all_of(piece.begin(), piece.end(), [](QChar c) {
            return c.unicode() >= 0x20 && !(c.unicode() >= 0x7f && c.unicode() < 0xa0) && c != u'\'' && c != u'"' &&
                   c != u'\\';
        });
        if (printable)
            pieces.push_back(piece.toUtf8());
    }
    return pieces;
}

class GroupMemberDump : public GroupMember, public ::testing::WithParamInterface<EngineKind> {
protected:
    GroupMemberDump() : GroupMember(GetParam()) {}
};

TEST_P(GroupMemberDump, HoldsNoTextOfAnEncryptedEntryNorThePasswordNorTheRecoveryKey)
{
    const QByteArray dump = dumpWithTool(journal());
    ASSERT_FALSE(dump.isEmpty());

    // The classic format is no protection: the scrambled texts of Carol's
    // entry are there to find (which also shows that the search below
    // would find a scrambled text).
    size_t carolsPieces = 0;
    for (const QString& typed : {kSeedFormat.subject, kSeedFormat.body})
        for (const QByteArray& piece : scrambledPieces(typed)) {
            EXPECT_TRUE(dump.contains(piece)) << "Carol's scrambled " << piece.toStdString();
            ++carolsPieces;
        }
    EXPECT_GE(carolsPieces, 10u);

    for (const Written& w : kEncrypted) {
        SCOPED_TRACE((w.user + u' ' + w.date.toString(Qt::ISODate)).toStdString());
        QStringList plain = distinctiveWords(w);
        plain << w.subject << w.body.split(u'\n');
        for (const QString& text : plain)
            for (const QByteArray& bytes : spellings(text))
                EXPECT_FALSE(dump.contains(bytes)) << text.toStdString();
        for (const QString& typed : {w.subject, entries::storedLineBreaks(w.body)}) {
            const std::vector<QByteArray> pieces = scrambledPieces(typed);
            EXPECT_FALSE(pieces.empty());
            for (const QByteArray& piece : pieces)
                EXPECT_FALSE(dump.contains(piece)) << "scrambled " << piece.toStdString();
        }
    }

    ASSERT_EQ(aliceRecoveryKey.size(), 65);
    for (const QString& secret : {AlicePassword, BobPassword, aliceRecoveryKey, QString(aliceRecoveryKey).remove(u'-')}) {
        EXPECT_FALSE(dump.contains(secret.toUtf8())) << secret.toStdString();
        EXPECT_FALSE(dump.contains(secret.toLower().toUtf8())) << secret.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, GroupMemberDump, ::testing::ValuesIn(testing_support::testedEngines()),
                         [](const ::testing::TestParamInfo<EngineKind>& info) {
                             return engineName(info.param).toStdString();
                         });

// ---------------------------------------------------------------------------
// Changes to stored entries.

// A change to stored entries made with the member's tool, and Alice's
// entries that it leaves damaged, newest first.
struct Tampering {
    const char* name;
    QString statements;
    std::vector<QDate> damaged;
};

// The texts of two rows exchanged, through tables of the tool's session.
QString swappedTexts(const QString& first, const QString& second)
{
    return QStringLiteral("CREATE TEMP TABLE first_row AS SELECT \"Subject\" AS s, \"Entry\" AS e FROM \"Entry\" WHERE %1;\n"
                          "CREATE TEMP TABLE second_row AS SELECT \"Subject\" AS s, \"Entry\" AS e FROM \"Entry\" WHERE %2;\n"
                          "UPDATE \"Entry\" SET \"Subject\" = (SELECT s FROM second_row), \"Entry\" = (SELECT e FROM "
                          "second_row) WHERE %1;\n"
                          "UPDATE \"Entry\" SET \"Subject\" = (SELECT s FROM first_row), \"Entry\" = (SELECT e FROM "
                          "first_row) WHERE %2;\n")
        .arg(first, second);
}

const std::vector<Tampering>& tamperings()
{
    static const std::vector<Tampering> cases = {
        {"FlippedByte",
         QStringLiteral("UPDATE \"Entry\" SET \"Entry\" = substr(\"Entry\", 1, 29) || CASE substr(\"Entry\", 30, 1) "
                        "WHEN 'A' THEN 'B' ELSE 'A' END || substr(\"Entry\", 31) WHERE %1;\n")
             .arg(rowOf(Alice, Today)),
         {Today}},
        {"SwappedBetweenDates", swappedTexts(rowOf(Alice, Today), rowOf(Alice, Before)), {Today, Before}},
        {"SwappedBetweenUsers", swappedTexts(rowOf(Alice, Today), rowOf(Bob, Today)), {Today}},
        {"SubjectAndBodySwapped",
         QStringLiteral("UPDATE \"Entry\" SET \"Subject\" = \"Entry\", \"Entry\" = \"Subject\" WHERE %1;\n")
             .arg(rowOf(Alice, Before)),
         {Before}},
        {"MovedToAnotherDate",
         QStringLiteral("UPDATE \"Entry\" SET \"Date\" = %1 WHERE %2;\n").arg(day(Elsewhere), rowOf(Alice, Yesterday)),
         {Elsewhere}},
        {"CopiedFromAnotherUser",
         QStringLiteral("INSERT INTO \"Entry\" (\"Username\", \"Date\", \"Subject\", \"Entry\") "
                        "SELECT 'Alice', \"Date\", \"Subject\", \"Entry\" FROM \"Entry\" WHERE %1;\n")
             .arg(rowOf(Bob, BobsDay)),
         {BobsDay}},
        {"ReplacedByASeedScrambledText",
         QStringLiteral("UPDATE \"Entry\" SET \"Subject\" = (SELECT \"Subject\" FROM \"Entry\" WHERE %1), "
                        "\"Entry\" = (SELECT \"Entry\" FROM \"Entry\" WHERE %1) WHERE %2;\n")
             .arg(rowOf(Carol, Today), rowOf(Alice, Today)),
         {Today}},
    };
    return cases;
}

using GroupMemberChange = EachCaseOnEachEngine<Tampering, tamperings>;

TEST_P(GroupMemberChange, IsReportedAsDamagedByTheEntryScreenFindAndExportAndNeverShown)
{
    const std::vector<QDate>& damaged = thisCase().damaged;
    const auto isDamaged = [&](const QDate& d) { return std::count(damaged.begin(), damaged.end(), d) > 0; };
    changeWithTool(journal(), thisCase().statements);

    signInOnTheLoginScreen(Alice, AlicePassword);
    ASSERT_TRUE(app::forms().get(ScreenId::Main).isVisible());
    ASSERT_TRUE(app::shared().CurrentKey.has_value());
    const std::shared_ptr<store::Database> database = app::shared().SharedDatabase;

    // Alice's dates as the program reads them, newest first.
    std::vector<QDate> dates;
    entries::EntryWalk walkDates(*database, Alice, entries::Order::NewestFirst, entries::EntryWalk::Fields::Dates);
    while (!walkDates.done())
        for (const entries::StoredEntry& e : walkDates.next(16))
            dates.push_back(e.date);
    std::vector<QDate> readable;
    std::copy_if(dates.begin(), dates.end(), std::back_inserter(readable), [&](const QDate& d) { return !isDamaged(d); });
    ASSERT_EQ(readable.size() + damaged.size(), dates.size());

    // The entry screen, picking each of her days in turn (it opens on today).
    const QString says = QStringLiteral("The entry stored for this date cannot be read: its text does not open with "
                                        "your journal key.");
    if (isDamaged(Today))
        script.expectMessageContaining(says, QStringLiteral("Database Error"), Icon::Exclamation);
    openFromMenu();
    for (const QDate& d : dates) {
        SCOPED_TRACE(d.toString(Qt::ISODate).toStdString());
        if (d != Today) {
            if (isDamaged(d))
                script.expectMessageContaining(says, QStringLiteral("Database Error"), Icon::Exclamation);
            pick(d);
        }
        ASSERT_EQ(date()->date(), d);
        if (isDamaged(d)) {
            EXPECT_EQ(subject()->text(), QString());
            EXPECT_EQ(body()->toPlainText(), QString());
        } else {
            EXPECT_EQ(subject()->text(), aliceOn(d).subject);
            EXPECT_EQ(body()->toPlainText(), aliceOn(d).body);
        }
    }
    EXPECT_TRUE(script.scriptUsedUp());

    // Find names the damaged entries and finds every other one.
    entries::EntrySearch search(database, Alice, QStringLiteral("the"));
    std::vector<entries::FoundEntry> found;
    while (!search.finished())
        search.step(4, found);
    EXPECT_EQ(search.unreadable(), damaged);
    std::vector<QDate> foundDates;
    for (const entries::FoundEntry& f : found) {
        foundDates.push_back(f.date);
        EXPECT_EQ(f.subject, aliceOn(f.date).subject);
    }
    EXPECT_EQ(foundDates, readable);

    // Export stops at the oldest damaged entry, naming it.
    QString reported;
    entries::EntryWalk walk(*database, Alice, entries::Order::OldestFirst, entries::EntryWalk::Fields::Texts);
    try {
        while (!walk.done())
            for (const entries::StoredEntry& e : walk.next(16))
                entries::shownEntry(e, Alice);
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.kind(), store::ErrorKind::Damaged);
        reported = e.message();
    }
    EXPECT_TRUE(reported.startsWith(QStringLiteral("The entry of ") + entries::longDate(damaged.back()) +
                                    QStringLiteral(" cannot be read")))
        << reported.toStdString();

    expectNoEncryptedTextIn();
}

INSTANTIATE_TEST_SUITE_P(Engines, GroupMemberChange, GroupMemberChange::params(), GroupMemberChange::name);

// ---------------------------------------------------------------------------
// Signing in with what the member wrote.

// A change to the account made with the member's tool, the password the
// member then types, and whether Alice's own password still opens.
struct Forgery {
    const char* name;
    QString statements;
    QString typed;
    bool ownPasswordOpens;
};

const QString kKnownPassword = QStringLiteral("letmein");

const std::vector<Forgery>& forgeries()
{
    static const std::vector<Forgery> cases = {
        {"DigestOfAKnownPassword",
         QStringLiteral("UPDATE \"Users\" SET \"Password\" = md5('letmein') WHERE \"Username\" = 'Alice';\n"),
         kKnownPassword, true},
        {"DigestInCapitals",
         QStringLiteral("UPDATE \"Users\" SET \"Password\" = upper(md5('letmein')) WHERE \"Username\" = 'Alice';\n"),
         kKnownPassword, true},
        // Bob's wrap names Bob: in Alice's row it opens with no password.
        {"AnotherUsersKeyWithItsPassword",
         QStringLiteral("UPDATE \"JournalKeys\" SET \"PasswordKey\" = (SELECT \"PasswordKey\" FROM \"JournalKeys\" "
                        "WHERE \"Username\" = 'Bob') WHERE \"Username\" = 'Alice';\n"),
         BobPassword, false},
    };
    return cases;
}

using GroupMemberSignIn = EachCaseOnEachEngine<Forgery, forgeries>;

TEST_P(GroupMemberSignIn, DoesNotOpenTheAccount)
{
    changeWithTool(journal(), thisCase().statements);

    script.expectMessage(QStringLiteral("Incorrect Password"), QStringLiteral("Login Error"), Icon::Exclamation);
    signInOnTheLoginScreen(Alice, thisCase().typed);
    EXPECT_TRUE(app::shared().CurrentUser.isEmpty());
    EXPECT_FALSE(app::shared().CurrentKey.has_value());
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Main) && app::forms().get(ScreenId::Main).isVisible());

    if (!thisCase().ownPasswordOpens)
        script.expectMessage(QStringLiteral("Incorrect Password"), QStringLiteral("Login Error"), Icon::Exclamation);
    signInOnTheLoginScreen(Alice, AlicePassword);
    EXPECT_EQ(app::shared().CurrentUser.isEmpty(), !thisCase().ownPasswordOpens);
    EXPECT_EQ(app::shared().CurrentKey.has_value(), thisCase().ownPasswordOpens);
    EXPECT_TRUE(script.scriptUsedUp());
}

INSTANTIATE_TEST_SUITE_P(Engines, GroupMemberSignIn, GroupMemberSignIn::params(), GroupMemberSignIn::name);

// A member who deletes Alice's key and writes a digest of a password of
// their own does not get in: the journal is seen to be sealed, and nobody
// signs in as Alice until the key is restored.
TEST_P(GroupMemberDump, TakingTheAccountOverByDeletingTheKeyIsRefused)
{
    changeWithTool(journal(), QStringLiteral("DELETE FROM \"JournalKeys\" WHERE \"Username\" = 'Alice';\n"
                                             "UPDATE \"Users\" SET \"Password\" = md5('letmein') WHERE \"Username\" = "
                                             "'Alice';\n"));
    script.expectMessageContaining(QStringLiteral("The journal of \"Alice\" is encrypted, but its key is missing from "
                                                  "the database."),
                                   QStringLiteral("Database Error"), app::Icon::Exclamation);
    signInOnTheLoginScreen(Alice, kKnownPassword);
    EXPECT_TRUE(script.scriptUsedUp());
    EXPECT_TRUE(app::shared().CurrentUser.isEmpty());
    EXPECT_FALSE(app::shared().CurrentKey.has_value());
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Main) && app::forms().get(ScreenId::Main).isVisible());
    expectNoEncryptedTextIn();
}

} // namespace
