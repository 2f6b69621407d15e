// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the build tool that places a blank database beside the program:
// it makes a usable empty database where there is none, and never replaces
// or doubles one that is there, whatever the letter case of its name.
#include "store/database.h"
#include "store/recordset.h"
#include "store_test_util.h"
#include "temp_database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace store;
using testing_support::schemaPath;
using testing_support::schemaText;

namespace {

// What one run of the tool gave. runTool returns this with its defaults when the tool does not end
// normally, so exitCode is -1 and output is empty after a timeout or a crash.
struct ToolRun {
    int exitCode = -1;
    QString output;
};

// Starts the tool whose path the build supplies in SCRIVLO_MAKE_BLANK_DB, with the schema file and
// the target path as its two arguments. Standard output and standard error are merged, so output
// holds both and the tests can search it for the tool's messages.
ToolRun runTool(const QString& schema, const QString& target)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(SCRIVLO_MAKE_BLANK_DB), {schema, target});
    // The run is given up to 30000 ms. A run that has not finished by then, or that ended by a
    // crash, gives the default ToolRun rather than a real exit code.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAll())};
}

// Every entry of the folder, hidden and system ones included, without "." and "..", sorted by
// name. This way a leftover temporary or journal file beside the database shows up in the
// comparisons.
QStringList listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A failed ASSERT here returns from this helper only, not from the calling test. It still records
// a fatal failure against the test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A missing or unreadable file reads as an empty array, the same as an empty file does.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Runs in a fresh, empty folder. The tool must exit with 0, leave exactly one entry named
// scrivlo.mdb, and that file must open with both tables present and empty.
TEST(MakeBlankDb, PlacesAnEmptyUsableDatabaseWhereThereIsNone)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("scrivlo.mdb"));
    const ToolRun run = runTool(schemaPath(), target);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(listing(dir.path()), QStringList{"scrivlo.mdb"});
    auto db = Database::open(target);
    EXPECT_EQ(db->openRecordset(QStringLiteral("Users"))->recordCount(), 0);
    EXPECT_EQ(db->openRecordset(QStringLiteral("Entry"))->recordCount(), 0);
}

TEST(MakeBlankDb, NeverReplacesOrDoublesADatabaseThatIsThere)
{
    // Each existing name is the target's own name, or differs from it only in letter case. The
    // last case is a folder rather than a file, so nothing is compared by bytes for it.
    const struct {
        const char* what;
        const char* existingName;
        bool folder;
    } cases[] = {
        {"same name", "scrivlo.mdb", false},
        {"capital S", "Scrivlo.mdb", false},
        {"capital extension", "Scrivlo.MDB", false},
        {"all capitals", "SCRIVLO.MDB", false},
        {"a folder in other letter case", "Scrivlo.Mdb", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString existing = dir.filePath(QString::fromLatin1(c.existingName));
        QByteArray before;
        // For the folder case, before stays empty and the byte comparison further down is skipped.
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(existing));
        } else {
            // A database holding a user, as a file in use would.
            createDatabase(existing, schemaText());
            {
                // The inner scope closes the recordset and the database before the file's bytes
                // are read and the tool runs.
                auto db = Database::open(existing);
                auto users = db->openRecordset(QStringLiteral("Users"));
                users->addNew();
                users->setField(QStringLiteral("Username"), QStringLiteral("alice"));
                users->update();
            }
            // Checked to be non-empty, so that a later equality would notice the file being
            // emptied or truncated.
            before = readFile(existing);
            ASSERT_FALSE(before.isEmpty());
        }
        // (A database that has been written keeps its empty journal beside it.)
        const QStringList listed = listing(dir.path());
        // The target is always the lower-case name, while the existing entry may differ from it in
        // case. On a case-sensitive file system these are different names, so only the tool's own
        // comparison can find the match.
        const ToolRun run = runTool(schemaPath(), dir.filePath(QStringLiteral("scrivlo.mdb")));
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        // The message is checked as well as the exit code, because an exit of 0 alone would also
        // follow the making of a new file.
        EXPECT_TRUE(run.output.startsWith(QStringLiteral("Keeping the existing database"))) << run.output.toStdString();
        EXPECT_TRUE(listed.contains(QString::fromLatin1(c.existingName)));
        // The folder's listing must be exactly what it was before the run, journal included, with
        // nothing added or removed.
        EXPECT_EQ(listing(dir.path()), listed);
        if (!c.folder) {
            EXPECT_EQ(readFile(existing), before);
        }
    }
}

TEST(MakeBlankDb, LeavesAnyFileOfThatNameAsItIs)
{
    // Three contents are tried: an empty file, 15 bytes of text, and 5000 zero bytes. The trace
    // shows the size, which tells the three apart.
    const QByteArray contents[] = {QByteArray(), QByteArray("not a database\n"), QByteArray(5000, '\0')};
    for (const QByteArray& bytes : contents) {
        SCOPED_TRACE(bytes.size());
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("scrivlo.mdb"));
        writeFile(target, bytes);
        const ToolRun run = runTool(schemaPath(), target);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        // Even an empty file of that name counts as a database that is there, and it is kept byte
        // for byte.
        EXPECT_EQ(readFile(target), bytes);
        EXPECT_EQ(listing(dir.path()), QStringList{"scrivlo.mdb"});
    }
}

TEST(MakeBlankDb, ABadSchemaLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString schema = dir.filePath(QStringLiteral("bad.sql"));
    // The first statement is valid and the second is not. A tool that ran the statements straight
    // into the target would leave behind a file holding a Users table.
    writeFile(schema, "CREATE TABLE Users (Username TEXT);\nCREATE TABLE oops oops;\n");
    // The target lives in a folder of its own, so the schema file never shows up in its listing.
    QTemporaryDir target;
    const ToolRun run = runTool(schema, target.filePath(QStringLiteral("scrivlo.mdb")));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains(QStringLiteral("cannot create"))) << run.output.toStdString();
    EXPECT_EQ(listing(target.path()), QStringList{});
    // A schema path that does not exist must also give a non-zero exit and leave the target folder
    // empty.
    const ToolRun missing = runTool(dir.filePath(QStringLiteral("none.sql")), target.filePath(QStringLiteral("scrivlo.mdb")));
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_EQ(listing(target.path()), QStringList{});
}

TEST(MakeBlankDb, CreatingADatabaseRefusesANameTakenInAnyLetterCase)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Scrivlo.MDB")), "mine");
    try {
        // Here the store's createDatabase is called directly, without the tool. The only name
        // taken is "Scrivlo.MDB", which differs from the requested name only in letter case.
        createDatabase(dir.filePath(QStringLiteral("scrivlo.mdb")), schemaText());
        // Reached only when createDatabase returned without throwing.
        ADD_FAILURE() << "created a second database";
    } catch (const StoreError& e) {
        EXPECT_EQ(int(e.kind()), int(ErrorKind::Usage));
        // The message must quote the existing name as it is spelled on disk, not the requested
        // name.
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"Scrivlo.MDB\""))) << e.message().toStdString();
    }
    // The existing file is untouched, and no temporary or second file is left beside it.
    EXPECT_EQ(listing(dir.path()), QStringList{"Scrivlo.MDB"});
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("Scrivlo.MDB"))), QByteArray("mine"));
}
