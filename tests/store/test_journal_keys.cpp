// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the table of journal keys on both engines: a new journal has it as
// the blank schema says, and a journal made before it gets the very same
// table and index from an upgrade, in one transaction, touching nothing else;
// an upgrade of a journal that has them changes nothing; the question whether
// the table is there follows another program's upgrade; one row per user
// whatever the letter case; the marker that stands for a digest is stored
// unchanged and is no digest.
#include "store/database.h"
#include "store/journal_keys.h"
#include "store/recordset.h"
#include "store_test_util.h"
#include "temp_database.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using store::JournalKeysUpgrade;
using store_test::errorOf;
using testing_support::EngineKind;
using testing_support::TestJournal;

namespace {

void addKey(store::Database& db, const QString& user, const QVariant& passwordKey, const QVariant& recoveryKey)
{
    auto rs = db.openRecordset(store::kJournalKeysTable);
    rs->addNew();
    rs->setField(store::kJournalKeysUsername, user);
    rs->setField(store::kJournalKeysPasswordKey, passwordKey);
    rs->setField(store::kJournalKeysRecoveryKey, recoveryKey);
    rs->update();
}

class JournalKeysTest : public ::testing::TestWithParam<EngineKind> {
protected:
    JournalKeysTest() : journal(TestJournal::make(GetParam())) {}

    bool file() const { return GetParam() == EngineKind::File; }

    // How the engine describes the table and its indexes, one line each:
    // what a new journal and an upgraded one must have alike.
    std::vector<QVariant> structure() const
    {
        if (file())
            return journal->column(QStringLiteral("SELECT type || ' ' || name || ' ' || sql FROM sqlite_master "
                                                  "WHERE tbl_name = 'JournalKeys' ORDER BY name"));
        std::vector<QVariant> lines = journal->column(QStringLiteral(
            "SELECT column_name || ' ' || data_type || ' ' || is_nullable || ' ' || is_identity || ' ' || "
            "coalesce(identity_generation, '-') FROM information_schema.columns WHERE table_schema = current_schema() "
            "AND table_name = 'JournalKeys' ORDER BY ordinal_position"));
        for (const QVariant& index : journal->column(QStringLiteral(
                 "SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() AND tablename = 'JournalKeys' "
                 "ORDER BY indexname")))
            lines.push_back(index);
        return lines;
    }

    // Every value of Users and Entry, as text, in row order.
    std::vector<QVariant> usersAndEntries() const
    {
        std::vector<QVariant> rows = journal->column(
            QStringLiteral("SELECT Username || '|' || Password FROM Users ORDER BY rowid"));
        for (const QVariant& v : journal->column(QStringLiteral(
                 "SELECT Username || '|' || Subject || '|' || \"Entry\" FROM Entry ORDER BY rowid")))
            rows.push_back(v);
        return rows;
    }

    void dropTable() const { journal->exec(QStringLiteral("DROP TABLE \"JournalKeys\"")); }

    std::unique_ptr<TestJournal> journal;
};

TEST_P(JournalKeysTest, ANewJournalHasTheTableAsTheBlankSchemaSays)
{
    // The file's statements are the blank schema's, letter for letter.
    if (file()) {
        for (const QString& statement : store::journalKeysFileSchema())
            EXPECT_TRUE(testing_support::schemaText().contains(statement + u';')) << statement.toStdString();
    }
    auto db = journal->open();
    EXPECT_TRUE(store::hasJournalKeys(*db));
    EXPECT_TRUE(db->hasIndex(store::kJournalKeysTable, store::kJournalKeysIndex));
    EXPECT_EQ(db->openRecordset(store::kJournalKeysTable)->fieldNames(),
              (QStringList{store::kJournalKeysUsername, store::kJournalKeysPasswordKey, store::kJournalKeysRecoveryKey}));
    EXPECT_EQ(store::addJournalKeys(*db), JournalKeysUpgrade::AlreadyThere);
}

TEST_P(JournalKeysTest, AnUpgradeGivesAnOlderJournalTheSameTableAndIndexAndTouchesNothingElse)
{
    const std::vector<QVariant> made = structure();
    // The file: the table and its index; the server: four fields (the row
    // number first) and two indexes (the row number's and the name's).
    ASSERT_EQ(made.size(), file() ? 2u : 6u);
    journal->addUser(QStringLiteral("O'Hara"), QStringLiteral("pw"));
    journal->addUser(QStringLiteral("Émile"), QStringLiteral("pw2"));
    journal->addEntry(QStringLiteral("Émile"), QDate(2006, 3, 5), QStringLiteral("subject"), QStringLiteral("body"));
    dropTable();
    const std::vector<QVariant> before = usersAndEntries();
    ASSERT_EQ(before.size(), 3u);

    auto db = journal->open();
    EXPECT_FALSE(store::hasJournalKeys(*db));
    EXPECT_EQ(store::addJournalKeys(*db), JournalKeysUpgrade::AddedTable);
    EXPECT_TRUE(store::hasJournalKeys(*db));
    EXPECT_EQ(structure(), made);
    EXPECT_EQ(usersAndEntries(), before);
    // The same connection writes to the new table at once.
    addKey(*db, QStringLiteral("Émile"), QStringLiteral("p"), QStringLiteral("r"));
    EXPECT_EQ(journal->count(QStringLiteral("JournalKeys")), 1);

    EXPECT_EQ(store::addJournalKeys(*db), JournalKeysUpgrade::AlreadyThere);
    EXPECT_EQ(structure(), made);
    EXPECT_EQ(journal->count(QStringLiteral("JournalKeys")), 1);
}

TEST_P(JournalKeysTest, AnUpgradeThatFailsPartWayLeavesNothingBehind)
{
    // Something else holds the index's name: the table is made first, the
    // index then fails, and the table must go with it.
    dropTable();
    journal->exec(QStringLiteral("CREATE TABLE \"JournalKeysByName\" (x text)"));
    auto db = journal->open();
    const store::StoreError e = errorOf([&] { store::addJournalKeys(*db); });
    EXPECT_FALSE(e.message().isEmpty());
    EXPECT_FALSE(store::hasJournalKeys(*db));
    EXPECT_TRUE(structure().empty());
}

TEST_P(JournalKeysTest, ATableWithoutItsIndexGetsTheIndexWhichKeepsOneRowPerUser)
{
    journal->exec(QStringLiteral("DROP INDEX \"JournalKeysByName\""));
    auto db = journal->open();
    addKey(*db, QStringLiteral("Émile"), QStringLiteral("p"), QStringLiteral("r"));
    EXPECT_EQ(store::addJournalKeys(*db), JournalKeysUpgrade::AddedIndex);
    EXPECT_TRUE(db->hasIndex(store::kJournalKeysTable, store::kJournalKeysIndex));
    const store::StoreError twice =
        errorOf([&] { addKey(*db, QStringLiteral("éMILE"), QStringLiteral("p2"), QStringLiteral("r2")); });
    EXPECT_EQ(twice.kind(), store::ErrorKind::Duplicate) << twice.message().toStdString();
    EXPECT_EQ(journal->count(QStringLiteral("JournalKeys")), 1);
}

TEST_P(JournalKeysTest, ATableOfThatNameWithOtherFieldsIsLeftAlone)
{
    dropTable();
    journal->exec(QStringLiteral("CREATE TABLE \"JournalKeys\" (\"Username\" text, \"Other\" text)"));
    auto db = journal->open();
    const store::StoreError e = errorOf([&] { store::addJournalKeys(*db); });
    EXPECT_EQ(e.kind(), store::ErrorKind::Usage);
    EXPECT_TRUE(e.message().contains(QStringLiteral("without the field \"PasswordKey\""))) << e.message().toStdString();
    EXPECT_FALSE(db->hasIndex(store::kJournalKeysTable, store::kJournalKeysIndex));
}

TEST_P(JournalKeysTest, TheTableIsFoundOnceAnotherProgramHasAddedIt)
{
    dropTable();
    auto running = journal->open();
    ASSERT_FALSE(store::hasJournalKeys(*running));
    {
        auto admin = journal->open();
        ASSERT_EQ(store::addJournalKeys(*admin), JournalKeysUpgrade::AddedTable);
    }
    EXPECT_TRUE(store::hasJournalKeys(*running));
    addKey(*running, QStringLiteral("alice"), QStringLiteral("p"), QStringLiteral("r"));
    EXPECT_EQ(journal->count(QStringLiteral("JournalKeys")), 1);
}

TEST_P(JournalKeysTest, TheMarkerIsStoredUnchangedAndIsNoDigest)
{
    const QString marker = store::kEncryptedPasswordMarker;
    EXPECT_FALSE(QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{32}$")).match(marker).hasMatch());
    EXPECT_LT(marker.size(), 32);
    for (const QChar c : marker)
        EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7f) << int(c.unicode());
    auto db = journal->open();
    auto users = db->openRecordset(QStringLiteral("Users"));
    users->addNew();
    users->setField(QStringLiteral("Username"), QStringLiteral("alice"));
    users->setField(QStringLiteral("Password"), marker);
    users->update();
    EXPECT_EQ(journal->scalar(QStringLiteral("SELECT Password FROM Users")).toString(), marker);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, JournalKeysTest, ::testing::ValuesIn(testing_support::testedEngines()),
                         [](const auto& info) { return info.param == EngineKind::File ? "File" : "Server"; });

} // namespace
