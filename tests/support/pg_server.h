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
#pragma once

#include "test_journal.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testing_support {

class PgServer {
public:
    // The server of this test run, started when first asked for. Throws
    // std::runtime_error with initdb's or pg_ctl's output when it cannot start.
    static PgServer& instance();
    ~PgServer();

    // postgresql:///<database>?host=<socket folder>&user=<user>
    QString uri(const QString& database, const QString& user = QStringLiteral("postgres")) const;
    // A new empty database; its name.
    QString createEmptyDatabase();
    // Runs SQL as the superuser on a database; throws std::runtime_error on failure.
    void exec(const QString& database, const QString& sql) const;
    // Stops and starts the server again, for tests of a dropped connection.
    void stop();
    void start();
    bool running() const { return running_; }
    const QString& socketFolder() const { return folder_; }

private:
    PgServer();
    QString pgBin(const QString& program) const;
    // Runs one of PostgreSQL's programs, as the unprivileged user when root.
    void runTool(const QString& program, const QStringList& args) const;
    void watchForAnAbruptEnd() const;

    QTemporaryDir dir_;
    QString folder_;
    QString runAs_;  // empty unless the tests run as root
    bool running_ = false;
    int databases_ = 0;
};

// A fresh database on the test server holding the Scrivlo tables.
class TempServerDatabase : public TestJournal {
public:
    // withTables = false leaves the database empty (no Scrivlo tables).
    explicit TempServerDatabase(bool withTables = true);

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
    QString name_;
    QString uri_;
};

} // namespace testing_support
