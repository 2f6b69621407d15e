// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of how the store reaches a server safely, on real servers that the
// tests start: addresses read with libpq's own parser (a password in any
// spelling is refused before anything is sent, and no message shows it);
// passwords kept in each person's own password file (libpq ignores one that
// others may read, and the message says so and how to mend it); a service
// file plus the password file; TLS, where with sslmode=verify-full only the
// server named in its certificate is accepted; and whether a connection is
// encrypted and goes to this computer.
#include "file_support.h"
#include "pg_server.h"
#include "store/database.h"
#include "store/postgres/server_address.h"
#include "store/recordset.h"
#include "store_test_util.h"
#include "temp_database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

using namespace store;
using store_test::errorOf;
using testing_support::PgServer;
using testing_support::ScopedPasswordFile;
using testing_support::TempServerDatabase;

namespace {

// Every password in the addresses below holds this, and nothing else does.
const QString Secret = QStringLiteral("Zq9");

// Servers of this test program's own, started on first use: on TCP at
// 127.0.0.1 with passwords, without TLS and with TLS only.
PgServer& plainServer()
{
    static PgServer server(PgServer::Options{true, false});
    return server;
}
PgServer& tlsServer()
{
    static PgServer server(PgServer::Options{true, true});
    return server;
}

} // namespace

// ---------------------------------------------------------------- addresses

TEST(ServerAddress, APasswordInAnySpellingIsFoundByLibpqsParserAndNeverShown)
{
    const struct {
        const char* what;
        const char* address;
        bool holds;
    } cases[] = {
        {"user:password@", "postgresql://journal:Zq9pw@db.example/scrivlo", true},
        {"a question mark in the password", "postgresql://journal:pa?ss-Zq9@db.example/scrivlo", true},
        {"a colon in the password", "postgresql://journal:pa:ss-Zq9@db.example/scrivlo", true},
        {"the password percent-encoded", "postgresql://journal:%5Aq9pw@db.example/scrivlo", true},
        {"a password parameter", "postgresql://journal@db.example/scrivlo?sslmode=require&password=Zq9pw", true},
        {"the parameter's name percent-encoded", "postgresql://journal@db.example/scrivlo?%70assword=Zq9pw", true},
        {"postgres://", "postgres://journal:Zq9pw@db.example/scrivlo", true},
        {"a key=value pair", "host=db.example dbname=scrivlo user=journal password=Zq9pw", true},
        {"a quoted value", "host=db.example dbname=scrivlo password = 'Zq9 \\' pw'", true},
        {"a connection string as the dbname", "host=db.example dbname='postgresql://journal:Zq9pw@db.example/scrivlo'",
         true},
        {"no password", "postgresql://journal@db.example/scrivlo", false},
        {"an empty password", "postgresql://journal:@db.example/scrivlo", false},
        {"a Unix socket", "postgresql:///scrivlo?host=/var/run/postgresql&user=journal", false},
        {"a service", "service=scrivlo", false},
        {"TLS settings", "host=db.example dbname=scrivlo sslmode=verify-full sslrootcert=/etc/scrivlo/ca.crt", false},
        {"a password file named", "postgresql://journal@db.example/scrivlo?passfile=/home/a/.pgpass", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString address = QString::fromUtf8(c.address);
        const bool holds = c.holds;
        EXPECT_EQ(serverAddressHoldsPassword(address), holds) << c.address;
        EXPECT_TRUE(serverAddressProblem(address).isEmpty()) << serverAddressProblem(address).toStdString();
        const QString shown = printableServerAddress(address);
        if (holds) {
            EXPECT_FALSE(shown.contains(Secret) || shown.contains(QLatin1String("5Aq9"))) << shown.toStdString();
            EXPECT_FALSE(shown.contains(QLatin1String("pw"))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QLatin1String("db.example"))) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, address);
        }
    }
}

TEST(ServerAddress, AnAddressLibpqCannotReadIsRefusedWithoutShowingItsPieces)
{
    const struct {
        const char* what;
        const char* address;
        const char* kept;  // a misspelt name stays in the reason, or nullptr
    } cases[] = {
        {"a broken percent sign in the password", "postgresql://journal:pa%zzZq9@db.example/scrivlo", nullptr},
        {"code 0 in the password", "postgresql://journal@db.example/scrivlo?password=Zq9%00", nullptr},
        {"an unfinished IPv6 address", "postgresql://journal:Zq9pw@[::1/scrivlo", nullptr},
        {"a word without =", "host=db.example Zq9pw", nullptr},
        {"an unterminated quote", "host=db.example password='Zq9 pw", nullptr},
        {"a quotation mark in the password", "postgresql://journal:a\"Zq9%zz\"@db.example/scrivlo", nullptr},
        {"a misspelt parameter", "postgresql://journal@db.example/scrivlo?pasword=Zq9pw", "pasword"},
        {"a misspelt keyword", "host=db.example passwd=Zq9pw", "passwd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString address = QString::fromUtf8(c.address);
        const QString problem = serverAddressProblem(address);
        EXPECT_FALSE(problem.isEmpty());
        EXPECT_FALSE(problem.contains(Secret)) << problem.toStdString();
        if (c.kept) {
            EXPECT_TRUE(problem.contains(QString::fromUtf8(c.kept))) << problem.toStdString();
        }
        EXPECT_FALSE(printableServerAddress(address).contains(Secret));
        // The store refuses it with a message that holds no piece of it, as
        // scrivlo-admin and the program show it.
        const StoreError e = errorOf([&] { Database::connect(address); });
        EXPECT_EQ(int(e.kind()), int(ErrorKind::Usage)) << e.message().toStdString();
        EXPECT_TRUE(e.message().startsWith(QLatin1String("The address of the database server cannot be read: ")))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(Secret)) << e.message().toStdString();
    }
}

TEST(ServerAddress, AServerOnThisComputerIsReachedThroughASocketOrTheLoopback)
{
    const struct {
        const char* host;
        const char* address;  // the numeric address connected to
        bool here;
    } cases[] = {
        {"/var/run/postgresql", "", true},
        {"@scrivlo", "", true},
        {"", "", true},
        {"localhost", "127.0.0.1", true},
        {"localhost", "::1", true},
        {"db.example", "127.0.0.53", true},
        {"localhost", "", true},
        {"LocalHost", "", true},
        {"127.1.2.3", "", true},
        {"::1", "", true},
        {"::ffff:127.0.0.1", "", true},
        {"db.example", "192.168.1.5", false},
        {"localhost", "192.168.1.5", false},
        {"db.example", "", false},
        {"10.0.0.1", "", false},
        {"128.0.0.1", "", false},
        {"::ffff:10.0.0.1", "", false},
        {"2001:db8::1", "", false},
        {"localhost.example", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isServerOnThisComputer(QString::fromUtf8(c.host), QString::fromUtf8(c.address)), c.here)
            << c.host << " / " << c.address;
}

// ---------------------------------------------------------------- refused before connecting

TEST(ServerConnection, AnAddressHoldingAPasswordIsRefusedBeforeAnythingIsSent)
{
    // The role journal needs no password on this server's socket: a password
    // in the address would not stop the connection, only the refusal does.
    TempServerDatabase journal;
    PgServer& server = PgServer::instance();
    const QString socket = QString::fromUtf8(QUrl::toPercentEncoding(server.socketFolder()));
    const QString db = journal.name();
    const QString addresses[] = {
        QStringLiteral("postgresql://journal:Zq9pw@%1/%2").arg(socket, db),
        QStringLiteral("postgresql://journal:pa?ss-Zq9@%1/%2").arg(socket, db),
        QStringLiteral("postgresql://journal@%1/%2?%70assword=Zq9pw").arg(socket, db),
        QStringLiteral("host=%1 dbname=%2 user=journal password=Zq9pw").arg(server.socketFolder(), db),
    };
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        for (const auto& attempt : {std::function<void()>([&] { Database::connect(address); }),
                                    std::function<void()>([&] { createServerDatabase(address); })}) {
            const StoreError e = errorOf(attempt);
            EXPECT_EQ(int(e.kind()), int(ErrorKind::Usage)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1String("holds a password"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1String("~/.pgpass (mode 0600)")));
            EXPECT_TRUE(e.message().contains(QLatin1String("pg_service.conf")));
            EXPECT_FALSE(e.message().contains(Secret)) << e.message().toStdString();
        }
    }
    // Without the password the same address connects.
    EXPECT_NO_THROW(Database::connect(QStringLiteral("postgresql://journal@%1/%2").arg(socket, db)));
}

// ---------------------------------------------------------------- password files

TEST(ServerConnection, EachPersonsOwnPasswordFileWithMode0600IsUsedAndOneOthersMayReadIsNot)
{
    PgServer& server = plainServer();
    TempServerDatabase journal(server);
    journal.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    const QString address =
        QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=journal").arg(server.port()).arg(journal.name());
    const QString password = PgServer::journalPassword();
    ScopedPasswordFile file(QStringLiteral("127.0.0.1:%1:%2:journal:%3").arg(server.port()).arg(journal.name(), password),
                            0600);

    auto db = Database::connect(address);
    EXPECT_EQ(db->openRecordset(QStringLiteral("Users"))->recordCount(), 1);
    const std::optional<ServerLink> link = db->serverLink();
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(link->address, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(link->encrypted);

    // libpq ignores a password file that its group or others may read: the
    // connection fails, and the message names the file and the mend.
    for (const int mode : {0640, 0604, 0660}) {
        SCOPED_TRACE(mode);
        file.setMode(mode);
        const StoreError e = errorOf([&] { Database::connect(address); });
        EXPECT_EQ(int(e.kind()), int(ErrorKind::AccessDenied)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("did not read the password file \"%1\"").arg(file.path())))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("chmod 600")));
        EXPECT_FALSE(e.message().contains(password));
    }
    file.setMode(0600);
    EXPECT_NO_THROW(Database::connect(address));
}

TEST(ServerConnection, AWrongOrMissingPasswordIsRefusedByName)
{
    PgServer& server = plainServer();
    TempServerDatabase journal(server);
    const QString address =
        QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=journal").arg(server.port()).arg(journal.name());
    {
        ScopedPasswordFile wrong(QStringLiteral("*:*:*:journal:Zq9-wrong"), 0600);
        const StoreError e = errorOf([&] { Database::connect(address); });
        EXPECT_EQ(int(e.kind()), int(ErrorKind::AccessDenied)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("refused the user name or password"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("journal")));
        EXPECT_FALSE(e.message().contains(Secret));
    }
    {
        ScopedPasswordFile none(QStringLiteral("*:*:*:someone_else:Zq9-other"), 0600);
        const StoreError e = errorOf([&] { Database::connect(address); });
        EXPECT_EQ(int(e.kind()), int(ErrorKind::AccessDenied)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("refused the user name or password"))) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QLatin1String("did not read the password file")));
    }
}

TEST(ServerConnection, AServiceFileNamesTheServerAndEachPersonsPasswordFileHoldsThePassword)
{
    PgServer& server = plainServer();
    TempServerDatabase journal(server);
    journal.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    // The service file holds no password, so that it may be readable by all.
    testing_support::ScopedServiceFile services(server, journal.name());
    ScopedPasswordFile file(QStringLiteral("127.0.0.1:%1:*:journal:%2").arg(server.port()).arg(PgServer::journalPassword()),
                            0600);
    for (const QString& address : {QStringLiteral("service=scrivlo"), QStringLiteral("postgresql://?service=scrivlo")}) {
        SCOPED_TRACE(address.toStdString());
        auto db = Database::connect(address);
        EXPECT_EQ(db->openRecordset(QStringLiteral("Users"))->recordCount(), 1);
        EXPECT_EQ(db->path(), address);
    }
}

// ---------------------------------------------------------------- TLS

TEST(ServerConnection, WithVerifyFullOnlyTheServerNamedInItsCertificateIsAccepted)
{
    PgServer& server = tlsServer();
    TempServerDatabase journal(server);
    journal.addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    ScopedPasswordFile file(QStringLiteral("*:%1:*:journal:%2").arg(server.port()).arg(PgServer::journalPassword()), 0600);
    // The server listens on 127.0.0.1 only; hostaddr takes the connection
    // there while host is the name that its certificate must prove.
    auto address = [&](const QString& host, const QString& tls) {
        return QStringLiteral("host=%1 hostaddr=127.0.0.1 port=%2 dbname=%3 user=journal %4")
            .arg(host)
            .arg(server.port())
            .arg(journal.name(), tls);
    };
    const QString verifyFull = QStringLiteral("sslmode=verify-full sslrootcert=%1").arg(server.caCertificate());

    auto db = Database::connect(address(QStringLiteral("localhost"), verifyFull));
    EXPECT_EQ(db->openRecordset(QStringLiteral("Users"))->recordCount(), 1);
    std::optional<ServerLink> link = db->serverLink();
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->encrypted);
    EXPECT_EQ(link->host, QStringLiteral("localhost"));
    EXPECT_EQ(link->address, QStringLiteral("127.0.0.1"));

    // Another name: the certificate does not prove it, and nothing is read.
    const StoreError wrongName = errorOf([&] { Database::connect(address(QStringLiteral("db.example"), verifyFull)); });
    EXPECT_EQ(int(wrongName.kind()), int(ErrorKind::Unreachable)) << wrongName.message().toStdString();
    EXPECT_TRUE(wrongName.message().contains(QLatin1String("could not prove that it is the server named in the address")))
        << wrongName.message().toStdString();
    EXPECT_TRUE(wrongName.message().contains(QLatin1String("db.example")));

    // An authority that did not sign the server's certificate (here the
    // server's own certificate, which is no authority), and none at all.
    for (const QString& authority : {server.socketFolder() + QStringLiteral("/server.crt"),
                                     QDir::tempPath() + QStringLiteral("/none.crt")}) {
        SCOPED_TRACE(authority.toStdString());
        const StoreError e = errorOf([&] {
            Database::connect(
                address(QStringLiteral("localhost"), QStringLiteral("sslmode=verify-full sslrootcert=%1").arg(authority)));
        });
        EXPECT_EQ(int(e.kind()), int(ErrorKind::Unreachable));
        EXPECT_TRUE(e.message().contains(QLatin1String("could not prove"))) << e.message().toStdString();
    }

    // libpq's default (sslmode=prefer) takes TLS where the server offers it.
    link = Database::connect(address(QStringLiteral("localhost"), QString()))->serverLink();
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->encrypted);

    // hostssl in pg_hba.conf: a connection without TLS is not let in.
    const StoreError plain =
        errorOf([&] { Database::connect(address(QStringLiteral("localhost"), QStringLiteral("sslmode=disable"))); });
    EXPECT_EQ(int(plain.kind()), int(ErrorKind::AccessDenied)) << plain.message().toStdString();
    EXPECT_TRUE(plain.message().contains(QLatin1String("does not accept this connection")));
    EXPECT_TRUE(plain.message().contains(QLatin1String("no encryption"))) << plain.message().toStdString();
}

TEST(ServerConnection, AServerWithoutTlsIsReachedInPlainTextUnlessTheAddressAsksForTls)
{
    PgServer& server = plainServer();
    TempServerDatabase journal(server);
    ScopedPasswordFile file(QStringLiteral("*:%1:*:journal:%2").arg(server.port()).arg(PgServer::journalPassword()), 0600);
    const QString address =
        QStringLiteral("host=localhost hostaddr=127.0.0.1 port=%1 dbname=%2 user=journal").arg(server.port()).arg(journal.name());
    // libpq's default falls back to plain text without a word: the link says so.
    const std::optional<ServerLink> link = Database::connect(address)->serverLink();
    ASSERT_TRUE(link.has_value());
    EXPECT_FALSE(link->encrypted);
    const StoreError e = errorOf([&] {
        Database::connect(address + QStringLiteral(" sslmode=verify-full sslrootcert=%1").arg(tlsServer().caCertificate()));
    });
    EXPECT_EQ(int(e.kind()), int(ErrorKind::Unreachable)) << e.message().toStdString();
    EXPECT_TRUE(e.message().contains(QLatin1String("offers no encrypted connection"))) << e.message().toStdString();
}

TEST(ServerConnection, AFileHasNoServerLinkAndASocketIsOnThisComputer)
{
    testing_support::TempDatabase file;
    EXPECT_FALSE(file.open()->serverLink().has_value());
    TempServerDatabase journal;
    const std::optional<ServerLink> link = journal.open()->serverLink();
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->host, PgServer::instance().socketFolder());
    EXPECT_TRUE(link->address.isEmpty()) << link->address.toStdString();
    EXPECT_FALSE(link->encrypted);
    EXPECT_TRUE(isServerOnThisComputer(link->host, link->address));
}
