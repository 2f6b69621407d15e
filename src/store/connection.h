// The SQLite connection shared by a Database and the recordsets opened on it,
// and the mapping of SQLite's result codes to StoreErrors. Internal to the store.
#pragma once

#include "store/store_error.h"

#include <QString>
#include <functional>
#include <sqlite3.h>

namespace store::detail {

struct Connection {
    sqlite3* db = nullptr;
    QString path;
    // Called before every row the store writes (insert, update, delete) with
    // the kind of write; a test installs it to make the n-th write fail.
    std::function<void(const char* operation)> beforeWrite;

    ~Connection();
    bool isOpen() const { return db != nullptr; }
    void close();
    // Throws the StoreError that matches rc (which is not SQLITE_OK/ROW/DONE).
    [[noreturn]] void fail(int rc, const QString& doing) const;
    void requireOpen() const;
};

// A prepared statement that finalises itself.
class Statement {
public:
    Statement() = default;
    Statement(Connection& c, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept;

    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }
    // Steps once; true for a row, false when done. Throws StoreError.
    bool step(const QString& doing);
    void reset();
    void bind(int index, const class QVariant& value);

private:
    Connection* conn_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// Reads a column of the current row: text as QString (code 0 kept), DATETIME
// columns as QDateTime, numbers as qlonglong/double, Null as a null QVariant.
class QVariant columnValue(sqlite3_stmt* stmt, int index);

} // namespace store::detail
