// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of finding and opening the database: the lookup beside the program
// (letter case ignored, ordinary files only) and every path of the log-in
// screen's load: found, located by hand, cancelled, and a file that is not a
// Scrivlo database.
#include "app_fixture.h"

#include "app/database_location.h"
#include "app/shared.h"
#include "pg_server.h"
#include "store/database.h"
#include "store/recordset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cctype>

using namespace app_tests;
using app::ScreenId;

namespace {

const QString locateText = QStringLiteral("Please locate the database");
const QString locateTitle = QStringLiteral("Cannot Find Database");
const QString loadErrorText = QStringLiteral("You failed to select the correct database, the program will now close.");

void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

} // namespace

// ---------------------------------------------------------------- the lookup

struct LookupCase {
    const char* what;
    std::function<void(const QDir&)> setUp;
    const char* found; // the name found, or nullptr
};

class FindDatabaseFileTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FindDatabaseFileTest, FindsOnlyAnOrdinaryFileOfThatNameInAnyLetterCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const LookupCase c = GetParam();
    c.setUp(QDir(dir.path()));
    const QString result = app::findDatabaseFile(dir.path());
    if (c.found)
        EXPECT_EQ(result, QDir(dir.path()).filePath(QLatin1String(c.found))) << c.what;
    else
        EXPECT_TRUE(result.isEmpty()) << c.what << ": found " << result.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindDatabaseFileTest,
    ::testing::Values(
        LookupCase{"exact name", [](const QDir& d) { writeFile(d.filePath("scrivlo.mdb"), "x"); }, "scrivlo.mdb"},
        LookupCase{"other letter case", [](const QDir& d) { writeFile(d.filePath("Scrivlo.MDB"), "x"); }, "Scrivlo.MDB"},
        LookupCase{"read-only file",
                   [](const QDir& d) {
                       writeFile(d.filePath("SCRIVLO.mdb"), "x");
                       QFile::setPermissions(d.filePath("SCRIVLO.mdb"), QFileDevice::ReadOwner);
                   },
                   "SCRIVLO.mdb"},
        LookupCase{"nothing there", [](const QDir&) {}, nullptr},
        LookupCase{"a folder of that name", [](const QDir& d) { d.mkdir("scrivlo.mdb"); }, nullptr},
        LookupCase{"a link to a folder",
                   [](const QDir& d) {
                       d.mkdir("data");
                       QFile::link(d.filePath("data"), d.filePath("Scrivlo.mdb"));
                   },
                   nullptr},
        // On this system a hidden file is one whose name starts with a dot.
        LookupCase{"a hidden file", [](const QDir& d) { writeFile(d.filePath(".scrivlo.mdb"), "x"); }, nullptr},
        LookupCase{"a longer name", [](const QDir& d) { writeFile(d.filePath("scrivlo.mdb.bak"), "x"); }, nullptr},
        LookupCase{"a folder beside a file in another case",
                   [](const QDir& d) {
                       d.mkdir("scrivlo.mdb");
                       writeFile(d.filePath("Scrivlo.Mdb"), "x");
                   },
                   "Scrivlo.Mdb"}),
    [](const ::testing::TestParamInfo<LookupCase>& info) {
        std::string name;
        for (char ch : std::string(info.param.what))
            if (std::isalnum(static_cast<unsigned char>(ch)))
                name += ch;
        return name;
    });

TEST(FindDatabaseFile, MissingFolderFindsNothing)
{
    EXPECT_TRUE(app::findDatabaseFile(QStringLiteral("/no/such/folder/anywhere")).isEmpty());
}

// ---------------------------------------------------------------- the log-in screen's load

class LocateTest : public AppFixture {
protected:
    LocateTest() { db.addUser(QStringLiteral("Alice"), QStringLiteral("secret")); }

    void showLogin()
    {
        app::forms().show(ScreenId::Login);
        settle();
    }
    QString openPath() const
    {
        return app::shared().SharedDatabase ? app::shared().SharedDatabase->path() : QString();
    }
};

TEST_F(LocateTest, DatabaseBesideTheProgramIsOpenedWithoutAsking)
{
    showLogin();
    EXPECT_TRUE(script.messages().empty());
    EXPECT_EQ(script.fileDialogs(), 0);
    EXPECT_EQ(openPath(), db.path());
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
}

TEST_F(LocateTest, NameInAnotherLetterCaseIsFoundToo)
{
    testing_support::TempDatabase other(QStringLiteral("Scrivlo.MDB"));
    other.addUser(QStringLiteral("Bob"), QStringLiteral("pw"));
    script.setProgramFolder(other.folder());
    showLogin();
    EXPECT_EQ(script.fileDialogs(), 0);
    EXPECT_EQ(openPath(), other.path());
}

TEST_F(LocateTest, MissingDatabaseIsLocatedByHandAndAskedForAgainAtTheNextLoad)
{
    testing_support::TempDatabase picked(QStringLiteral("journal.dat"));
    picked.addUser(QStringLiteral("Bob"), QStringLiteral("pw"));
    QTemporaryDir emptyProgramFolder;
    script.setProgramFolder(emptyProgramFolder.path());
    for (int arrival = 0; arrival < 2; ++arrival) {
        script.expectMessage(locateText, locateTitle, app::Icon::Exclamation);
        script.expectFileDialog(picked.path());
        showLogin();
        EXPECT_EQ(openPath(), picked.path());
        EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
        app::forms().unload(ScreenId::Login);
        settle();
    }
    EXPECT_EQ(script.fileDialogs(), 2);
}

TEST_F(LocateTest, HiddenDatabaseIsNotUsed)
{
    QTemporaryDir programFolder;
    QFile::copy(db.path(), QDir(programFolder.path()).filePath(QStringLiteral(".scrivlo.mdb")));
    script.setProgramFolder(programFolder.path());
    script.expectMessage(locateText, locateTitle, app::Icon::Exclamation);
    script.expectFileDialog(db.path());
    showLogin();
    EXPECT_EQ(openPath(), db.path());
}

TEST_F(LocateTest, CancellingTheDialogEndsTheRunWithNothingOpen)
{
    QTemporaryDir emptyProgramFolder;
    script.setProgramFolder(emptyProgramFolder.path());
    script.expectMessage(locateText, locateTitle, app::Icon::Exclamation);
    script.expectFileDialog(QString());
    script.expectMessage(loadErrorText, QStringLiteral("Load Error"), app::Icon::Critical);
    showLogin();
    EXPECT_EQ(script.endProcessCalls(), 1);
    EXPECT_FALSE(app::shared().SharedDatabase);
    EXPECT_FALSE(app::forms().get(ScreenId::Login).isVisible());
    // Nothing of the screen ran after the end: no user count.
    EXPECT_FALSE(events.contains(QStringLiteral("Login.Activate")));
}

TEST_F(LocateTest, FileThatIsNotADatabaseIsRefusedAndAnotherCanBePicked)
{
    QTemporaryDir elsewhere;
    const QString notes = QDir(elsewhere.path()).filePath(QStringLiteral("notes.txt"));
    writeFile(notes, "These are not the tables you are looking for.\n");
    QTemporaryDir emptyProgramFolder;
    script.setProgramFolder(emptyProgramFolder.path());
    script.expectMessage(locateText, locateTitle, app::Icon::Exclamation);
    script.expectFileDialog(notes);
    script.expectMessageContaining(QDir::toNativeSeparators(notes), QStringLiteral("Cannot Open Database"),
                                   app::Icon::Exclamation);
    script.expectFileDialog(db.path());
    showLogin();
    EXPECT_EQ(openPath(), db.path());
    EXPECT_EQ(script.endProcessCalls(), 0);
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
}

TEST_F(LocateTest, UnusableFileBesideTheProgramThenCancelEndsTheRun)
{
    QTemporaryDir programFolder;
    writeFile(QDir(programFolder.path()).filePath(QStringLiteral("scrivlo.mdb")), "not a database");
    script.setProgramFolder(programFolder.path());
    script.expectMessageContaining(QStringLiteral("cannot be used as the Scrivlo database"),
                                   QStringLiteral("Cannot Open Database"), app::Icon::Exclamation);
    script.expectFileDialog(QString());
    script.expectMessage(loadErrorText, QStringLiteral("Load Error"), app::Icon::Critical);
    showLogin();
    EXPECT_EQ(script.endProcessCalls(), 1);
    EXPECT_FALSE(app::shared().SharedDatabase);
}

// ---------------------------------------------------------------- a server in scrivlo.conf

namespace {
void writeSettings(const QString& folder, const QString& server)
{
    writeFile(QDir(folder).filePath(QStringLiteral("scrivlo.conf")),
              QStringLiteral("[database]\nserver=%1\n").arg(server).toUtf8());
}
} // namespace

TEST_F(LocateTest, AServerInTheSettingsIsUsedAndNoFileIsLookedFor)
{
    testing_support::TempServerDatabase server;
    server.addUser(QStringLiteral("Bob"), QStringLiteral("pw"));
    // A database file beside the program as well: the server wins.
    QTemporaryDir programFolder;
    QFile::copy(db.path(), QDir(programFolder.path()).filePath(QStringLiteral("scrivlo.mdb")));
    writeSettings(programFolder.path(), server.source());
    script.setProgramFolder(programFolder.path());
    showLogin();
    EXPECT_TRUE(script.messages().empty());
    EXPECT_EQ(script.fileDialogs(), 0);
    EXPECT_EQ(openPath(), server.source());
    EXPECT_EQ(app::shared().SharedDatabase->openRecordset(QStringLiteral("Users"))->recordCount(), 1);
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
}

class ServerSettingTest : public LocateTest {
protected:
    // A server that cannot be used: one message naming it and the reason,
    // then the run ends; no file is looked for or asked for.
    void expectEndOfRun(const QString& uri, const QString& says)
    {
        QTemporaryDir programFolder;
        writeFile(QDir(programFolder.path()).filePath(QStringLiteral("scrivlo.mdb")), "a file that is never looked at");
        writeSettings(programFolder.path(), uri);
        script.setProgramFolder(programFolder.path());
        script.expectMessageContaining(says, QStringLiteral("Cannot Open Database"), app::Icon::Critical);
        showLogin();
        EXPECT_EQ(script.endProcessCalls(), 1);
        EXPECT_EQ(script.fileDialogs(), 0);
        EXPECT_FALSE(app::shared().SharedDatabase);
        EXPECT_FALSE(app::forms().get(ScreenId::Login).isVisible());
        EXPECT_FALSE(events.contains(QStringLiteral("Login.Activate")));
    }
};

TEST_F(ServerSettingTest, AServerThatCannotBeReachedIsNamedWithLibpqsReasonAndEndsTheRun)
{
    QTemporaryDir nowhere;
    const QString uri = QStringLiteral("postgresql:///journal?host=%1").arg(nowhere.path());
    expectEndOfRun(uri, QStringLiteral("The database server %1 cannot be reached: ").arg(uri));
}

TEST_F(ServerSettingTest, AServerDatabaseWithoutTheTablesIsNotAScrivloDatabaseAndEndsTheRun)
{
    testing_support::TempServerDatabase empty(false);
    expectEndOfRun(empty.source(), QStringLiteral("so it is not a Scrivlo database."));
}
