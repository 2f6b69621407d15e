// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of scrivlo-admin as a program: a journal copied file -> server -> file
// comes back byte for byte (several users, apostrophes, accented names,
// bodies with every character code); sources that break the rules of names
// and dates are refused by name with nothing written; targets that hold rows
// are refused; init makes the tables only in an empty database; check counts;
// an address holding a password is refused without showing it, and a server
// that needs a password is reached through a service and the person's own
// password file. A new file, a copy's or a backup's, gives "other" nothing
// under any umask. A backup (file: SQLite's online backup; server: the copy's
// rows) holds the same rows byte for byte, is consistent while another
// connection writes, and leaves nothing behind and an existing file untouched
// when it fails. The journal keys of encrypted users: upgrade gives an older
// journal their table once, and refuses what it must not change; check finds
// every fault of them; copy and backup carry them byte for byte, and a copy
// refuses a target without their table before writing anything.
#include "crypto/ansi_codepage.h"
#include "file_support.h"
#include "pg_server.h"
#include "store/database.h"
#include "store/journal_keys.h"
#include "store/recordset.h"
#include "temp_database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::modeOf;
using testing_support::namesIn;
using testing_support::TempDatabase;
using testing_support::TempServerDatabase;

namespace {

// The result of one run of scrivlo-admin. exitCode stays -1 when the program did not finish in
// time or did not exit normally, so a crash never matches the 0, 1 or 2 that the tests expect. out
// and err are the whole standard output and error, read as UTF-8.
struct AdminRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs scrivlo-admin; inChild runs in the child before the program starts
// (to set its umask, or to make it another user).
AdminRun admin(const QStringList& args, const std::function<void()>& inChild = {})
{
    QProcess p;
    // The modifier runs in the child after the fork and before the program starts, so a umask or a
    // change of user set there touches only scrivlo-admin and never the test process.
    if (inChild)
        p.setChildProcessModifier(inChild);
    p.start(QStringLiteral(SCRIVLO_ADMIN), args);
    AdminRun r;
    // Waits up to five minutes. On a timeout the failure is recorded, and the process is killed
    // and waited for so that none is left running. r is returned as it was built: exitCode -1,
    // with empty out and err.
    if (!p.waitForFinished(300000)) {
        ADD_FAILURE() << "scrivlo-admin did not finish";
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash or a kill counts as -1 rather than as the exit code that QProcess happens to report
    // for it.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Every row of a file exactly as SQLite holds it: each value's type and bytes.
QStringList rawRows(const QString& path)
{
    // Opened read-only so that reading the rows never writes to, or takes a write lock on, the
    // file under test.
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList rows;
    // Users first, then entries, each in rowid order, so the order of insertion is part of the
    // comparison. The 'U' and 'E' tags keep a user row from ever equalling an entry row. typeof
    // plus hex records each value's storage class and exact bytes. A Null therefore shows as
    // "null:" and an empty text as "text:", and text never matches a blob of the same bytes.
    for (const char* sql :
         {"SELECT 'U', typeof(Username) || ':' || hex(Username), typeof(Password) || ':' || hex(Password) FROM Users ORDER BY rowid",
          "SELECT 'E', typeof(Username) || ':' || hex(Username), typeof(\"Date\") || ':' || hex(\"Date\"), "
          "typeof(Subject) || ':' || hex(Subject) || '|' || typeof(Entry) || ':' || hex(Entry) FROM Entry ORDER BY rowid"}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db);
            break;
        }
        // Each row becomes one string: every column followed by a space. The columns are always
        // non-Null text, because typeof never returns Null.
        while (sqlite3_step(st) == SQLITE_ROW) {
            QString row;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                row += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))) + u' ';
            rows << row;
        }
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return rows;
}

// Builds 256 characters, one for each single-byte code, starting at start and wrapping modulo 256,
// each passed through ansi::toUnicode. For example, start 300 begins at code 44 (300 % 256) and
// ends at code 43, so every code appears exactly once, rotated.
QString everyCode(int start)
{
    QString s;
    for (int i = 0; i < 256; ++i)
        s += QChar(ansi::toUnicode(static_cast<unsigned char>((start + i) % 256)));
    return s;
}

// Adds one Entry row through a recordset: addNew, the four fields, then update. subject and body
// are QVariants so that a caller can pass a null QVariant for a Null field or an empty QString for
// an empty one.
void addRaw(store::Database& db, const QString& user, const QDate& date, const QVariant& subject, const QVariant& body)
{
    auto rs = db.openRecordset(QStringLiteral("Entry"));
    rs->addNew();
    rs->setField(QStringLiteral("Username"), user);
    rs->setField(QStringLiteral("Date"), date);
    rs->setField(QStringLiteral("Subject"), subject);
    rs->setField(QStringLiteral("Entry"), body);
    rs->update();
}

// Five users with awkward names and 101 entries with every character code,
// Null and empty fields among them.
void fillVaried(const TempDatabase& journal)
{
    // The names hold an apostrophe, accented and Latin-extended letters, and a backslash. These
    // are the characters most easily lost or mangled when quoted into SQL or carried between
    // encodings.
    const QStringList names{QStringLiteral("O'Hara"), QStringLiteral("Émile Zoë"), QStringLiteral("ŠŒŽŸ d'Artagnan"),
                            QStringLiteral("back\\slash"), QStringLiteral("plain")};
    // All the rows go in under one transaction and commit together at t.commit().
    auto db = journal.open();
    store::Transaction t(*db);
    for (int u = 0; u < names.size(); ++u) {
        auto users = db->openRecordset(QStringLiteral("Users"));
        users->addNew();
        users->setField(QStringLiteral("Username"), names[u]);
        // Each password is the same 31 characters followed by the user's index, so user 1 ("Émile
        // Zoë") has the only password that ends in 1. The copy test finds that user on the server
        // with LIKE '%1'.
        users->setField(QStringLiteral("Password"), QStringLiteral("0123456789ABCDEF0123456789ABCDE%1").arg(u));
        users->update();
        // 20 entries per user, with dates 37 days apart from 2006-03-05, so no user has two
        // entries on one date. Subjects are rotations of every code. Bodies repeat a rotation d+1
        // times, from 256 characters at d 0 up to 5120 at d 19. Five users times 20 entries, plus
        // the Null entry below, gives the 101 entries the tests count.
        for (int d = 0; d < 20; ++d)
            addRaw(*db, names[u], QDate(2006, 3, 5).addDays(d * 37), everyCode(d * 13 + u),
                   everyCode(d + u).repeated(d + 1));
    }
    // Null and empty fields stay what they are.
    addRaw(*db, QStringLiteral("plain"), QDate(1999, 12, 31), QVariant(), QString());
    t.commit();
}

} // namespace

TEST(Admin, AJournalCopiedFileToServerToFileComesBackByteForByte)
{
    TempDatabase original;
    fillVaried(original);
    // false asks for a server database without the tables, so the copy itself must make them.
    TempServerDatabase server(false);  // an empty database: the copy makes the tables
    QTemporaryDir back;
    const QString copyBack = QDir(back.path()).filePath(QStringLiteral("back.mdb"));

    // The first leg goes from the file to the server. The second leg, below, goes from the server
    // back to a new file, so any character the server changed would show up in copyBack.
    const AdminRun there = admin({QStringLiteral("copy"), original.path(), server.source()});
    ASSERT_EQ(there.exitCode, 0) << there.err.toStdString();
    EXPECT_TRUE(there.out.contains(QStringLiteral("Copied 5 users and 101 entries"))) << there.out.toStdString();
    const AdminRun home = admin({QStringLiteral("copy"), server.source(), copyBack});
    ASSERT_EQ(home.exitCode, 0) << home.err.toStdString();

    const QStringList before = rawRows(original.path());
    const QStringList after = rawRows(copyBack);
    // Five user rows and 101 entry rows. Checking the count first keeps an empty result from
    // passing the equality check below.
    ASSERT_EQ(before.size(), 5 + 101);
    // The rows must match in type and byte as well as in text, so that the Null subject and the
    // empty body come back exactly as they went in.
    EXPECT_EQ(after, before);
    // The server holds the same characters: the names read there directly.
    EXPECT_EQ(server.column(QStringLiteral("SELECT Username FROM Users ORDER BY rowid")).size(), 5u);
    // '%1' in LIKE matches passwords that end in 1. Only user index 1 has one, so the name read
    // back directly from the server must be exactly "Émile Zoë", accents included.
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT Username FROM Users WHERE Password LIKE '%1'")).toString(),
              QStringLiteral("Émile Zoë"));
    // check runs against the server copy as well, and must report integrity ok and all 101
    // entries.
    const AdminRun checked = admin({QStringLiteral("check"), server.source()});
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("integrity: ok")));
    EXPECT_TRUE(checked.out.contains(QStringLiteral("entries:   101")));
}

TEST(Admin, ASourceThatBreaksTheRulesIsRefusedByNameAndNothingIsWritten)
{
    // A foreign file whose indexes do not keep the rules.
    QTemporaryDir dir;
    const QString foreign = QDir(dir.path()).filePath(QStringLiteral("foreign.mdb"));
    // Takes the store's own schema and makes both unique indexes non-unique. The file then accepts
    // rows that a real journal refuses. The ASSERT fails the test if the schema text ever stops
    // containing those statements, rather than letting the replacement do nothing silently.
    QString schema = testing_support::schemaText();
    for (const char* index : {"UsersByName", "PrimaryKey"}) {
        const QString unique = QStringLiteral("CREATE UNIQUE INDEX %1").arg(QLatin1String(index));
        ASSERT_TRUE(schema.contains(unique)) << index;
        schema.replace(unique, QStringLiteral("CREATE INDEX %1").arg(QLatin1String(index)));
    }
    store::createDatabase(foreign, schema);
    {
        auto db = store::Database::open(foreign);
        // "Émile" and "éMILE" differ only in letter case, so the unique-by-name rule would have
        // refused the second one.
        for (const QString& n : {QStringLiteral("Émile"), QStringLiteral("éMILE"), QStringLiteral("Anna")}) {
            auto users = db->openRecordset(QStringLiteral("Users"));
            users->addNew();
            users->setField(QStringLiteral("Username"), n);
            users->update();
        }
        // Entries of "Anna" and "ANNA" on the same date break the one-entry-per-user-per-date rule
        // in letter-case terms. Neither name needs a matching user row, because the file's indexes
        // no longer check anything.
        addRaw(*db, QStringLiteral("Anna"), QDate(2006, 3, 5), QStringLiteral("a"), QStringLiteral("b"));
        addRaw(*db, QStringLiteral("ANNA"), QDate(2006, 3, 5), QStringLiteral("c"), QStringLiteral("d"));
    }
    TempServerDatabase server;
    const QString fileTarget = QDir(dir.path()).filePath(QStringLiteral("target.mdb"));
    // The same refusal must come for a server target and for a file target.
    for (const QString& target : {server.source(), fileTarget}) {
        SCOPED_TRACE(target.toStdString());
        const AdminRun r = admin({QStringLiteral("copy"), foreign, target});
        EXPECT_EQ(r.exitCode, 1);
        // Both faults must be named in one run. Stopping at the first fault would fail the second
        // expectation.
        EXPECT_TRUE(r.err.contains(QStringLiteral("users whose names differ only in letter case: \"Émile\", \"éMILE\"")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("two entries of one user on one date: \"Anna\" and \"ANNA\" on 2006-03-05")))
            << r.err.toStdString();
    }
    // Nothing was written: the server's Users table is still empty, and no target file was made.
    EXPECT_EQ(server.count(QStringLiteral("Users")), 0);
    EXPECT_FALSE(QFile::exists(fileTarget));
    // check also reports the file as faulty (exit 1), yet still prints its counts, three users
    // among them.
    const AdminRun checked = admin({QStringLiteral("check"), foreign});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_TRUE(checked.out.contains(QStringLiteral("users:     3")));
}

TEST(Admin, ATargetThatHoldsRowsIsRefusedAndLeftAsItWas)
{
    TempDatabase source;
    source.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    TempServerDatabase server;
    server.addUser(QStringLiteral("bob"), QStringLiteral("pw"));
    TempDatabase fileTarget;
    // The file target holds one entry and no users. A single row in any table is enough for a
    // refusal.
    fileTarget.addEntry(QStringLiteral("carol"), QDate(2006, 3, 5), QStringLiteral("s"), QStringLiteral("b"));
    for (const QString& target : {server.source(), fileTarget.path()}) {
        SCOPED_TRACE(target.toStdString());
        const AdminRun r = admin({QStringLiteral("copy"), source.path(), target});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("a journal is only copied into an empty one"))) << r.err.toStdString();
    }
    // Both targets keep exactly the rows they held before the refused copy.
    EXPECT_EQ(server.column(QStringLiteral("SELECT Username FROM Users")), std::vector<QVariant>{QStringLiteral("bob")});
    EXPECT_EQ(fileTarget.count(QStringLiteral("Users")), 0);
    EXPECT_EQ(fileTarget.count(QStringLiteral("Entry")), 1);
}

TEST(Admin, InitMakesTheTablesOnlyInAnEmptyDatabase)
{
    TempServerDatabase empty(false);
    const AdminRun made = admin({QStringLiteral("init"), empty.source()});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_TRUE(made.out.contains(QStringLiteral("Made the Scrivlo tables")));
    EXPECT_NO_THROW(store::Database::connect(empty.source()));
    const AdminRun again = admin({QStringLiteral("init"), empty.source()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("already holds tables"))) << again.err.toStdString();
    // A plain file path is refused with exit 2, the code for a wrong command line, as is a run
    // with no arguments. A database that already holds tables gets exit 1 instead.
    const AdminRun file = admin({QStringLiteral("init"), QStringLiteral("/tmp/x.mdb")});
    EXPECT_EQ(file.exitCode, 2);
    const AdminRun nothing = admin({});
    EXPECT_EQ(nothing.exitCode, 2);
    EXPECT_TRUE(nothing.err.contains(QStringLiteral("usage: scrivlo-admin")));
}

// ------------------------------------------------------- private new files

namespace {

// A folder for one case: plain, or with the set-group-ID bit (a folder that
// a group shares, as the data folder is).
QString caseFolder(const QTemporaryDir& dir, const QString& name, bool setGroupId)
{
    // Each case gets its own new folder. 02770 sets the set-group-ID bit and gives owner and group
    // full access; 0700 gives the owner alone. EXPECT is used rather than ASSERT because this
    // helper returns a value.
    const QString folder = QDir(dir.path()).filePath(name);
    EXPECT_TRUE(QDir().mkdir(folder));
    EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), setGroupId ? 02770 : 0700), 0);
    return folder;
}

} // namespace

TEST(Admin, ANewFileOfACopyOrABackupGivesOtherNothingUnderAnyUmask)
{
    TempDatabase source;
    source.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    source.addEntry(QStringLiteral("alice"), QDate(2006, 3, 5), QStringLiteral("private"), QStringLiteral("text"));
    // Without the set-group-ID bit the file is 0600 under every umask. In such a folder the group
    // bits follow the umask: 022 removes group write, giving 0640; 002 and 000 give 0660; 077
    // removes all group bits, giving 0600. No case gives other any access.
    const struct {
        mode_t umask;
        bool setGroupId;
        mode_t expected;
    } cases[] = {
        {022, false, 0600}, {077, false, 0600}, {002, false, 0600}, {000, false, 0600},
        // In a folder that a group shares the group may read and write, as far
        // as the umask lets it.
        {022, true, 0640},  {002, true, 0660},  {077, true, 0600},  {000, true, 0660},
    };
    QTemporaryDir dir;
    // n numbers the folders, so each command under each case writes into a folder that has never
    // held a file.
    int n = 0;
    for (const auto& c : cases)
        for (const char* command : {"copy", "backup"}) {
            SCOPED_TRACE(QStringLiteral("%1 under umask %2%3")
                             .arg(QLatin1String(command))
                             .arg(c.umask, 3, 8, QLatin1Char('0'))
                             .arg(c.setGroupId ? QStringLiteral(" in a set-group-ID folder") : QString())
                             .toStdString());
            const QString folder = caseFolder(dir, QString::number(++n), c.setGroupId);
            const QString target = QDir(folder).filePath(QStringLiteral("journal.mdb"));
            const mode_t mask = c.umask;
            // mask is captured by value, because the lambda runs in the child after the fork. The
            // umask is set only there.
            const AdminRun r = admin({QLatin1String(command), source.path(), target}, [mask] { ::umask(mask); });
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            // The mode is printed in octal when it differs, so a failure reads as, say, 644 rather
            // than as a decimal number.
            EXPECT_EQ(modeOf(target), c.expected) << std::oct << modeOf(target);
            // Only the journal stands there: no journal file, no temporary file.
            EXPECT_EQ(namesIn(folder), QStringList{QStringLiteral("journal.mdb")});
            EXPECT_EQ(rawRows(target), rawRows(source.path()));
        }
}

TEST(Admin, ABackupOfAFileHoldsEveryRowByteForByteAndChecksItself)
{
    TempDatabase original;
    fillVaried(original);
    QTemporaryDir dir;
    const QString backup = QDir(dir.path()).filePath(QStringLiteral("scrivlo-backup.mdb"));
    // With umask 022 a plain file would be 0644. The message and the mode check below show that
    // the backup is 0600 all the same.
    const AdminRun r = admin({QStringLiteral("backup"), original.path(), backup}, [] { ::umask(022); });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The whole of standard output is compared, so the counts, both paths, the mode and each of
    // the read-back claims must all appear, with nothing else.
    EXPECT_EQ(r.out, QStringLiteral("Backed up 5 users and 101 entries from %1 to %2 (mode 600); the backup was read "
                                    "back, its integrity is ok and its counts match.\n")
                         .arg(original.path(), backup));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QStringList before = rawRows(original.path());
    ASSERT_EQ(before.size(), 5 + 101);
    EXPECT_EQ(rawRows(backup), before);
    EXPECT_EQ(modeOf(backup), 0600u);
    // The folder must hold nothing but the backup.
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("scrivlo-backup.mdb")});
    const AdminRun checked = admin({QStringLiteral("check"), backup});
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
}

TEST(Admin, ABackupWhileAnotherConnectionHoldsAChangeTakesTheJournalAsItWasBefore)
{
    TempDatabase source;
    source.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    source.addEntry(QStringLiteral("alice"), QDate(2006, 3, 5), QStringLiteral("kept"), QStringLiteral("before"));
    QTemporaryDir dir;
    const QString backup = QDir(dir.path()).filePath(QStringLiteral("backup.mdb"));
    {
        // Another user in the middle of a save: the write lock is taken and
        // the rows are written, but not committed.
        auto other = source.open();
        // The transaction stays open while the backup runs. The rows for bob are written but not
        // committed, so the backup can only take the journal as it stood before this change.
        store::Transaction change(*other);
        auto users = other->openRecordset(QStringLiteral("Users"));
        users->addNew();
        users->setField(QStringLiteral("Username"), QStringLiteral("bob"));
        users->update();
        addRaw(*other, QStringLiteral("bob"), QDate(2006, 3, 6), QStringLiteral("pending"), QStringLiteral("not yet"));

        // The backup runs while the transaction above is open.
        const AdminRun r = admin({QStringLiteral("backup"), source.path(), backup});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The backup counts only the committed rows: alice and her one entry.
        EXPECT_TRUE(r.out.contains(QStringLiteral("Backed up 1 users and 1 entries"))) << r.out.toStdString();
        // The commit comes after the backup has finished. The source then holds bob too, while the
        // backup must not.
        change.commit();
    }
    EXPECT_EQ(source.count(QStringLiteral("Users")), 2);
    const QStringList backedUp = rawRows(backup);
    ASSERT_EQ(backedUp.size(), 2);
    // rawRows lists users before entries, so the source now reads: alice's user row, bob's user
    // row, alice's entry, bob's entry. Indexes 0 and 2 are alice's two rows, which is exactly what
    // the backup must hold.
    EXPECT_EQ(backedUp, rawRows(source.path()).mid(0, 1) + rawRows(source.path()).mid(2, 1));
}

TEST(Admin, ABackupWhileAnotherConnectionWritesIsOneConsistentMoment)
{
    TempDatabase source;
    source.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    {
        // A file of some size, so that the backup takes a while.
        auto db = source.open();
        store::Transaction t(*db);
        // 3000 entries, one per day from 1990-01-01, all in one transaction. These later dates
        // never reach 2010, so they cannot clash with the entries saved while the backup runs.
        for (int d = 0; d < 3000; ++d)
            addRaw(*db, QStringLiteral("alice"), QDate(1990, 1, 1).addDays(d), everyCode(d), everyCode(d).repeated(4));
        t.commit();
    }
    QTemporaryDir dir;
    const QString backup = QDir(dir.path()).filePath(QStringLiteral("backup.mdb"));

    // Another user saves one entry after another until the backup is done,
    // with a moment between saves, as people leave it (a writer that never
    // lets go keeps every reader out of a file in rollback-journal mode,
    // and the backup's read makes the saves wait until it is done).
    QProcess p;
    // The backup is started here rather than through admin(), so that this test can keep writing
    // while it runs.
    p.start(QStringLiteral(SCRIVLO_ADMIN), {QStringLiteral("backup"), source.path(), backup});
    ASSERT_TRUE(p.waitForStarted());
    int written = 0;
    {
        auto other = source.open();
        // Each addRaw runs without a transaction and commits on its own. The loop stops when the
        // backup has exited, or after 20000 saves. The 20 ms wait is both the pause between saves
        // and the check for whether the backup has finished.
        while (p.state() != QProcess::NotRunning && written < 20000) {
            addRaw(*other, QStringLiteral("alice"), QDate(2010, 1, 1).addDays(written), QStringLiteral("during"),
                   everyCode(written));
            ++written;
            p.waitForFinished(20);
        }
    }
    // If the loop stopped at 20000 saves, the backup is given up to five more minutes to finish.
    if (p.state() != QProcess::NotRunning) {
        ASSERT_TRUE(p.waitForFinished(300000));
    }
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    // The backup is whole, says what it holds, and holds the source's rows
    // as they were at one moment: the first rows, every one of them alike.
    const AdminRun checked = admin({QStringLiteral("check"), backup});
    EXPECT_EQ(checked.exitCode, 0) << checked.out.toStdString() << checked.err.toStdString();
    const QStringList backedUp = rawRows(backup);
    const QStringList now = rawRows(source.path());
    // The backup must hold at least the user and the 3000 entries that existed before it started.
    ASSERT_GE(backedUp.size(), 1 + 3000);
    // With one user, rawRows gives that user and then the entries in rowid order. A backup taken
    // at one moment is therefore a prefix of the current rows: the first rows, each one identical.
    EXPECT_EQ(backedUp, now.mid(0, backedUp.size()));
    EXPECT_TRUE(out.contains(QStringLiteral("Backed up 1 users and %1 entries").arg(backedUp.size() - 1)))
        << out.toStdString();
    // Every save made during the backup was committed to the source, whether or not the backup
    // holds it.
    EXPECT_EQ(now.size(), 1 + 3000 + written);
    // Prints how many saves happened during the backup and how many of them the backup caught.
    // This is information only and no expectation depends on it.
    std::fprintf(stderr, "saved %d entries while the backup ran; the backup holds %lld of them\n", written,
                 static_cast<long long>(backedUp.size() - 1 - 3000));
}

TEST(Admin, ABackupOfAServerJournalHoldsEveryRowByteForByte)
{
    TempDatabase original;
    fillVaried(original);
    TempServerDatabase server(false);
    // The server journal is first filled by copying the varied file into it.
    const AdminRun there = admin({QStringLiteral("copy"), original.path(), server.source()});
    ASSERT_EQ(there.exitCode, 0) << there.err.toStdString();

    QTemporaryDir dir;
    const QString backup = QDir(dir.path()).filePath(QStringLiteral("server-backup.mdb"));
    const AdminRun r = admin({QStringLiteral("backup"), server.source(), backup}, [] { ::umask(022); });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Backed up 5 users and 101 entries"))) << r.out.toStdString();
    // A backup of the server must match, byte for byte, the original file that the server was
    // filled from.
    EXPECT_EQ(rawRows(backup), rawRows(original.path()));
    EXPECT_EQ(modeOf(backup), 0600u);
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("server-backup.mdb")});
}

TEST(Admin, AFailedBackupLeavesNothingAndAnExistingFileUntouched)
{
    TempDatabase source;
    source.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    QTemporaryDir dir;
    const QString folder = dir.path();
    auto path = [&](const char* name) { return QDir(folder).filePath(QLatin1String(name)); };
    {
        // existing.mdb holds plain text that must survive untouched. plain-file is an empty file,
        // used later where a folder is expected.
        QFile f(path("existing.mdb"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an older backup");
        QFile g(path("plain-file"));
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    }
    // A journal whose index does not match its rows: it opens, and its
    // backup fails the integrity check.
    TempDatabase damaged;
    damaged.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    // The Extra index is built over Password. Its stored definition is then rewritten to say
    // Username, so the schema text no longer matches the index contents. The file still opens, but
    // an integrity check of a copy of it fails. writable_schema lets the UPDATE change
    // sqlite_master.
    damaged.exec(QStringLiteral("CREATE INDEX Extra ON Users (Password)"));
    damaged.exec(QStringLiteral("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = "
                                "'CREATE INDEX Extra ON Users (Username)' WHERE name = 'Extra'"));
    // The folder's names before any case runs. Every failing case must leave it exactly like this.
    const QStringList before = namesIn(folder);

    const struct {
        const char* what;
        QString source, dest;
        int exitCode;
        const char* message;
    } cases[] = {
        {"an existing file", source.path(), path("existing.mdb"), 1,
         "a file named \"existing.mdb\" is already there, and a backup never replaces a file. Nothing was written."},
        {"the arguments the wrong way round", path("new.mdb"), source.path(), 1,
         "a file named \"scrivlo.mdb\" is already there, and a backup never replaces a file."},
        {"the same name twice", source.path(), source.path(), 2, "the source and the backup are the same."},
        {"a folder that is not there", source.path(), path("no-such-folder/backup.mdb"), 1,
         "the backup cannot be written in the folder"},
        {"a file in place of the folder", source.path(), path("plain-file/backup.mdb"), 1,
         "the backup cannot be written in the folder"},
        {"a server address", source.path(), QStringLiteral("postgresql://journal@localhost/scrivlo"), 2,
         "a backup is written to a file"},
        {"a source that is not there", path("missing.mdb"), path("backup.mdb"), 1,
         "the source cannot be read: The file does not exist. Nothing was written."},
        {"a source that is not a journal", path("existing.mdb"), path("backup.mdb"), 1, "the source cannot be read:"},
        {"a backup that fails its check", damaged.path(), path("backup.mdb"), 1,
         "the backup did not read back whole: The backup did not pass its integrity check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AdminRun r = admin({QStringLiteral("backup"), c.source, c.dest});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString();
        // Each message must start the output on standard error, after the command's prefix.
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("scrivlo-admin backup: ") + QString::fromUtf8(c.message)))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        // No case leaves anything in the folder, not even a half-written backup.
        EXPECT_EQ(namesIn(folder), before);
    }
    // The older backup still holds its text, and the source still holds its single user.
    QFile f(path("existing.mdb"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("an older backup"));
    EXPECT_EQ(source.count(QStringLiteral("Users")), 1);
}

TEST(Admin, ABackupInAFolderThatCannotBeWrittenIsRefusedWithAClearMessage)
{
    // The folder refuses this user; as root, whom no folder refuses, the
    // program runs as "nobody" on copies it can reach.
    QTemporaryDir dir(QStringLiteral("/tmp/scrivlo-admin-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    TempDatabase source;
    source.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    const QString program = QDir(dir.path()).filePath(QStringLiteral("scrivlo-admin"));
    const QString journal = QDir(dir.path()).filePath(QStringLiteral("journal.mdb"));
    const QString locked = QDir(dir.path()).filePath(QStringLiteral("locked"));
    // The program and the journal are copied into that folder, so the other user can run and read
    // them from there.
    ASSERT_TRUE(QFile::copy(QStringLiteral(SCRIVLO_ADMIN), program));
    ASSERT_TRUE(QFile::copy(source.path(), journal));
    ASSERT_TRUE(QDir().mkdir(locked));
    // 0555 lets the folder be read and entered, but not written into.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    // Root passes every permission check, so a root run drops to user and group 65534 in the
    // child. The outer folder and the program are opened up to that user, and the journal is given
    // to it.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), 65534, 65534), 0);
    }
    QProcess p;
    if (asRoot)
        p.setChildProcessModifier([] {
            // setgroups comes first, and setgid before setuid, because once the user ID is no
            // longer root the groups can no longer be changed. If any step fails the child exits
            // with 99, which fails the check on exit code 1 below.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
    p.start(program, {QStringLiteral("backup"), journal, QDir(locked).filePath(QStringLiteral("backup.mdb"))});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    // The exact message, including the folder's path and the system's reason.
    EXPECT_EQ(err, QStringLiteral("scrivlo-admin backup: the backup cannot be written in the folder \"%1\": Permission "
                                  "denied. Nothing was written.\n")
                       .arg(locked));
    EXPECT_TRUE(namesIn(locked).isEmpty());
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

TEST(Admin, AnAddressHoldingAPasswordIsRefusedWithoutShowingItAndNothingIsDone)
{
    // The role journal needs no password on the test server's socket: only
    // the refusal keeps these addresses from being used.
    TempServerDatabase server(false);
    TempDatabase file;
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(QStringLiteral("copy.mdb"));
    const QString folder = testing_support::PgServer::instance().socketFolder();
    const QString socket = QString::fromUtf8(QUrl::toPercentEncoding(folder));
    // The password is in the user-info part, with characters (? and -) that a careless parser
    // might split at.
    const QString userInfo = QStringLiteral("postgresql://journal:pa?ss-Zq9@") + socket + u'/' + server.name();
    // Here the password is a query parameter whose name is percent-encoded: %70 is p. The program
    // must still see it as password once the name is decoded.
    const QString parameter = QStringLiteral("postgresql://journal@") + socket + u'/' + server.name() +
                              QStringLiteral("?%70assword=Zq9pw");
    // The same password, given in libpq's key=value form.
    const QString pairs = QStringLiteral("host=%1 dbname=%2 user=journal password=Zq9pw").arg(folder, server.name());
    // The refusal is tried for init, for check, and for copy with the address as target and as
    // source.
    const QStringList runs[] = {
        {QStringLiteral("init"), userInfo},
        {QStringLiteral("check"), parameter},
        {QStringLiteral("copy"), file.path(), userInfo},
        {QStringLiteral("copy"), pairs, target},
    };
    for (const QStringList& args : runs) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const AdminRun r = admin(args);
        // Each run exits with 2, prints nothing on standard output, points to the ways of keeping
        // a password out of the address, and says that nothing was done.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("holds a password"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("~/.pgpass (mode 0600)")));
        EXPECT_TRUE(r.err.contains(QLatin1String("pg_service.conf")));
        EXPECT_TRUE(r.err.contains(QLatin1String("Nothing was done.")));
        // "Zq9" occurs in every password above, so its absence shows that no form of the password
        // was echoed back.
        EXPECT_FALSE(r.err.contains(QLatin1String("Zq9"))) << r.err.toStdString();
    }
    // A connection string that libpq cannot read is not repeated either.
    const AdminRun broken = admin({QStringLiteral("init"), QStringLiteral("host=db.example password='Zq9 pw")});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_TRUE(broken.err.contains(QLatin1String("the address is not a postgresql:// URI"))) << broken.err.toStdString();
    EXPECT_FALSE(broken.err.contains(QLatin1String("Zq9"))) << broken.err.toStdString();
    // No copy target was made, and no table was created on the server by any of the refused runs.
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(server.column(QStringLiteral("SELECT tablename::text FROM pg_tables WHERE schemaname = 'public'")).empty());
    // Without the password the same address is used.
    const AdminRun made = admin({QStringLiteral("init"), QStringLiteral("postgresql://journal@") + socket + u'/' + server.name()});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
}

TEST(Admin, AServiceAndEachPersonsOwnPasswordFileReachAServerThatNeedsAPassword)
{
    // This server, as the test's name says, needs a password.
    testing_support::PgServer server(testing_support::PgServer::Options{true, false});
    TempServerDatabase journal(server);
    journal.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    testing_support::ScopedServiceFile services(server, journal.name());
    const QString password = testing_support::PgServer::journalPassword();
    // One line in the password file format host:port:database:user:password, with * matching any
    // database. The file's mode is 0600, the only mode at which libpq reads it.
    testing_support::ScopedPasswordFile file(QStringLiteral("127.0.0.1:%1:*:journal:%2").arg(server.port()).arg(password),
                                             0600);
    // The address names only the service. Host, database and user come from the service file, and
    // the password from the person's own password file.
    const AdminRun checked = admin({QStringLiteral("check"), QStringLiteral("postgresql://?service=scrivlo")});
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(QLatin1String("users:     1"))) << checked.out.toStdString();
    // A password file that its group may read is ignored by libpq.
    file.setMode(0640);
    const AdminRun ignored = admin({QStringLiteral("check"), QStringLiteral("postgresql://?service=scrivlo")});
    EXPECT_EQ(ignored.exitCode, 1);
    EXPECT_TRUE(ignored.err.contains(QStringLiteral("did not read the password file \"%1\"").arg(file.path())))
        << ignored.err.toStdString();
    EXPECT_TRUE(ignored.err.contains(QLatin1String("chmod 600")));
    EXPECT_FALSE(ignored.err.contains(password));
}

// ------------------------------------------------------------- journal keys

namespace {

// Every row of the journal keys of a file exactly as SQLite holds it.
QStringList keyRows(const QString& path)
{
    // Opened read-only, like rawRows. Each row comes out as one column of typed hex values.
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT typeof(Username) || ':' || hex(Username) || ' ' || typeof(PasswordKey) || ':' || "
                           "hex(PasswordKey) || ' ' || typeof(RecoveryKey) || ':' || hex(RecoveryKey) FROM JournalKeys "
                           "ORDER BY rowid",
                           -1, &st, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sqlite3_errmsg(db);
    // st stays null if the prepare failed. The check keeps the loop from stepping on a null
    // statement.
    while (st && sqlite3_step(st) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return rows;
}

// A file that cannot be opened reads as empty. A missing file or a server address therefore
// compares equal before and after.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes a user's journal encrypted as far as the tables go: the marker in
// Users.Password and a row of wrapped keys.
void encrypt(const testing_support::TestJournal& journal, const QString& user, const QString& passwordKey,
             const QString& recoveryKey)
{
    // The user's name is quoted into SQL with each apostrophe doubled, so names like O'Hara select
    // the right row.
    auto db = journal.open();
    // The marker in Users and the row in the keys table commit together under one transaction.
    store::Transaction t(*db);
    auto rs = db->openRecordset(QStringLiteral("SELECT * FROM Users WHERE Username = '") +
                                QString(user).replace(u'\'', QStringLiteral("''")) + u'\'');
    rs->edit();
    rs->setField(QStringLiteral("Password"), QString(store::kEncryptedPasswordMarker));
    rs->update();
    auto keys = db->openRecordset(store::kJournalKeysTable);
    keys->addNew();
    keys->setField(store::kJournalKeysUsername, user);
    keys->setField(store::kJournalKeysPasswordKey, passwordKey);
    keys->setField(store::kJournalKeysRecoveryKey, recoveryKey);
    keys->update();
    t.commit();
}

// The varied journal with two of its users encrypted; the key texts hold
// every printable character, a backslash among them.
void fillVariedWithKeys(const TempDatabase& journal)
{
    fillVaried(journal);
    QString printable;
    // Every printable ASCII character, 0x20 to 0x7E: 95 characters with the backslash and the
    // apostrophe among them.
    for (char16_t c = 0x20; c < 0x7f; ++c)
        printable += QChar(c);
    encrypt(journal, QStringLiteral("Émile Zoë"), QStringLiteral("v1.") + printable, QStringLiteral("v1.r") + printable);
    // Keys of 200 characters each, to carry long texts.
    encrypt(journal, QStringLiteral("back\\slash"), QStringLiteral("v1.") + QString(200, u'A'),
            QStringLiteral("v1.") + QString(200, u'/'));
}

std::unique_ptr<testing_support::TestJournal> olderJournal(testing_support::EngineKind kind)
{
    // A full journal is made, and then its JournalKeys table is dropped. This gives a journal as
    // it was before that table, with one user and one entry.
    auto journal = testing_support::TestJournal::make(kind);
    journal->addUser(QStringLiteral("O'Hara"), QStringLiteral("pw"));
    journal->addEntry(QStringLiteral("O'Hara"), QDate(2006, 3, 5), QStringLiteral("subject"), QStringLiteral("body"));
    journal->exec(QStringLiteral("DROP TABLE \"JournalKeys\""));
    return journal;
}

// Users and entries, every value as text, in row order.
std::vector<QVariant> usersAndEntries(const testing_support::TestJournal& journal)
{
    // Each row is joined into one text. Every value here is non-Null, so || yields a whole string
    // and not a Null.
    std::vector<QVariant> rows = journal.column(QStringLiteral("SELECT Username || '|' || Password FROM Users ORDER BY rowid"));
    for (const QVariant& v : journal.column(
             QStringLiteral("SELECT Username || '|' || Subject || '|' || \"Entry\" FROM Entry ORDER BY rowid")))
        rows.push_back(v);
    return rows;
}

} // namespace

TEST(Admin, UpgradeGivesAnOlderJournalTheTableOnceAndTouchesNothingElse)
{
    // The same checks run once for each engine under test.
    for (const auto kind : testing_support::testedEngines()) {
        SCOPED_TRACE(kind);
        const auto journal = olderJournal(kind);
        const std::vector<QVariant> before = usersAndEntries(*journal);
        ASSERT_EQ(before.size(), 2u);
        // The path that the opened database reports is the name scrivlo-admin prints for the
        // journal.
        const QString shown = journal->open()->path();

        const AdminRun first = admin({QStringLiteral("upgrade"), journal->source()});
        EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
        EXPECT_EQ(first.out, QStringLiteral("Added the table JournalKeys and its index JournalKeysByName to %1, where "
                                            "encrypted journals keep their keys; users and entries are as they were.\n")
                                 .arg(shown));
        EXPECT_TRUE(first.err.isEmpty()) << first.err.toStdString();
        EXPECT_EQ(usersAndEntries(*journal), before);
        auto db = journal->open();
        EXPECT_TRUE(store::hasJournalKeys(*db));
        EXPECT_TRUE(db->hasIndex(store::kJournalKeysTable, store::kJournalKeysIndex));
        // The connection is closed before the second upgrade and before the file's bytes are read.
        db.reset();

        // Once more: nothing to do, and nothing changes (on a file, not a byte).
        const QByteArray file = kind == testing_support::EngineKind::File ? fileBytes(journal->source()) : QByteArray();
        // The number of schema objects (sqlite_master on a file, pg_class on the server). Any
        // table or index added by the second run would raise it.
        const qlonglong relations = journal->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(
            kind == testing_support::EngineKind::File ? QStringLiteral("sqlite_master") : QStringLiteral("pg_class")))
                                        .toLongLong();
        const AdminRun second = admin({QStringLiteral("upgrade"), journal->source()});
        EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
        EXPECT_EQ(second.out,
                  QStringLiteral("%1 already holds the table JournalKeys and its index; nothing was changed.\n").arg(shown));
        if (kind == testing_support::EngineKind::File) {
            EXPECT_EQ(fileBytes(journal->source()), file);
        }
        EXPECT_EQ(journal->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(
                                      kind == testing_support::EngineKind::File ? QStringLiteral("sqlite_master")
                                                                                : QStringLiteral("pg_class")))
                      .toLongLong(),
                  relations);
        EXPECT_EQ(usersAndEntries(*journal), before);
        const AdminRun checked = admin({QStringLiteral("check"), journal->source()});
        EXPECT_EQ(checked.exitCode, 0) << checked.out.toStdString();
        // The upgraded journal checks clean and reports zero keys.
        EXPECT_TRUE(checked.out.contains(QStringLiteral("  keys:      0\n"))) << checked.out.toStdString();
    }
}

TEST(Admin, UpgradeRefusesWhatIsNoJournalOrCannotBeWrittenAndChangesNothing)
{
    QTemporaryDir dir;
    const QString text = QDir(dir.path()).filePath(QStringLiteral("notes.mdb"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("These are not the tables you are looking for.\n");
    }
    const auto readOnly = olderJournal(testing_support::EngineKind::File);
    // 0444 makes the file read-only.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly->source()).constData(), 0444), 0);
    const auto locked = olderJournal(testing_support::EngineKind::File);
    TempServerDatabase notAJournal(false);

    const struct {
        const char* what;
        QString source;
        const char* message;
    } cases[] = {
        {"a file that is not a database", text, "not a database"},
        {"a file that is not there", QDir(dir.path()).filePath(QStringLiteral("missing.mdb")), "does not exist"},
        {"a read-only file", readOnly->source(), "read-only"},
        {"a locked file", locked->source(), "locked"},
        {"a server database without the Scrivlo tables", notAJournal.source(), "not a Scrivlo database"},
    };
    // Read before the lock is taken: closing any other descriptor of the file
    // would let go of this process's lock.
    std::vector<QByteArray> before;
    // Every source's bytes are read before the lock is taken. A missing file or a server source
    // reads as empty both times.
    for (const auto& c : cases)
        before.push_back(fileBytes(c.source));

    // Another program holds the write lock of the locked file meanwhile.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(locked->source()).constData(), &holder, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock and holds it until the ROLLBACK below. Every upgrade
    // run happens while it is held, which is why the runs are made first and checked afterwards.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<AdminRun> runs;
    for (const auto& c : cases)
        runs.push_back(admin({QStringLiteral("upgrade"), c.source}));
    // The lock is released before the results are checked, so that no later read waits on it.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(holder);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const AdminRun& r = runs[i];
        SCOPED_TRACE(c.what);
        // Each case exits with 1, prints only on standard error with the upgrade prefix and its
        // own reason, and ends with " Nothing was changed.".
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("scrivlo-admin upgrade: "))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(QStringLiteral(" Nothing was changed.\n"))) << r.err.toStdString();
        EXPECT_EQ(fileBytes(c.source), before[i]);
    }
    // The upgrade did not create the missing file.
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("missing.mdb"))));
    EXPECT_TRUE(notAJournal.column(QStringLiteral("SELECT tablename::text FROM pg_tables WHERE schemaname = 'public'")).empty());
    // Neither the read-only journal nor the locked one gained a JournalKeys table or index.
    for (const auto* journal : {readOnly.get(), locked.get()})
        EXPECT_TRUE(journal->column(QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'JournalKeys%'")).empty());
}

TEST(Admin, CheckFindsEveryFaultOfTheJournalKeys)
{
    // A 32-character value that is not the encrypted marker. Setting it makes alice unmarked
    // again.
    const QString digest = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    const QString insertKey = QStringLiteral("INSERT INTO \"JournalKeys\" (\"Username\", \"PasswordKey\", \"RecoveryKey\") "
                                             "VALUES ('%1', 'p', 'r')");
    const struct {
        const char* what;
        QString change;
        const char* problem;  // nullptr: the journal is sound
    } cases[] = {
        {"a sound journal", QString(), nullptr},
        {"a key of no user", insertKey.arg(QStringLiteral("carol")), "problem:   a journal key of no user: \"carol\""},
        {"a marked user without a key", QStringLiteral("DELETE FROM \"JournalKeys\""),
         "problem:   the user \"alice\" is marked as encrypted but has no journal key"},
        {"a key of a user without the marker", QStringLiteral("UPDATE Users SET Password = '%1'").arg(digest),
         "problem:   the user \"alice\" has a journal key but is not marked as encrypted"},
        {"an empty password key", QStringLiteral("UPDATE \"JournalKeys\" SET \"PasswordKey\" = ''"),
         "problem:   the journal key of \"alice\" has an empty PasswordKey"},
        {"no recovery key", QStringLiteral("UPDATE \"JournalKeys\" SET \"RecoveryKey\" = NULL"),
         "problem:   the journal key of \"alice\" has an empty RecoveryKey"},
        {"two keys of one user", QStringLiteral("DROP INDEX \"JournalKeysByName\"; ") + insertKey.arg(QStringLiteral("ALICE")),
         "problem:   more than one journal key for one user: \"alice\", \"ALICE\""},
        {"a marked user in a journal without the table", QStringLiteral("DROP TABLE \"JournalKeys\""),
         "problem:   the user \"alice\" is marked as encrypted, but the database has no table JournalKeys"},
    };
    for (const auto kind : testing_support::testedEngines())
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << kind << ": " << c.what);
            // A fresh journal for each engine and each case, so no case sees another's change.
            const auto journal = testing_support::TestJournal::make(kind);
            journal->addUser(QStringLiteral("alice"), QStringLiteral("pw"));
            journal->addUser(QStringLiteral("bob"), QStringLiteral("pw"));
            encrypt(*journal, QStringLiteral("alice"), QStringLiteral("v1.p"), QStringLiteral("v1.r"));
            if (!c.change.isEmpty())
                journal->exec(c.change);
            const AdminRun r = admin({QStringLiteral("check"), journal->source()});
            // The sound journal exits with 0, reports one key, and has no problem line. bob, who
            // is neither marked nor keyed, is no fault.
            if (!c.problem) {
                EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
                EXPECT_TRUE(r.out.contains(QStringLiteral("  keys:      1\n"))) << r.out.toStdString();
                EXPECT_FALSE(r.out.contains(QStringLiteral("problem"))) << r.out.toStdString();
                continue;
            }
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.out.contains(QLatin1String(c.problem))) << r.out.toStdString();
            // Exactly one problem line. A fault reported twice, or a second fault reported, fails
            // this check.
            EXPECT_EQ(r.out.count(QStringLiteral("problem:")), 1) << r.out.toStdString();
            EXPECT_EQ(r.err, QStringLiteral("scrivlo-admin check: the journal has problems (listed above).\n"));
        }
}

TEST(Admin, CheckOfAnOlderJournalSaysNothingNew)
{
    for (const auto kind : testing_support::testedEngines()) {
        SCOPED_TRACE(kind);
        const auto journal = olderJournal(kind);
        const AdminRun r = admin({QStringLiteral("check"), journal->source()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The whole output is compared. An older journal's report has no keys line and no problem
        // line.
        EXPECT_EQ(r.out, QStringLiteral("%1\n  integrity: ok\n  users:     1\n  entries:   1\n").arg(journal->open()->path()));
    }
}

TEST(Admin, CopyCarriesTheJournalKeysByteForByteBetweenFileAndServer)
{
    TempDatabase original;
    fillVariedWithKeys(original);
    TempServerDatabase server(false);
    QTemporaryDir back;
    const QString copyBack = QDir(back.path()).filePath(QStringLiteral("back.mdb"));

    const AdminRun there = admin({QStringLiteral("copy"), original.path(), server.source()});
    ASSERT_EQ(there.exitCode, 0) << there.err.toStdString();
    // The message counts the two journal keys alongside the users and entries.
    EXPECT_TRUE(there.out.startsWith(QStringLiteral("Copied 5 users, 101 entries and 2 journal keys from ")))
        << there.out.toStdString();
    const AdminRun home = admin({QStringLiteral("copy"), server.source(), copyBack});
    ASSERT_EQ(home.exitCode, 0) << home.err.toStdString();

    const QStringList keys = keyRows(original.path());
    ASSERT_EQ(keys.size(), 2);
    // The keys come back from the server byte for byte, and so do the users and entries.
    EXPECT_EQ(keyRows(copyBack), keys);
    EXPECT_EQ(rawRows(copyBack), rawRows(original.path()));
    // On the server the texts stand as they are, readable in psql.
    EXPECT_EQ(server.column(QStringLiteral("SELECT \"RecoveryKey\" FROM \"JournalKeys\" WHERE Username = ?1"),
                            {QStringLiteral("back\\slash")}),
              std::vector<QVariant>{QStringLiteral("v1.") + QString(200, u'/')});
    const AdminRun checked = admin({QStringLiteral("check"), server.source()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out.toStdString() << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("  keys:      2\n"))) << checked.out.toStdString();
}

TEST(Admin, CopyOfKeysIntoATargetWithoutTheirTableIsRefusedBeforeAnythingIsWritten)
{
    TempDatabase withKeys;
    withKeys.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    withKeys.addEntry(QStringLiteral("alice"), QDate(2006, 3, 5), QStringLiteral("s"), QStringLiteral("b"));
    encrypt(withKeys, QStringLiteral("alice"), QStringLiteral("v1.p"), QStringLiteral("v1.r"));
    TempDatabase withoutKeys;
    withoutKeys.addUser(QStringLiteral("bob"), QStringLiteral("pw"));

    for (const auto kind : testing_support::testedEngines()) {
        SCOPED_TRACE(kind);
        const auto target = testing_support::TestJournal::make(kind);
        // The target lacks the JournalKeys table, as an older journal does.
        target->exec(QStringLiteral("DROP TABLE \"JournalKeys\""));
        const AdminRun refused = admin({QStringLiteral("copy"), withKeys.path(), target->source()});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
        // The refusal names the missing table and the command that adds it. Nothing goes to
        // standard output, and no user or entry is written.
        EXPECT_EQ(refused.err, QStringLiteral("scrivlo-admin copy: The target has no table JournalKeys for the journal "
                                              "keys of the source's encrypted users; \"scrivlo-admin upgrade\" adds it. "
                                              "Nothing was copied.\n"));
        EXPECT_EQ(target->count(QStringLiteral("Users")), 0);
        EXPECT_EQ(target->count(QStringLiteral("Entry")), 0);

        // A journal without keys still goes into it.
        const AdminRun plain = admin({QStringLiteral("copy"), withoutKeys.path(), target->source()});
        EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
        EXPECT_EQ(target->count(QStringLiteral("Users")), 1);
    }
}

TEST(Admin, ABackupCarriesTheJournalKeysFromAFileAndFromAServer)
{
    TempDatabase original;
    fillVariedWithKeys(original);
    TempServerDatabase server(false);
    ASSERT_EQ(admin({QStringLiteral("copy"), original.path(), server.source()}).exitCode, 0);
    QTemporaryDir dir;
    // The same backup runs from the file and from the server copy of it. Each backup must equal
    // the original file, in keys and in rows.
    for (const QString& source : {original.path(), server.source()}) {
        SCOPED_TRACE(source.toStdString());
        const QString backup = QDir(dir.path()).filePath(source == original.path() ? QStringLiteral("from-file.mdb")
                                                                                    : QStringLiteral("from-server.mdb"));
        const AdminRun r = admin({QStringLiteral("backup"), source, backup});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Backed up 5 users, 101 entries and 2 journal keys from ")))
            << r.out.toStdString();
        EXPECT_EQ(keyRows(backup), keyRows(original.path()));
        EXPECT_EQ(rawRows(backup), rawRows(original.path()));
    }
}
