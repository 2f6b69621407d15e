// SPDX-License-Identifier: GPL-3.0-or-later
// The interface between the engine-neutral store (Database, Recordset,
// Transaction) and a database engine: the SQLite file (store/sqlite/) or the
// PostgreSQL server (store/postgres/). Internal to the store. Which engine a
// source names is decided in one place (engine_kind.h); Database::openSource
// chooses the engine by it.
//
// The recordset logic (counts, moves, the one-row look-ahead, Null, the
// pending row of addNew/edit) lives once in recordset.cpp and asks the engine
// only for rows. Every row carries its row number: SQLite's rowid, or the
// identity column "rowid" of a table on the server. A table's own order is
// the order of its row numbers.
//
// What is the same on both engines is written here once, over a few
// methods that each engine makes its own: the SQL of every row statement
// (row_sql.h), the reading, adding, changing and deleting of rows by their
// number, the kept table descriptions and statement texts, and the check
// that a database is a Scrivlo one. An engine brings its connection, its
// way of running a statement with bound values (prepare, bind, step), its
// cursor, its transactions and the mapping of its errors to StoreError.
//
// Every method that reads or writes throws StoreError (the engine's error
// mapped to an ErrorKind, its message naming what was being done) and, on a
// closed engine, StoreError(Usage). Values are bound as parameters, never
// written into SQL text.
#pragma once

#include "store/dialect.h"
#include "store/postgres/server_address.h"
#include "store/row_sql.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace store::detail {

struct Row {
    qint64 rowid = 0;
    std::vector<QVariant> values;  // in the order of the columns asked for
};

// The values bound to a statement's parameters 1, 2, ... in order.
using Values = std::vector<const QVariant*>;

// The table descriptions an engine has read, kept by name without regard to
// letter case; a name that has no table is kept too (as nullopt). A database
// has a handful of tables, so they are looked through in turn: quicker than
// folding and hashing the name for every statement.
class TableDescriptions {
public:
    // The kept description of that name, or null when it was never read.
    const std::optional<TableInfo>* find(const QString& name) const;
    void keep(const QString& name, std::optional<TableInfo> info);
    // Forgets that the database had no table of that name, so that it is
    // looked for again; the tables known to be there stay kept.
    void forgetMissing(const QString& name);
    bool isEmpty() const { return kept_.empty(); }
    void clear() { kept_.clear(); }

private:
    std::vector<std::pair<QString, std::optional<TableInfo>>> kept_;
};

// The rows of a statement, one at a time, in the engine's order.
class RowCursor {
public:
    virtual ~RowCursor() = default;
    // The next row into row (as many values as the statement's columns);
    // false when there are no more (the cursor then lets go of whatever it
    // held).
    virtual bool next(Row& row) = 0;
    // Starts again before the first row.
    virtual void restart() = 0;
    // Lets go of whatever the cursor holds (a read of the file) until restart.
    virtual void stop() = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- the connection ----------------------------------------------------

    virtual bool isOpen() const = 0;
    // Lets go of the file or the server; every later call but isOpen throws
    // Usage. Never throws.
    void close() noexcept;
    // Throws StoreError(Usage) once closed; an engine may reconnect here.
    virtual void requireOpen() = 0;
    // Throws a NotFound StoreError when the database is a file that no longer
    // stands under its name; nothing to check for a server.
    virtual void checkStillThere() const {}
    // The file's path or the server's address without a password.
    virtual const QString& name() const = 0;
    // How the connection to a server travels; nothing for a file.
    virtual std::optional<ServerLink> serverLink() const { return std::nullopt; }

    // ---- tables (kept once read) -------------------------------------------

    // The table of that name (any letter case) with its columns, or nullopt.
    // Descriptions are read once and kept: when another program has changed
    // the tables since, a statement built from a kept one fails, and the
    // caller forgets them and tries once more.
    std::optional<TableInfo> lookupTable(const QString& name);
    bool knowsTables() const { return !tables_.isEmpty(); }
    void forgetTables();
    // Forgets only that the database had no table of that name.
    void forgetMissingTable(const QString& name) { tables_.forgetMissing(name); }
    // Runs one statement that changes the tables (adds a table or an index)
    // and forgets the kept descriptions, which it makes out of date.
    void changeTables(const QString& sql);
    // The canonical name of an index of the table (any letter case), or nullopt.
    virtual std::optional<QString> findIndex(const QString& table, const QString& name) = 0;
    // Throws MissingTable or MissingIndex unless the database holds the
    // tables Users and Entry with their fields and the index PrimaryKey.
    // subject names the whole ("The file", "The database <address>"), noun
    // what it is ("file", "database") in the messages.
    void checkSchema(const QString& subject, QLatin1String noun);

    // ---- rows ----------------------------------------------------------------

    // The statement's rows in its order (a cursor of the engine's own).
    virtual std::unique_ptr<RowCursor> openCursor(const ParsedStatement& s) = 0;
    // The row at a 0-based position of the statement's order, or nullopt.
    std::optional<Row> rowAt(const ParsedStatement& s, qint64 position);
    qint64 count(const ParsedStatement& s);
    std::optional<Row> tableRow(const QString& table, const QStringList& columns, TableRow which, qint64 after);
    std::optional<Row> rowById(const QString& table, const QStringList& columns, qint64 rowid);

    // Row changes, one value for each column (asserted); update and remove
    // return the number of rows changed.
    void insert(const QString& table, const QStringList& columns, const Values& values);
    int update(const QString& table, const QStringList& columns, const Values& values, qint64 rowid);
    int remove(const QString& table, qint64 rowid);
    // Many new rows of the same columns, in order, each holding one value
    // for every column; as many in one statement as the engine takes.
    void insertRows(const QString& table, const QStringList& columns, const std::vector<std::vector<QVariant>>& rows);

    // ---- transactions ----------------------------------------------------------

    // begin() returns true when it began a nested one (a savepoint inside
    // one already open); commit and rollback are given that answer back.
    virtual bool begin() = 0;
    virtual void commit(bool nested) = 0;
    // Never throws: undoes what the transaction (or the savepoint) did.
    virtual void rollback(bool nested) noexcept = 0;
    // True while a transaction is open that a failure may have ended on its
    // own: a disk error ends an SQLite transaction, which the store notices
    // by asking before and after. An engine whose transactions end only when
    // asked (the server) answers false.
    virtual bool inTransaction() const { return false; }

    // ---- the whole database ----------------------------------------------------

    // "ok", or the engine's account of what is wrong.
    virtual QString integrityCheck() = 0;
    // Copies the whole database, as it stands at one moment, into the empty
    // file at targetPath, and counts the rows of each of countTables at that
    // same moment. Only a file can be copied so; a server throws Usage.
    virtual std::vector<qint64> backupTo(const QString& targetPath, const QStringList& countTables);

    // Called before every row the store writes (insert, update, delete) with
    // the kind of write; a test installs it to make the n-th write fail.
    std::function<void(const char* operation)> beforeWrite;

protected:
    explicit Engine(SqlStyle style) : sql_(style) {}

    const RowSql& sql() const { return sql_; }
    // The text that make writes for a statement's shape, kept until the
    // tables are forgotten: the screens open a few shapes over and over.
    template <typename Make>
    const QString& cursorText(const ParsedStatement& s, Make make)
    {
        return cursorTexts_.text(s, make);
    }
    // The values of the statement's conditions, parameters 1..n.
    static Values conditionValues(const ParsedStatement& s);

    // What each engine does its own way. The first column of every row
    // read is its row number; the rest are the columns' values.
    //
    // The table of that name (any letter case) as the database holds it.
    virtual std::optional<TableInfo> readTable(const QString& name) = 0;
    // The first row of a statement of columns columns, or nullopt.
    virtual std::optional<Row> firstRow(const QString& sql, const Values& values, int columns, const QString& doing) = 0;
    // The number in the first column of the statement's one row.
    virtual qint64 number(const QString& sql, const Values& values, const QString& doing) = 0;
    // Runs a change; the number of rows it changed.
    virtual int change(const QString& sql, const Values& values, const QString& doing) = 0;
    // Lets go of the connection (close() has forgotten the tables). Never throws.
    virtual void disconnect() noexcept = 0;
    // Lets go of whatever was prepared from the forgotten table descriptions.
    virtual void forgetStatements() {}

private:
    RowSql sql_;
    TableDescriptions tables_;
    ShapeTexts cursorTexts_;
    ShapeTexts countTexts_;
};

} // namespace store::detail
