// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite connection shared by a Database and the recordsets opened on it,
// its cache of prepared statements, and the mapping of SQLite's result codes
// to StoreErrors. Internal to the SQLite engine.
#pragma once

#include "store/dialect.h"
#include "store/sqlite/file_checks.h"
#include "store/store_error.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace store::detail {

struct Connection {
    sqlite3* db = nullptr;
    QString path;
    // The file opened, to notice when its name no longer leads to it.
    FileIdentity identity;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();
    bool isOpen() const { return db != nullptr; }
    void close();
    // Throws the StoreError that matches rc (which is not SQLITE_OK/ROW/DONE).
    [[noreturn]] void fail(int rc, const QString& doing) const;
    void requireOpen() const;

    // Prepared statements that are not in use, by SQL text. A statement is
    // taken out while it is used (so two recordsets never share one) and put
    // back, reset and unbound, when it is released.
    sqlite3_stmt* acquire(const QString& sql);
    void release(const QString& sql, sqlite3_stmt* stmt);

    // Finalises the prepared statements that are not in use.
    void dropIdle();

private:
    QHash<QString, std::vector<sqlite3_stmt*>> idle_;
    int idleCount_ = 0;
};

// A prepared statement, taken from the connection's cache and given back (or
// finalised once the connection is closed) when it goes out of scope.
class Statement {
public:
    Statement() = default;
    Statement(Connection& c, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& o) noexcept : conn_(o.conn_), sql_(std::move(o.sql_)), stmt_(o.stmt_) { o.stmt_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept;

    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }
    // Steps once; true for a row, false when done. Throws StoreError.
    bool step(const QString& doing);
    // Ends the current run (and with it any read lock it holds).
    void reset();
    void bind(int index, const class QVariant& value);

private:
    void giveBack();
    Connection* conn_ = nullptr;
    QString sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Registers the program's letter-case rule on a connection: the collation
// ANSI_NOCASE (names compare without regard to letter case for every letter
// of the Windows-1252 code page) and the function ansi_lower(text). Returns
// SQLite's result code.
int registerFunctions(sqlite3* db);

// Reads a column of the current row: text as QString (code 0 kept), or as
// its UTF-8 bytes (QByteArray) when asked, DATETIME columns as QDateTime,
// numbers as qlonglong/double, Null as a null QVariant.
class QVariant columnValue(sqlite3_stmt* stmt, int index, bool textAsUtf8 = false);

} // namespace store::detail
