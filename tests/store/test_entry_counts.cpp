// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the counts that the schema keeps in EntryCounts: every way a row
// of Entry is written (added, deleted, given another owner, through the store
// or straight through SQLite, one at a time or many at once, rolled back)
// leaves each user's kept count equal to the number of rows a case-blind
// comparison of the owner's name finds.
#include "store/database.h"
#include "store/recordset.h"
#include "temp_database.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

class EntryCountsTest : public ::testing::Test {
protected:
    testing_support::TempDatabase db;

    // Both read through the store, with the program's own letter-case rule.
    qlonglong kept(const QString& user)
    {
        auto rs = db.open()->openRecordset(QStringLiteral("SELECT Entries From EntryCounts WHERE Username = '") +
                                           QString(user).replace(u'\'', QStringLiteral("''")) + u'\'');
        return rs->eof() ? 0 : rs->field(0).toLongLong();
    }
    qlonglong rows(const QString& user)
    {
        auto rs = db.open()->openRecordset(QStringLiteral("SELECT Count(*) From Entry WHERE Username = '") +
                                           QString(user).replace(u'\'', QStringLiteral("''")) + u'\'');
        return rs->field(0).toLongLong();
    }
    void expectKeptCountsMatch(const char* when)
    {
        SCOPED_TRACE(when);
        for (const QString& user : {QStringLiteral("Alice"), QStringLiteral("Bob"), QStringLiteral("\u00c9mile")})
            EXPECT_EQ(kept(user), rows(user)) << user.toStdString();
        // One row per name, whatever the letter case it was written in.
        EXPECT_LE(db.count(QStringLiteral("EntryCounts")), 3);
    }
};

TEST_F(EntryCountsTest, AKeptCountFollowsEveryChangeToEntry)
{
    EXPECT_EQ(db.count(QStringLiteral("EntryCounts")), 0);

    // Added one at a time, the owner written in several letter cases.
    db.addEntry(QStringLiteral("Alice"), QDate(2020, 1, 1), QStringLiteral("s"), QStringLiteral("b"));
    db.addEntry(QStringLiteral("ALICE"), QDate(2020, 1, 2), QStringLiteral("s"), QStringLiteral("b"));
    db.addEntry(QStringLiteral("\u00e9mile"), QDate(2020, 1, 1), QStringLiteral("s"), QStringLiteral("b"));
    expectKeptCountsMatch("added one at a time");
    EXPECT_EQ(kept(QStringLiteral("alice")), 2);

    // Many at once.
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                           "INSERT INTO Entry (Username, \"Date\", Subject, Entry) "
                           "SELECT 'Bob', datetime('1900-01-01', '+' || i || ' days'), 's', 'b' FROM n"));
    expectKeptCountsMatch("added at once");
    EXPECT_EQ(kept(QStringLiteral("Bob")), 500);

    // Deleted, and given another owner.
    db.exec(QStringLiteral("DELETE FROM Entry WHERE Username = 'Bob' AND \"Date\" < '1900-03-01'"));
    expectKeptCountsMatch("some deleted");
    db.exec(QStringLiteral("UPDATE Entry SET Username = 'alice' WHERE Username = 'Bob' AND \"Date\" < '1900-06-01'"));
    expectKeptCountsMatch("given another owner");
    db.exec(QStringLiteral("UPDATE Entry SET Subject = 'x' WHERE Username = 'alice'"));
    expectKeptCountsMatch("other fields changed");

    // A change rolled back leaves the counts as they were.
    const qlonglong before = kept(QStringLiteral("Bob"));
    db.exec(QStringLiteral("BEGIN; DELETE FROM Entry WHERE Username = 'Bob'; ROLLBACK;"));
    EXPECT_EQ(kept(QStringLiteral("Bob")), before);

    // Through the store, as the screens write.
    {
        auto database = db.open();
        auto rs = database->openRecordset(QStringLiteral("Entry"));
        rs->addNew();
        rs->setField(QStringLiteral("Username"), QStringLiteral("Bob"));
        rs->setField(QStringLiteral("Date"), QDate(2030, 1, 1));
        rs->update();
        rs->close();
        store::Transaction t(*database);
        auto bobs = database->openRecordset(QStringLiteral("SELECT * From Entry WHERE Entry.Username='bob';"));
        bobs->moveLast();
        bobs->moveFirst();
        const int n = bobs->recordCount();
        for (int i = 0; i < n; ++i) {
            bobs->deleteCurrent();
            bobs->moveNext();
        }
        bobs.reset();
        t.commit();
    }
    expectKeptCountsMatch("through the store");
    EXPECT_EQ(kept(QStringLiteral("Bob")), 0);
    EXPECT_GT(kept(QStringLiteral("Alice")), 2);

    // Rows without an owner are nobody's.
    db.exec(QStringLiteral("INSERT INTO Entry (Username, \"Date\") VALUES (NULL, '2001-01-01 00:00:00')"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM EntryCounts WHERE Username IS NULL")).toLongLong(), 0);
    expectKeptCountsMatch("a row without an owner");
}

} // namespace
