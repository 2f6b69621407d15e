// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged and hostile database files, opened the way the log-in screen opens
// them: found beside the program, or picked in the file-open dialog. A file
// that cannot be used gets a message naming the file and the reason, is left
// as it was, and the program can then be pointed at a good file. A file that
// is usable but odd (Null values, enormous values, binary values, two users
// whose names differ only in letter case) works on every screen that reads it.
// The files are made here, by the tests, not kept in the repository.
#include "hostile_support.h"

#include "app/shared.h"
#include "crypto/clsMD5.h"
#include "crypto/scramble.h"
#include "store/database.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <random>

using app::Answer;
using app::Buttons;
using app::Icon;
using app::ScreenId;
using hostile::paste;
using hostile::RawFile;

namespace {

hostile::Tally* const kTally =
    static_cast<hostile::Tally*>(::testing::AddGlobalTestEnvironment(new hostile::Tally("Hostile files", "files")));

const QDate kToday(2024, 2, 29);
const QString kLocateText = QStringLiteral("Please locate the database");
const QString kLocateTitle = QStringLiteral("Cannot Find Database");
const QString kLoginError = QStringLiteral("Login Error");

QString cannotUse(const QString& path, const QString& reason)
{
    return QStringLiteral("The file \"%1\" cannot be used as the Scrivlo database.").arg(QDir::toNativeSeparators(path)) +
           QStringLiteral("\r\n\r\n") + reason + QStringLiteral("\r\n\r\nPlease locate the database.");
}

QString md5(const QString& text)
{
    return clsMD5().DigestStrToHexStr(text);
}

QString scrambled(const QString& text)
{
    return ScrambleText(text, entries::kScrambleKey);
}

// The project's schema with the statement that starts with `start` left out.
QString schemaWithout(const QString& start)
{
    QString schema = testing_support::schemaText();
    const QRegularExpression statement(QRegularExpression::escape(start) + QStringLiteral("[^;]*;"));
    EXPECT_TRUE(schema.contains(statement)) << start.toStdString();
    return schema.remove(statement);
}

// "typeof:hex" of every value of a table, row by row: an exact picture of
// what the file holds, Null, text and binary alike.
std::vector<QVariant> snapshot(const testing_support::TempDatabase& db, const QString& table)
{
    const QString sql = table == QLatin1String("Users")
                            ? QStringLiteral("SELECT typeof(Username)||':'||hex(Username)||'|'||typeof(Password)||':'||hex(Password) "
                                             "FROM Users ORDER BY rowid")
                            : QStringLiteral("SELECT typeof(Username)||':'||hex(Username)||'|'||typeof(\"Date\")||':'||hex(\"Date\")"
                                             "||'|'||typeof(Subject)||':'||hex(Subject)||'|'||typeof(Entry)||':'||hex(Entry) "
                                             "FROM Entry ORDER BY rowid");
    return db.column(sql);
}

// ------------------------------------------------------------------ files the program refuses

#if SCRIVLO_TESTS_POSIX
// Another program holding the file: the sqlite3 tool inside an exclusive
// transaction, kept open until the returned handle is released.
std::shared_ptr<void> holdExclusiveLock(const QString& path)
{
    auto tool = std::make_shared<QProcess>();
    tool->start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
    if (!tool->waitForStarted(5000)) {
        ADD_FAILURE() << "the sqlite3 tool could not be started";
        return tool;
    }
    tool->write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
    QByteArray out;
    while (!out.contains("held") && tool->waitForReadyRead(5000))
        out += tool->readAllStandardOutput();
    EXPECT_TRUE(out.contains("held")) << "no lock: " << out.toStdString() << tool->readAllStandardError().toStdString();
    return std::shared_ptr<void>(tool.get(), [tool](void*) {
        tool->closeWriteChannel();
        if (!tool->waitForFinished(5000)) {
            tool->kill();
            tool->waitForFinished(5000);
        }
    });
}
#else
// Another connection holding the file inside an exclusive transaction, kept
// until the returned handle is released. Windows has no sqlite3 tool, and
// its file locks hold between two handles of one process too, so a
// connection of this test stands for the other program.
std::shared_ptr<void> holdExclusiveLock(const QString& path)
{
    auto other = std::make_shared<RawFile>(path);
    other->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    return other;
}
#endif

void makeGood(const QString& path)
{
    store::createDatabase(path, testing_support::schemaText());
}

enum class Way { Beside, Picked };

struct RefusedFile {
    const char* what;
    // Makes the file at the path; what it returns is kept until the program
    // has tried the file (a lock held by another program).
    std::function<std::shared_ptr<void>(const QString& path)> make;
    QString reason;
    std::vector<Way> ways;
};

const std::vector<RefusedFile>& refusedFiles()
{
    static const std::vector<RefusedFile> cases = {
        {"a database cut in half",
         [](const QString& p) -> std::shared_ptr<void> {
             makeGood(p);
             {
                 RawFile raw(p);
                 raw.exec(QStringLiteral("INSERT INTO Entry (Username, \"Date\", Subject, Entry) "
                                         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199) "
                                         "SELECT 'Alice', datetime('2000-01-01', '+' || i || ' days'), 's', hex(randomblob(1500)) "
                                         "FROM n"));
             }
             QFile f(p);
             EXPECT_GT(f.size(), 100000);
             EXPECT_TRUE(f.resize(f.size() / 2));
             return nullptr;
         },
         QStringLiteral("The database file is damaged and cannot be read."), {Way::Beside, Way::Picked}},
        {"random bytes",
         [](const QString& p) -> std::shared_ptr<void> {
             std::mt19937 gen(20240229);
             QByteArray bytes(64 * 1024, Qt::Uninitialized);
             for (char& c : bytes)
                 c = char(gen());
             EXPECT_TRUE(hostile::writeAll(p, bytes));
             return nullptr;
         },
         QStringLiteral("The file is not a database."), {Way::Beside, Way::Picked}},
        {"an empty file",
         [](const QString& p) -> std::shared_ptr<void> {
             EXPECT_TRUE(hostile::writeAll(p, QByteArray()));
             return nullptr;
         },
         QStringLiteral("The file is empty, so it is not a Scrivlo database."), {Way::Beside, Way::Picked}},
        {"a text file",
         [](const QString& p) -> std::shared_ptr<void> {
             EXPECT_TRUE(hostile::writeAll(p, QByteArray("Dear diary,\r\nSELECT * FROM Users;\r\n").repeated(200)));
             return nullptr;
         },
         QStringLiteral("The file is not a database."), {Way::Beside, Way::Picked}},
        {"a database without the table Entry",
         [](const QString& p) -> std::shared_ptr<void> {
             // The triggers on Entry go with the table.
             RawFile(p).exec(schemaWithout(QStringLiteral("CREATE UNIQUE INDEX PrimaryKey"))
                                 .remove(QRegularExpression(QStringLiteral("CREATE TABLE Entry\\b[^;]*;")))
                                 .remove(QRegularExpression(QStringLiteral("CREATE TRIGGER .*?END;"),
                                                            QRegularExpression::DotMatchesEverythingOption)));
             return nullptr;
         },
         QStringLiteral("The file has no table \"Entry\", so it is not a Scrivlo database."), {Way::Beside, Way::Picked}},
        {"a database without the index PrimaryKey",
         [](const QString& p) -> std::shared_ptr<void> {
             RawFile(p).exec(schemaWithout(QStringLiteral("CREATE UNIQUE INDEX PrimaryKey")));
             return nullptr;
         },
         QStringLiteral("The table \"Entry\" has no index \"PrimaryKey\", so the file is not a complete Scrivlo database."),
         {Way::Beside, Way::Picked}},
        {"a read-only file",
         [](const QString& p) -> std::shared_ptr<void> {
             makeGood(p);
             EXPECT_TRUE(QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
             return nullptr;
         },
         QStringLiteral("The file is read-only, so nothing could be saved in it."), {Way::Beside, Way::Picked}},
        // The store waits its full busy timeout (about 3 seconds) before it
        // gives up, so this case is tried one way only.
        {"a file locked by another program",
         [](const QString& p) -> std::shared_ptr<void> {
             makeGood(p);
             return holdExclusiveLock(p);
         },
         QStringLiteral("The database file is locked by another program, which kept it longer than Scrivlo waits. "
                        "Please try again later."),
         {Way::Beside}},
        // A name typed into the dialog can name what is not there, or a folder.
        {"a file that is not there", [](const QString&) -> std::shared_ptr<void> { return nullptr; },
         QStringLiteral("The file does not exist."), {Way::Picked}},
        {"a folder",
         [](const QString& p) -> std::shared_ptr<void> {
             EXPECT_TRUE(QDir().mkpath(p));
             return nullptr;
         },
         QStringLiteral("The path names a folder, not a database file."), {Way::Picked}},
    };
    return cases;
}

class HostileFiles : public hostile::ScreenTest {
protected:
    HostileFiles() : ScreenTest(kToday) { db.addUser(QStringLiteral("Alice"), QStringLiteral("secret")); }

    QString openPath() const
    {
        return app::shared().SharedDatabase ? app::shared().SharedDatabase->path() : QString();
    }

    // The log-in screen is up on the file at path and has counted its users:
    // there are some, so its button reads "User Options".
    void expectLoginOn(const QString& path)
    {
        EXPECT_EQ(openPath(), path);
        EXPECT_EQ(script.endProcessCalls(), 0);
        ASSERT_TRUE(showing(ScreenId::Login));
        EXPECT_FALSE(app::shared().NoUsersAtLogin);
        EXPECT_EQ(at<QPushButton>(ScreenId::Login, "cmdUserOptions")->text(), QStringLiteral("User Options"));
    }

};

} // namespace

// Every unusable file, beside the program and picked in the dialog: one
// message naming the file and the reason, the file left exactly as it was (or
// still absent), and the good file picked next opens and is counted.
TEST_F(HostileFiles, AnUnusableFileIsNamedWithTheReasonAndAGoodFileCanBePickedNext)
{
    for (const RefusedFile& c : refusedFiles()) {
        for (const Way way : c.ways) {
            const bool beside = way == Way::Beside;
            SCOPED_TRACE(std::string(c.what) + (beside ? ", beside the program" : ", picked in the dialog"));
            QTemporaryDir programFolder;
            QTemporaryDir elsewhere;
            ASSERT_TRUE(programFolder.isValid() && elsewhere.isValid());
            const QString path = beside ? QDir(programFolder.path()).filePath(QStringLiteral("scrivlo.mdb"))
                                        : QDir(elsewhere.path()).filePath(QStringLiteral("Bob's journal.mdb"));
            std::shared_ptr<void> keep = c.make(path);
            if (HasFailure())
                return;
            const bool existed = QFileInfo::exists(path);
            const QByteArray before = hostile::readAll(path);

            script.setProgramFolder(programFolder.path());
            if (!beside) {
                script.expectMessage(kLocateText, kLocateTitle, Icon::Exclamation);
                script.expectFileDialog(path);
            }
            script.expectMessage(cannotUse(path, c.reason), QStringLiteral("Cannot Open Database"), Icon::Exclamation);
            script.expectFileDialog(db.path());
            // As if the last arrival had found no users: only a count of the
            // good file's users clears the flag again.
            app::shared().NoUsersAtLogin = true;
            showLogin();
            kTally->add();

            expectLoginOn(db.path());
            EXPECT_TRUE(script.scriptUsedUp());
            keep.reset();
            EXPECT_EQ(QFileInfo::exists(path), existed);
            EXPECT_EQ(hostile::readAll(path), before);
            // The good file works: its user signs in.
            signIn(QStringLiteral("alice"), QStringLiteral("secret"));
            EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Alice"));
            app::forms().destroyAll();
            app::resetShared();
            settle();
        }
    }
    EXPECT_EQ(db.count(QStringLiteral("Users")), 1);
}

// A file whose pages were overwritten after the first two: its header and
// table list are intact, so it opens, and the first read of a damaged page is
// reported with the file's name. Nothing crashes, the file is not changed,
// and the log-in screen still lets the user leave.
TEST_F(HostileFiles, ADatabaseDamagedInsideIsReportedWhenReadAndTheProgramCanBeLeft)
{
    QTemporaryDir programFolder;
    const QString path = QDir(programFolder.path()).filePath(QStringLiteral("scrivlo.mdb"));
    makeGood(path);
    {
        RawFile raw(path);
        raw.exec(QStringLiteral("INSERT INTO Users VALUES ('Alice', '%1')").arg(md5(QStringLiteral("secret"))));
        raw.exec(QStringLiteral("INSERT INTO Entry (Username, \"Date\", Subject, Entry) "
                                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199) "
                                "SELECT 'Alice', datetime('2000-01-01', '+' || i || ' days'), 's', hex(randomblob(1500)) FROM n"));
    }
    QByteArray bytes = hostile::readAll(path);
    // The page size stands in the header, big-endian, at offset 16.
    const int pageSize = (uchar(bytes[16]) << 8) | uchar(bytes[17]);
    ASSERT_GE(pageSize, 512);
    std::mt19937 gen(7);
    for (qsizetype i = 2 * qsizetype(pageSize); i < bytes.size(); ++i)
        bytes[i] = char(gen());
    ASSERT_TRUE(hostile::writeAll(path, bytes));
    script.setProgramFolder(programFolder.path());
    kTally->add();

    const QString named = QStringLiteral("Database: ") + QDir::toNativeSeparators(path);
    script.expectMessageContaining(named, QStringLiteral("Database Error"), Icon::Exclamation);
    showLogin();
    ASSERT_FALSE(script.messages().empty());
    EXPECT_TRUE(script.messages().back().text.startsWith(QStringLiteral("The database file is damaged")))
        << script.messages().back().text.toStdString();
    ASSERT_TRUE(app::forms().isLoaded(ScreenId::Login));
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());

    script.expectMessageContaining(named, QStringLiteral("Database Error"), Icon::Exclamation);
    typeSignIn(QStringLiteral("Alice"), QStringLiteral("secret"));
    EXPECT_TRUE(script.messages().back().text.startsWith(QStringLiteral("The database file is damaged")))
        << script.messages().back().text.toStdString();
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Main));
    click(ScreenId::Login, "cmdExit");
    EXPECT_EQ(script.endProcessCalls(), 1);
    EXPECT_EQ(hostile::readAll(path), bytes);
}

// Null values where the program always writes text: a user without a name
// or a password, an entry without a subject, a body, a date or an owner.
// Null reads as empty text, a Null password matches nothing, and every row
// that is not deliberately changed stays as it was.
TEST_F(HostileFiles, NullValuesReadAsEmptyTextAndANullPasswordMatchesNothing)
{
    db.exec(QStringLiteral("INSERT INTO Users VALUES (NULL, NULL), (NULL, '%1'), ('Nullpw', NULL)").arg(md5(QStringLiteral("pw"))));
    db.exec(QStringLiteral("INSERT INTO Entry VALUES ('Alice', '%1', NULL, NULL), ('Alice', NULL, '%2', '%3'), "
                           "(NULL, '%4', '%2', '%3'), ('Alice', '%5', NULL, '%6')")
                .arg(kToday.toString(QStringLiteral("yyyy-MM-dd 00:00:00")), scrambled(QStringLiteral("No date")),
                     scrambled(QStringLiteral("body")), kToday.addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00")),
                     kToday.addDays(-1).toString(QStringLiteral("yyyy-MM-dd 00:00:00")), scrambled(QStringLiteral("Only a body"))));
    const auto usersBefore = snapshot(db, QStringLiteral("Users"));
    kTally->add();

    showLogin();
    EXPECT_TRUE(script.messages().empty());
    expectLoginOn(db.path());

    // A Null password: neither the empty password nor any other matches.
    for (const QString& password : {QString(), QStringLiteral("pw"), QStringLiteral("secret")}) {
        if (password.isEmpty()) {
            // The empty password is digested like any other.
            script.expectMessage(QStringLiteral("Incorrect Password"), kLoginError, Icon::Exclamation);
            paste(at<QLineEdit>(ScreenId::Login, "txtUsername"), QStringLiteral("Nullpw"));
            at<QLineEdit>(ScreenId::Login, "txtPassword")->clear();
            click(ScreenId::Login, "cmdLogin");
            EXPECT_FALSE(app::forms().isLoaded(ScreenId::Main));
        } else {
            refusedSignIn(QStringLiteral("Nullpw"), password);
        }
    }

    // The user list shows the nameless users as empty lines; a password
    // change or a deletion of the Null-password user is refused.
    click(ScreenId::Login, "cmdUserOptions");
    ASSERT_TRUE(app::forms().isLoaded(ScreenId::UserOptions));
    EXPECT_EQ(listedUsers(), (QStringList{QStringLiteral("Alice"), QString(), QString(), QStringLiteral("Nullpw")}));
    selectUser(3);
    script.expectMessage(QStringLiteral("Please enter the current password, the new password and the new password again."),
                         QStringLiteral("Change Password"), Icon::Exclamation);
    click(ScreenId::UserOptions, "cmdChangePassword");
    paste(at<QLineEdit>(ScreenId::UserOptions, "txtCurrentPassword"), QStringLiteral("pw"));
    paste(at<QLineEdit>(ScreenId::UserOptions, "txtNewPassword"), QStringLiteral("new"));
    paste(at<QLineEdit>(ScreenId::UserOptions, "txtRetypePassword"), QStringLiteral("new"));
    script.expectMessage(QStringLiteral("The password does not match the user password."), QStringLiteral("Change Password"),
                         Icon::Exclamation);
    click(ScreenId::UserOptions, "cmdApply");
    click(ScreenId::UserOptions, "cmdCancel");
    script.expectMessage(QStringLiteral("Please enter the password for the user in the 'Current Password' box"),
                         QStringLiteral("Delete User"), Icon::Exclamation);
    click(ScreenId::UserOptions, "cmdDeleteUser");
    paste(at<QLineEdit>(ScreenId::UserOptions, "txtCurrentPassword"), QStringLiteral("pw"));
    script.expectMessage(QStringLiteral("The password you have given has not matched the password stored for that user"),
                         QStringLiteral("Delete User"), Icon::Exclamation);
    click(ScreenId::UserOptions, "cmdApply");
    click(ScreenId::UserOptions, "cmdCancel");
    // A nameless user cannot be picked: its empty line counts as no selection.
    selectUser(1);
    script.expectMessage(QStringLiteral("Please select a user"), QStringLiteral("Change Password"), Icon::Exclamation);
    click(ScreenId::UserOptions, "cmdChangePassword");
    click(ScreenId::UserOptions, "cmdExit");
    EXPECT_EQ(snapshot(db, QStringLiteral("Users")), usersBefore);

    // Alice's entries: the count includes the one without a date; a Null
    // subject or body shows as empty text; the ownerless entry is nobody's.
    signIn(QStringLiteral("Alice"), QStringLiteral("secret"));
    EXPECT_EQ(menuCount(), QStringLiteral("You have 3 scrivlo entries"));
    click(ScreenId::Main, "cmdOpenDatabase");
    ASSERT_TRUE(app::forms().isLoaded(ScreenId::Entry));
    EXPECT_EQ(shownSubject(), QString());
    EXPECT_EQ(shownBody(), QString());
    pick(kToday.addDays(-1));
    EXPECT_EQ(shownSubject(), QString());
    EXPECT_EQ(shownBody(), QStringLiteral("Only a body"));
    pick(kToday.addDays(1));
    EXPECT_EQ(shownSubject(), QString());
    EXPECT_EQ(shownBody(), QString());

    // The Null subject and body of today's entry are written over by an edit.
    pick(kToday);
    click(ScreenId::Entry, "cmdEdit");
    paste(at<QLineEdit>(ScreenId::Entry, "txtSubject"), QStringLiteral("Written"));
    paste(at<QPlainTextEdit>(ScreenId::Entry, "txtEntry"), QStringLiteral("over the Nulls"));
    click(ScreenId::Entry, "cmdAccept");
    EXPECT_EQ(shownSubject(), QStringLiteral("Written"));
    EXPECT_EQ(storedEntryField("Subject", QStringLiteral("Alice"), kToday).toString(), scrambled(QStringLiteral("Written")));
    EXPECT_EQ(storedEntryField("Entry", QStringLiteral("Alice"), kToday).toString(), scrambled(QStringLiteral("over the Nulls")));
    // An entry can be added on the day of the ownerless one.
    pick(kToday.addDays(1));
    click(ScreenId::Entry, "cmdAdd");
    paste(at<QLineEdit>(ScreenId::Entry, "txtSubject"), QStringLiteral("Mine"));
    paste(at<QPlainTextEdit>(ScreenId::Entry, "txtEntry"), QStringLiteral("too"));
    script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: Mine"), QStringLiteral("Add Entry Successful"), Icon::None);
    click(ScreenId::Entry, "cmdAccept");
    EXPECT_EQ(shownBody(), QStringLiteral("too"));
    click(ScreenId::Entry, "cmdReturn");
    EXPECT_EQ(menuCount(), QStringLiteral("You have 4 scrivlo entries"));

    // The rows nobody changed are as they were.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Entry WHERE \"Date\" IS NULL AND Subject = ?1"),
                        {scrambled(QStringLiteral("No date"))})
                  .toLongLong(),
              1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Entry WHERE Username IS NULL")).toLongLong(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Entry WHERE Subject IS NULL")).toLongLong(), 1);
    EXPECT_EQ(snapshot(db, QStringLiteral("Users")), usersBefore);
}

// A user whose name is 100,000 characters long, with an entry whose body is
// 10 MB: the name signs in, is listed, and the whole body is shown.
TEST_F(HostileFiles, OverLongValuesAreReadWhole)
{
    QString name;
    while (name.size() < 100000)
        name += QStringLiteral("Kunigunde-%1 ").arg(name.size());
    name.truncate(100000);
    QString body;
    while (body.size() < 10 * 1024 * 1024)
        body += QStringLiteral("Line %1 of a very long day, written down without a pause for breath.\n").arg(body.size());
    db.addUser(name, QStringLiteral("pw"));
    db.addEntry(name, kToday, QStringLiteral("Long"), entries::storedLineBreaks(body));
    const auto entriesBefore = snapshot(db, QStringLiteral("Entry"));
    kTally->add();

    showLogin();
    expectLoginOn(db.path());
    signIn(name, QStringLiteral("pw"));
    EXPECT_EQ(app::shared().CurrentUser, name);
    EXPECT_EQ(menuCount(), QStringLiteral("You have 1 scrivlo entry"));
    click(ScreenId::Main, "cmdOpenDatabase");
    ASSERT_TRUE(app::forms().isLoaded(ScreenId::Entry));
    EXPECT_EQ(shownSubject(), QStringLiteral("Long"));
    EXPECT_TRUE(shownBody() == body) << "the body box holds " << shownBody().size() << " of " << body.size() << " characters";
    click(ScreenId::Entry, "cmdReturn");
    click(ScreenId::Main, "cmdUserOptions");
    EXPECT_EQ(listedUsers(), (QStringList{QStringLiteral("Alice"), name}));
    EXPECT_EQ(snapshot(db, QStringLiteral("Entry")), entriesBefore);
}

// Binary values where text belongs, and text that is not valid UTF-8: the
// file opens, the users are listed, and an entry that cannot be read is
// reported clearly while the rest of the screen goes on working.
TEST_F(HostileFiles, BinaryValuesDoNotStopTheScreens)
{
    // Bytes read as text: a password digest stored as the bytes of its
    // digits still matches; other bytes match nothing.
    db.exec(QStringLiteral("INSERT INTO Users VALUES (X'00FF41', X'DEADBEEF'), (CAST(X'4BC3FF28' AS TEXT), '%1'), "
                           "('Bin', X'%2'), ('Blob', X'00DEADBEEF')")
                .arg(md5(QStringLiteral("pw")), QString::fromLatin1(md5(QStringLiteral("pw")).toLatin1().toHex())));
    const QString day = kToday.toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    const QString dayAfter = kToday.addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    db.exec(QStringLiteral("INSERT INTO Entry VALUES ('Alice', '%1', X'0102', CAST(X'C328' AS TEXT)), "
                           "('Alice', '%2', CAST(X'FF' AS TEXT), X'41'), "
                           "('Alice', X'00', 'blob date', 'x'), ('Alice', 'not a date', 'text date', 'x')")
                .arg(day, dayAfter));
    const auto usersBefore = snapshot(db, QStringLiteral("Users"));
    kTally->add();

    showLogin();
    EXPECT_TRUE(script.messages().empty());
    expectLoginOn(db.path());
    refusedSignIn(QStringLiteral("Blob"), QStringLiteral("pw"));
    signIn(QStringLiteral("Bin"), QStringLiteral("pw"));
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Bin"));
    click(ScreenId::Main, "cmdLogoff");

    click(ScreenId::Login, "cmdUserOptions");
    ASSERT_TRUE(app::forms().isLoaded(ScreenId::UserOptions));
    EXPECT_EQ(listedUsers().size(), 5);
    EXPECT_EQ(listedUsers().front(), QStringLiteral("Alice"));
    click(ScreenId::UserOptions, "cmdExit");

    signIn(QStringLiteral("Alice"), QStringLiteral("secret"));
    EXPECT_EQ(menuCount(), QStringLiteral("You have 4 scrivlo entries"));
    // Text that is not UTF-8 reads as U+FFFD, which no stored entry can hold.
    script.expectMessage(QStringLiteral("The entry stored for this date cannot be read: it holds the character \"\uFFFD\" "
                                        "(U+FFFD), which Scrivlo never writes. The file may be damaged, or another program "
                                        "changed the entry.\r\nThe entry can still be deleted.\r\n\r\nDatabase: ") +
                             QDir::toNativeSeparators(db.path()),
                         QStringLiteral("Database Error"), Icon::Exclamation);
    click(ScreenId::Main, "cmdOpenDatabase");
    ASSERT_TRUE(app::forms().isLoaded(ScreenId::Entry));
    EXPECT_EQ(shownSubject(), QString());
    EXPECT_EQ(shownBody(), QString());
    // Edit cannot start on text it cannot show; Delete removes the entry.
    script.expectMessageContaining(QStringLiteral("cannot be read"), QStringLiteral("Database Error"), Icon::Exclamation);
    click(ScreenId::Entry, "cmdEdit");
    EXPECT_TRUE(at<QPushButton>(ScreenId::Entry, "cmdAdd")->isEnabled());
    EXPECT_FALSE(at<QPushButton>(ScreenId::Entry, "cmdAccept")->isEnabled());
    script.expectMessage(QStringLiteral("Are you sure you want to delete this entry.\r\n\r\n"
                                        "After you confirm delete there would be no way to retrieve it."),
                         QStringLiteral("Delete Entry"), Icon::Exclamation, Answer::Yes, Buttons::YesNo);
    click(ScreenId::Entry, "cmdDelete");
    EXPECT_TRUE(storedEntryField("Subject", QStringLiteral("Alice"), kToday).isNull());
    script.expectMessageContaining(QStringLiteral("cannot be read"), QStringLiteral("Database Error"), Icon::Exclamation);
    pick(kToday.addDays(1));
    EXPECT_EQ(shownSubject(), QString());
    click(ScreenId::Entry, "cmdReturn");
    EXPECT_EQ(menuCount(), QStringLiteral("You have 3 scrivlo entries"));
    EXPECT_EQ(snapshot(db, QStringLiteral("Users")), usersBefore);
}

// Two users whose names differ only in letter case, in a file made without
// the program's unique index and picked in the dialog: both are listed, and
// signing in takes the same one of them every time, however the name is typed.
TEST_F(HostileFiles, CaseTwinUsersAreBothListedAndSignInPicksOneDeterministically)
{
    QTemporaryDir elsewhere;
    QTemporaryDir emptyProgramFolder;
    const QString path = QDir(elsewhere.path()).filePath(QStringLiteral("twins.mdb"));
    {
        RawFile raw(path);
        raw.exec(schemaWithout(QStringLiteral("CREATE UNIQUE INDEX UsersByName")));
        raw.exec(QStringLiteral("INSERT INTO Users VALUES ('Alice', '%1'), ('ALICE', '%2')")
                     .arg(md5(QStringLiteral("first")), md5(QStringLiteral("second"))));
    }
    const QByteArray before = hostile::readAll(path);
    script.setProgramFolder(emptyProgramFolder.path());
    kTally->add();

    auto arrive = [&] {
        script.expectMessage(kLocateText, kLocateTitle, Icon::Exclamation);
        script.expectFileDialog(path);
    };
    arrive();
    showLogin();
    expectLoginOn(path);
    click(ScreenId::Login, "cmdUserOptions");
    EXPECT_EQ(listedUsers(), (QStringList{QStringLiteral("Alice"), QStringLiteral("ALICE")}));
    arrive();
    click(ScreenId::UserOptions, "cmdExit");

    for (const QString& typed : {QStringLiteral("alice"), QStringLiteral("ALICE"), QStringLiteral("Alice"), QStringLiteral("aLiCe")}) {
        SCOPED_TRACE(typed.toStdString());
        signIn(typed, QStringLiteral("first"));
        EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Alice"));
        arrive();
        click(ScreenId::Main, "cmdLogoff");
        // The other twin's password belongs to the row sign-in does not take.
        refusedSignIn(typed, QStringLiteral("second"));
    }
    EXPECT_EQ(hostile::readAll(path), before);
}
