// SPDX-License-Identifier: GPL-3.0-or-later
// A real, throwaway PostgreSQL server for the tests, and journals on it.
//
// One server per test run: started on first use with initdb into a temporary
// folder and pg_ctl, listening only on a Unix socket in that folder
// (listen_addresses = ''), and stopped and removed when the test program
// ends. PostgreSQL refuses to run as root, so when the tests run as root (as
// in CI) initdb and pg_ctl run as the unprivileged user "postgres" (Debian's
// package makes it; SCRIVLO_PG_USER names another) through runuser, and the
// folder is handed to that user. Should the test program crash, a watcher
// process stops the server and removes the folder. The binaries come from SCRIVLO_PG_BIN, else
// /usr/lib/postgresql/15/bin, else `pg_config --bindir`.
//
// Each TempServerDatabase is a fresh database of its own on that server, with
// the Scrivlo tables made by the store, so tests never see each other's rows.
//
// Tests of how a server is reached start servers of their own with options:
// listening on TCP as well (on 127.0.0.1 only, at a free port), where every
// connection needs a password, and TLS with a certificate authority and a
// server certificate that the test makes with the openssl program. Files
// that the server must read lie in its own folder and belong to the user it
// runs as (the key with mode 0600).
//
// Tests of a server that fails over start a primary (Options::primary) and a
// streaming standby of it made by pg_basebackup, each on a Unix socket in its
// own folder; once the standby streams, the primary's commits wait for it
// (synchronous_standby_names = '*'), so an entry reported saved is on both.
#pragma once

#include "file_support.h"
#include "test_journal.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace testing_support {

class PgServer {
public:
    struct Options {
        // Also listen on TCP at 127.0.0.1 (no other address) on a free port.
        // Every connection over TCP needs a password (scram-sha-256): the
        // role "journal" has journalPassword().
        bool tcp = false;
        // TLS on, with a certificate for the host name "localhost" signed by
        // a certificate authority made for this server (caCertificate()).
        // Connections over TCP are then accepted with TLS only (hostssl).
        bool tls = false;
        // Replication connections accepted on the socket, and commits
        // written at once (synchronous_commit on): a server that can have a
        // synchronous standby (see the constructor below).
        bool primary = false;
    };
    struct StandbyOf {
        PgServer& primary;
    };

    // The server of this test run, started when first asked for. Throws
    // std::runtime_error with initdb's or pg_ctl's output when it cannot start.
    static PgServer& instance();
    // A server of the test's own, started at once and stopped and removed
    // when the object goes. Further settings (name=value) are passed after
    // the usual ones, which they override: a load run raises
    // max_connections and turns the flushes to disk back on.
    explicit PgServer(const Options& options, const QStringList& settings = {});
    // A streaming standby of a server started with Options::primary, copied
    // from it by pg_basebackup, started, and waited for until it streams;
    // from then on the primary's commits wait until the standby has them.
    explicit PgServer(StandbyOf standby);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // postgresql:///<database>?host=<socket folder>&user=<user>
    QString uri(const QString& database, const QString& user = QStringLiteral("postgres")) const;
    // A new empty database; its name.
    QString createEmptyDatabase();
    // Runs SQL as the superuser on a database; throws std::runtime_error on failure.
    void exec(const QString& database, const QString& sql) const;
    // Stops and starts the server again, for tests of a dropped connection.
    void stop();
    void start();
    // Stops the server at once, as a crash would (pg_ctl stop -m immediate).
    void stopHard();
    // Makes a standby a primary that accepts changes, and waits until it does.
    void promote();
    // Waits until a session on the database waits for a lock, polling the
    // server through a connection of its own; false when none does within
    // boundMs.
    bool awaitLockWait(const QString& database, int boundMs) const;
    bool running() const { return running_; }
    const QString& socketFolder() const { return folder_; }
    // The user the server runs as when the tests run as root; empty otherwise.
    const QString& serverUser() const { return runAs_; }
    // With Options::tcp: the port on 127.0.0.1, and the password of the role
    // "journal" over TCP.
    int port() const { return port_; }
    static QString journalPassword() { return QStringLiteral("Kv7-journal?pass"); }
    // With Options::tls: the file of the certificate authority that signed
    // the server's certificate (what a client names by sslrootcert=).
    QString caCertificate() const { return folder_ + QStringLiteral("/ca.crt"); }
    // The path of one of PostgreSQL's programs (initdb, psql, pg_dump...):
    // from SCRIVLO_PG_BIN, else /usr/lib/postgresql/15/bin, else
    // `pg_config --bindir`.
    static QString pgBin(const QString& program);

private:
    void prepareFolder();
    void setUp();
    void makeCertificates();
    // Runs one of PostgreSQL's programs, as the unprivileged user when root.
    void runTool(const QString& program, const QStringList& args) const;
    void watchForAnAbruptEnd() const;

    QTemporaryDir dir_;
    QString folder_;
    QString runAs_;  // empty unless the tests run as root
    Options options_;
    QStringList settings_;
    int port_ = 5432;
    bool running_ = false;
    int databases_ = 0;
};

// A fresh database on the test server holding the Scrivlo tables.
class TempServerDatabase : public TestJournal {
public:
    // withTables = false leaves the database empty (no Scrivlo tables).
    explicit TempServerDatabase(bool withTables = true);
    // The same on a server of the test's own; source() reaches it through
    // its Unix socket, where the role "journal" needs no password.
    explicit TempServerDatabase(PgServer& server, bool withTables = true);

    EngineKind kind() const override { return EngineKind::Server; }
    QString source() const override { return uri_; }
    const QString& name() const { return name_; }
    std::shared_ptr<store::Database> open() const override;
    // SQL as the tests write it for the file (?1 parameters, bare table and
    // field names), run directly through libpq; texts go in and come out
    // with the server's escapes undone, so values compare as on the file.
    void exec(const QString& sql) const override;
    std::vector<QVariant> column(const QString& sql, const std::vector<QVariant>& params = {}) const override;

private:
    PgServer* server_;
    QString name_;
    QString uri_;
};

// A password file of the test's own, named by PGPASSFILE while the object
// lives (libpq reads it at every connection, also in a child process
// started meanwhile); the variable's former value comes back afterwards.
class ScopedPasswordFile {
public:
    // One line host:port:database:user:password, and the file's mode.
    ScopedPasswordFile(const QString& line, int mode);
    ScopedPasswordFile(const ScopedPasswordFile&) = delete;
    ScopedPasswordFile& operator=(const ScopedPasswordFile&) = delete;
    QString path() const;
    void setMode(int mode) const;

private:
    QTemporaryDir dir_;
    std::optional<ScopedVariable> variable_;
};

// A service file of the test's own, named by PGSERVICEFILE while the object
// lives: the service "scrivlo" is `database` on `server`'s TCP listener, for
// the role journal. It holds no password, so it is readable by all (0644),
// as a service file shared by a computer's users may be.
class ScopedServiceFile {
public:
    ScopedServiceFile(const PgServer& server, const QString& database);
    ScopedServiceFile(const ScopedServiceFile&) = delete;
    ScopedServiceFile& operator=(const ScopedServiceFile&) = delete;
    QString path() const;

private:
    QTemporaryDir dir_;
    std::optional<ScopedVariable> variable_;
};

} // namespace testing_support
