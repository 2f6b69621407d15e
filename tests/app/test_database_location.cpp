// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of finding and opening the database: the lookup beside the program
// (letter case ignored, ordinary files only) and every path of the log-in
// screen's load: found, located by hand, cancelled, and a file that is not a
// Scrivlo database.
#include "app_fixture.h"

#include "app/database_location.h"
#include "app/shared.h"
#include "file_support.h"
#if SCRIVLO_TESTS_POSIX
#include "pg_server.h"
#endif
#include "store/database.h"
#include "store/postgres/server_address.h"
#include "store/recordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cctype>

using namespace app_tests;
using app::ScreenId;

namespace {

// The exact texts and title of the prompt shown when no database is found beside the program;
// tests pass them to expectMessage, while texts that hold a path or a changing reason are matched
// in part through expectMessageContaining.
const QString locateText = QStringLiteral("Please locate the database");
const QString locateTitle = QStringLiteral("Cannot Find Database");
const QString loadErrorText = QStringLiteral("You failed to select the correct database, the program will now close.");

// WriteOnly truncates an existing file, and QFile closes and flushes when f goes out of scope. A
// failed ASSERT_TRUE here returns only from writeFile and not from its caller, so callers that go
// on must check HasFatalFailure().
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

} // namespace

// ---------------------------------------------------------------- the lookup

struct LookupCase {
    // Printed beside each failed expectation; the name generator also turns it into the test's
    // name.
    const char* what;
    // Builds the temporary folder's contents; it may call GTEST_SKIP() or fail an assertion inside
    // writeFile.
    std::function<void(const QDir&)> setUp;
    // The expected path is the folder joined with this name exactly as written, so the lookup must
    // return the file's own letter case.
    const char* found; // the name found, or nullptr
};

// Parameterised over LookupCase; the cases are listed in INSTANTIATE_TEST_SUITE_P below.
class FindDatabaseFileTest : public ::testing::TestWithParam<LookupCase> {};

// Each case runs in a fresh folder that holds only what its setUp made, so no file from another
// case can match.
TEST_P(FindDatabaseFileTest, FindsOnlyAnOrdinaryFileOfThatNameInAnyLetterCase)
{
    // QTemporaryDir deletes the folder and everything in it when the test ends, including files
    // made read-only.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Copied so that the std::function in setUp lives for the whole test body.
    const LookupCase c = GetParam();
    // setUp gets a QDir, so it can create names relative to the temporary folder.
    c.setUp(QDir(dir.path()));
    // A skip or assertion failure inside setUp only leaves the lambda, so the test has to stop
    // here itself rather than look up a half-built folder.
    if (IsSkipped() || HasFatalFailure())
        return;
    // An empty QString means nothing usable was found; otherwise the full path of the match is
    // returned.
    const QString result = app::findDatabaseFile(dir.path());
    // For example "Scrivlo.MDB" on disk must come back as ".../Scrivlo.MDB", not as the lower-case
    // name that was asked for.
    if (c.found)
        EXPECT_EQ(result, QDir(dir.path()).filePath(QLatin1String(c.found))) << c.what;
    else
        EXPECT_TRUE(result.isEmpty()) << c.what << ": found " << result.toStdString();
}

// Each case's name is built from its description by the generator at the end, so "exact name" runs
// as Cases/FindDatabaseFileTest.exactname/N.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindDatabaseFileTest,
    ::testing::Values(
        LookupCase{"exact name", [](const QDir& d) { writeFile(d.filePath("scrivlo.mdb"), "x"); }, "scrivlo.mdb"},
        LookupCase{"other letter case", [](const QDir& d) { writeFile(d.filePath("Scrivlo.MDB"), "x"); }, "Scrivlo.MDB"},
        LookupCase{"read-only file",
                   [](const QDir& d) {
                       // The file is written first and only then restricted, because writeFile
                       // needs write access to create it.
                       writeFile(d.filePath("SCRIVLO.mdb"), "x");
                       // Only the owner may read it, so the lookup must not need write access to
                       // accept the file.
                       QFile::setPermissions(d.filePath("SCRIVLO.mdb"), QFileDevice::ReadOwner);
                   },
                   "SCRIVLO.mdb"},
        LookupCase{"nothing there", [](const QDir&) {}, nullptr},
        LookupCase{"a folder of that name", [](const QDir& d) { d.mkdir("scrivlo.mdb"); }, nullptr},
        LookupCase{"a link to a folder",
                   [](const QDir& d) {
                       // The link's target is a folder, so a lookup that follows it sees a
                       // directory and must reject it although the name matches.
                       d.mkdir("data");
                       SCRIVLO_LINK_OR_SKIP(d.filePath("data"), d.filePath("Scrivlo.mdb"));
                   },
                   nullptr},
        // On this system a hidden file is one whose name starts with a dot.
        LookupCase{"a hidden file", [](const QDir& d) { writeFile(d.filePath(".scrivlo.mdb"), "x"); }, nullptr},
        LookupCase{"a longer name", [](const QDir& d) { writeFile(d.filePath("scrivlo.mdb.bak"), "x"); }, nullptr},
        LookupCase{"a folder beside a file in another case",
                   [](const QDir& d) {
                       // The folder with the lower-case name is created first so that the check
                       // below can tell whether the folder ignores letter case.
                       d.mkdir("scrivlo.mdb");
                       // Windows folders ignore letter case: one name only.
                       if (QFileInfo::exists(d.filePath("SCRIVLO.MDB")))
                           GTEST_SKIP() << "this folder ignores letter case, so it cannot hold both names";
                       // With both names present the ordinary file in another case must win over
                       // the folder that matches the name exactly.
                       writeFile(d.filePath("Scrivlo.Mdb"), "x");
                   },
                   "Scrivlo.Mdb"}),
    [](const ::testing::TestParamInfo<LookupCase>& info) {
        // Only letters and digits are kept, because GoogleTest accepts only alphanumerics and
        // underscores in parameter names; "a longer name" becomes "alongername".
        std::string name;
        // Each char is cast to unsigned char before std::isalnum, since passing a negative char
        // value is undefined behaviour.
        for (char ch : std::string(info.param.what))
            if (std::isalnum(static_cast<unsigned char>(ch)))
                name += ch;
        return name;
    });

TEST(FindDatabaseFile, MissingFolderFindsNothing)
{
    // A folder that does not exist gives the same empty result as a folder without the file, not
    // an error.
    EXPECT_TRUE(app::findDatabaseFile(QStringLiteral("/no/such/folder/anywhere")).isEmpty());
}

// ---------------------------------------------------------------- the log-in screen's load

class LocateTest : public AppFixture {
protected:
    // Every LocateTest starts with the fixture database holding the user Alice; the first test
    // shows that the fixture's program folder holds that database.
    LocateTest() { db.addUser(QStringLiteral("Alice"), QStringLiteral("secret")); }

    void showLogin()
    {
        // Showing the log-in screen runs its load, and the database lookup, prompts and dialogs
        // all happen inside that load.
        app::forms().show(ScreenId::Login);
        // settle() lets queued work such as the screen's activation run before the test checks
        // anything.
        settle();
    }
    QString openPath() const
    {
        // Returns an empty string when nothing is open, so a comparison with a path fails as an
        // ordinary mismatch instead of dereferencing a null database.
        return app::shared().SharedDatabase ? app::shared().SharedDatabase->path() : QString();
    }
};

TEST_F(LocateTest, DatabaseBesideTheProgramIsOpenedWithoutAsking)
{
    showLogin();
    // A database found beside the program produces no message and no file dialog at all.
    EXPECT_TRUE(script.messages().empty());
    EXPECT_EQ(script.fileDialogs(), 0);
    EXPECT_EQ(openPath(), db.path());
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
}

TEST_F(LocateTest, NameInAnotherLetterCaseIsFoundToo)
{
    // A second database whose file name differs only in letter case; adding a user gives it
    // content the load can accept.
    testing_support::TempDatabase other(QStringLiteral("Scrivlo.MDB"));
    other.addUser(QStringLiteral("Bob"), QStringLiteral("pw"));
    // The program folder now points at the other database's folder, so the fixture's db is no
    // longer beside the program.
    script.setProgramFolder(other.folder());
    showLogin();
    EXPECT_EQ(script.fileDialogs(), 0);
    EXPECT_EQ(openPath(), other.path());
}

TEST_F(LocateTest, MissingDatabaseIsLocatedByHandAndAskedForAgainAtTheNextLoad)
{
    // The name does not match the name that is looked for, so this file can only be reached
    // through the file dialog.
    testing_support::TempDatabase picked(QStringLiteral("journal.dat"));
    picked.addUser(QStringLiteral("Bob"), QStringLiteral("pw"));
    QTemporaryDir emptyProgramFolder;
    // An empty program folder makes the lookup fail at every load.
    script.setProgramFolder(emptyProgramFolder.path());
    // Two loads in a row: the path picked at the first load is not remembered, so the prompt and
    // the dialog must both come back at the second load.
    for (int arrival = 0; arrival < 2; ++arrival) {
        // Expectations are queued before showLogin because the prompt and the dialog appear during
        // the load itself.
        script.expectMessage(locateText, locateTitle, app::Icon::Exclamation);
        script.expectFileDialog(picked.path());
        showLogin();
        EXPECT_EQ(openPath(), picked.path());
        EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
        // The screen is unloaded and settled so that the next show runs its load again rather than
        // just showing it.
        app::forms().unload(ScreenId::Login);
        settle();
    }
    // One dialog for each of the two loads.
    EXPECT_EQ(script.fileDialogs(), 2);
}

TEST_F(LocateTest, HiddenDatabaseIsNotUsed)
{
    QTemporaryDir programFolder;
    // A valid database under a name that starts with a dot is hidden on this system, so the lookup
    // skips it and the user is asked.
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
    // An empty path stands for a cancelled file dialog.
    script.expectFileDialog(QString());
    // After a cancel, the load error message is expected before the run ends.
    script.expectMessage(loadErrorText, QStringLiteral("Load Error"), app::Icon::Critical);
    showLogin();
    // The run ends exactly once; no database is open and the log-in screen is not left on view.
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
    // A text file that is not a database, placed outside the program folder, and picked through
    // the dialog.
    writeFile(notes, "These are not the tables you are looking for.\n");
    QTemporaryDir emptyProgramFolder;
    script.setProgramFolder(emptyProgramFolder.path());
    script.expectMessage(locateText, locateTitle, app::Icon::Exclamation);
    script.expectFileDialog(notes);
    // The refusal names the picked file with native separators, for example backslashes on
    // Windows, so the path is matched as it is shown.
    script.expectMessageContaining(QDir::toNativeSeparators(notes), QStringLiteral("Cannot Open Database"),
                                   app::Icon::Exclamation);
    // A second dialog follows the refusal, so one bad pick does not end the run.
    script.expectFileDialog(db.path());
    showLogin();
    EXPECT_EQ(openPath(), db.path());
    // The run goes on because the second pick is a real database.
    EXPECT_EQ(script.endProcessCalls(), 0);
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
}

TEST_F(LocateTest, UnusableFileBesideTheProgramThenCancelEndsTheRun)
{
    QTemporaryDir programFolder;
    // The right name beside the program but unusable content: the lookup finds it, the open fails,
    // and the user is asked for another file.
    writeFile(QDir(programFolder.path()).filePath(QStringLiteral("scrivlo.mdb")), "not a database");
    script.setProgramFolder(programFolder.path());
    script.expectMessageContaining(QStringLiteral("cannot be used as the Scrivlo database"),
                                   QStringLiteral("Cannot Open Database"), app::Icon::Exclamation);
    // Cancelling that dialog ends the run just as when nothing was found at all.
    script.expectFileDialog(QString());
    script.expectMessage(loadErrorText, QStringLiteral("Load Error"), app::Icon::Critical);
    showLogin();
    EXPECT_EQ(script.endProcessCalls(), 1);
    EXPECT_FALSE(app::shared().SharedDatabase);
}

// A server in the settings, reached on the test run's own server: Linux only.
#if SCRIVLO_TESTS_POSIX
// ---------------------------------------------------------------- a server in scrivlo.conf

namespace {
// Writes scrivlo.conf in the given folder with the server value under [database], replacing any
// earlier file of that name.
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
    // A valid database file is placed beside the program too, so a load that opened it instead of
    // the server would fail the openPath check.
    QFile::copy(db.path(), QDir(programFolder.path()).filePath(QStringLiteral("scrivlo.mdb")));
    // The server's connection source becomes the server setting.
    writeSettings(programFolder.path(), server.source());
    script.setProgramFolder(programFolder.path());
    showLogin();
    EXPECT_TRUE(script.messages().empty());
    EXPECT_EQ(script.fileDialogs(), 0);
    // For a server database, path() gives the server source exactly as written in the settings.
    EXPECT_EQ(openPath(), server.source());
    // Reading the Users table through the open connection shows that it works, not only that it
    // was made.
    EXPECT_EQ(app::shared().SharedDatabase->openRecordset(QStringLiteral("Users"))->recordCount(), 1);
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
}

class ServerSettingTest : public LocateTest {
protected:
    // A server that cannot be used: one message naming it and the reason,
    // then the run ends; no file is looked for or asked for.
    void expectEndOfRun(const QString& uri, const QString& says)
    {
        // The program folder lives only as long as this call, so each test sets up its own folder.
        QTemporaryDir programFolder;
        // The content is not a database, which would bring a refusal and a dialog if the file were
        // ever opened.
        writeFile(QDir(programFolder.path()).filePath(QStringLiteral("scrivlo.mdb")), "a file that is never looked at");
        writeSettings(programFolder.path(), uri);
        script.setProgramFolder(programFolder.path());
        // Server problems use the Critical icon and end the run directly, unlike file problems,
        // which use Exclamation and lead to a dialog.
        script.expectMessageContaining(says, QStringLiteral("Cannot Open Database"), app::Icon::Critical);
        showLogin();
        EXPECT_EQ(script.endProcessCalls(), 1);
        EXPECT_EQ(script.fileDialogs(), 0);
        EXPECT_FALSE(app::shared().SharedDatabase);
        EXPECT_FALSE(app::forms().get(ScreenId::Login).isVisible());
        // No Activate event means none of the log-in screen's code ran after the run ended.
        EXPECT_FALSE(events.contains(QStringLiteral("Login.Activate")));
    }
};

TEST_F(ServerSettingTest, AServerThatCannotBeReachedIsNamedWithLibpqsReasonAndEndsTheRun)
{
    QTemporaryDir nowhere;
    // In libpq a host that begins with a slash names a Unix socket folder; this folder exists but
    // has no server in it, so the connection fails.
    const QString uri = QStringLiteral("postgresql:///journal?host=%1").arg(nowhere.path());
    // Only the prefix up to the colon is fixed; libpq's own reason follows it and is not matched.
    expectEndOfRun(uri, QStringLiteral("The database server %1 cannot be reached: ").arg(uri));
}

TEST_F(ServerSettingTest, AServerDatabaseWithoutTheTablesIsNotAScrivloDatabaseAndEndsTheRun)
{
    // As the test's name says, this server database has none of the program's tables, so the
    // connection succeeds but the database is refused.
    testing_support::TempServerDatabase empty(false);
    expectEndOfRun(empty.source(), QStringLiteral("so it is not a Scrivlo database."));
}

// ---------------------------------------------------------------- a safe server address

struct PasswordCase {
    const char* what;
    // {socket} is encoded because a socket folder contains slashes, which cannot stand in the host
    // part of a URI as they are.
    const char* address;  // {socket}: the socket folder, percent-encoded; {folder}: as it is; {db}: the database
};

// GoogleTest prints a parameter with PrintTo; printing only the description keeps the address and
// its password out of the test's output.
void PrintTo(const PasswordCase& c, std::ostream* out)
{
    *out << c.what;
}

// Uses ServerSettingTest's expectEndOfRun with parameters from PasswordCase.
class PasswordInSettingsTest : public ServerSettingTest, public ::testing::WithParamInterface<PasswordCase> {};

// The role journal needs no password on the test server's socket, so only
// the refusal keeps such an address from being used.
TEST_P(PasswordInSettingsTest, IsRefusedNamingTheSafePlacesWithoutShowingThePasswordAndEndsTheRun)
{
    testing_support::TempServerDatabase server;
    // The default test server's socket folder, which is reached without a password.
    const QString folder = testing_support::PgServer::instance().socketFolder();
    // The placeholders are filled in turn; the key=value spelling takes the folder as it is, while
    // the URI spellings take it percent-encoded.
    const QString address = QString::fromUtf8(GetParam().address)
                                .replace(QLatin1String("{socket}"), QString::fromUtf8(QUrl::toPercentEncoding(folder)))
                                .replace(QLatin1String("{folder}"), folder)
                                .replace(QLatin1String("{db}"), server.name());
    expectEndOfRun(address, QStringLiteral("holds a password."));
    // The refusal is the only message: no connection warning or other prompt comes before it.
    ASSERT_EQ(script.messages().size(), 1u);
    const QString text = script.messages().front().text;
    // The message names the settings file and lists the other places where a password can be kept.
    EXPECT_TRUE(text.startsWith(QLatin1String("The server address in the settings file \""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("scrivlo.conf")));
    // libpq ignores a password file that others can read, hence the mode named with ~/.pgpass.
    EXPECT_TRUE(text.contains(QLatin1String("~/.pgpass (mode 0600)")));
    EXPECT_TRUE(text.contains(QLatin1String("pg_service.conf")));
    EXPECT_TRUE(text.endsWith(QLatin1String("The program will now close.")));
    // "Zq9" is part of the password in every case, including the one behind the question mark and
    // the one under a percent-encoded parameter name, so its absence shows that no spelling of the
    // password reaches the message.
    EXPECT_FALSE(text.contains(QLatin1String("Zq9"))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, PasswordInSettingsTest,
    ::testing::Values(PasswordCase{"UserInfo", "postgresql://journal:Zq9pw@{socket}/{db}"},
                      PasswordCase{"QuestionMark", "postgresql://journal:pa?ss-Zq9@{socket}/{db}"},
                      PasswordCase{"EncodedParameter", "postgresql://journal@{socket}/{db}?%70assword=Zq9pw"},
                      PasswordCase{"KeyValue", "host={folder} dbname={db} user=journal password=Zq9pw"}),
    [](const auto& info) { return std::string(info.param.what); });

namespace {

// A server of this test program's own on TCP at 127.0.0.1, with passwords,
// without TLS or with TLS only.
testing_support::PgServer& tcpServer(bool tls)
{
    // Function-local statics: each server starts on its first use and is then shared by every
    // later test, one with TLS and one without.
    if (tls) {
        static testing_support::PgServer secure(testing_support::PgServer::Options{true, true});
        return secure;
    }
    static testing_support::PgServer plain(testing_support::PgServer::Options{true, false});
    return plain;
}

} // namespace

class ServerLinkTest : public LocateTest {
protected:
    // Puts back the function saved at construction, so a test's override never reaches later
    // tests.
    ~ServerLinkTest() override { store::serverOnThisComputerFunction() = saved_; }

    // The test's servers listen on the loopback only (no other address is
    // reached from a test): a server on another computer is played by the
    // decision that tells where a server is.
    void playServerOnAnotherComputer()
    {
        // serverOnThisComputerFunction() returns a reference to the stored function; a lambda that
        // always returns false makes every address count as another computer's, even 127.0.0.1.
        store::serverOnThisComputerFunction() = [](const QString&, const QString&) { return false; };
    }

    // The journal on the server at the address, in scrivlo.conf; the
    // log-in screen loaded twice (the second time as after "Log Off").
    void openTwice(const QString& address)
    {
        // Only the settings file is written, so the load must open the server and no file.
        QTemporaryDir programFolder;
        writeSettings(programFolder.path(), address);
        script.setProgramFolder(programFolder.path());
        // The second load shows whether a warning or a refusal comes again when the screen is
        // loaded a second time.
        for (int load = 0; load < 2; ++load) {
            showLogin();
            EXPECT_EQ(openPath(), address);
            EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
            app::forms().unload(ScreenId::Login);
            settle();
        }
        EXPECT_EQ(script.endProcessCalls(), 0);
    }

    // Members are set before the constructor body runs, so this keeps the function as it was
    // before any test replaced it.
    std::function<bool(const QString&, const QString&)> saved_ = store::serverOnThisComputerFunction();
};

TEST_F(ServerLinkTest, APlainConnectionToAServerOnAnotherComputerIsUsedWithOneWarning)
{
    testing_support::PgServer& server = tcpServer(false);
    testing_support::TempServerDatabase journal(server);
    journal.addUser(QStringLiteral("Bob"), QStringLiteral("pw"));
    // One line in the libpq password-file format host:port:database:user:password, with mode 0600,
    // which libpq requires before it will read such a file.
    testing_support::ScopedPasswordFile file(
        QStringLiteral("*:%1:*:journal:%2").arg(server.port()).arg(testing_support::PgServer::journalPassword()), 0600);
    // The address holds no password; libpq takes it from the password file written above.
    const QString address =
        QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=journal").arg(server.port()).arg(journal.name());
    playServerOnAnotherComputer();
    // The exact warning: two CRLF pairs separate the address line from the advice.
    script.expectMessage(QStringLiteral("The connection to the database server %1 is not encrypted.").arg(address) +
                             app::kCrlf + app::kCrlf +
                             QStringLiteral("Scrivlo will use it, but the user names, the password digests and every "
                                            "entry cross the network as they are, where others can read or change "
                                            "them. Ask the server's administrator to accept connections only with "
                                            "encryption (hostssl in pg_hba.conf), and add sslmode=verify-full and the "
                                            "server's certificate authority (sslrootcert=) to the address in "
                                            "scrivlo.conf (the README says how)."),
                         QStringLiteral("Connection Not Encrypted"), app::Icon::Exclamation);
    openTwice(address);
    // A single message after two loads: the warning is given once, not at every load.
    EXPECT_EQ(script.messages().size(), 1u);
}

TEST_F(ServerLinkTest, APlainConnectionOnThisComputerIsNotWarnedOf)
{
    testing_support::PgServer& server = tcpServer(false);
    testing_support::TempServerDatabase journal(server);
    journal.addUser(QStringLiteral("Bob"), QStringLiteral("pw"));
    testing_support::ScopedPasswordFile file(
        QStringLiteral("*:%1:*:journal:%2").arg(server.port()).arg(testing_support::PgServer::journalPassword()), 0600);
    // Same plain connection without the override, so the loopback address counts as this computer
    // and nothing is shown.
    openTwice(QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=journal").arg(server.port()).arg(journal.name()));
    EXPECT_TRUE(script.messages().empty());
}

TEST_F(ServerLinkTest, AVerifiedTlsConnectionToAServerOnAnotherComputerIsNotWarnedOf)
{
    testing_support::PgServer& server = tcpServer(true);
    testing_support::TempServerDatabase journal(server);
    journal.addUser(QStringLiteral("Bob"), QStringLiteral("pw"));
    testing_support::ScopedPasswordFile file(
        QStringLiteral("*:%1:*:journal:%2").arg(server.port()).arg(testing_support::PgServer::journalPassword()), 0600);
    playServerOnAnotherComputer();
    openTwice(QStringLiteral("host=localhost hostaddr=127.0.0.1 port=%1 dbname=%2 user=journal sslmode=verify-full "
                             "sslrootcert=%3")
                  .arg(server.port())
                  .arg(journal.name(), server.caCertificate()));
    // The connection counts as remote, but a verified TLS link brings no warning.
    EXPECT_TRUE(script.messages().empty());
}

TEST_F(ServerSettingTest, AServerWhoseCertificateDoesNotProveItsNameIsRefusedAndEndsTheRun)
{
    testing_support::PgServer& server = tcpServer(true);
    testing_support::TempServerDatabase journal(server);
    journal.addUser(QStringLiteral("Bob"), QStringLiteral("pw"));
    testing_support::ScopedPasswordFile file(
        QStringLiteral("*:%1:*:journal:%2").arg(server.port()).arg(testing_support::PgServer::journalPassword()), 0600);
    // hostaddr still reaches the test server, but the name checked under verify-full is now
    // db.example, which as the test's name says its certificate does not prove, so the connection
    // is refused.
    expectEndOfRun(QStringLiteral("host=db.example hostaddr=127.0.0.1 port=%1 dbname=%2 user=journal "
                                  "sslmode=verify-full sslrootcert=%3")
                       .arg(server.port())
                       .arg(journal.name(), server.caCertificate()),
                   QStringLiteral("could not prove that it is the server named in the address, so Scrivlo did not "
                                  "connect to it"));
}
#endif
