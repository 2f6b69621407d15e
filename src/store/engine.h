// SPDX-License-Identifier: GPL-3.0-or-later
// The interface between the engine-neutral store (Database, Recordset,
// Transaction) and a database engine: the SQLite file (store/sqlite/) or the
// PostgreSQL server (store/postgres/). Internal to the store.
//
// The recordset logic (counts, moves, the one-row look-ahead, Null, the
// pending row of addNew/edit) lives once in recordset.cpp and asks the engine
// only for rows. Every row carries its row number: SQLite's rowid, or the
// identity column "rowid" of a table on the server. A table's own order is
// the order of its row numbers.
#pragma once

#include "store/dialect.h"
#include "store/postgres/server_address.h"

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

// The rows of a statement, one at a time, in the engine's order.
class RowCursor {
public:
    virtual ~RowCursor() = default;
    // The next row into row; false when there are no more (the cursor then
    // lets go of whatever it held).
    virtual bool next(Row& row) = 0;
    // Starts again before the first row.
    virtual void restart() = 0;
    // Lets go of whatever the cursor holds (a read of the file) until restart.
    virtual void stop() = 0;
};

// Which row of a whole table: the first, the last, or the first after a row.
enum class TableRow { First, Last, After };

class Engine {
public:
    virtual ~Engine() = default;

    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // Throws StoreError(Usage) once closed; an engine may also reconnect here.
    virtual void requireOpen() = 0;
    // The file's path or the server's address without a password.
    virtual const QString& name() const = 0;
    // How the connection to a server travels; nothing for a file.
    virtual std::optional<ServerLink> serverLink() const { return std::nullopt; }

    // The table of that name (any letter case) with its columns, or nullopt.
    virtual std::optional<TableInfo> lookupTable(const QString& name) = 0;
    virtual bool knowsTables() const = 0;
    virtual void forgetTables() = 0;

    virtual std::unique_ptr<RowCursor> openCursor(const ParsedStatement& s) = 0;
    // The row at a 0-based position of the statement's order, or nullopt.
    virtual std::optional<Row> rowAt(const ParsedStatement& s, qint64 position) = 0;
    virtual qint64 count(const ParsedStatement& s) = 0;
    virtual std::optional<Row> tableRow(const QString& table, const QStringList& columns, TableRow which,
                                        qint64 after) = 0;
    virtual std::optional<Row> rowById(const QString& table, const QStringList& columns, qint64 rowid) = 0;

    // Row changes; update and remove return the number of rows changed.
    virtual void insert(const QString& table, const QStringList& columns, const std::vector<const QVariant*>& values) = 0;
    virtual int update(const QString& table, const QStringList& columns, const std::vector<const QVariant*>& values,
                       qint64 rowid) = 0;
    virtual int remove(const QString& table, qint64 rowid) = 0;
    // Many new rows of the same columns, in order; an engine may send them
    // in batches. This one adds them one by one.
    virtual void insertRows(const QString& table, const QStringList& columns,
                            const std::vector<std::vector<QVariant>>& rows)
    {
        std::vector<const QVariant*> values(size_t(columns.size()));
        for (const auto& row : rows) {
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = &row[i];
            insert(table, columns, values);
        }
    }

    // The canonical name of an index of the table, or nullopt.
    virtual std::optional<QString> findIndex(const QString& table, const QString& name) = 0;

    // Transactions: begin() returns true when it began a nested one (a
    // savepoint inside one already open).
    virtual bool begin() = 0;
    virtual void commit(bool nested) = 0;
    // Never throws: undoes what the transaction (or the savepoint) did.
    virtual void rollback(bool nested) noexcept = 0;

    virtual QString integrityCheck() = 0;
    // Copies the whole database, as it stands at one moment, into the empty
    // file at targetPath, and counts the rows of each of countTables at that
    // same moment. Only a file can be copied so; a server throws Usage.
    virtual std::vector<qint64> backupTo(const QString& targetPath, const QStringList& countTables);
    // Throws a NotFound StoreError when the database is a file that no longer
    // stands under its name; nothing to check for a server.
    virtual void checkStillThere() const {}
    // True while a transaction is open. A disk error ends an SQLite
    // transaction on its own, which the store notices by asking before and after.
    virtual bool inTransaction() const { return false; }

    // Called before every row the store writes (insert, update, delete) with
    // the kind of write; a test installs it to make the n-th write fail.
    std::function<void(const char* operation)> beforeWrite;
};

} // namespace store::detail
