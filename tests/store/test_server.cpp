// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of what only the PostgreSQL engine has, on the test run's own real
// server (how it is reached safely is in test_server_connection.cpp):
// connecting (a server that cannot be reached, refused credentials,
// a database without the Scrivlo tables), making the tables, two computers
// at once kept apart by the server's unique indexes, how texts are kept, and
// a dropped connection that the store reconnects once the server is back.
#include "pg_server.h"
#include "store/database.h"
#include "store/recordset.h"
#include "store_test_util.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace store;
using namespace store_test;
using testing_support::PgServer;
using testing_support::TempServerDatabase;

namespace {

const QDate March5(2006, 3, 5);

// Starts the server again when a test that stopped it ends, however it ends.
struct RestartGuard {
    ~RestartGuard()
    {
        if (!PgServer::instance().running())
            PgServer::instance().start();
    }
};

} // namespace

TEST(Server, ConnectingToWhatIsNotAUsableScrivloDatabaseSaysWhy)
{
    QTemporaryDir nowhere;
    TempServerDatabase empty(false);
    PgServer& server = PgServer::instance();
    const struct {
        const char* what;
        QString uri;
        ErrorKind kind;
        QStringList says;     // parts of the message
    } cases[] = {
        {"no server listening", QStringLiteral("postgresql:///journal?host=%1").arg(nowhere.path()), ErrorKind::Unreachable,
         {QStringLiteral("The database server postgresql:///journal?host=%1 cannot be reached: ").arg(nowhere.path()),
          QStringLiteral("No such file or directory")}},
        {"no password", server.uri(empty.name(), QStringLiteral("needs_password")), ErrorKind::AccessDenied,
         {QStringLiteral("refused the user name or password")}},
        {"no such role", server.uri(empty.name(), QStringLiteral("nobody")), ErrorKind::AccessDenied,
         {QStringLiteral("nobody")}},
        {"no such database", server.uri(QStringLiteral("no_such_journal")), ErrorKind::NotFound,
         {QStringLiteral("no_such_journal")}},
        {"a database without the Scrivlo tables", empty.source(), ErrorKind::MissingTable,
         {QStringLiteral("has no table \"Users\", so it is not a Scrivlo database.")}},
    };
    // No password file of the user's may answer for the test.
    qputenv("PGPASSFILE", "/dev/null");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StoreError e = errorOf([&] { Database::connect(c.uri); });
        EXPECT_EQ(int(e.kind()), int(c.kind)) << e.message().toStdString();
        for (const QString& part : c.says)
            EXPECT_TRUE(e.message().contains(part)) << e.message().toStdString() << "\nlacks: " << part.toStdString();
    }
    qunsetenv("PGPASSFILE");
}

TEST(Server, TablesAreMadeOnlyInAnEmptyDatabase)
{
    TempServerDatabase empty(false);
    createServerDatabase(empty.source());
    auto db = Database::connect(empty.source());
    EXPECT_EQ(db->openRecordset(QStringLiteral("Users"))->recordCount(), 0);
    EXPECT_EQ(db->integrityCheck(), QStringLiteral("ok"));
    const StoreError again = errorOf([&] { createServerDatabase(empty.source()); });
    EXPECT_EQ(int(again.kind()), int(ErrorKind::Usage));
    EXPECT_TRUE(again.message().contains(QStringLiteral("already holds tables (Entry, JournalKeys, Users)"))) << again.message().toStdString();
    // The letter-case function is the server's own immutable function, not
    // lower() under the server's locale (this test server's is C, where
    // lower('É') stays 'É').
    EXPECT_EQ(empty.scalar(QStringLiteral("SELECT provolatile::text FROM pg_proc WHERE proname = 'scrivlo_fold'")).toString(),
              QStringLiteral("i"));
    EXPECT_EQ(empty.scalar(QStringLiteral("SELECT lower('ÉŠŸ')")).toString(), QStringLiteral("ÉŠŸ"));
    EXPECT_EQ(empty.scalar(QStringLiteral("SELECT scrivlo_fold('ÉŠŸAz×Ě')")).toString(), QStringLiteral("éšÿaz×Ě"));
}

TEST(Server, TwoComputersAtOnceAreKeptApartByTheServersIndexes)
{
    TempServerDatabase journal;
    auto first = journal.open();
    auto second = journal.open();
    addUserThrough(*first, QStringLiteral("Émile"));
    // The other computer sees the new user at once and signs in as them.
    EXPECT_EQ(second->openRecordset(logInStatement(QStringLiteral("émile")))->recordCount(), 1);
    // Both add the same user's entry for the same date: one is refused.
    auto a = first->openRecordset(dayAllStatement(QStringLiteral("Émile"), March5));
    auto b = second->openRecordset(dayAllStatement(QStringLiteral("ÉMILE"), March5));
    ASSERT_EQ(a->recordCount(), 0);
    ASSERT_EQ(b->recordCount(), 0);
    for (auto* rs : {a.get(), b.get()}) {
        rs->addNew();
        rs->setField(QStringLiteral("Username"), QStringLiteral("Émile"));
        rs->setField(QStringLiteral("Date"), March5);
        rs->setField(QStringLiteral("Subject"), rs == a.get() ? QStringLiteral("first") : QStringLiteral("second"));
    }
    a->update();
    const StoreError e = errorOf([&] { b->update(); });
    EXPECT_EQ(int(e.kind()), int(ErrorKind::Duplicate)) << e.message().toStdString();
    EXPECT_EQ(journal.column(QStringLiteral("SELECT Subject FROM Entry")), std::vector<QVariant>{QStringLiteral("first")});
    // The same name in another letter case is refused from either computer.
    EXPECT_EQ(int(errorOf([&] { addUserThrough(*second, QStringLiteral("ÉMILE")); }).kind()), int(ErrorKind::Duplicate));
    // The refused computer's connection goes on working.
    addEntryThrough(*second, QStringLiteral("Émile"), March5.addDays(1));
    EXPECT_EQ(journal.count(QStringLiteral("Entry")), 2);
}

TEST(Server, TextsAreKeptAsTheSameCharactersWithOnlyCodeZeroAndBackslashEscaped)
{
    TempServerDatabase journal;
    auto db = journal.open();
    QString every;
    for (int c = 0; c < 256; ++c)
        every += QChar(char16_t(c == 0x80 ? 0x20AC : c));
    addEntryThrough(*db, QStringLiteral("a\\b"), March5, every);
    // As the server holds them: the characters themselves, code 0 as \0 and
    // a backslash doubled; nothing else changed.
    QString expected = every;
    expected.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QChar(0), QStringLiteral("\\0"));
    const std::vector<QVariant> raw = journal.column(QStringLiteral("SELECT replace(Subject, '\\', '/') FROM Entry"));
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].toString(), QString(expected).replace(u'\\', u'/'));
    auto rs = db->openRecordset(dayStatement(QStringLiteral("A\\B"), March5));
    ASSERT_EQ(rs->recordCount(), 1);
    EXPECT_TRUE(rs->field(QStringLiteral("Subject")).toString() == every);
    EXPECT_EQ(rs->field(QStringLiteral("Username")).toString(), QStringLiteral("a\\b"));
}

TEST(Server, ADroppedConnectionIsReportedThenReconnectedOnceTheServerIsBack)
{
    TempServerDatabase journal;
    auto db = journal.open();
    addUserThrough(*db, QStringLiteral("alice"));
    addEntryThrough(*db, QStringLiteral("alice"), March5);
    auto table = db->openRecordset(QStringLiteral("Entry"));
    RestartGuard guard;
    PgServer::instance().stop();
    // The next action says that the connection was lost; while the server
    // is away, every action says that it cannot be reached.
    const StoreError lost = errorOf([&] { db->openRecordset(dayStatement(QStringLiteral("alice"), March5)); });
    EXPECT_EQ(int(lost.kind()), int(ErrorKind::Unreachable)) << lost.message().toStdString();
    EXPECT_TRUE(lost.message().contains(journal.source())) << lost.message().toStdString();
    const StoreError away = errorOf([&] { addEntryThrough(*db, QStringLiteral("alice"), March5.addDays(1)); });
    EXPECT_EQ(int(away.kind()), int(ErrorKind::Unreachable));
    EXPECT_TRUE(away.message().contains(QStringLiteral("cannot be reached"))) << away.message().toStdString();
    PgServer::instance().start();
    // The same actions now work, on the same Database and recordsets.
    EXPECT_EQ(db->openRecordset(dayStatement(QStringLiteral("alice"), March5))->recordCount(), 1);
    addEntryThrough(*db, QStringLiteral("alice"), March5.addDays(1));
    EXPECT_EQ(table->recordCount(), 2);
    EXPECT_EQ(journal.count(QStringLiteral("Entry")), 2);
}

TEST(Server, AChangeUnderWayWhenTheConnectionDropsIsNotKeptHalfDone)
{
    TempServerDatabase journal;
    auto db = journal.open();
    addUserThrough(*db, QStringLiteral("alice"));
    for (int i = 0; i < 3; ++i)
        addEntryThrough(*db, QStringLiteral("alice"), March5.addDays(i));
    RestartGuard guard;
    try {
        Transaction t(*db);
        auto rs = db->openRecordset(userEntriesStatement(QStringLiteral("alice")));
        rs->deleteCurrent();
        PgServer::instance().stop();
        rs->moveNext();
        rs->deleteCurrent();
        t.commit();
        ADD_FAILURE() << "a change went on without its server";
    } catch (const StoreError& e) {
        EXPECT_EQ(int(e.kind()), int(ErrorKind::Unreachable)) << e.message().toStdString();
    }
    PgServer::instance().start();
    EXPECT_EQ(journal.count(QStringLiteral("Entry")), 3);
    // And the connection is usable again for the next change.
    Transaction t(*db);
    auto rs = db->openRecordset(userEntriesStatement(QStringLiteral("alice")));
    rs->deleteCurrent();
    t.commit();
    EXPECT_EQ(journal.count(QStringLiteral("Entry")), 2);
}

TEST(Server, DatesReadBackAsDatesWhateverTheDatabasesDateStyle)
{
    TempServerDatabase journal;
    PgServer::instance().exec(journal.name(),
                              QStringLiteral("ALTER DATABASE %1 SET DateStyle = 'SQL, DMY'").arg(journal.name()));
    auto db = journal.open();
    addEntryThrough(*db, QStringLiteral("alice"), March5);
    auto rs = db->openRecordset(dayStatement(QStringLiteral("alice"), March5));
    ASSERT_EQ(rs->recordCount(), 1);
    const QVariant date = rs->field(QStringLiteral("Date"));
    EXPECT_EQ(date.typeId(), QMetaType::QDateTime);
    EXPECT_EQ(date.toDateTime(), QDateTime(March5, QTime(0, 0), Qt::UTC));
}
