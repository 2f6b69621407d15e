// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the database file: opening files that are not a usable Scrivlo
// database (each failure with its own kind and a readable message), files
// held by another program (refused after a short wait, let through when the
// other program lets go in time), transactions that keep all or nothing, and
// the rollback journal of a file shared by the members of a group.
#include "platform/files.h"
#include "store/database.h"
#include "store/recordset.h"
#include "store_test_util.h"
#include "temp_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <random>
#include <thread>

#if SCRIVLO_TESTS_POSIX
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace store;
using namespace store_test;
using testing_support::TempDatabase;
using testing_support::schemaText;

namespace {

const QDate March5(2006, 3, 5);

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void addEntry(Database& db, const QString& user, const QDate& date, const QString& body = QStringLiteral("b"))
{
    auto rs = db.openRecordset(QStringLiteral("Entry"));
    rs->addNew();
    rs->setField(QStringLiteral("Username"), user);
    rs->setField(QStringLiteral("Date"), date);
    rs->setField(QStringLiteral("Subject"), QStringLiteral("s"));
    rs->setField(QStringLiteral("Entry"), body);
    rs->update();
}

// Makes a database from the project's schema with a word of its text changed
// wherever it stands.
void databaseWithSchema(const QString& path, const QString& from, const QString& to)
{
    const QString schema = schemaText();
    ASSERT_TRUE(schema.contains(from)) << from.toStdString();
    createDatabase(path, QString(schema).replace(from, to));
}

struct OpenFailure {
    const char* what;
    std::function<void(const QString& path)> make;
    ErrorKind kind;
    QString message;
};

} // namespace

TEST(DatabaseOpen, AFileThatIsNotAUsableDatabaseIsRefusedSayingWhy)
{
    const std::vector<OpenFailure> cases = {
        {"missing", [](const QString&) {}, ErrorKind::NotFound, QStringLiteral("The file does not exist.")},
        {"a folder", [](const QString& p) { QDir().mkpath(p); }, ErrorKind::NotAFile,
         QStringLiteral("The path names a folder, not a database file.")},
        {"empty", [](const QString& p) { writeFile(p, QByteArray()); }, ErrorKind::NotADatabase,
         QStringLiteral("The file is empty, so it is not a Scrivlo database.")},
        {"random bytes",
         [](const QString& p) {
             std::mt19937 gen(7);
             QByteArray b(8192, Qt::Uninitialized);
             for (char& c : b)
                 c = char(gen());
             writeFile(p, b);
         },
         ErrorKind::NotADatabase, QStringLiteral("The file is not a database.")},
        {"a text file", [](const QString& p) { writeFile(p, QByteArray("Dear diary,\r\ntoday I wrote a text file.\r\n").repeated(100)); },
         ErrorKind::NotADatabase, QStringLiteral("The file is not a database.")},
        {"cut short",
         [](const QString& p) {
             createDatabase(p, schemaText());
             {
                 auto db = Database::open(p);
                 Transaction t(*db);
                 for (int i = 0; i < 40; ++i)
                     addEntry(*db, QStringLiteral("alice"), March5.addDays(i), QString(3000, u'x'));
                 t.commit();
             }
             QFile f(p);
             ASSERT_TRUE(f.resize(f.size() / 2));
         },
         ErrorKind::Damaged, QStringLiteral("The database file is damaged and cannot be read.")},
        {"no table Users",
         [](const QString& p) { databaseWithSchema(p, QStringLiteral("Users"), QStringLiteral("People")); },
         ErrorKind::MissingTable, QStringLiteral("The file has no table \"Users\", so it is not a Scrivlo database.")},
        {"no table Entry",
         [](const QString& p) {
             // The table's index and triggers go with it.
             const QString schema = schemaText();
             ASSERT_TRUE(schema.contains(QStringLiteral(" Entry (")));
             createDatabase(p, QString(schema)
                                   .replace(QStringLiteral(" Entry ("), QStringLiteral(" Diary ("))
                                   .replace(QRegularExpression(QStringLiteral("\\bON Entry\\b")), QStringLiteral("ON Diary")));
         },
         ErrorKind::MissingTable, QStringLiteral("The file has no table \"Entry\", so it is not a Scrivlo database.")},
        {"no field Subject",
         [](const QString& p) { databaseWithSchema(p, QStringLiteral("Subject  TEXT"), QStringLiteral("Topic TEXT")); },
         ErrorKind::MissingTable,
         QStringLiteral("The table \"Entry\" has no field \"Subject\", so the file is not a Scrivlo database.")},
        {"no index PrimaryKey",
         [](const QString& p) { databaseWithSchema(p, QStringLiteral("INDEX PrimaryKey"), QStringLiteral("INDEX ByDay")); },
         ErrorKind::MissingIndex,
         QStringLiteral("The table \"Entry\" has no index \"PrimaryKey\", so the file is not a complete Scrivlo database.")},
        {"read-only",
         [](const QString& p) {
             createDatabase(p, schemaText());
             ASSERT_TRUE(QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
         },
         ErrorKind::ReadOnly, QStringLiteral("The file is read-only, so nothing could be saved in it.")},
    };
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scrivlo.mdb"));
        c.make(path);
        if (::testing::Test::HasFatalFailure())
            return;
        const QByteArray before = readFile(path);
        try {
            Database::open(path, 100);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            EXPECT_EQ(int(e.kind()), int(c.kind)) << e.message().toStdString();
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(readFile(path), before);  // nothing was written to it
    }
}

TEST(DatabaseOpen, AGoodFileOpensAndGivesItsPathBack)
{
    TempDatabase file;
    auto db = Database::open(file.path());
    EXPECT_TRUE(db->isOpen());
    EXPECT_EQ(db->path(), file.path());
    EXPECT_EQ(db->openRecordset(QStringLiteral("Users"))->recordCount(), 0);
    db->close();
    EXPECT_FALSE(db->isOpen());
    // The program opens it again at every load of the log-in screen.
    EXPECT_NO_THROW(Database::open(file.path()));
}

// A path outside ASCII, and outside the code page of a Western Windows too:
// the file is made, opened and written under exactly that name, and no file
// of a garbled name appears beside it.
TEST(DatabaseOpen, AFileWhosePathIsNotAsciiOpensAndSaves)
{
    QTemporaryDir dir;
    const QString folderName = QStringLiteral("Jöurnal ü 日記");
    const QString folder = QDir(dir.path()).filePath(folderName);
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("Scrivlo.mdb"));
    createDatabase(path, schemaText());
    {
        auto db = Database::open(path);
        EXPECT_EQ(db->path(), path);
        auto users = db->openRecordset(QStringLiteral("Users"));
        users->addNew();
        users->setField(QStringLiteral("Username"), QStringLiteral("Zoë"));
        users->update();
    }
    auto again = Database::open(path);
    auto users = again->openRecordset(QStringLiteral("Users"));
    ASSERT_EQ(users->recordCount(), 1);
    EXPECT_EQ(users->field(QStringLiteral("Username")).toString(), QStringLiteral("Zoë"));
    const auto names = [](const QString& f) {
        return QDir(f).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    };
    EXPECT_EQ(names(dir.path()), QStringList{folderName});
    QStringList beside = names(folder);
    beside.removeOne(QStringLiteral("Scrivlo.mdb-journal"));
    EXPECT_EQ(beside, QStringList{QStringLiteral("Scrivlo.mdb")});
}

// Which file a name leads to (on Windows the file's index on its volume, as
// the store uses it to notice a database replaced under its name): the same
// file under the same name and after a rename; another file once a copy
// takes the name.
TEST(FileIdentity, ANameThatACopyTookLeadsToAnotherFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scrivlo.mdb"));
    const QString aside = dir.filePath(QStringLiteral("aside.mdb"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the journal");
    }
    const platform::FileLookup first = platform::identityOf(path);
    ASSERT_EQ(int(first.result), int(platform::Lookup::Found));
    EXPECT_TRUE(platform::identityOf(path).id == first.id);
    ASSERT_TRUE(QFile::rename(path, aside));
    EXPECT_TRUE(platform::identityOf(aside).id == first.id);
    EXPECT_EQ(int(platform::identityOf(path).result), int(platform::Lookup::Missing));
    ASSERT_TRUE(QFile::copy(aside, path));
    const platform::FileLookup copy = platform::identityOf(path);
    ASSERT_EQ(int(copy.result), int(platform::Lookup::Found));
    EXPECT_FALSE(copy.id == first.id);
}

// ---- files held by another program ----------------------------------------

TEST(DatabaseLocking, AFileHeldByAnotherProgramIsRefusedAsLocked)
{
    TempDatabase file;
    const struct {
        const char* what;
        const char* begin;
    } holds[] = {
        {"reading and writing kept from everyone", "BEGIN EXCLUSIVE"},
        {"a change under way", "BEGIN IMMEDIATE"},
    };
    for (const auto& h : holds) {
        SCOPED_TRACE(h.what);
        RawConnection other(file.path());
        ASSERT_EQ(other.exec(h.begin), SQLITE_OK);
        try {
            Database::open(file.path(), 100);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            EXPECT_EQ(int(e.kind()), int(ErrorKind::Locked));
            EXPECT_EQ(e.message(), QStringLiteral("The database file is locked by another program, which kept it longer "
                                                  "than Scrivlo waits. Please try again later."));
        }
        ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
        EXPECT_NO_THROW(Database::open(file.path(), 100));
    }
}

TEST(DatabaseLocking, WorkOnAnOpenFileThatIsHeldFailsAsLockedAndChangesNothing)
{
    TempDatabase file;
    file.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    auto db = Database::open(file.path(), 100);
    auto users = db->openRecordset(QStringLiteral("Users"));
    {
        RawConnection other(file.path());
        ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
        try {
            db->openRecordset(QStringLiteral("SELECT * FROM Entry WHERE Username = 'alice'"));
            ADD_FAILURE() << "read a held file";
        } catch (const StoreError& e) {
            EXPECT_EQ(int(e.kind()), int(ErrorKind::Locked));
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("The database file is locked by another program (while ")))
                << e.message().toStdString();
        }
        users->addNew();
        users->setField(QStringLiteral("Username"), QStringLiteral("bob"));
        try {
            users->update();
            ADD_FAILURE() << "wrote to a held file";
        } catch (const StoreError& e) {
            EXPECT_EQ(int(e.kind()), int(ErrorKind::Locked));
        }
        ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
    }
    EXPECT_EQ(file.count(QStringLiteral("Users")), 1);
    // Once the other program has let go, the same change goes through.
    users->update();
    EXPECT_EQ(file.count(QStringLiteral("Users")), 2);
}

namespace {
// Holds the file as another program would, in a thread of its own, and lets
// go after holdFor. The returned future is ready once the lock is taken.
std::future<void> holdFile(const QString& path, std::chrono::milliseconds holdFor, std::thread& thread)
{
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> ready = taken->get_future();
    thread = std::thread([path, holdFor, taken] {
        RawConnection other(path);
        if (other.exec("BEGIN EXCLUSIVE") != SQLITE_OK) {
            taken->set_exception(std::make_exception_ptr(std::runtime_error("could not take the lock")));
            return;
        }
        taken->set_value();
        std::this_thread::sleep_for(holdFor);
        other.exec("ROLLBACK");
    });
    return ready;
}
} // namespace

TEST(DatabaseLocking, AFileReleasedWithinTheWaitIsOpenedAndWritten)
{
    TempDatabase file;
    {
        std::thread holder;
        auto taken = holdFile(file.path(), std::chrono::milliseconds(300), holder);
        taken.get();
        std::shared_ptr<Database> db;
        EXPECT_NO_THROW(db = Database::open(file.path()));
        holder.join();
    }
    auto db = Database::open(file.path());
    auto users = db->openRecordset(QStringLiteral("Users"));
    users->addNew();
    users->setField(QStringLiteral("Username"), QStringLiteral("alice"));
    std::thread holder;
    auto taken = holdFile(file.path(), std::chrono::milliseconds(300), holder);
    taken.get();
    EXPECT_NO_THROW(users->update());
    holder.join();
    EXPECT_EQ(file.count(QStringLiteral("Users")), 1);
}

// ---- transactions -------------------------------------------------------------

// Transactions run on both engines: the file and a PostgreSQL server.
class TransactionTest : public ::testing::TestWithParam<testing_support::EngineKind> {
protected:
    std::unique_ptr<testing_support::TestJournal> journal = testing_support::TestJournal::make(GetParam());
    testing_support::TestJournal& file = *journal;
    std::shared_ptr<Database> db = file.open();

    void SetUp() override
    {
        for (int i = 0; i < 5; ++i)
            addEntry(*db, QStringLiteral("alice"), March5.addDays(i));
        for (int i = 0; i < 3; ++i)
            addEntry(*db, QStringLiteral("bob"), March5.addDays(i));
    }
    qlonglong entriesOf(const QString& user) const
    {
        return file.scalar(QStringLiteral("SELECT count(*) FROM Entry WHERE Username = ?1"), {user}).toLongLong();
    }
    // The user deletion's loop: N times Delete and MoveNext.
    static void deleteAll(Recordset& rs)
    {
        rs.moveLast();
        rs.moveFirst();
        const int n = rs.recordCount();
        for (int i = 0; i < n; ++i) {
            rs.deleteCurrent();
            rs.moveNext();
        }
    }
};

TEST_P(TransactionTest, CommitKeepsEveryChange)
{
    // A recordset with rows still ahead of it stays open across the commit.
    auto reader = db->openRecordset(userEntriesStatement(QStringLiteral("bob")));
    {
        Transaction t(*db);
        auto rs = db->openRecordset(userEntriesStatement(QStringLiteral("alice")));
        deleteAll(*rs);
        addEntry(*db, QStringLiteral("carol"), March5);
        t.commit();
        EXPECT_THROW(t.commit(), StoreError);
    }
    EXPECT_EQ(entriesOf(QStringLiteral("alice")), 0);
    EXPECT_EQ(entriesOf(QStringLiteral("carol")), 1);
    EXPECT_EQ(entriesOf(QStringLiteral("bob")), 3);
    int bob = 1;
    for (reader->moveNext(); !reader->eof(); reader->moveNext())
        ++bob;
    EXPECT_EQ(bob, 3);
}

TEST_P(TransactionTest, AFailurePartWayUndoesEveryChangeEvenWithCursorsOpen)
{
    int deletes = 0;
    db->setBeforeWrite([&](const char* op) {
        if (QByteArray(op) == "delete" && ++deletes == 3)
            throw StoreError(ErrorKind::DiskFull, QStringLiteral("The disk is full."));
    });
    // A recordset with rows still ahead of it, open across the whole change.
    auto reader = db->openRecordset(userEntriesStatement(QStringLiteral("bob")));
    ASSERT_EQ(reader->recordCount(), 1);
    std::unique_ptr<Recordset> rs;
    try {
        Transaction t(*db);
        addEntry(*db, QStringLiteral("carol"), March5);
        rs = db->openRecordset(userEntriesStatement(QStringLiteral("alice")));
        deleteAll(*rs);
        t.commit();
        ADD_FAILURE() << "the third delete did not fail";
    } catch (const StoreError& e) {
        EXPECT_EQ(int(e.kind()), int(ErrorKind::DiskFull));
    }
    EXPECT_EQ(deletes, 3);
    db->setBeforeWrite(nullptr);
    EXPECT_EQ(entriesOf(QStringLiteral("alice")), 5);
    EXPECT_EQ(entriesOf(QStringLiteral("carol")), 0);
    // The recordsets that were open go on without harm.
    int bob = 1;
    for (reader->moveNext(); !reader->eof(); reader->moveNext())
        ++bob;
    EXPECT_EQ(bob, 3);
    rs.reset();
    // Nothing is left locked: this and another connection can write.
    addEntry(*db, QStringLiteral("carol"), March5);
    auto other = GetParam() == testing_support::EngineKind::File ? Database::open(file.source(), 100) : file.open();
    addEntry(*other, QStringLiteral("dave"), March5);
    EXPECT_EQ(file.count(QStringLiteral("Entry")), 10);
}

TEST_P(TransactionTest, ATransactionInsideAnotherUndoesOnlyItsOwnChanges)
{
    {
        Transaction outer(*db);
        addEntry(*db, QStringLiteral("carol"), March5);
        try {
            Transaction inner(*db);
            addEntry(*db, QStringLiteral("dave"), March5);
            throw StoreError(ErrorKind::Io, QStringLiteral("failed"));
        } catch (const StoreError&) {
        }
        {
            Transaction kept(*db);
            addEntry(*db, QStringLiteral("erin"), March5);
            kept.commit();
        }
        outer.commit();
    }
    EXPECT_EQ(entriesOf(QStringLiteral("carol")), 1);
    EXPECT_EQ(entriesOf(QStringLiteral("dave")), 0);
    EXPECT_EQ(entriesOf(QStringLiteral("erin")), 1);
    {
        Transaction outer(*db);
        {
            Transaction inner(*db);
            addEntry(*db, QStringLiteral("frank"), March5);
            inner.commit();
        }
    }  // the outer one was not committed: the inner one's change goes too
    EXPECT_EQ(entriesOf(QStringLiteral("frank")), 0);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, TransactionTest,
                         ::testing::ValuesIn(testing_support::testedEngines()),
                         ::testing::PrintToStringParamName());

class FileTransactionTest : public TransactionTest {};

TEST_P(FileTransactionTest, ATransactionWaitsForAndThenRefusesAHeldFile)
{
    auto quick = Database::open(file.source(), 100);
    RawConnection other(file.source());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    try {
        Transaction t(*quick);
        ADD_FAILURE() << "began on a held file";
    } catch (const StoreError& e) {
        EXPECT_EQ(int(e.kind()), int(ErrorKind::Locked));
    }
    ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
    Transaction t(*quick);
    addEntry(*quick, QStringLiteral("carol"), March5);
    t.commit();
    EXPECT_EQ(entriesOf(QStringLiteral("carol")), 1);
}

INSTANTIATE_TEST_SUITE_P(FileOnly, FileTransactionTest, ::testing::Values(testing_support::EngineKind::File),
                         ::testing::PrintToStringParamName());

// A file that a group shares, its members as other users: Linux only.
#if SCRIVLO_TESTS_POSIX
// ------------------------------------------------ the journal of a shared file

// After a save the rollback journal stays beside the file, empty: a member of
// the group that shares the file in its sticky folder could not delete a
// journal that another member made.
TEST(SharedFile, ASaveLeavesTheJournalBesideTheFileEmpty)
{
    TempDatabase file;
    const QString journal = file.path() + QStringLiteral("-journal");
    ASSERT_FALSE(QFile::exists(journal));
    auto db = Database::open(file.path());
    addEntry(*db, QStringLiteral("ann"), March5);
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_EQ(QFileInfo(journal).size(), 0);
    addEntry(*db, QStringLiteral("ann"), March5.addDays(1));
    db->close();
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_EQ(QFileInfo(journal).size(), 0);
    EXPECT_EQ(file.column(QStringLiteral("SELECT count(*) FROM Entry")).front().toInt(), 2);
}

namespace {

// Runs `body` in a child process as the user `uid` with `gid` as its only
// group; returns the child's wait status.
int runAs(uid_t uid, gid_t gid, const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(90);
        ::_exit(body());
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return status;
}

} // namespace

// Two members of a group share the database in a folder of root's that is
// set-group-ID and sticky (3770), as installed. The first is killed in the
// middle of a save, which leaves its journal full and pages already in the
// file; the second then opens the file, which plays the journal back, and
// saves. The journal stays the first one's: the second may write it but not
// delete it. Needs root, to act as the two members.
TEST(SharedFile, AJournalThatAnotherMemberLeftIsPlayedBackInTheStickyFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as two other users needs root";
    constexpr uid_t First = 61001, Second = 61002;
    constexpr gid_t Group = 61000;
    QTemporaryDir dir(QStringLiteral("/tmp/scrivlo-shared-XXXXXX"));  // a folder both can reach
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/data");
    const QString path = folder + QStringLiteral("/scrivlo.mdb");
    const QString journal = path + QStringLiteral("-journal");
    ASSERT_TRUE(QDir().mkdir(folder));
    store::createDatabase(path, schemaText());
    {
        auto db = Database::open(path);
        addEntry(*db, QStringLiteral("ann"), March5);
        db->close();
    }
    QFile::remove(journal);  // root's, from the setup: the members make their own
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, Group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 03770), 0);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, Group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0660), 0);
    const QByteArray before = readFile(path);

    // The first member's save, killed after it has written pages into the file.
    const int killed = runAs(First, Group, [&] {
        auto db = Database::open(path);
        Transaction t(*db);
        for (int i = 0; i < 400; ++i)  // more than SQLite's page cache holds
            addEntry(*db, QStringLiteral("half-saved"), March5.addDays(i), QString(10000, u'x'));
        ::raise(SIGKILL);
        return 1;
    });
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(journal).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, First);
    EXPECT_GT(st.st_size, 0);
    EXPECT_NE(readFile(path), before) << "no page of the save reached the file";

    // The second member opens the file and saves.
    const int saved = runAs(Second, Group, [&] {
        try {
            auto db = Database::open(path);
            addEntry(*db, QStringLiteral("bob"), March5);
            db->close();
        } catch (const StoreError& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.message()));
            return 1;
        }
        // Neither the database nor the other member's journal can be
        // removed or renamed by this member.
        const QByteArray p = QFile::encodeName(path), j = QFile::encodeName(journal);
        const QByteArray away = QFile::encodeName(folder + QStringLiteral("/away"));
        if (::unlink(p.constData()) == 0 || ::rename(p.constData(), away.constData()) == 0 ||
            ::unlink(j.constData()) == 0 || ::rename(j.constData(), away.constData()) == 0)
            return 2;
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(saved) && WEXITSTATUS(saved) == 0) << saved;
    ASSERT_EQ(::stat(QFile::encodeName(journal).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, First);
    EXPECT_EQ(st.st_size, 0);

    RawConnection check(path);
    auto scalar = [&](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(check.get(), sql, -1, &stmt, nullptr);
        QString out;
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return out;
    };
    EXPECT_EQ(scalar("PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_EQ(scalar("SELECT group_concat(Username, ',') FROM (SELECT Username FROM Entry ORDER BY Username)"),
              QStringLiteral("ann,bob"));
}
#endif
