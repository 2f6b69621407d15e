// SPDX-License-Identifier: GPL-3.0-or-later
// The folder and the file system around the database, through the real
// screens: a folder that cannot take the journal, a single-copy lock that
// cannot be made, a network file system, the file renamed, deleted or
// replaced while the program runs, and a file left in write-ahead-log mode
// by another SQLite tool.
//
// Permissions are tested on Linux, as an unprivileged user: run as root (which ignores
// them), a test prepares a folder owned by root and runs itself again as
// "nobody" (setpriv), which then does the checks; run as anyone else, it
// takes the write permission off its own folder.
#include "hostile_support.h"

#include "app/database_location.h"
#include "app/single_copy.h"
#include "store/database.h"
#include "store/file_checks.h"
#if SCRIVLO_TESTS_POSIX
#include "unprivileged_run.h"
#endif

#include <QDir>
#include <QTemporaryDir>

#if SCRIVLO_TESTS_POSIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using app::Icon;
using app::ScreenId;
using hostile::paste;

namespace {

const QDate kToday(2025, 6, 1);

#if SCRIVLO_TESTS_POSIX
const char* const kLockedFolderVariable = "SCRIVLO_TEST_LOCKED_FOLDER";
constexpr uid_t kNobody = testing_support::NobodyId;

bool insideUnprivilegedRun()
{
    return qEnvironmentVariableIsSet(kLockedFolderVariable);
}

// A folder that the user who does the checks may not write. `fill` puts
// files into it first. Root: the folder stays root's (mode 755) and its files
// are given to "nobody"; anyone else: the folder loses its write permission
// (given back by the destructor so that it can be removed).
class LockedFolder {
public:
    explicit LockedFolder(const std::function<void(const QString&)>& fill)
    {
        if (insideUnprivilegedRun()) {
            path_ = qEnvironmentVariable(kLockedFolderVariable);
            return;
        }
        path_ = dir_.path();
        fill(path_);
        if (::geteuid() == 0) {
            ::chmod(QFile::encodeName(path_).constData(), 0755);
            for (const QString& name : QDir(path_).entryList(QDir::Files))
                if (::chown(QFile::encodeName(QDir(path_).filePath(name)).constData(), kNobody, kNobody) != 0)
                    ADD_FAILURE() << "cannot give " << name.toStdString() << " to nobody";
        } else {
            ::chmod(QFile::encodeName(path_).constData(), 0555);
        }
    }
    ~LockedFolder()
    {
        if (!insideUnprivilegedRun())
            ::chmod(QFile::encodeName(path_).constData(), 0755);
    }
    const QString& path() const { return path_; }

    // True when the checks must run here; as root, runs this test again as
    // "nobody" (which does the checks) and returns false.
    bool checkHere()
    {
        if (insideUnprivilegedRun()) {
            EXPECT_NE(::geteuid(), 0u) << "the unprivileged run runs as root";
            return true;
        }
        if (::geteuid() != 0)
            return true;
        QProcessEnvironment env;
        env.insert(QString::fromLatin1(kLockedFolderVariable), path_);
        const testing_support::ChildRun child = testing_support::runThisTestAsNobody(env);
        EXPECT_TRUE(child.passed()) << child.output.toStdString();
        return false;
    }

private:
    testing_support::ReachableTempDir dir_;
    QString path_;
};
#endif

class Surroundings : public hostile::ScreenTest {
protected:
    Surroundings() : ScreenTest(kToday) {}

    void makeDatabase(const QString& path)
    {
        store::createDatabase(path, testing_support::schemaText());
        auto d = store::Database::open(path);
        auto users = d->openRecordset(QStringLiteral("Users"));
        users->addNew();
        users->setField(QStringLiteral("Username"), QStringLiteral("Ann"));
        users->setField(QStringLiteral("Password"), QStringLiteral("5D41402ABC4B2A76B9719D911017C592"));  // "hello"
        users->update();
    }

    // The log-in screen's load refuses the file with a message holding
    // `fragment`, and the run ends once the user gives up locating another.
    void expectRefusedAtLoad(const QString& fragment)
    {
        script.expectMessageContaining(fragment, QStringLiteral("Cannot Open Database"), Icon::Exclamation);
        script.expectFileDialog(QString());
        script.expectMessage(QStringLiteral("You failed to select the correct database, the program will now close."),
                             QStringLiteral("Load Error"), Icon::Critical);
        showLogin();
        EXPECT_EQ(script.endProcessCalls(), 1);
    }
};

} // namespace

// ----------------------------------------------------- the folder of the file

// Unix permissions of the folder: Linux only.
#if SCRIVLO_TESTS_POSIX

TEST_F(Surroundings, AFolderWhereTheJournalCannotBeMadeIsRefusedAtOnceNamingIt)
{
    LockedFolder folder([this](const QString& p) { makeDatabase(QDir(p).filePath(QStringLiteral("scrivlo.mdb"))); });
    if (!folder.checkHere())
        return;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("scrivlo.mdb"));
    // The file itself may be written: only the folder stands in the way.
    ASSERT_TRUE(QFileInfo(file).isWritable());
    const QByteArray before = hostile::readAll(file);
    script.setProgramFolder(folder.path());
    expectRefusedAtLoad(QStringLiteral("You may not create files in the folder \"%1\"").arg(folder.path()));
    const std::vector<app::Message>& shown = script.messages();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.front().text.contains(QStringLiteral("writable by a group you belong to")));
    EXPECT_EQ(hostile::readAll(file), before);
}

TEST_F(Surroundings, AFolderMarkedReadOnlyIsRefusedEvenToTheAdministrator)
{
    // Run as root, the system would let the journal be made; the folder's own
    // write permission still counts, as the file's does.
    ::chmod(QFile::encodeName(db.folder()).constData(), 0555);
    expectRefusedAtLoad(QStringLiteral("You may not create files in the folder \"%1\"").arg(db.folder()));
    ::chmod(QFile::encodeName(db.folder()).constData(), 0700);
}

TEST_F(Surroundings, ASingleCopyLockThatCannotBeMadeIsReportedNamingItsFolder)
{
    LockedFolder folder([](const QString&) {});
    if (!folder.checkHere())
        return;
    app::setLockFilePath(QDir(folder.path()).filePath(QStringLiteral("scrivlo-single-copy.lock")));
    script.expectMessageContaining(QStringLiteral("Scrivlo cannot create its lock file in the folder \"%1\"").arg(folder.path()),
                                   QStringLiteral("Scrivlo"), Icon::Critical);
    app::forms().show(ScreenId::Splash);
    settle();
    EXPECT_EQ(script.endProcessCalls(), 1);
    for (const app::Message& m : script.messages())
        EXPECT_FALSE(m.text.contains(QStringLiteral("one at a time"))) << m.text.toStdString();
}

#endif

// ------------------------------------------------- a network file system

struct NetworkCase {
    const char* what;
    long type;
    const char* named;  // nullptr: no warning
};

void PrintTo(const NetworkCase& c, std::ostream* out)
{
    *out << c.what;
}

class NetworkFileSystem : public Surroundings, public ::testing::WithParamInterface<NetworkCase> {
protected:
    ~NetworkFileSystem() override { store::fileSystemTypeFunction() = saved_; }
    std::function<long(const QString&)> saved_ = store::fileSystemTypeFunction();
};

TEST_P(NetworkFileSystem, IsUsedWithOneWarningThatSharingTheFileIsNotSafe)
{
    const NetworkCase c = GetParam();
    db.addUser(QStringLiteral("Ann"), QStringLiteral("hello"));
    QStringList asked;
    store::fileSystemTypeFunction() = [&](const QString& p) {
        asked << p;
        return c.type;
    };
    if (c.named)
        script.expectMessageContaining(QStringLiteral("is on a network file system (%1)").arg(QLatin1String(c.named)),
                                       QStringLiteral("Database on a Network"), Icon::Exclamation);
    showLogin();
    ASSERT_TRUE(showing(ScreenId::Login));
    EXPECT_TRUE(asked.contains(QFileInfo(db.path()).canonicalFilePath())) << asked.join(u',').toStdString();
    if (c.named) {
        const QString text = script.messages().front().text;
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(db.path()))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("database server")));
    }
    // Used all the same; signing in and out loads the log-in screen again,
    // without a second warning.
    signIn(QStringLiteral("Ann"), QStringLiteral("hello"));
    click(ScreenId::Main, "cmdLogoff");
    EXPECT_TRUE(showing(ScreenId::Login));
    EXPECT_EQ(script.messages().size(), c.named ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NetworkFileSystem,
                         ::testing::Values(NetworkCase{"NFS", 0x6969, "NFS"}, NetworkCase{"SMB", 0x517B, "SMB/CIFS"},
                                           NetworkCase{"CIFS", long(0xFF534D42u), "SMB/CIFS"},
                                           NetworkCase{"SMB2", long(0xFE534D42u), "SMB/CIFS"},
                                           NetworkCase{"ext4", 0xEF53, nullptr}, NetworkCase{"tmpfs", 0x01021994, nullptr}),
                         [](const auto& info) { return std::string(info.param.what); });

// -------------------------------------- the file renamed or deleted meanwhile

struct GoneCase {
    const char* what;
    std::function<bool(const QString& path, const QString& aside)> take;
    std::function<void(const QString& path, const QString& aside)> putBack;
};

void PrintTo(const GoneCase& c, std::ostream* out)
{
    *out << c.what;
}

class FileGone : public Surroundings, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(FileGone, TheNextActionSaysSoAndNothingIsWrittenToTheOldFile)
{
    const GoneCase c = GetParam();
    db.addUser(QStringLiteral("Ann"), QStringLiteral("hello"));
    db.addEntry(QStringLiteral("Ann"), kToday, QStringLiteral("Kept"), QStringLiteral("Body"));
    showLogin();
    signIn(QStringLiteral("Ann"), QStringLiteral("hello"));
    click(ScreenId::Main, "cmdOpenDatabase");
    pick(kToday.addDays(1));
    settle();
    click(ScreenId::Entry, "cmdAdd");
    paste(subjectBox(), QStringLiteral("Typed"));
    paste(bodyBox(), QStringLiteral("Typed body"));

    const QString aside = db.folder() + QStringLiteral("/moved-away.mdb");
    // The journal stays beside the file between saves, empty.
    const QByteArray journalBefore = hostile::readAll(db.path() + QStringLiteral("-journal"));
    EXPECT_TRUE(journalBefore.isEmpty());
    const bool taken = c.take(db.path(), aside);
#if SCRIVLO_TESTS_POSIX
    ASSERT_TRUE(taken);
#else
    // Windows itself keeps another program from renaming or removing the
    // file while SQLite holds it open.
    if (!taken)
        GTEST_SKIP() << "this system does not let the open database be renamed or removed";
#endif
    const QByteArray asideBefore = hostile::readAll(aside);
    const QByteArray atPathBefore = hostile::readAll(db.path());

    script.expectMessageContaining(QStringLiteral("The database file that Scrivlo opened is no longer under its name"),
                                   QStringLiteral("Database Error"), Icon::Exclamation);
    click(ScreenId::Entry, "cmdAccept");
    ASSERT_FALSE(script.messages().empty());
    EXPECT_TRUE(script.messages().back().text.contains(QStringLiteral("Database: ") + QDir::toNativeSeparators(db.path())))
        << script.messages().back().text.toStdString();
    // Still in add mode with the typed text; nothing written anywhere.
    EXPECT_EQ(shownSubject(), QStringLiteral("Typed"));
    EXPECT_EQ(shownBody(), QStringLiteral("Typed body"));
    EXPECT_EQ(hostile::readAll(aside), asideBefore);
    EXPECT_EQ(hostile::readAll(db.path()), atPathBefore);
    EXPECT_EQ(hostile::readAll(db.path() + QStringLiteral("-journal")), journalBefore);
    EXPECT_FALSE(QFile::exists(aside + QStringLiteral("-journal")));

    // The same file back under its name: the same press saves the entry.
    if (c.putBack) {
        c.putBack(db.path(), aside);
        script.expectMessageContaining(QStringLiteral("New Entry Added!"), QStringLiteral("Add Entry Successful"), Icon::None);
        click(ScreenId::Entry, "cmdAccept");
        EXPECT_EQ(db.count(QStringLiteral("Entry")), 2);
        EXPECT_EQ(script.messages().back().text.left(16), QStringLiteral("New Entry Added!"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FileGone,
    ::testing::Values(
        GoneCase{"renamed", [](const QString& p, const QString& a) { return QFile::rename(p, a); },
                 [](const QString& p, const QString& a) { ASSERT_TRUE(QFile::rename(a, p)); }},
        GoneCase{"deleted", [](const QString& p, const QString&) { return QFile::remove(p); }, nullptr},
        GoneCase{"replaced by a copy",
                 [](const QString& p, const QString& a) { return QFile::rename(p, a) && QFile::copy(a, p); },
                 nullptr}),
    [](const auto& info) {
        std::string s = info.param.what;
        for (char& ch : s)
            if (ch == ' ')
                ch = '_';
        return s;
    });

// ------------------------------------- a file left in write-ahead-log mode

TEST_F(Surroundings, AFileLeftInWalModeByAnotherToolIsOpenedAndItsChangesRead)
{
    // Another SQLite tool turns the file to WAL mode, adds a user and many
    // entries, and stops without moving them into the file: they are only in
    // "scrivlo.mdb-wal", and the file is shorter than its pages.
    {
        hostile::RawFile other(db.path());
        other.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        other.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        other.exec(QStringLiteral("INSERT INTO Users VALUES ('Walt', '5D41402ABC4B2A76B9719D911017C592')"));
        other.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                  "INSERT INTO Entry SELECT 'Walt', date('2025-01-01', '+' || i || ' days') || ' 00:00:00', "
                                  "'s' || i, printf('%.500c', 'x') FROM n"));
        other.leaveWalBehind();
    }
    ASSERT_TRUE(QFile::exists(db.path() + QStringLiteral("-wal")));
    ASSERT_GT(QFileInfo(db.path() + QStringLiteral("-wal")).size(), 0);

    showLogin();
    ASSERT_TRUE(showing(ScreenId::Login)) << (script.messages().empty() ? "" : script.messages().front().text.toStdString());
    signIn(QStringLiteral("walt"), QStringLiteral("hello"));
    EXPECT_TRUE(menuCount().contains(QStringLiteral("300"))) << menuCount().toStdString();
    EXPECT_TRUE(script.messages().empty());
    // The file is out of write-ahead-log mode, with every change: another
    // connection finds it in rollback-journal mode (the tests' connection
    // empties its journal, "truncate", as the program does; a file still in
    // write-ahead-log mode would say "wal").
    app::forms().destroyAll();
    app::resetShared();
    EXPECT_FALSE(QFile::exists(db.path() + QStringLiteral("-wal")));
    EXPECT_EQ(db.count(QStringLiteral("Entry")), 300);
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("truncate"));
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}
