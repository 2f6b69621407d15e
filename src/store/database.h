// SPDX-License-Identifier: GPL-3.0-or-later
// The database: opening it, checking that it is a Scrivlo database, and
// opening recordsets on it from a table name or a statement.
//
// A Database talks to one engine: the SQLite file (the default) or a
// PostgreSQL server. The screens see the same Database, Recordset and
// Transaction whichever it is. On a file it registers the ANSI_NOCASE
// collation and the ansi_lower function (letter case of the whole
// Windows-1252 code page) and waits a few seconds on a file that another
// program is busy with; every failure is a StoreError saying which kind it
// was.
#pragma once

#include "store/postgres/server_address.h"
#include "store/recordset.h"
#include "store/store_error.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace store {

namespace detail { class Engine; }

class Database {
public:
    // Opens an existing file for shared reading and writing. Never creates a
    // file. Checks that it is a database holding the tables Users and Entry
    // and the index PrimaryKey, and that it can be written.
    // Throws StoreError when any of this fails.
    static std::shared_ptr<Database> open(const QString& path, int busyTimeoutMs = 3000);
    // Opens an existing file only to read it (a backup): the same checks that
    // it is a Scrivlo database, but none that it can be written, no write
    // lock taken and its settings left as they are, so that a save in
    // progress elsewhere does not stand in the way.
    static std::shared_ptr<Database> openToRead(const QString& path, int busyTimeoutMs = 3000);

    // Connects to a PostgreSQL server by a libpq connection URI
    // (postgresql://user@host/database) or key=value string and checks that
    // its database holds the Scrivlo tables. Throws StoreError: Usage (an
    // address that holds a password or that libpq cannot read: nothing is
    // sent), Unreachable (naming the server and giving libpq's reason),
    // AccessDenied (user name or password refused), NotFound (no such
    // database), MissingTable (not a Scrivlo database).
    static std::shared_ptr<Database> connect(const QString& uri);

    // A file path or a server URI, whichever engineKindOf(source) says.
    static std::shared_ptr<Database> openSource(const QString& source);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A table name opens the whole table (exact count, every row in the
    // table's own order); anything else is translated as a statement.
    std::unique_ptr<Recordset> openRecordset(const QString& source);
    // A statement whose texts are read as their UTF-8 bytes (a QByteArray in
    // each text field) by moveNext, so that a reader that works in bytes
    // need not have them made into text and back. A row read again (after
    // moveLast or a change) comes as text.
    std::unique_ptr<Recordset> openRecordsetOfUtf8(const QString& statement);

    // Adds rows to a table in the given order, every row holding a value for
    // each of the columns; faster than a recordset's addNew/update for many
    // rows on a server (sent in batches). Throws StoreError as update() does.
    void appendRows(const QString& table, const QStringList& columns, const std::vector<std::vector<QVariant>>& rows);

    void close();
    bool isOpen() const;

    // The fields of the table of that name (any letter case), or nothing
    // when the database has no such table. The tables are read again before
    // the answer is "none", since another program may have added the table
    // since they were last read. Reads no row.
    std::optional<QStringList> tableFields(const QString& name);
    // Whether the table has an index of that name (any letter case).
    bool hasIndex(const QString& table, const QString& name);
    // Runs one statement that adds a table or an index, inside the caller's
    // Transaction; the tables are read again afterwards. Only scrivlo-admin
    // changes the tables of a journal, never the program itself.
    void changeTables(const QString& statement);
    // True for a journal on a server, false for a file.
    bool onServer() const { return onServer_; }

    // The engine's full integrity check: "ok", or its account of what is wrong.
    QString integrityCheck();
    // A file only: copies the whole database, as it stands at one moment,
    // into the file at targetPath (empty, and made by the caller with the
    // mode it wants) with SQLite's online backup, while others go on writing,
    // and returns the number of rows of each of countTables at that same
    // moment. Throws StoreError: Usage for a server, or as SQLite reports it.
    std::vector<qint64> backupTo(const QString& targetPath, const QStringList& countTables);
    // The file's path, or the server's address (without a password).
    const QString& path() const;
    // For a journal on a server: where the connection goes and whether it is
    // encrypted; nothing for a file.
    std::optional<ServerLink> serverLink() const;

    // Test seam: called before every row written; throw from it to simulate a
    // failing disk or a crash part-way through a change.
    void setBeforeWrite(std::function<void(const char* operation)> hook);

private:
    std::unique_ptr<Recordset> open(const QString& source, bool textsAsUtf8);
    friend class Transaction;
    Database(std::shared_ptr<detail::Engine> e, bool onServer);
    std::shared_ptr<detail::Engine> engine_;
    bool onServer_;
};

// Several changes as one: begun by the constructor, kept by commit(), undone
// by the destructor when commit() was not reached (an exception part-way).
// A Transaction begun while another is open on the same database nests: its
// own changes are undone or kept, and the outer one decides in the end.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    std::shared_ptr<detail::Engine> engine_;
    bool nested_ = false;
    bool done_ = false;
};

// Creates a new database file from schema text. Used by the build (to place a
// blank database beside the program) and by the tests; the program itself
// never creates a database. Refuses to touch an existing file.
// A file or folder of that name in any letter case is refused too, since the
// program finds its database without regard to letter case. The file is
// private from its first byte: mode 600, or 660 less the umask in a
// set-group-ID folder (see NewPrivateFile), never anything for "other".
void createDatabase(const QString& path, const QString& schemaSql);

// Runs schema text on an empty file that the caller has made already (the
// temporary file of a NewPrivateFile, which keeps its mode). A file that is
// not empty is refused with StoreError(Usage).
void writeSchemaInto(const QString& emptyFilePath, const QString& schemaSql);

// Removes the rollback journal that SQLite keeps beside a database file
// ("<file>-journal") when it is a plain empty file: the store keeps it
// between saves (see file_checks.cpp), which is right for a file people
// share, but a file that a command has just made for itself (a copy, a
// backup, the temporary file under it) is left without it once the command
// has closed every connection to it. Never for a file that someone else may
// have open.
void removeEmptyJournal(const QString& databasePath);

// Creates the Scrivlo tables, indexes and letter-case function in an empty
// database on a server (one transaction). A database that already holds
// tables is refused with StoreError(Usage).
void createServerDatabase(const QString& uri);

// The name of the file (or folder) already standing at path, compared
// without regard to letter case ("Scrivlo.MDB" for ".../scrivlo.mdb"), or
// empty text when there is none.
QString existingDatabaseName(const QString& path);

} // namespace store
