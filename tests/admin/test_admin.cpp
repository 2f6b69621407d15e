// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of scrivlo-admin as a program: a journal copied file -> server -> file
// comes back byte for byte (several users, apostrophes, accented names,
// bodies with every character code); sources that break the rules of names
// and dates are refused by name with nothing written; targets that hold rows
// are refused; init makes the tables only in an empty database; check counts;
// an address holding a password is refused without showing it, and a server
// that needs a password is reached through a service and the person's own
// password file.
#include "crypto/ansi_codepage.h"
#include "pg_server.h"
#include "store/database.h"
#include "store/recordset.h"
#include "temp_database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <sqlite3.h>

using testing_support::TempDatabase;
using testing_support::TempServerDatabase;

namespace {

struct AdminRun {
    int exitCode = -1;
    QString out;
    QString err;
};

AdminRun admin(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(SCRIVLO_ADMIN), args);
    AdminRun r;
    if (!p.waitForFinished(300000)) {
        ADD_FAILURE() << "scrivlo-admin did not finish";
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Every row of a file exactly as SQLite holds it: each value's type and bytes.
QStringList rawRows(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList rows;
    for (const char* sql :
         {"SELECT 'U', typeof(Username) || ':' || hex(Username), typeof(Password) || ':' || hex(Password) FROM Users ORDER BY rowid",
          "SELECT 'E', typeof(Username) || ':' || hex(Username), typeof(\"Date\") || ':' || hex(\"Date\"), "
          "typeof(Subject) || ':' || hex(Subject) || '|' || typeof(Entry) || ':' || hex(Entry) FROM Entry ORDER BY rowid"}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db);
            break;
        }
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

QString everyCode(int start)
{
    QString s;
    for (int i = 0; i < 256; ++i)
        s += QChar(ansi::toUnicode(static_cast<unsigned char>((start + i) % 256)));
    return s;
}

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

} // namespace

TEST(Admin, AJournalCopiedFileToServerToFileComesBackByteForByte)
{
    TempDatabase original;
    const QStringList names{QStringLiteral("O'Hara"), QStringLiteral("Émile Zoë"), QStringLiteral("ŠŒŽŸ d'Artagnan"),
                            QStringLiteral("back\\slash"), QStringLiteral("plain")};
    {
        auto db = original.open();
        store::Transaction t(*db);
        for (int u = 0; u < names.size(); ++u) {
            auto users = db->openRecordset(QStringLiteral("Users"));
            users->addNew();
            users->setField(QStringLiteral("Username"), names[u]);
            users->setField(QStringLiteral("Password"), QStringLiteral("0123456789ABCDEF0123456789ABCDE%1").arg(u));
            users->update();
            for (int d = 0; d < 20; ++d)
                addRaw(*db, names[u], QDate(2006, 3, 5).addDays(d * 37), everyCode(d * 13 + u),
                       everyCode(d + u).repeated(d + 1));
        }
        // Null and empty fields stay what they are.
        addRaw(*db, QStringLiteral("plain"), QDate(1999, 12, 31), QVariant(), QString());
        t.commit();
    }
    TempServerDatabase server(false);  // an empty database: the copy makes the tables
    QTemporaryDir back;
    const QString copyBack = QDir(back.path()).filePath(QStringLiteral("back.mdb"));

    const AdminRun there = admin({QStringLiteral("copy"), original.path(), server.source()});
    ASSERT_EQ(there.exitCode, 0) << there.err.toStdString();
    EXPECT_TRUE(there.out.contains(QStringLiteral("Copied 5 users and 101 entries"))) << there.out.toStdString();
    const AdminRun home = admin({QStringLiteral("copy"), server.source(), copyBack});
    ASSERT_EQ(home.exitCode, 0) << home.err.toStdString();

    const QStringList before = rawRows(original.path());
    const QStringList after = rawRows(copyBack);
    ASSERT_EQ(before.size(), 5 + 101);
    EXPECT_EQ(after, before);
    // The server holds the same characters: the names read there directly.
    EXPECT_EQ(server.column(QStringLiteral("SELECT Username FROM Users ORDER BY rowid")).size(), 5u);
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT Username FROM Users WHERE Password LIKE '%1'")).toString(),
              QStringLiteral("Émile Zoë"));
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
    QString schema = testing_support::schemaText();
    for (const char* index : {"UsersByName", "PrimaryKey"}) {
        const QString unique = QStringLiteral("CREATE UNIQUE INDEX %1").arg(QLatin1String(index));
        ASSERT_TRUE(schema.contains(unique)) << index;
        schema.replace(unique, QStringLiteral("CREATE INDEX %1").arg(QLatin1String(index)));
    }
    store::createDatabase(foreign, schema);
    {
        auto db = store::Database::open(foreign);
        for (const QString& n : {QStringLiteral("Émile"), QStringLiteral("éMILE"), QStringLiteral("Anna")}) {
            auto users = db->openRecordset(QStringLiteral("Users"));
            users->addNew();
            users->setField(QStringLiteral("Username"), n);
            users->update();
        }
        addRaw(*db, QStringLiteral("Anna"), QDate(2006, 3, 5), QStringLiteral("a"), QStringLiteral("b"));
        addRaw(*db, QStringLiteral("ANNA"), QDate(2006, 3, 5), QStringLiteral("c"), QStringLiteral("d"));
    }
    TempServerDatabase server;
    const QString fileTarget = QDir(dir.path()).filePath(QStringLiteral("target.mdb"));
    for (const QString& target : {server.source(), fileTarget}) {
        SCOPED_TRACE(target.toStdString());
        const AdminRun r = admin({QStringLiteral("copy"), foreign, target});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("users whose names differ only in letter case: \"Émile\", \"éMILE\"")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("two entries of one user on one date: \"Anna\" and \"ANNA\" on 2006-03-05")))
            << r.err.toStdString();
    }
    EXPECT_EQ(server.count(QStringLiteral("Users")), 0);
    EXPECT_FALSE(QFile::exists(fileTarget));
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
    fileTarget.addEntry(QStringLiteral("carol"), QDate(2006, 3, 5), QStringLiteral("s"), QStringLiteral("b"));
    for (const QString& target : {server.source(), fileTarget.path()}) {
        SCOPED_TRACE(target.toStdString());
        const AdminRun r = admin({QStringLiteral("copy"), source.path(), target});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("a journal is only copied into an empty one"))) << r.err.toStdString();
    }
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
    const AdminRun file = admin({QStringLiteral("init"), QStringLiteral("/tmp/x.mdb")});
    EXPECT_EQ(file.exitCode, 2);
    const AdminRun nothing = admin({});
    EXPECT_EQ(nothing.exitCode, 2);
    EXPECT_TRUE(nothing.err.contains(QStringLiteral("usage: scrivlo-admin")));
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
    const QString userInfo = QStringLiteral("postgresql://journal:pa?ss-Zq9@") + socket + u'/' + server.name();
    const QString parameter = QStringLiteral("postgresql://journal@") + socket + u'/' + server.name() +
                              QStringLiteral("?%70assword=Zq9pw");
    const QString pairs = QStringLiteral("host=%1 dbname=%2 user=journal password=Zq9pw").arg(folder, server.name());
    const QStringList runs[] = {
        {QStringLiteral("init"), userInfo},
        {QStringLiteral("check"), parameter},
        {QStringLiteral("copy"), file.path(), userInfo},
        {QStringLiteral("copy"), pairs, target},
    };
    for (const QStringList& args : runs) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const AdminRun r = admin(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("holds a password"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("~/.pgpass (mode 0600)")));
        EXPECT_TRUE(r.err.contains(QLatin1String("pg_service.conf")));
        EXPECT_TRUE(r.err.contains(QLatin1String("Nothing was done.")));
        EXPECT_FALSE(r.err.contains(QLatin1String("Zq9"))) << r.err.toStdString();
    }
    // A connection string that libpq cannot read is not repeated either.
    const AdminRun broken = admin({QStringLiteral("init"), QStringLiteral("host=db.example password='Zq9 pw")});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_TRUE(broken.err.contains(QLatin1String("the address is not a postgresql:// URI"))) << broken.err.toStdString();
    EXPECT_FALSE(broken.err.contains(QLatin1String("Zq9"))) << broken.err.toStdString();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(server.column(QStringLiteral("SELECT tablename::text FROM pg_tables WHERE schemaname = 'public'")).empty());
    // Without the password the same address is used.
    const AdminRun made = admin({QStringLiteral("init"), QStringLiteral("postgresql://journal@") + socket + u'/' + server.name()});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
}

TEST(Admin, AServiceAndEachPersonsOwnPasswordFileReachAServerThatNeedsAPassword)
{
    testing_support::PgServer server(testing_support::PgServer::Options{true, false});
    TempServerDatabase journal(server);
    journal.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    QTemporaryDir dir;
    const QString services = QDir(dir.path()).filePath(QStringLiteral("pg_service.conf"));
    QFile f(services);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[scrivlo]\nhost=127.0.0.1\nport=%1\ndbname=%2\nuser=journal\n")
                .arg(server.port())
                .arg(journal.name())
                .toUtf8());
    f.close();
    qputenv("PGSERVICEFILE", QFile::encodeName(services));
    const QString password = testing_support::PgServer::journalPassword();
    testing_support::ScopedPasswordFile file(QStringLiteral("127.0.0.1:%1:*:journal:%2").arg(server.port()).arg(password),
                                             0600);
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
    qunsetenv("PGSERVICEFILE");
}
