// SPDX-License-Identifier: GPL-3.0-or-later
// A journal for a test on either engine: a database file in a temporary
// folder (TempDatabase) or a fresh database on the test run's PostgreSQL
// server (TempServerDatabase), with direct access that bypasses the store
// under test, so that one test suite runs on both engines. The test run's
// own server is a Linux one: where the tests cannot start it (the Windows
// build, run under Wine), a suite runs on the file alone.
#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <memory>
#include <ostream>
#include <vector>

namespace store { class Database; }

namespace testing_support {

enum class EngineKind { File, Server };

inline std::ostream& operator<<(std::ostream& os, EngineKind k)
{
    return os << (k == EngineKind::File ? "File" : "Server");
}

// The engines a suite runs on in this build: both, or the file alone where
// the tests cannot start a server of their own.
inline std::vector<EngineKind> testedEngines()
{
#if SCRIVLO_TESTS_POSIX
    return {EngineKind::File, EngineKind::Server};
#else
    return {EngineKind::File};
#endif
}

class TestJournal {
public:
    virtual ~TestJournal() = default;
    virtual EngineKind kind() const = 0;
    // The file's path or the server's URI, as Database::openSource takes it.
    virtual QString source() const = 0;
    virtual std::shared_ptr<store::Database> open() const = 0;

    // Adds a user with the digest of the password, as the add-user screen does.
    void addUser(const QString& name, const QString& password) const;
    // Adds an entry with the subject and body scrambled, as the entry screen does.
    void addEntry(const QString& user, const QDate& date, const QString& subject, const QString& body) const;

    // SQL run directly, bypassing the store.
    virtual void exec(const QString& sql) const = 0;
    // The first column of every row of a query; text as QString, Null as a null QVariant.
    virtual std::vector<QVariant> column(const QString& sql, const std::vector<QVariant>& params = {}) const = 0;
    QVariant scalar(const QString& sql, const std::vector<QVariant>& params = {}) const;
    qlonglong count(const QString& table) const;

    // Only for an engine of testedEngines().
    static std::unique_ptr<TestJournal> make(EngineKind kind);
};

} // namespace testing_support
