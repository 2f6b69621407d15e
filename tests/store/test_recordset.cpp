// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of recordsets on both engines, a real database file and a real
// PostgreSQL server (one suite, run once per engine): counts, moves, field reads,
// adding, editing and deleting rows, every statement of the screens run as
// the screens write it, letter case of names across the whole ANSI code
// page, dates, and texts of every character code and of any length.
#include "crypto/ansi_codepage.h"
#include "store/database.h"
#include "store/recordset.h"
#include "store_test_util.h"
#include "temp_database.h"

#include <gtest/gtest.h>

using namespace store;
using namespace store_test;
using testing_support::EngineKind;
using testing_support::TestJournal;

namespace {

// Written as #03/05/2006# in the statements. StatementsTest also stores 3 May 2006 (#05/03/2006#),
// so a swap of day and month would find the wrong row.
const QDate March5(2006, 3, 5);

// One fixture per engine. The members are set up in the order they are declared: the journal is
// made first, then file refers to it, then db is opened from it. Moving journal below the other
// two would leave them using an object that has not been made yet.
class RecordsetTest : public ::testing::TestWithParam<EngineKind> {
protected:
    std::unique_ptr<TestJournal> journal = TestJournal::make(GetParam());
    TestJournal& file = *journal;
    std::shared_ptr<Database> db = file.open();

    // Adds a row through a recordset on the whole table, the way the screens add one. The password
    // defaults to a fixed text.
    void addUser(const QString& name, const QString& password = QStringLiteral("DIGEST"))
    {
        auto rs = db->openRecordset(QStringLiteral("Users"));
        rs->addNew();
        rs->setField(QStringLiteral("Username"), name);
        rs->setField(QStringLiteral("Password"), password);
        rs->update();
    }
    // One Entry row for a user and date. Subject and body default to "s" and "b".
    void addEntry(const QString& user, const QDate& date, const QString& subject = QStringLiteral("s"),
                  const QString& body = QStringLiteral("b"))
    {
        auto rs = db->openRecordset(QStringLiteral("Entry"));
        rs->addNew();
        rs->setField(QStringLiteral("Date"), date);
        rs->setField(QStringLiteral("Username"), user);
        rs->setField(QStringLiteral("Subject"), subject);
        rs->setField(QStringLiteral("Entry"), body);
        rs->update();
    }
    // Entries of a user on consecutive days from 1 January 2006, subjects "1", "2", ...
    void addEntries(const QString& user, int n)
    {
        // All n rows are added in one transaction, committed once at the end. For example, n = 3
        // gives 1, 2 and 3 January 2006 with the subjects "1", "2" and "3".
        Transaction t(*db);
        for (int i = 0; i < n; ++i)
            addEntry(user, QDate(2006, 1, 1).addDays(i), QString::number(i + 1));
        t.commit();
    }
    qlonglong entriesOf(const QString& user) const
    {
        // Counted by a direct query, not through a recordset, so the recordsets under test do not
        // check themselves. The user is passed as a parameter, so quotes in a name need no
        // escaping.
        return file.scalar(QStringLiteral("SELECT count(*) FROM Entry WHERE Username = ?1"), {user}).toLongLong();
    }
    // The count of a statement's recordset before any move is only 0 or 1. moveLast visits every
    // row, so afterwards the count is exact. An empty recordset returns 0 at once, because
    // moveLast on it throws NoCurrentRecord.
    int countWithMoveLast(const QString& statement)
    {
        auto rs = db->openRecordset(statement);
        if (rs->recordCount() == 0)
            return 0;
        rs->moveLast();
        return rs->recordCount();
    }
};

// f must throw a StoreError of the given kind with a non-empty message. Any other exception is not
// caught here.
void expectKind(ErrorKind kind, const std::function<void()>& f)
{
    try {
        f();
        ADD_FAILURE() << "no StoreError";
    } catch (const StoreError& e) {
        EXPECT_EQ(int(e.kind()), int(kind)) << e.message().toStdString();
        EXPECT_FALSE(e.message().isEmpty());
    }
}

} // namespace

// ---- counts ----------------------------------------------------------------

TEST_P(RecordsetTest, TableOpenedByNameHasItsExactCount)
{
    // A table opened by name has its exact count at once, unlike a statement.
    EXPECT_EQ(db->openRecordset(QStringLiteral("Users"))->recordCount(), 0);
    addEntries(QStringLiteral("alice"), 7);
    addEntries(QStringLiteral("bob"), 3);
    auto entry = db->openRecordset(QStringLiteral("Entry"));
    // 7 rows for alice and 3 for bob make 10.
    EXPECT_EQ(entry->recordCount(), 10);
    // The count follows rows added and deleted through the recordset.
    entry->addNew();
    entry->setField(QStringLiteral("Username"), QStringLiteral("carol"));
    entry->setField(QStringLiteral("Date"), March5);
    entry->update();
    EXPECT_EQ(entry->recordCount(), 11);
    entry->deleteCurrent();
    EXPECT_EQ(entry->recordCount(), 10);
    // The table's name in lower case still opens the same table.
    EXPECT_EQ(db->openRecordset(QStringLiteral("entry"))->recordCount(), 10);
}

TEST_P(RecordsetTest, StatementCountIsZeroOnlyWhenNothingMatchesOtherwiseRowsVisited)
{
    addEntries(QStringLiteral("alice"), 5);
    addEntries(QStringLiteral("bob"), 2);
    auto none = db->openRecordset(entryCountStatement(QStringLiteral("carol")));
    EXPECT_EQ(none->recordCount(), 0);
    EXPECT_TRUE(none->eof());

    // alice has 5 rows. Right after opening, the count is 1, because one row has been visited.
    auto rs = db->openRecordset(entryCountStatement(QStringLiteral("alice")));
    EXPECT_EQ(rs->recordCount(), 1);
    EXPECT_FALSE(rs->eof());
    rs->moveNext();
    // Each move onto a row not yet seen adds 1: 2, then 3. Moving back with moveFirst keeps 3, and
    // moveLast raises it to 5.
    EXPECT_EQ(rs->recordCount(), 2);
    rs->moveNext();
    EXPECT_EQ(rs->recordCount(), 3);
    rs->moveFirst();
    EXPECT_EQ(rs->recordCount(), 3);  // rows visited so far, not the position
    rs->moveLast();
    EXPECT_EQ(rs->recordCount(), 5);
    rs->moveFirst();
    EXPECT_EQ(rs->recordCount(), 5);

    auto other = db->openRecordset(entryCountStatement(QStringLiteral("bob")));
    // bob has 2 rows: 1 right after opening, 2 after moveLast.
    EXPECT_EQ(other->recordCount(), 1);
    other->moveLast();
    EXPECT_EQ(other->recordCount(), 2);
}

TEST_P(RecordsetTest, MoveLastCountsManyRowsAndMakesTheLastOneCurrent)
{
    addEntries(QStringLiteral("alice"), 1000);
    addEntries(QStringLiteral("bob"), 10);
    auto rs = db->openRecordset(entryCountStatement(QStringLiteral("alice")));
    rs->moveLast();
    EXPECT_EQ(rs->recordCount(), 1000);
    // After moveLast the current row belongs to alice, and the count covers all 1000 of her rows
    // and none of bob's 10.
    EXPECT_EQ(rs->field(QStringLiteral("Username")).toString(), QStringLiteral("alice"));
    // The row at the end of the statement's own order.
    QString last;
    // A second recordset is walked to its end to find the statement's own last row, rather than
    // assuming an order by date.
    for (auto walk = db->openRecordset(entryCountStatement(QStringLiteral("alice"))); !walk->eof(); walk->moveNext())
        last = walk->field(QStringLiteral("Subject")).toString();
    EXPECT_EQ(rs->field(QStringLiteral("Subject")).toString(), last);
    rs->moveNext();
    EXPECT_TRUE(rs->eof());
}

// ---- moves and fields --------------------------------------------------------

TEST_P(RecordsetTest, MovesVisitEveryRowOnceAndStopAtTheEnd)
{
    addEntries(QStringLiteral("alice"), 4);
    // The same checks run on a table opened by name and on a statement.
    for (const QString& source : {QStringLiteral("Entry"), entryCountStatement(QStringLiteral("alice"))}) {
        SCOPED_TRACE(source.toStdString());
        auto rs = db->openRecordset(source);
        QStringList seen;
        while (!rs->eof()) {
            seen << rs->field(QStringLiteral("Subject")).toString();
            rs->moveNext();
        }
        // Sorted, because this test does not check the order of the rows, only that each is seen
        // once.
        seen.sort();
        EXPECT_EQ(seen, (QStringList{"1", "2", "3", "4"}));
        // At the end, both a further move and a field read throw NoCurrentRecord.
        expectKind(ErrorKind::NoCurrentRecord, [&] { rs->moveNext(); });
        expectKind(ErrorKind::NoCurrentRecord, [&] { rs->field(0); });
        rs->moveFirst();
        const QString first = rs->field(QStringLiteral("Subject")).toString();
        rs->moveLast();
        const QString last = rs->field(QStringLiteral("Subject")).toString();
        // With 4 different subjects, the first and last rows cannot match.
        EXPECT_NE(first, last);
        rs->moveNext();
        EXPECT_TRUE(rs->eof());
        // moveFirst works again after the recordset has reached its end.
        rs->moveFirst();
        EXPECT_EQ(rs->field(QStringLiteral("Subject")).toString(), first);
    }
}

TEST_P(RecordsetTest, AnEmptyRecordsetHasNoCurrentRow)
{
    // An empty table and a log-in statement for a user who does not exist.
    for (const QString& source : {QStringLiteral("Users"), logInStatement(QStringLiteral("nobody"))}) {
        SCOPED_TRACE(source.toStdString());
        auto rs = db->openRecordset(source);
        EXPECT_TRUE(rs->eof());
        expectKind(ErrorKind::NoCurrentRecord, [&] { rs->moveFirst(); });
        expectKind(ErrorKind::NoCurrentRecord, [&] { rs->moveLast(); });
        expectKind(ErrorKind::NoCurrentRecord, [&] { rs->moveNext(); });
        expectKind(ErrorKind::NoCurrentRecord, [&] { rs->field(QStringLiteral("Username")); });
        expectKind(ErrorKind::NoCurrentRecord, [&] { rs->edit(); });
        expectKind(ErrorKind::NoCurrentRecord, [&] { rs->deleteCurrent(); });
    }
}

TEST_P(RecordsetTest, FieldsAreReadByNameInAnyLetterCaseAndByPositionWithNull)
{
    {
        auto rs = db->openRecordset(QStringLiteral("Entry"));
        rs->addNew();
        // Field names are set in any letter case. An empty QString stores empty text, and Entry,
        // never set, stays Null.
        rs->setField(QStringLiteral("USERNAME"), QStringLiteral("alice"));
        rs->setField(QStringLiteral("date"), March5);
        rs->setField(QStringLiteral("Subject"), QString());  // empty text, not Null
        rs->update();
    }
    auto rs = db->openRecordset(dayStatement(QStringLiteral("alice"), March5));
    ASSERT_EQ(rs->recordCount(), 1);
    // The names come back in the table's column order and the schema's spelling, however they were
    // written when set.
    EXPECT_EQ(rs->fieldNames(), (QStringList{"Username", "Date", "Subject", "Entry"}));
    for (const char* name : {"Username", "username", "USERNAME", "uSeRnAmE"})
        EXPECT_EQ(rs->field(QString::fromLatin1(name)).toString(), QStringLiteral("alice")) << name;
    EXPECT_EQ(rs->field(0).toString(), QStringLiteral("alice"));
    EXPECT_EQ(rs->field(1).toDate(), March5);
    const QVariant subject = rs->field(QStringLiteral("subject"));
    EXPECT_FALSE(subject.isNull());
    EXPECT_EQ(subject.toString(), QString());
    EXPECT_TRUE(rs->field(QStringLiteral("Entry")).isNull());
    // Position 3 is the Entry field, which is Null.
    EXPECT_TRUE(rs->field(3).isNull());
    // An unknown name, position 4 of a 4-field row, and a negative position are mistakes of use
    // (Usage), not a missing row.
    expectKind(ErrorKind::Usage, [&] { rs->field(QStringLiteral("Password")); });
    expectKind(ErrorKind::Usage, [&] { rs->field(4); });
    expectKind(ErrorKind::Usage, [&] { rs->field(-1); });
}

// ---- changes -----------------------------------------------------------------

TEST_P(RecordsetTest, AddNewAndEditStoreWhatWasSetAndNothingElse)
{
    addUser(QStringLiteral("alice"), QStringLiteral("OLD"));
    addUser(QStringLiteral("bob"), QStringLiteral("BOBS"));
    // "ALICE" finds the user stored as "alice".
    auto rs = db->openRecordset(logInStatement(QStringLiteral("ALICE")));
    ASSERT_EQ(rs->recordCount(), 1);
    rs->edit();
    rs->setField(QStringLiteral("Password"), QStringLiteral("NEW"));
    rs->update();
    // After update, the current row shows the value just written.
    EXPECT_EQ(rs->field(QStringLiteral("Password")).toString(), QStringLiteral("NEW"));
    // Only alice's password changed; bob's is as it was.
    EXPECT_EQ(file.column(QStringLiteral("SELECT Username || '=' || Password FROM Users ORDER BY Username")),
              (std::vector<QVariant>{QStringLiteral("alice=NEW"), QStringLiteral("bob=BOBS")}));

    // cancelUpdate, and a move, drop what was set.
    rs->edit();
    rs->setField(QStringLiteral("Password"), QStringLiteral("LOST"));
    // After cancelUpdate no edit is pending, so update and setField are both refused as Usage.
    rs->cancelUpdate();
    expectKind(ErrorKind::Usage, [&] { rs->update(); });
    expectKind(ErrorKind::Usage, [&] { rs->setField(QStringLiteral("Password"), QStringLiteral("LOST")); });
    rs->addNew();
    rs->setField(QStringLiteral("Username"), QStringLiteral("carol"));
    // A move while a new row is pending drops that row, so the following update is refused and
    // Users still holds 2 rows.
    rs->moveFirst();
    expectKind(ErrorKind::Usage, [&] { rs->update(); });
    EXPECT_EQ(file.count(QStringLiteral("Users")), 2);
    EXPECT_EQ(file.scalar(QStringLiteral("SELECT Password FROM Users WHERE Username = 'alice'")).toString(),
              QStringLiteral("NEW"));
    // Setting a field that Users does not have is refused as Usage.
    expectKind(ErrorKind::Usage, [&] {
        rs->addNew();
        rs->setField(QStringLiteral("Subject"), QStringLiteral("no such field in Users"));
    });
}

TEST_P(RecordsetTest, DeleteThenMoveNextMakesTheNextRowCurrent)
{
    addEntries(QStringLiteral("alice"), 5);
    auto rs = db->openRecordset(entryCountStatement(QStringLiteral("alice")));
    const QString first = rs->field(QStringLiteral("Subject")).toString();
    rs->moveNext();
    const QString second = rs->field(QStringLiteral("Subject")).toString();
    rs->moveNext();
    const QString third = rs->field(QStringLiteral("Subject")).toString();
    // Back to the first row, then on to the second, which is the one deleted.
    rs->moveFirst();
    rs->moveNext();
    rs->deleteCurrent();
    // The deleted row is no longer current: reading it or deleting it again throws
    // NoCurrentRecord.
    expectKind(ErrorKind::NoCurrentRecord, [&] { rs->field(0); });
    expectKind(ErrorKind::NoCurrentRecord, [&] { rs->deleteCurrent(); });
    // The next move lands on the third row, not on the row after it.
    rs->moveNext();
    EXPECT_EQ(rs->field(QStringLiteral("Subject")).toString(), third);
    // 5 rows minus the one deleted leave 4.
    EXPECT_EQ(entriesOf(QStringLiteral("alice")), 4);
    const std::vector<QVariant> left = file.column(QStringLiteral("SELECT Subject FROM Entry"));
    EXPECT_EQ(std::count(left.begin(), left.end(), QVariant(second)), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), QVariant(first)), 1);
}

TEST_P(RecordsetTest, CountAfterDeletingTheFirstRowAndMovingOn)
{
    addEntries(QStringLiteral("alice"), 3);
    auto rs = db->openRecordset(entryCountStatement(QStringLiteral("alice")));
    // The first row is deleted straight after opening.
    rs->deleteCurrent();
    // Two rows still match, so the count is not 0.
    EXPECT_EQ(rs->recordCount(), 1);
    rs->moveNext();
    // One of the two rows left has been visited, so the count is still 1.
    EXPECT_EQ(rs->recordCount(), 1);  // one row of the two left has been visited
    rs->deleteCurrent();
    rs->moveNext();
    rs->deleteCurrent();
    // All three rows are gone, so nothing matches and the count drops to 0.
    EXPECT_EQ(rs->recordCount(), 0);  // and now none does
    rs->moveNext();
    EXPECT_TRUE(rs->eof());
    EXPECT_EQ(entriesOf(QStringLiteral("alice")), 0);

    // After MoveLast the count is exact, and a deletion lowers it.
    addEntries(QStringLiteral("alice"), 3);
    rs = db->openRecordset(entryCountStatement(QStringLiteral("alice")));
    // moveLast makes the count exact at 3. Each deletion then lowers it by one, to 2 and then 1.
    rs->moveLast();
    rs->deleteCurrent();
    EXPECT_EQ(rs->recordCount(), 2);
    rs->moveFirst();
    rs->deleteCurrent();
    EXPECT_EQ(rs->recordCount(), 1);
}

TEST_P(RecordsetTest, DeletingAUserRemovesExactlyThatUsersRows)
{
    // The user's entries, then the user, as the user options screen deletes them.
    const QString users[] = {QStringLiteral("alice"), QStringLiteral("O'Hara"), QStringLiteral("zed")};
    for (const QString& u : users) {
        addUser(u);
        addEntries(u, 6);
    }
    // The first pass counts the rows by moveLast and moveFirst before deleting. The second relies
    // on the 6 rows known to have been added.
    for (bool viaMoveLast : {true, false}) {
        SCOPED_TRACE(viaMoveLast ? "counted by MoveLast, MoveFirst" : "straight after opening");
        const QString victim = viaMoveLast ? QStringLiteral("O'Hara") : QStringLiteral("alice");
        auto rs = db->openRecordset(userEntriesStatement(victim));
        ASSERT_NE(rs->recordCount(), 0);
        int n = 6;
        if (viaMoveLast) {
            rs->moveLast();
            rs->moveFirst();
            n = rs->recordCount();
            EXPECT_EQ(n, 6);
        }
        // Each turn deletes the current row and then moves on to the next one.
        for (int i = 0; i < n; ++i) {
            rs->deleteCurrent();
            rs->moveNext();
        }
        EXPECT_TRUE(rs->eof());
        // The user's own row goes last, found through the log-in statement.
        auto user = db->openRecordset(logInStatement(victim));
        ASSERT_EQ(user->recordCount(), 1);
        user->deleteCurrent();
        EXPECT_EQ(entriesOf(victim), 0);
        EXPECT_EQ(file.scalar(QStringLiteral("SELECT count(*) FROM Users WHERE Username = ?1"), {victim}).toLongLong(), 0);
    }
    // zed keeps all 6 entries and is the only user left.
    EXPECT_EQ(entriesOf(QStringLiteral("zed")), 6);
    EXPECT_EQ(file.count(QStringLiteral("Users")), 1);
}

TEST_P(RecordsetTest, AUserWithoutEntriesIsDeletedWithNothingElse)
{
    addUser(QStringLiteral("alice"));
    addUser(QStringLiteral("bob"));
    addEntries(QStringLiteral("bob"), 2);
    auto rs = db->openRecordset(userEntriesStatement(QStringLiteral("alice")));
    // A user without entries has an empty recordset here, so only the user's own row is deleted.
    EXPECT_EQ(rs->recordCount(), 0);
    auto user = db->openRecordset(logInStatement(QStringLiteral("alice")));
    user->deleteCurrent();
    EXPECT_EQ(file.count(QStringLiteral("Users")), 1);
    EXPECT_EQ(file.count(QStringLiteral("Entry")), 2);
}

TEST_P(RecordsetTest, ACountCannotBeChangedAndHasOneRow)
{
    addUser(QStringLiteral("Émile"));
    // The stored "Émile" matches "ÉMILE". The count statement gives one row whose value is 1.
    auto rs = db->openRecordset(nameTakenStatement(QStringLiteral("ÉMILE")));
    EXPECT_EQ(rs->recordCount(), 1);
    rs->moveFirst();
    EXPECT_EQ(rs->field(0).toInt(), 1);
    rs->moveLast();
    EXPECT_EQ(rs->field(0).toInt(), 1);
    EXPECT_EQ(rs->recordCount(), 1);
    // A count's recordset refuses adding, editing and deleting as Usage.
    expectKind(ErrorKind::Usage, [&] { rs->addNew(); });
    expectKind(ErrorKind::Usage, [&] { rs->edit(); });
    expectKind(ErrorKind::Usage, [&] { rs->deleteCurrent(); });
    // "emile" without the accent matches nothing: É and E are different letters.
    EXPECT_EQ(db->openRecordset(nameTakenStatement(QStringLiteral("emile")))->field(0).toInt(), 0);
}

TEST_P(RecordsetTest, IndexIsChosenByNameOnATableOnly)
{
    addEntries(QStringLiteral("alice"), 2);
    auto entry = db->openRecordset(QStringLiteral("Entry"));
    // On Entry, "PrimaryKey" is accepted and named back by index(). The count and the first row
    // are unchanged.
    entry->setIndex(QStringLiteral("PrimaryKey"));
    EXPECT_EQ(entry->index(), QStringLiteral("PrimaryKey"));
    EXPECT_EQ(entry->recordCount(), 2);
    EXPECT_EQ(entry->field(QStringLiteral("Username")).toString(), QStringLiteral("alice"));
    // Users has no index of that name, and Entry has no "ByDate": both throw MissingIndex. Any
    // index on a statement is Usage.
    expectKind(ErrorKind::MissingIndex, [&] { db->openRecordset(QStringLiteral("Users"))->setIndex(QStringLiteral("PrimaryKey")); });
    expectKind(ErrorKind::MissingIndex, [&] { entry->setIndex(QStringLiteral("ByDate")); });
    expectKind(ErrorKind::Usage, [&] {
        db->openRecordset(entryCountStatement(QStringLiteral("alice")))->setIndex(QStringLiteral("PrimaryKey"));
    });
}

TEST_P(RecordsetTest, ClosedRecordsetsAndDatabasesRefuseEveryOperation)
{
    addEntries(QStringLiteral("alice"), 2);
    auto rs = db->openRecordset(entryCountStatement(QStringLiteral("alice")));
    EXPECT_TRUE(rs->isOpen());
    rs->close();
    EXPECT_FALSE(rs->isOpen());
    // Once closed, the recordset refuses every operation as Usage, not NoCurrentRecord.
    expectKind(ErrorKind::Usage, [&] { rs->recordCount(); });
    expectKind(ErrorKind::Usage, [&] { rs->moveFirst(); });
    expectKind(ErrorKind::Usage, [&] { rs->field(0); });
    expectKind(ErrorKind::Usage, [&] { rs->addNew(); });

    auto table = db->openRecordset(QStringLiteral("Entry"));
    // Closing the database also closes the recordsets opened from it, and it refuses to open new
    // ones.
    db->close();
    EXPECT_FALSE(db->isOpen());
    EXPECT_FALSE(table->isOpen());
    expectKind(ErrorKind::Usage, [&] { table->moveNext(); });
    expectKind(ErrorKind::Usage, [&] { table->recordCount(); });
    expectKind(ErrorKind::Usage, [&] { db->openRecordset(QStringLiteral("Users")); });
    table.reset();  // released after its database: no crash
}

TEST_P(RecordsetTest, TwoRecordsetsOnTheSameStatementKeepTheirOwnPlace)
{
    addEntries(QStringLiteral("alice"), 4);
    const QString text = entryCountStatement(QStringLiteral("alice"));
    // a moves to the second row. b, on the same text, walks all 4 rows and is released. Then c is
    // opened.
    auto a = db->openRecordset(text);
    a->moveNext();
    const QString second = a->field(QStringLiteral("Subject")).toString();
    {
        auto b = db->openRecordset(text);
        int n = 0;
        for (; !b->eof(); b->moveNext())
            ++n;
        EXPECT_EQ(n, 4);
    }
    auto c = db->openRecordset(text);
    // Neither b's walk nor c's opening moved a.
    EXPECT_EQ(a->field(QStringLiteral("Subject")).toString(), second);
    a->moveNext();
    a->moveNext();
    a->moveNext();
    // From the second row, three moves pass the fourth row and reach the end.
    EXPECT_TRUE(a->eof());
    // The new recordset starts with a count of 1, like any statement.
    EXPECT_EQ(c->recordCount(), 1);
}

// Tables made by another program: a file's case (a server's tables are made
// by scrivlo-admin).
class FileRecordsetTest : public RecordsetTest {};

TEST_P(FileRecordsetTest, SeesTablesAddedToTheFileAfterItWasOpened)
{
    // Opening Users now reads the file's list of tables, before Notes exists.
    auto users = db->openRecordset(QStringLiteral("Users"));  // the table list is read now
    expectKind(ErrorKind::MissingTable, [&] { db->openRecordset(QStringLiteral("Notes")); });
    // Another program creates Notes and adds a field to Users. Both must be seen without opening
    // the file again.
    file.exec(QStringLiteral("CREATE TABLE Notes (Text TEXT); INSERT INTO Notes VALUES ('x'), ('y');"
                             "ALTER TABLE Users ADD COLUMN Hint TEXT;"));
    EXPECT_EQ(db->openRecordset(QStringLiteral("Notes"))->recordCount(), 2);
    EXPECT_EQ(db->openRecordset(QStringLiteral("SELECT Hint FROM Users"))->fieldNames(), QStringList{"Hint"});
    // A field taken away is gone from the table's rows as well.
    EXPECT_EQ(db->openRecordset(QStringLiteral("Notes"))->fieldNames(), QStringList{"Text"});
    // Once Text is dropped, the table and SELECT * list only Other, and a statement naming Text is
    // refused as a Statement error.
    file.exec(QStringLiteral("ALTER TABLE Notes ADD COLUMN Other TEXT; ALTER TABLE Notes DROP COLUMN Text;"));
    EXPECT_EQ(db->openRecordset(QStringLiteral("Notes"))->fieldNames(), QStringList{"Other"});
    EXPECT_EQ(db->openRecordset(QStringLiteral("SELECT * FROM Notes"))->fieldNames(), QStringList{"Other"});
    expectKind(ErrorKind::Statement, [&] { db->openRecordset(QStringLiteral("SELECT Text FROM Notes")); });
}

TEST_P(RecordsetTest, RecordsetsLeftOpenDoNotKeepOtherProgramsFromWriting)
{
    addUser(QStringLiteral("alice"));
    addEntries(QStringLiteral("alice"), 3);
    // Left open as the screens leave them: the main menu's table with its
    // index, a search for one day, the add-user check.
    auto table = db->openRecordset(QStringLiteral("Entry"));
    table->setIndex(QStringLiteral("PrimaryKey"));
    auto day = db->openRecordset(dayAllStatement(QStringLiteral("alice"), QDate(2006, 1, 2)));
    auto taken = db->openRecordset(nameTakenStatement(QStringLiteral("alice")));
    auto users = db->openRecordset(QStringLiteral("Users"));
    ASSERT_EQ(day->recordCount(), 1);

    // A second, separate database object. For the file engine it is opened directly on the same
    // source, for the server it comes through file.open().
    auto other = GetParam() == EngineKind::File ? Database::open(file.source(), 200) : file.open();
    auto rs = other->openRecordset(QStringLiteral("Entry"));
    rs->addNew();
    rs->setField(QStringLiteral("Username"), QStringLiteral("alice"));
    rs->setField(QStringLiteral("Date"), March5);
    // The write goes through while the first database's recordsets stay open.
    EXPECT_NO_THROW(rs->update());
    EXPECT_EQ(entriesOf(QStringLiteral("alice")), 4);
    // The table recordset goes on from where it stood.
    table->moveNext();
    EXPECT_FALSE(table->eof());
}

// The file-only suite runs just the File engine, since a server's tables are not changed from
// here.
INSTANTIATE_TEST_SUITE_P(BothEngines, RecordsetTest, ::testing::ValuesIn(testing_support::testedEngines()),
                         ::testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(FileOnly, FileRecordsetTest, ::testing::Values(EngineKind::File),
                         ::testing::PrintToStringParamName());

// ---- the statements of the screens --------------------------------------------

class StatementsTest : public RecordsetTest {
protected:
    // Two users and four entries. O'Hara has three, one of them on 3 May 2006, the day/month swap
    // of March5. Alice has one, on March5.
    void SetUp() override
    {
        addUser(QStringLiteral("O'Hara"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        addUser(QStringLiteral("Alice"), QStringLiteral("FEDCBA9876543210FEDCBA9876543210"));
        addEntry(QStringLiteral("O'Hara"), March5, QStringLiteral("subject 1"), QStringLiteral("body 1"));
        addEntry(QStringLiteral("O'Hara"), QDate(2006, 5, 3), QStringLiteral("subject 2"), QStringLiteral("body 2"));
        addEntry(QStringLiteral("O'Hara"), QDate(2007, 12, 31), QStringLiteral("subject 3"), QStringLiteral("body 3"));
        addEntry(QStringLiteral("Alice"), March5, QStringLiteral("alice's"), QStringLiteral("alice's body"));
    }
    // The statement as written, and the same with its closing ";" added or removed.
    static QStringList bothEndings(const QString& text)
    {
        // For example, "A;" gives "A;" and "A", and "A" gives "A" and "A;", so every statement is
        // run both with and without its closing semicolon.
        return {text, text.endsWith(u';') ? text.chopped(1) : text + u';'};
    }
};

TEST_P(StatementsTest, ReadingStatementsFindWhatTheyMean)
{
    const struct {
        const char* what;
        QString text;
        // fullCount is the number of rows the statement matches. field and firstValue, when field
        // is set, are checked on the first row.
        int fullCount;
        const char* field;
        QVariant firstValue;  // of field, when the statement finds one row
    } cases[] = {
        {"log in", logInStatement(QStringLiteral("O'Hara")), 1, "Password", QStringLiteral("0123456789ABCDEF0123456789ABCDEF")},
        {"log in in other letter case", logInStatement(QStringLiteral("o'hARA")), 1, "Username", QStringLiteral("O'Hara")},
        {"log in, no such user", logInStatement(QStringLiteral("O'Har")), 0, nullptr, {}},
        {"entry count", entryCountStatement(QStringLiteral("O'Hara")), 3, nullptr, {}},
        {"entry count, other letter case", entryCountStatement(QStringLiteral("ALICE")), 1, "Subject", QStringLiteral("alice's")},
        {"search a day", dayStatement(QStringLiteral("O'Hara"), March5), 1, "subject", QStringLiteral("subject 1")},
        {"search, day and month the other way", dayStatement(QStringLiteral("O'Hara"), QDate(2006, 5, 3)), 1, "Entry",
         QStringLiteral("body 2")},
        {"search, a day without an entry", dayStatement(QStringLiteral("O'Hara"), QDate(2006, 3, 6)), 0, nullptr, {}},
        {"search, another user's day", dayStatement(QStringLiteral("Alice"), QDate(2006, 5, 3)), 0, nullptr, {}},
        {"add, date taken", dayAllStatement(QStringLiteral("O'Hara"), QDate(2007, 12, 31)), 1, "Entry", QStringLiteral("body 3")},
        {"add, free date", dayAllStatement(QStringLiteral("O'Hara"), QDate(2008, 1, 1)), 0, nullptr, {}},
        {"delete an entry", dayKeysStatement(QStringLiteral("O'Hara"), March5), 1, "Username", QStringLiteral("O'Hara")},
        {"name taken", nameTakenStatement(QStringLiteral("o'hara")), 1, "Expr1000", qlonglong(1)},
        {"name free", nameTakenStatement(QStringLiteral("o'har")), 1, "Expr1000", qlonglong(0)},
        {"password check before a deletion", userStatement(QStringLiteral("Alice")), 1, "Password", QStringLiteral("FEDCBA9876543210FEDCBA9876543210")},
        {"a user's entries", userEntriesStatement(QStringLiteral("O'Hara")), 3, nullptr, {}},
        {"user without entries", userEntriesStatement(QStringLiteral("nobody")), 0, nullptr, {}},
    };
    for (const auto& c : cases) {
        for (const QString& text : bothEndings(c.text)) {
            SCOPED_TRACE(std::string(c.what) + ": " + text.toStdString());
            auto rs = db->openRecordset(text);
            // Right after opening, the count is 0 or 1, so only that is compared here.
            // countWithMoveLast then checks the full count.
            EXPECT_EQ(rs->recordCount(), c.fullCount == 0 ? 0 : 1);
            if (c.field) {
                EXPECT_EQ(rs->field(QString::fromLatin1(c.field)), c.firstValue);
            }
            EXPECT_EQ(countWithMoveLast(text), c.fullCount);
        }
    }
}

TEST_P(StatementsTest, DatesAreCalendarDaysReadBackAsMidnight)
{
    auto rs = db->openRecordset(dayStatement(QStringLiteral("O'Hara"), March5));
    ASSERT_EQ(rs->recordCount(), 1);
    const QVariant date = rs->field(QStringLiteral("Date"));
    EXPECT_EQ(date.typeId(), QMetaType::QDateTime);
    // A stored calendar day reads back as a date and time at midnight UTC.
    EXPECT_EQ(date.toDateTime(), QDateTime(March5, QTime(0, 0), Qt::UTC));
    EXPECT_EQ(date.toDateTime().date(), March5);
    EXPECT_EQ(date.toDateTime().time(), QTime(0, 0));
    // Written as the screens write it: 5 March 2006 is #03/05/2006#.
    EXPECT_EQ(db->openRecordset(QStringLiteral("SELECT * FROM Entry WHERE [Date] = #03/05/2006#"))->field(0).isNull(), false);
    // #03/05/2006# is month first: 5 March, with two rows (O'Hara's and Alice's). #05/03/2006# is
    // 3 May, with only O'Hara's row.
    EXPECT_EQ(countWithMoveLast(QStringLiteral("SELECT * FROM Entry WHERE [Date] = #03/05/2006#")), 2);
    EXPECT_EQ(countWithMoveLast(QStringLiteral("SELECT * FROM Entry WHERE [Date] = #05/03/2006#")), 1);
    // The date read back is a value that can be written again and found.
    rs->edit();
    // The date and time just read can be written back, and the row is still found by its day.
    rs->setField(QStringLiteral("Date"), date);
    rs->update();
    EXPECT_EQ(countWithMoveLast(dayStatement(QStringLiteral("O'Hara"), March5)), 1);
    // A date that is no date is refused, not stored as something else.
    auto entry = db->openRecordset(QStringLiteral("Entry"));
    entry->addNew();
    entry->setField(QStringLiteral("Username"), QStringLiteral("bob"));
    // An invalid QDate is refused on update, and Entry keeps the 4 rows from SetUp.
    entry->setField(QStringLiteral("Date"), QDate());
    expectKind(ErrorKind::Usage, [&] { entry->update(); });
    EXPECT_EQ(file.count(QStringLiteral("Entry")), 4);
}

TEST_P(StatementsTest, AddEditAndDeleteAnEntryAsTheEntryScreenDoes)
{
    // A leap day, which exists only in leap years.
    const QDate day(2008, 2, 29);
    // Add, then Accept.
    auto add = db->openRecordset(dayAllStatement(QStringLiteral("O'Hara"), day));
    // The screen's check finds no entry for that day, and the new row is added through the same
    // recordset.
    ASSERT_EQ(add->recordCount(), 0);
    add->addNew();
    add->setField(QStringLiteral("Date"), day);
    add->setField(QStringLiteral("Username"), QStringLiteral("O'Hara"));
    add->setField(QStringLiteral("subject"), QStringLiteral("leap"));
    add->setField(QStringLiteral("Entry"), QStringLiteral("day"));
    add->update();
    add->close();
    // The search finds it.
    auto found = db->openRecordset(dayStatement(QStringLiteral("o'hara"), day));
    ASSERT_EQ(found->recordCount(), 1);
    EXPECT_EQ(found->field(QStringLiteral("subject")).toString(), QStringLiteral("leap"));
    EXPECT_EQ(found->field(QStringLiteral("Username")).toString(), QStringLiteral("O'Hara"));
    // Edit, then Accept.
    auto edit = db->openRecordset(dayAllStatement(QStringLiteral("O'Hara"), day));
    edit->edit();
    edit->setField(QStringLiteral("subject"), QStringLiteral("leap, edited"));
    edit->setField(QStringLiteral("Entry"), QString());
    edit->update();
    // An empty Entry stores empty text, so the joined text ends in "|". With a Null the whole ||
    // expression would be Null.
    EXPECT_EQ(file.scalar(QStringLiteral("SELECT Subject || '|' || Entry FROM Entry WHERE \"Date\" = ?1"), {storedDateText(day)}),
              QVariant(QStringLiteral("leap, edited|")));
    // Delete.
    auto del = db->openRecordset(dayKeysStatement(QStringLiteral("O'Hara"), day));
    ASSERT_EQ(del->recordCount(), 1);
    del->deleteCurrent();
    // After the deletion the search finds nothing, and the table is back to SetUp's 4 rows.
    EXPECT_EQ(countWithMoveLast(dayStatement(QStringLiteral("O'Hara"), day)), 0);
    EXPECT_EQ(file.count(QStringLiteral("Entry")), 4);
}

TEST_P(StatementsTest, PasswordChangeAndUserAdditionAsTheUserScreensDo)
{
    // Change a password.
    auto rs = db->openRecordset(logInStatement(QStringLiteral("O'Hara")));
    rs->edit();
    rs->setField(QStringLiteral("Password"), QStringLiteral("00000000000000000000000000000000"));
    rs->update();
    rs->close();
    // Changing O'Hara's password left Alice's as it was.
    EXPECT_EQ(file.scalar(QStringLiteral("SELECT Password FROM Users WHERE Username = 'Alice'")).toString(),
              QStringLiteral("FEDCBA9876543210FEDCBA9876543210"));
    EXPECT_EQ(db->openRecordset(userStatement(QStringLiteral("O'Hara")))->field(QStringLiteral("Password")).toString(),
              QStringLiteral("00000000000000000000000000000000"));
    // Add a user, and list every user in the table's order.
    addUser(QStringLiteral("Zoë"));
    auto users = db->openRecordset(QStringLiteral("Users"));
    QStringList names;
    // A table's count is exact right after opening, so the loop reads every row and then reaches
    // the end.
    const int n = users->recordCount();
    for (int i = 0; i < n; ++i) {
        names << users->field(QStringLiteral("Username")).toString();
        users->moveNext();
    }
    // The rows come back in the order they were added, not sorted by name.
    EXPECT_EQ(names, (QStringList{"O'Hara", "Alice", "Zoë"}));
    EXPECT_TRUE(users->eof());
}

// ---- names that try to be statements ----------------------------------------

TEST_P(StatementsTest, NamesThatLookLikeSqlAreOnlyEverNames)
{
    // A text that would match every row if spliced into a statement, one that would end the
    // statement and delete entries, and a name holding a code 0.
    const QString evil = QStringLiteral("x' OR '1'='1");
    const QString dropper = QStringLiteral("a'; DELETE FROM Entry; --");
    const QString withNul = QStringLiteral("Alice") + QChar(0) + QStringLiteral("x");
    // Not stored yet: nothing is found.
    for (const QString& name : {evil, dropper, withNul}) {
        SCOPED_TRACE(name.toStdString());
        // Before the names are stored, each one finds nothing and its count is 0.
        EXPECT_EQ(db->openRecordset(logInStatement(name))->recordCount(), 0);
        EXPECT_EQ(db->openRecordset(userEntriesStatement(name))->recordCount(), 0);
        EXPECT_EQ(db->openRecordset(nameTakenStatement(name))->field(0).toInt(), 0);
    }
    // Stored: only that row is found, and deleting that user's entries
    // removes only those.
    for (const QString& name : {evil, dropper, withNul}) {
        SCOPED_TRACE(name.toStdString());
        addUser(name);
        addEntry(name, March5);
        addEntry(name, QDate(2006, 1, 1));
        auto rs = db->openRecordset(logInStatement(name));
        EXPECT_EQ(rs->recordCount(), 1);
        // The name read back equals the one stored, code 0 included.
        EXPECT_EQ(rs->field(QStringLiteral("Username")).toString(), name);
        rs->moveLast();
        EXPECT_EQ(rs->recordCount(), 1);
        EXPECT_EQ(db->openRecordset(nameTakenStatement(name))->field(0).toInt(), 1);
        auto entries = db->openRecordset(userEntriesStatement(name));
        // moveLast then moveFirst makes the count exact: the 2 entries added just above.
        entries->moveLast();
        entries->moveFirst();
        const int n = entries->recordCount();
        EXPECT_EQ(n, 2);
        for (int i = 0; i < n; ++i) {
            entries->deleteCurrent();
            entries->moveNext();
        }
        EXPECT_EQ(entriesOf(name), 0);
    }
    // Other users' rows were never touched: O'Hara's 3 and Alice's 1. Users holds the 2 from SetUp
    // plus the 3 added here, 5 in all.
    EXPECT_EQ(entriesOf(QStringLiteral("O'Hara")), 3);
    EXPECT_EQ(entriesOf(QStringLiteral("Alice")), 1);
    EXPECT_EQ(file.count(QStringLiteral("Users")), 5);
    const std::vector<QVariant> names = file.column(QStringLiteral("SELECT Username FROM Users"));
    // The name with code 0 is stored whole, not cut short at that character.
    EXPECT_NE(std::find(names.begin(), names.end(), QVariant(withNul)), names.end());
}

// ---- letter case across the code page ---------------------------------------

namespace {
// Every letter pair of Windows-1252: A-Z, À-Þ (but ×), Š, Œ, Ž, Ÿ.
std::vector<std::pair<QChar, QChar>> letterPairs()
{
    // A–Z paired with a–z, 32 codes apart.
    std::vector<std::pair<QChar, QChar>> pairs;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        pairs.emplace_back(QChar(c), QChar(char16_t(c + 32)));
    // À to Þ paired with à to þ, 32 codes apart. That is 31 codes less ×, giving 30 pairs.
    for (char16_t c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7)
            pairs.emplace_back(QChar(c), QChar(char16_t(c + 32)));
    pairs.emplace_back(QChar(0x160), QChar(0x161));  // Š š
    pairs.emplace_back(QChar(0x152), QChar(0x153));  // Œ œ
    pairs.emplace_back(QChar(0x17D), QChar(0x17E));  // Ž ž
    pairs.emplace_back(QChar(0x178), QChar(0xFF));   // Ÿ ÿ
    return pairs;
}
} // namespace

TEST_P(RecordsetTest, NamesCompareWithoutLetterCaseForEveryLetterOfTheCodePage)
{
    const auto pairs = letterPairs();
    // 26 + 30 + 4 = 60 pairs.
    ASSERT_EQ(pairs.size(), 26u + 30u + 4u);
    {
        // All 60 users are added in one transaction.
        Transaction t(*db);
        for (const auto& [upper, lower] : pairs)
            addUser(QStringLiteral("n") + upper + QStringLiteral("e"));
        t.commit();
    }
    for (const auto& [upper, lower] : pairs) {
        const QString stored = QStringLiteral("n") + upper + QStringLiteral("e");
        // Every letter is typed in the other case: stored "nÀe" is typed as "NàE".
        const QString typed = QStringLiteral("N") + lower + QStringLiteral("E");
        SCOPED_TRACE(typed.toStdString());
        auto rs = db->openRecordset(logInStatement(typed));
        ASSERT_EQ(rs->recordCount(), 1);
        EXPECT_EQ(rs->field(QStringLiteral("Username")).toString(), stored);
        rs->moveLast();
        EXPECT_EQ(rs->recordCount(), 1);
        // LCase on the stored name, as the add-user check writes it.
        EXPECT_EQ(db->openRecordset(nameTakenStatement(typed))->field(0).toInt(), 1);
        // The file's index refuses the same name in the other letter case.
        expectKind(ErrorKind::Duplicate, [&] { addUser(QStringLiteral("n") + lower + QStringLiteral("e")); });
    }
    // Every first addition was stored and every second one refused: one row per pair.
    EXPECT_EQ(file.count(QStringLiteral("Users")), qlonglong(pairs.size()));
}

TEST_P(RecordsetTest, LettersOutsideTheCodePageAndSignsKeepTheirCase)
{
    addUser(QStringLiteral("ŠTĚ"));   // Ě is not a Windows-1252 letter
    addUser(QStringLiteral("a×b"));   // × and ÷ are not a letter pair
    addUser(QStringLiteral("µ"));     // µ has no capital in the code page
    // Š and T fold to š and t, but Ě keeps its case. So "štĚ" finds the stored "ŠTĚ" and "ště"
    // does not.
    EXPECT_EQ(db->openRecordset(logInStatement(QStringLiteral("štĚ")))->recordCount(), 1);
    EXPECT_EQ(db->openRecordset(logInStatement(QStringLiteral("ště")))->recordCount(), 0);
    EXPECT_EQ(db->openRecordset(logInStatement(QStringLiteral("A÷B")))->recordCount(), 0);
    EXPECT_EQ(db->openRecordset(logInStatement(QStringLiteral("Μ")))->recordCount(), 0);  // Greek capital mu
    // Since these names differ from the stored ones, the Users index lets both be added, making 5
    // users.
    EXPECT_NO_THROW(addUser(QStringLiteral("ště")));
    EXPECT_NO_THROW(addUser(QStringLiteral("a÷b")));
    EXPECT_EQ(file.count(QStringLiteral("Users")), 5);
}

TEST_P(RecordsetTest, EmileIsEmileInStatementsInLCaseAndInTheIndex)
{
    addUser(QStringLiteral("Émile"));
    addEntry(QStringLiteral("Émile"), March5);
    // The add-user check counts the stored name.
    EXPECT_EQ(db->openRecordset(nameTakenStatement(QStringLiteral("émile")))->field(0).toInt(), 1);
    // É and é match each other; plain E matches neither.
    EXPECT_EQ(db->openRecordset(nameTakenStatement(QStringLiteral("ÉMILE")))->field(0).toInt(), 1);
    EXPECT_EQ(db->openRecordset(nameTakenStatement(QStringLiteral("emile")))->field(0).toInt(), 0);
    // Log-in and search in the other letter case.
    EXPECT_EQ(db->openRecordset(logInStatement(QStringLiteral("émile")))->recordCount(), 1);
    EXPECT_EQ(db->openRecordset(dayStatement(QStringLiteral("ÉMILE"), March5))->recordCount(), 1);
    // The index: one entry per user and date whatever the letter case.
    expectKind(ErrorKind::Duplicate, [&] { addEntry(QStringLiteral("émile"), March5); });
    expectKind(ErrorKind::Duplicate, [&] { addEntry(QStringLiteral("Émile"), March5); });
    EXPECT_NO_THROW(addEntry(QStringLiteral("émile"), March5.addDays(1)));
    // Another day for émile, and "Emile" without the accent, are different keys, so the table
    // holds 3 entries.
    EXPECT_NO_THROW(addEntry(QStringLiteral("Emile"), March5));
    EXPECT_EQ(file.count(QStringLiteral("Entry")), 3);
    // The refused row left the recordset usable.
    auto entry = db->openRecordset(QStringLiteral("Entry"));
    entry->addNew();
    entry->setField(QStringLiteral("Username"), QStringLiteral("émile"));
    entry->setField(QStringLiteral("Date"), March5);
    expectKind(ErrorKind::Duplicate, [&] { entry->update(); });
    // After the refused update the new row is still pending, so changing its date and updating
    // again stores it, making 4.
    entry->setField(QStringLiteral("Date"), March5.addDays(2));
    entry->update();
    EXPECT_EQ(file.count(QStringLiteral("Entry")), 4);
}

// ---- texts ------------------------------------------------------------------

namespace {
// n characters, cycling through every code 0 to 255 of the code page.
QString everyCode(qsizetype n, int start = 0)
{
    // Character i is the code-page byte (start + i) mod 256, turned into Unicode. With start 128,
    // the first character comes from byte 128.
    QString s(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        s[i] = QChar(ansi::toUnicode(static_cast<unsigned char>((start + i) % 256)));
    return s;
}
} // namespace

TEST_P(RecordsetTest, TextsComeBackWithEveryCharacterCodeUnchanged)
{
    const struct {
        const char* what;
        QString subject;
        QString body;
    } cases[] = {
        {"every code once", everyCode(256), everyCode(256, 128)},
        {"code 0 alone", QString(QChar(0)), QString(2, QChar(0))},
        {"code 0 first and last", QChar(0) + QStringLiteral("mid") + QChar(0), QStringLiteral("\r\n\t") + QChar(0)},
        {"empty", QString(), QString()},
        {"MB", everyCode(1000, 7), everyCode(10 * 1024 * 1024, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses its own day, March5 plus the case's position, so its entry does not clash
        // with the earlier ones.
        const QDate day = March5.addDays(int(&c - cases));
        addEntry(QStringLiteral("alice"), day, c.subject, c.body);
        // Read as UTF-8 bytes: the same texts, byte for byte; the date still
        // a date.
        {
            // This recordset gives texts as QByteArray of UTF-8, which are compared with the
            // expected texts encoded the same way.
            auto bytes = db->openRecordsetOfUtf8(dayStatement(QStringLiteral("alice"), day));
            ASSERT_FALSE(bytes->eof());
            EXPECT_EQ(bytes->field(QStringLiteral("Subject")).typeId(), QMetaType::QByteArray);
            EXPECT_TRUE(bytes->field(QStringLiteral("Subject")).toByteArray() == c.subject.toUtf8());
            EXPECT_TRUE(bytes->field(QStringLiteral("Entry")).toByteArray() == c.body.toUtf8());
            EXPECT_EQ(bytes->field(QStringLiteral("Date")).toDate(), day);
        }
        auto rs = db->openRecordset(dayStatement(QStringLiteral("alice"), day));
        ASSERT_EQ(rs->recordCount(), 1);
        const QString subject = rs->field(QStringLiteral("Subject")).toString();
        const QString body = rs->field(QStringLiteral("Entry")).toString();
        // Sizes are compared on their own, so a text cut short at a code 0 shows as a size
        // difference.
        EXPECT_EQ(subject.size(), c.subject.size());
        EXPECT_TRUE(subject == c.subject);
        EXPECT_EQ(body.size(), c.body.size());
        EXPECT_TRUE(body == c.body);
        // Written again through an edit, and read through the table.
        rs->edit();
        // Subject and body are swapped, so the 10 MiB body is written into Subject.
        rs->setField(QStringLiteral("Subject"), c.body);
        rs->setField(QStringLiteral("Entry"), c.subject);
        rs->update();
        rs.reset();
        auto table = db->openRecordset(QStringLiteral("Entry"));
        // The row added in this pass is expected to be the last in the table's order.
        table->moveLast();
        EXPECT_TRUE(table->field(QStringLiteral("Subject")).toString() == c.body);
        EXPECT_TRUE(table->field(QStringLiteral("Entry")).toString() == c.subject);
    }
}

TEST_P(RecordsetTest, TextWithABrokenCharacterIsRefusedNotChanged)
{
    auto rs = db->openRecordset(QStringLiteral("Users"));
    rs->addNew();
    // 0xD800 alone is half of a UTF-16 pair, which is not a complete character.
    rs->setField(QStringLiteral("Username"), QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"));
    expectKind(ErrorKind::Usage, [&] { rs->update(); });
    // The refused row was not stored in any other form.
    EXPECT_EQ(file.count(QStringLiteral("Users")), 0);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, StatementsTest, ::testing::ValuesIn(testing_support::testedEngines()),
                         ::testing::PrintToStringParamName());

namespace {

// Dates of the rows of a statement, in the order the recordset gives them.
std::vector<QDate> datesOf(Database& db, const QString& statement)
{
    std::vector<QDate> out;
    auto rs = db.openRecordset(statement);
    while (!rs->eof()) {
        out.push_back(rs->field(QStringLiteral("Date")).toDate());
        rs->moveNext();
    }
    return out;
}

} // namespace

// Ranges of dates and ORDER BY on both engines: the rows a range holds, in the
// order asked for, of the one user named, also when another user has entries
// on the same days and the rows were stored out of order.
TEST_P(RecordsetTest, DateRangesAndOrderSelectTheRowsInTheirOrder)
{
    // anna's rows are stored out of date order. bert has rows on the same days.
    const QDate d1(2026, 11, 30), d2(2026, 12, 1), d3(2026, 12, 15), d4(2026, 12, 31), d5(2027, 1, 1);
    for (const QDate& d : {d3, d5, d1, d4, d2})
        addEntry(QStringLiteral("anna"), d);
    for (const QDate& d : {d1, d2, d3, d4, d5})
        addEntry(QStringLiteral("bert"), d);
    // 'ANNA' in capitals matches the stored "anna".
    const QString user = QStringLiteral("SELECT [Date] FROM Entry WHERE Username='ANNA'");

    // From 1 December up to, but not including, 1 January: d2, d3 and d4.
    EXPECT_EQ(datesOf(*db, user + QStringLiteral(" AND [Date] >= #12/01/2026# AND [Date] < #01/01/2027# ORDER BY [Date]")),
              (std::vector<QDate>{d2, d3, d4}));
    // After 1 December up to and including 1 January, newest first: d5, d4, d3.
    EXPECT_EQ(datesOf(*db, user + QStringLiteral(" AND [Date] > #12/01/2026# AND [Date] <= #01/01/2027# ORDER BY [Date] DESC")),
              (std::vector<QDate>{d5, d4, d3}));
    // Before 15 December, newest first: d2, then d1.
    EXPECT_EQ(datesOf(*db, user + QStringLiteral(" AND [Date] < #12/15/2026# ORDER BY [Date] DESC")).front(), d2);
    EXPECT_EQ(datesOf(*db, user + QStringLiteral(" AND [Date] > #12/15/2026# ORDER BY [Date] ASC")).front(), d4);
    // No row lies before the earliest date.
    EXPECT_TRUE(datesOf(*db, user + QStringLiteral(" AND [Date] < #11/30/2026#")).empty());
    EXPECT_EQ(datesOf(*db, user + QStringLiteral(" ORDER BY [Date]")), (std::vector<QDate>{d1, d2, d3, d4, d5}));

    // The count and a row read again by its position follow the same order.
    auto rs = db->openRecordset(user + QStringLiteral(" ORDER BY [Date] DESC"));
    rs->moveLast();
    // moveLast makes the count exact at 5 and leaves the last row of the descending order, d1,
    // current.
    EXPECT_EQ(rs->recordCount(), 5);
    EXPECT_EQ(rs->field(QStringLiteral("Date")).toDate(), d1);
}

// TOP n reads the first n rows of the order, so that a journal is read a
// slice at a time: each slice begins after the last date of the one before,
// and together they are every row once.
TEST_P(RecordsetTest, TopReadsTheFirstRowsOfTheOrderAndSlicesCoverEveryRowOnce)
{
    std::vector<QDate> days;
    // 23 days, 3 apart, from 1 January 2026. bert's rows fall on the day after each, so the two
    // users never share a date.
    for (int i = 0; i < 23; ++i)
        days.push_back(QDate(2026, 1, 1).addDays(i * 3));
    for (const QDate& d : days) {
        addEntry(QStringLiteral("anna"), d);
        addEntry(QStringLiteral("bert"), d.addDays(1));
    }
    const QString top5 = QStringLiteral("SELECT TOP 5 [Date] FROM Entry WHERE Username='anna'");
    EXPECT_EQ(datesOf(*db, top5 + QStringLiteral(" ORDER BY [Date]")),
              (std::vector<QDate>(days.begin(), days.begin() + 5)));
    // No anna row lies after 2026, so the slice is empty.
    EXPECT_EQ(datesOf(*db, top5 + QStringLiteral(" AND [Date] > #12/31/2026# ORDER BY [Date]")), std::vector<QDate>{});

    // Newest first, 5 at a time.
    std::vector<QDate> walked;
    std::optional<QDate> last;
    // 23 rows at 5 a slice give 5, 5, 5, 5 and 3 rows. The sixth slice is empty and ends the loop;
    // 10 is only an upper limit.
    for (int slice = 0; slice < 10; ++slice) {
        QString statement = top5;
        if (last)
            statement += QStringLiteral(" AND [Date] < #") + last->toString(QStringLiteral("MM/dd/yyyy")) + u'#';
        const std::vector<QDate> got = datesOf(*db, statement + QStringLiteral(" ORDER BY [Date] DESC"));
        EXPECT_LE(got.size(), 5u);
        if (got.empty())
            break;
        walked.insert(walked.end(), got.begin(), got.end());
        last = got.back();
    }
    // Every one of anna's days, newest first, each exactly once.
    EXPECT_EQ(walked, std::vector<QDate>(days.rbegin(), days.rend()));

    // The count, moveLast and a row read again by position stay within TOP n.
    auto rs = db->openRecordset(top5 + QStringLiteral(" ORDER BY [Date] DESC"));
    rs->moveLast();
    // The count is 5, not 23, and the last row is the fifth newest, days[18].
    EXPECT_EQ(rs->recordCount(), 5);
    EXPECT_EQ(rs->field(QStringLiteral("Date")).toDate(), days[days.size() - 5]);
    rs->moveNext();
    EXPECT_TRUE(rs->eof());
    // No WHERE and no ORDER BY: 7 of the 46 rows, whichever come first.
    auto unordered = db->openRecordset(QStringLiteral("SELECT TOP 7 * FROM Entry"));
    int n = 0;
    for (; !unordered->eof(); unordered->moveNext())
        ++n;
    EXPECT_EQ(n, 7);
}
