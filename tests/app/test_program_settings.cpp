// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quenwick Software
//
// The settings file scrivlo.conf beside the program and where it sends the
// log-in screen's load; messages that name the real file and, for a user who
// lacks the group that may write the database, how to join it; the dialog
// that locates the database; --help, --version and the program's icon.
#include "app_fixture.h"
#include "file_support.h"

#include "app/database_location.h"
#include "app/program_info.h"
#include "app/program_settings.h"
#include "app/services.h"
#include "app/shared.h"
#include "store/database.h"
#include "store/store_error.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <optional>

#if SCRIVLO_TESTS_POSIX
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace app_tests;
using app::ScreenId;

namespace {

// Opens the file for writing and writes the bytes as given. ASSERT_TRUE inside a helper returns
// only from the helper, so the calling test records the failure and still goes on.
void writeText(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// One row of the parameterised table. A null content means no scrivlo.conf is written at all. An
// empty file means the expected path is an empty QString.
struct SettingsCase {
    const char* what;
    const char* content; // nullptr: no settings file
    const char* file;    // expected, relative to the program's folder unless absolute; "" for none
    const char* server;
};

class ReadSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ReadSettings, ReadsTheDatabaseGroup)
{
    QTemporaryDir folder;
    const SettingsCase c = GetParam();
    if (c.content)
        writeText(QDir(folder.path()).filePath(QStringLiteral("scrivlo.conf")), c.content);
    // Reads the settings that lie in the temporary folder, which stands in for the program's
    // folder.
    const app::DatabaseSettings s = app::readDatabaseSettings(folder.path());
    // An absolute expected path stays as it is, while a relative one is joined to the folder and
    // then cleaned. For example, "../shared/j.mdb" under /tmp/x becomes /tmp/shared/j.mdb.
    const QString expected =
        QString::fromUtf8(c.file).isEmpty()
            ? QString()
            : QDir::cleanPath(QDir(folder.path()).absoluteFilePath(QString::fromUtf8(c.file)));
    EXPECT_EQ(s.file.toStdString(), expected.toStdString()) << c.what;
    EXPECT_EQ(s.server.toStdString(), std::string(c.server)) << c.what;
}

// The name generator below keeps only letters and digits of each row's "what". So "server with two
// hosts, a URI" becomes "serverwithtwohostsaURI", and these names must stay unique among the rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSettings,
    ::testing::Values(
        SettingsCase{"no settings file", nullptr, "", ""},
        SettingsCase{"absolute file", "[database]\nfile=/var/lib/scrivlo/scrivlo.mdb\n", "/var/lib/scrivlo/scrivlo.mdb", ""},
        SettingsCase{"relative file", "[database]\nfile=data/journal.mdb\n", "data/journal.mdb", ""},
        SettingsCase{"relative file going up", "[database]\nfile=../shared/j.mdb\n", "../shared/j.mdb", ""},
        SettingsCase{"file with a comma", "[database]\nfile=/srv/a,b.mdb\n", "/srv/a,b.mdb", ""},
        // Windows' own way of writing a path: every backslash kept.
        SettingsCase{"file with backslashes", "[database]\nfile=C:\\ProgramData\\Scrivlo\\scrivlo.mdb\n",
                     "C:\\ProgramData\\Scrivlo\\scrivlo.mdb", ""},
        SettingsCase{"quoted, with backslashes", "[database]\nfile = \"D:\\Journals\\a b.mdb\"\n",
                     "D:\\Journals\\a b.mdb", ""},
        SettingsCase{"backslashes in another group", "[other]\nfile=C:\\x.mdb\n[database]\nfile=/srv/j.mdb\n",
                     "/srv/j.mdb", ""},
        SettingsCase{"server only", "[database]\nserver=host=localhost dbname=scrivlo\n", "",
                     "host=localhost dbname=scrivlo"},
        SettingsCase{"server with two hosts, a URI",
                     "[database]\nserver=postgresql://journal@db1.example:5432,db2.example:5433/scrivlo"
                     "?target_session_attrs=read-write&sslmode=verify-full\n",
                     "",
                     "postgresql://journal@db1.example:5432,db2.example:5433/scrivlo"
                     "?target_session_attrs=read-write&sslmode=verify-full"},
        SettingsCase{"server with two hosts, key=value pairs",
                     "[database]\nserver=host=db1.example,db2.example port=5432,5433 dbname=scrivlo "
                     "target_session_attrs=read-write\n",
                     "", "host=db1.example,db2.example port=5432,5433 dbname=scrivlo target_session_attrs=read-write"},
        SettingsCase{"both, with comments", "; the shared journal\n[database]\nfile = /srv/j.mdb\nserver = pg\n",
                     "/srv/j.mdb", "pg"},
        SettingsCase{"key in another group", "[other]\nfile=/srv/j.mdb\n", "", ""},
        SettingsCase{"empty key", "[database]\nfile=\n", "", ""},
        SettingsCase{"not an INI file", "\x01\x02 garbage \xff\n", "", ""}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) {
        std::string name;
        for (char ch : std::string(info.param.what))
            if (std::isalnum(static_cast<unsigned char>(ch)))
                name += ch;
        return name;
    });

// ---------------------------------------------------------------- the load

class SettingsLocateTest : public AppFixture {
protected:
    // Alice is added so the database the log-in screen's load opens has a user in it.
    SettingsLocateTest() { db.addUser(QStringLiteral("Alice"), QStringLiteral("secret")); }

    // Shows the log-in screen and then settles, so its load, and any message or dialog that load
    // raises, has run before the test checks anything.
    void showLogin()
    {
        app::forms().show(ScreenId::Login);
        settle();
    }
    // Empty when no shared database was opened.
    QString openPath() const
    {
        return app::shared().SharedDatabase ? app::shared().SharedDatabase->path() : QString();
    }
    // A separate, empty program folder. Only tests that call setProgramFolder with it make the
    // program look there rather than at the fixture's folder.
    QTemporaryDir programFolder;
    QString conf() const { return QDir(programFolder.path()).filePath(QStringLiteral("scrivlo.conf")); }
};

TEST_F(SettingsLocateTest, TheFileNamedInTheSettingsIsOpenedAndNotTheOneBesideTheProgram)
{
    // A database beside the program too: the settings win.
    testing_support::TempDatabase beside;
    // A second database beside the program, which must lose to the one the settings name.
    QFile::copy(beside.path(), QDir(programFolder.path()).filePath(QStringLiteral("scrivlo.mdb")));
    // The path is written bare after "file=", with no quotes.
    writeText(conf(), "[database]\nfile=" + db.path().toUtf8() + "\n");
    script.setProgramFolder(programFolder.path());
    showLogin();
    // No message shows that the load opened the named file without asking the user.
    EXPECT_TRUE(script.messages().empty());
    EXPECT_EQ(openPath(), db.path());
}

TEST_F(SettingsLocateTest, ARelativeFileIsTakenFromTheProgramsFolder)
{
    QDir(programFolder.path()).mkdir(QStringLiteral("data"));
    const QString target = QDir(programFolder.path()).filePath(QStringLiteral("data/journal.mdb"));
    ASSERT_TRUE(QFile::copy(db.path(), target));
    writeText(conf(), "[database]\nfile=data/journal.mdb\n");
    script.setProgramFolder(programFolder.path());
    showLogin();
    EXPECT_TRUE(script.messages().empty());
    EXPECT_EQ(openPath(), target);
}

TEST_F(SettingsLocateTest, TheSettingsFileMayItselfBeALink)
{
    QTemporaryDir etc;
    const QString real = QDir(etc.path()).filePath(QStringLiteral("scrivlo.conf"));
    writeText(real, "[database]\nfile=" + db.path().toUtf8() + "\n");
    SCRIVLO_LINK_OR_SKIP(real, conf());
    script.setProgramFolder(programFolder.path());
    showLogin();
    EXPECT_EQ(openPath(), db.path());
}

TEST_F(SettingsLocateTest, WithoutTheKeyTheDatabaseBesideTheProgramIsUsed)
{
    // A group without the key "file" (and without "server", which would name
    // a database server instead: see test_database_location.cpp).
    writeText(QDir(db.folder()).filePath(QStringLiteral("scrivlo.conf")), "[database]\nnote=somewhere\n");
    showLogin(); // the fixture's program folder holds db
    EXPECT_TRUE(script.messages().empty());
    EXPECT_EQ(openPath(), db.path());
}

TEST_F(SettingsLocateTest, AMissingNamedFileAsksForTheDatabase)
{
    writeText(conf(), "[database]\nfile=/no/such/folder/scrivlo.mdb\n");
    script.setProgramFolder(programFolder.path());
    // Expectations are set before the screen is shown because the message and the file dialog both
    // come during the load.
    script.expectMessage(QStringLiteral("Please locate the database"), QStringLiteral("Cannot Find Database"),
                         app::Icon::Exclamation);
    // The scripted file dialog answers with the fixture's database, which the load then opens.
    script.expectFileDialog(db.path());
    showLogin();
    EXPECT_EQ(openPath(), db.path());
}

TEST_F(SettingsLocateTest, MessagesNameTheRealFileBehindALink)
{
    QTemporaryDir elsewhere;
    const QString real = QDir(elsewhere.path()).filePath(QStringLiteral("real-journal.mdb"));
    // Text that is not a database, so opening it through the link fails.
    writeText(real, "not a database at all");
    SCRIVLO_LINK_OR_SKIP(real, QDir(programFolder.path()).filePath(QStringLiteral("scrivlo.mdb")));
    script.setProgramFolder(programFolder.path());
    script.expectMessageContaining(QStringLiteral("The file \"%1\" cannot be used").arg(real),
                                   QStringLiteral("Cannot Open Database"), app::Icon::Exclamation);
    script.expectFileDialog(db.path());
    showLogin();
    EXPECT_EQ(openPath(), db.path());
    ASSERT_FALSE(script.messages().empty());
    // The message must not name the link's own path inside the program's folder, only its real
    // target.
    EXPECT_FALSE(script.messages().front().text.contains(programFolder.path()))
        << script.messages().front().text.toStdString();
}

// The group hint is about Unix groups and another user: Linux only.
#if SCRIVLO_TESTS_POSIX
// ---------------------------------------------------------------- the group hint

// Runs check as the unprivileged user "nobody", with no supplementary group,
// in a child process; returns its text. Only root can change user.
QString asNobody(const std::function<QString()>& check)
{
    // The pipe carries the child's text back to the parent.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return QStringLiteral("<pipe failed>");
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // The supplementary groups and the group are changed before the user id, because once the
        // process is "nobody" it may no longer change its groups. Any failure yields a marker text
        // instead of running check.
        const QByteArray text = (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0)
                                    ? check().toUtf8()
                                    : QByteArray("<could not become nobody>");
        (void)!write(pipeFds[1], text.constData(), static_cast<size_t>(text.size()));
        // _exit skips the atexit handlers and static destructors, so the forked copy of the test
        // process does not run the test framework's or Qt's teardown.
        _exit(0);
    }
    // The parent closes its write end so that read sees end-of-file once the child exits; with it
    // open, the loop would block forever.
    close(pipeFds[1]);
    QByteArray out;
    char buffer[4096];
    ssize_t n;
    // Reads until end-of-file, a return of 0, or an error, which is -1.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<int>(n));
    close(pipeFds[0]);
    int status = 0;
    // Reaps the child so no zombie remains. Its exit status is not checked; only the text counts.
    waitpid(child, &status, 0);
    return QString::fromUtf8(out);
}

class GroupHint : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root, to change a file's group and to become another user";
        // A group that "nobody" is not in: the group of the journal.
        const group* g = getgrnam("adm");
        ASSERT_NE(g, nullptr);
        gid = g->gr_gid;
        ASSERT_TRUE(dir.isValid());
        // The temporary folder's parents must be passable for "nobody".
        chmod(QFile::encodeName(dir.path()).constData(), 0755);
        folder = QDir(dir.path()).filePath(QStringLiteral("data"));
        ASSERT_EQ(mkdir(QFile::encodeName(folder).constData(), 0755), 0);
        file = QDir(folder).filePath(QStringLiteral("scrivlo.mdb"));
        writeText(file, "x");
    }
    // Makes the path root's, in the chosen group, with the given mode, including the setgid and
    // sticky bits.
    void give(const QString& path, mode_t mode)
    {
        ASSERT_EQ(chown(QFile::encodeName(path).constData(), 0, gid), 0);
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
    }
    gid_t gid = 0;
    QTemporaryDir dir{QStringLiteral("/tmp/scrivlo-group-XXXXXX")};
    QString folder, file;
};

// As the cases show, the hint comes exactly when the file's group may write it and others may not.
// Folder modes 0777 and 0755 give none, because others already may write, or no group may.
TEST_F(GroupHint, AFolderAndFileOfAGroupTheUserLacksGiveTheCommandThatAddsTheUser)
{
    struct Case {
        const char* what;
        mode_t folderMode, fileMode;
        bool hint;
    } cases[] = {
        {"private folder and file of the group", 02770, 0660, true},
        {"the same, the folder sticky (as installed)", 03770, 0660, true},
        {"folder readable, file of the group only", 02775, 0660, true},
        {"old layout: readable by all, written by the group", 02775, 0664, true},
        {"writable by everyone", 0777, 0666, false},
        {"read-only for everyone, no group write", 0755, 0644, false},
    };
    for (const Case& c : cases) {
        give(folder, c.folderMode);
        give(file, c.fileMode);
        // Each case runs in a fresh child, so becoming "nobody" never changes the test process
        // itself.
        const QString text = asNobody([&] { return app::missingGroupHint(file); });
        if (c.hint) {
            EXPECT_TRUE(text.contains(QStringLiteral("sudo adduser nobody adm"))) << c.what << ": " << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("sign out and sign in again"))) << c.what;
        } else {
            EXPECT_TRUE(text.isEmpty()) << c.what << ": " << text.toStdString();
        }
    }
    // Root itself may write anything: no hint.
    give(folder, 02770);
    give(file, 0660);
    // Called in the test process, which is root, not through asNobody.
    EXPECT_TRUE(app::missingGroupHint(file).isEmpty());
}

TEST_F(GroupHint, TheLoadSaysSoInsteadOfOnlyReadOnly)
{
    // The database of the group, readable by all in the old layout: a user
    // outside the group gets the read-only refusal with the hint.
    testing_support::TempDatabase source;
    source.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    // The placeholder "x" is removed first because QFile::copy does not overwrite an existing
    // file.
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(source.path(), file));
    give(folder, 02775);
    give(file, 0664);
    const QString text = asNobody([&] {
        try {
            // For "nobody", the file is readable but not writable, so the open is expected to
            // throw StoreError. If it opened, the returned "<opened>" lacks the hint and the
            // expectation below fails.
            store::Database::open(file);
            return QStringLiteral("<opened>");
        } catch (const store::StoreError&) {
            return app::missingGroupHint(file);
        }
    });
    EXPECT_TRUE(text.contains(QStringLiteral("sudo adduser nobody adm"))) << text.toStdString();
}

#endif

// ---------------------------------------------------------------- dialog, options, icon

TEST(DatabaseDialog, OpensInTheProgramsFolderOfferingScrivloDatabasesFirst)
{
    QTemporaryDir folder;
    testing_support::ScriptedServices script;
    // The scripted services supply the program folder the dialog is set up to start in.
    script.setProgramFolder(folder.path());
    QFileDialog dialog;
    app::setUpDatabaseDialog(dialog);
    // Canonical paths are compared so that a link within the temporary path does not make the same
    // folder look different.
    EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
    EXPECT_EQ(dialog.nameFilters(),
              QStringList({QStringLiteral("Scrivlo database (*.mdb)"), QStringLiteral("All files (*)")}));
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("Scrivlo database (*.mdb)"));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
}

TEST(InformationOptions, HelpAndVersionAnswerAndOtherArgumentsDoNot)
{
    const char* program = "scrivlo";
    // Each of the four options is answered with an engaged 0. Other arguments, including the near
    // match "--helpme", and a call with no argument give an empty optional.
    for (const char* option : {"--help", "-h", "--version", "-v"}) {
        const char* argv[] = {program, option};
        EXPECT_EQ(app::answerInformationOptions(2, argv), std::optional<int>(0)) << option;
    }
    for (const char* other : {"-platform", "--helpme", "x"}) {
        const char* argv[] = {program, other};
        EXPECT_FALSE(app::answerInformationOptions(2, argv).has_value()) << other;
    }
    const char* alone[] = {program};
    EXPECT_FALSE(app::answerInformationOptions(1, alone).has_value());
    // The version text's first line is "scrivlo" followed by a space and the version.
    EXPECT_TRUE(app::versionText().startsWith(QStringLiteral("scrivlo ") + app::programVersion() + '\n'));
    EXPECT_FALSE(app::programVersion().isEmpty());
    EXPECT_TRUE(app::helpText().contains(QStringLiteral("--version")));
}

TEST(ProgramIdentity, EveryWindowGetsTheIconAndTheDesktopEntryName)
{
    app::setUpProgramIdentity();
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    // The application icon holds exactly the 48 and 128 pixel sizes, in that order.
    EXPECT_EQ(icon.availableSizes(), QList<QSize>({QSize(48, 48), QSize(128, 128)}));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("scrivlo"));
    QWidget window;
    // A new widget with no icon of its own shares the application icon, which equal cache keys
    // show.
    EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
}

} // namespace
