// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite engine; see sqlite_engine.h.
//
// A statement's rows come from one live SQLite statement
// "SELECT rowid, <fields> FROM <table> WHERE <condition>". The recordset keeps
// it one row ahead of the current row: when it runs out it is reset at once,
// which ends its read of the file. SQLite allows the current or an earlier row
// of a running statement to be deleted or changed, and the statement then
// goes on with the rows after it, which is what the classic "Delete then
// MoveNext" loop relies on.
#include "store/sqlite/sqlite_engine.h"

#include "store/sqlite/connection.h"
#include "store/sqlite/file_checks.h"
#include "store/sqlite/journal_vfs.h"
#include "store/store_error.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace store::detail {

namespace {

// Text compares without regard to letter case through the collation
// ANSI_NOCASE, as the classic engine's text comparison does; LCase(field)
// is the function ansi_lower (connection.h registers both).
void appendCondition(QString& sql, const Condition& c, const QString& parameter)
{
    RowSql::appendComparison(sql, c.column, c.lowerCase ? QLatin1String("ansi_lower") : QLatin1String(), c.op, parameter);
    if (c.literal.typeId() == QMetaType::QString)
        sql += QLatin1String(" COLLATE ANSI_NOCASE");
}

// A table's rows come in row-number order of themselves; a prepared
// statement is cheap, so rows are added one per INSERT.
constexpr SqlStyle kSqliteStyle{u'?', appendCondition, false, 0};

void bindAll(Statement& st, const Values& values)
{
    for (size_t i = 0; i < values.size(); ++i)
        st.bind(int(i) + 1, *values[i]);
}

// Copies the statement's row (rowid first) into row, texts as UTF-8 bytes
// when asked.
void takeRow(Statement& st, int columns, Row& row, bool textsAsUtf8 = false)
{
    sqlite3_stmt* s = st.get();
    row.rowid = sqlite3_column_int64(s, 0);
    row.values.clear();
    row.values.reserve(size_t(columns));
    for (int i = 0; i < columns; ++i)
        row.values.push_back(columnValue(s, i + 1, textsAsUtf8));
}

class SqliteCursor final : public RowCursor {
public:
    SqliteCursor(Connection& c, const ParsedStatement& s, const QString& sql)
        : st_(c, sql), columns_(int(s.columns.size())), textsAsUtf8_(s.textsAsUtf8)
    {
        for (size_t i = 0; i < s.conditions.size(); ++i)
            st_.bind(int(i) + 1, s.conditions[i].literal);
    }
    bool next(Row& row) override
    {
        if (!st_.step(QStringLiteral("reading a row"))) {
            st_.reset();
            return false;
        }
        takeRow(st_, columns_, row, textsAsUtf8_);
        return true;
    }
    void restart() override { st_.reset(); }
    void stop() override { st_.reset(); }

private:
    Statement st_;
    int columns_;
    bool textsAsUtf8_;
};

void exec(Connection& c, const char* sql, const QString& doing)
{
    char* err = nullptr;
    const int rc = sqlite3_exec(c.db, sql, nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        c.fail(rc, doing);
}

void backupFile(Connection& source, const QString& targetPath);

class SqliteEngine final : public Engine {
public:
    explicit SqliteEngine(std::unique_ptr<Connection> c) : Engine(kSqliteStyle), c_(std::move(c)) {}
    ~SqliteEngine() override { close(); }

    bool isOpen() const override { return c_->isOpen(); }
    void requireOpen() override { c_->requireOpen(); }
    void checkStillThere() const override { detail::checkStillThere(*c_); }
    bool inTransaction() const override { return c_->isOpen() && sqlite3_get_autocommit(c_->db) == 0; }
    const QString& name() const override { return c_->path; }

    std::unique_ptr<RowCursor> openCursor(const ParsedStatement& s) override
    {
        const QString& text = cursorText(s, [this](const ParsedStatement& t) { return sql().select(t); });
        return std::make_unique<SqliteCursor>(*c_, s, text);
    }

    std::optional<QString> findIndex(const QString& table, const QString& name) override
    {
        Statement idx(*c_, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name = ?1 COLLATE NOCASE "
                                          "AND tbl_name = ?2 COLLATE NOCASE"));
        idx.bind(1, name);
        idx.bind(2, table);
        if (!idx.step(QStringLiteral("looking for an index")))
            return std::nullopt;
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(idx.get(), 0)));
    }

    // The outermost transaction takes the write lock at once (BEGIN
    // IMMEDIATE), so that a busy file is waited for before anything is
    // changed; one begun inside another is a savepoint, undone on its own.
    bool begin() override
    {
        c_->requireOpen();
        const bool nested = sqlite3_get_autocommit(c_->db) == 0;
        exec(*c_, nested ? "SAVEPOINT scrivlo_nested" : "BEGIN IMMEDIATE", QStringLiteral("starting a change"));
        return nested;
    }

    void commit(bool nested) override
    {
        c_->requireOpen();
        exec(*c_, nested ? "RELEASE scrivlo_nested" : "COMMIT", QStringLiteral("saving a change"));
    }

    void rollback(bool nested) noexcept override
    {
        if (!c_->isOpen())
            return;
        if (nested) {
            sqlite3_exec(c_->db, "ROLLBACK TO scrivlo_nested; RELEASE scrivlo_nested", nullptr, nullptr, nullptr);
            return;
        }
        if (sqlite3_exec(c_->db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK && sqlite3_get_autocommit(c_->db) == 0) {
            // Statements still running can keep ROLLBACK from finishing: stop
            // them and try again, so that nothing half-done is ever kept.
            for (sqlite3_stmt* s = sqlite3_next_stmt(c_->db, nullptr); s; s = sqlite3_next_stmt(c_->db, s))
                sqlite3_reset(s);
            sqlite3_exec(c_->db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    // SQLite's full integrity check of the file, with the program's
    // collation known: "ok", or SQLite's account of what is wrong.
    QString integrityCheck() override
    {
        c_->requireOpen();
        Statement check(*c_, QStringLiteral("PRAGMA integrity_check"));
        QStringList lines;
        while (check.step(QStringLiteral("checking the file")))
            lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)));
        return lines.join(u'\n');
    }

    // SQLite's online backup, inside one read of the source: the counts and
    // every page come from the same moment, whoever writes meanwhile (their
    // change waits for the read to end, or is not yet in the file).
    std::vector<qint64> backupTo(const QString& targetPath, const QStringList& countTables) override
    {
        c_->requireOpen();
        if (sqlite3_get_autocommit(c_->db) == 0)
            throw StoreError(ErrorKind::Usage, QStringLiteral("The database cannot be backed up during a change."));
        exec(*c_, "BEGIN", QStringLiteral("starting the backup"));
        struct EndRead {
            sqlite3* db;
            ~EndRead() { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
        } endRead{c_->db};
        std::vector<qint64> counts;
        {
            // The first read takes the file's read lock, waiting for a save
            // in progress; with no table to count, the list of tables is read.
            Statement first(*c_, QStringLiteral("SELECT count(*) FROM sqlite_master"));
            first.step(QStringLiteral("reading the file"));
        }
        for (const QString& table : countTables) {
            Statement st(*c_, sql().countAll(table));
            st.step(QStringLiteral("counting rows"));
            counts.push_back(sqlite3_column_int64(st.get(), 0));
        }
        backupFile(*c_, targetPath);
        return counts;
    }

private:
    std::optional<TableInfo> readTable(const QString& name) override
    {
        Statement find(*c_, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"));
        find.bind(1, name);
        if (!find.step(QStringLiteral("reading the list of tables")))
            return std::nullopt;
        TableInfo info;
        info.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(find.get(), 0)));
        find.reset();
        Statement cols(*c_, QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
        cols.bind(1, info.name);
        while (cols.step(QStringLiteral("reading the fields of a table")))
            info.columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(cols.get(), 0)));
        return info;
    }

    std::optional<Row> firstRow(const QString& sql, const Values& values, int columns, const QString& doing) override
    {
        Statement st(*c_, sql);
        bindAll(st, values);
        if (!st.step(doing))
            return std::nullopt;
        Row row;
        takeRow(st, columns, row);
        return row;
    }

    qint64 number(const QString& sql, const Values& values, const QString& doing) override
    {
        Statement st(*c_, sql);
        bindAll(st, values);
        st.step(doing);
        return sqlite3_column_int64(st.get(), 0);
    }

    int change(const QString& sql, const Values& values, const QString& doing) override
    {
        Statement st(*c_, sql);
        bindAll(st, values);
        st.step(doing);
        return sqlite3_changes(c_->db);
    }

    void disconnect() noexcept override { c_->close(); }
    void forgetStatements() override { c_->dropIdle(); }

    std::unique_ptr<Connection> c_;
};

std::unique_ptr<Connection> connect(const QString& path, int flags, int busyTimeoutMs)
{
    auto c = std::make_unique<Connection>();
    c->path = path;
    // SQLite takes file names in UTF-8 on every system (on Linux that is also
    // the file system's encoding; on Windows the local code page is not).
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &c->db, flags, journalLayerName());
    if (rc != SQLITE_OK) {
        // open_v2 hands back a handle even on failure; keep it for the message.
        c->fail(rc, QStringLiteral("opening the file"));
    }
    sqlite3_extended_result_codes(c->db, 1);
    sqlite3_busy_timeout(c->db, busyTimeoutMs);
    // A name in double quotes is always a field, never text that stands in
    // for a field the table lacks.
    sqlite3_db_config(c->db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    const int fn = registerFunctions(c->db);
    if (fn != SQLITE_OK)
        c->fail(fn, QStringLiteral("preparing the connection"));
    return c;
}

// Copies every page of the source connection's main database into the file at
// targetPath (empty or a database to be overwritten) with SQLite's online
// backup, in one step: the source is read in one piece, inside the read that
// the source connection holds, if any.
void backupFile(Connection& source, const QString& targetPath)
{
    auto target = connect(targetPath, SQLITE_OPEN_READWRITE, 3000);
    sqlite3_backup* backup = sqlite3_backup_init(target->db, "main", source.db, "main");
    if (!backup)
        target->fail(sqlite3_extended_errcode(target->db), QStringLiteral("starting the backup"));
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE)
        target->fail(stepped == SQLITE_OK ? SQLITE_ERROR : stepped, QStringLiteral("copying the pages"));
    if (finished != SQLITE_OK)
        target->fail(finished, QStringLiteral("finishing the backup"));
    target->close();
}

// A file cut short says in its header how many pages it should have.
void checkLength(Connection& c, qint64 fileSize)
{
    Statement pages(c, QStringLiteral("PRAGMA page_count"));
    pages.step(QStringLiteral("reading the size of the database"));
    const qint64 pageCount = sqlite3_column_int64(pages.get(), 0);
    Statement size(c, QStringLiteral("PRAGMA page_size"));
    size.step(QStringLiteral("reading the size of the database"));
    const qint64 pageSize = sqlite3_column_int64(size.get(), 0);
    if (pageCount * pageSize > fileSize)
        throw StoreError(ErrorKind::Damaged, QStringLiteral("The database file is damaged: it is shorter than its contents say."));
}

} // namespace

namespace {

// The checks of a file once SQLite has it open: the program's tables, the
// file's whole length, and (toWrite) its settings and the write lock.
std::shared_ptr<Engine> openChecked(const QString& absolutePath, const QString& shownPath, int busyTimeoutMs,
                                    qint64 fileSize, bool toWrite)
{
    auto c = connect(absolutePath, SQLITE_OPEN_READWRITE, busyTimeoutMs);
    c->path = shownPath;
    Connection& conn = *c;
    if (toWrite && sqlite3_db_readonly(conn.db, "main") == 1)
        throw StoreError(ErrorKind::ReadOnly, QStringLiteral("The file is read-only, so nothing could be saved in it."));
    auto engine = std::make_shared<SqliteEngine>(std::move(c));
    rememberIdentity(conn);
    QString journalMode;
    if (toWrite) {
        journalMode = applyFileSettings(conn);
    }
    engine->checkSchema(QStringLiteral("The file"), QLatin1String("file"));
    if (!toWrite) {
        // Without toWrite nothing is written: the mode is read as it stands.
        Statement mode(conn, QStringLiteral("PRAGMA journal_mode"));
        if (mode.step(QStringLiteral("reading the journal mode")))
            journalMode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0))).toLower();
    }
    // Pages still in a write-ahead log are not in the file yet; with toWrite
    // the switch to the rollback journal above has moved them in, and grown
    // the file.
    if (journalMode != QLatin1String("wal"))
        checkLength(conn, std::max(fileSize, qint64(QFileInfo(absolutePath).size())));
    if (toWrite) {
        // Take and release the write lock once: a file that another program
        // holds, or that sits on a disk that cannot be written, fails here
        // and not later.
        exec(conn, "BEGIN IMMEDIATE", QStringLiteral("checking that the file can be written"));
        exec(conn, "ROLLBACK", QStringLiteral("checking that the file can be written"));
    }
    return engine;
}

} // namespace

std::shared_ptr<Engine> openSqliteFile(const QString& path, int busyTimeoutMs, bool toWrite)
{
    checkFileToOpen(path, toWrite);
    const QFileInfo info(path);
    try {
        // An absolute path, so that no name is ever read as an SQLite URI.
        return openChecked(info.absoluteFilePath(), path, busyTimeoutMs, info.size(), toWrite);
    } catch (const StoreError& e) {
        throw reworded(e);
    }
}

void createSqliteFile(const QString& absolutePath, const QString& schemaSql)
{
    auto c = connect(absolutePath, SQLITE_OPEN_READWRITE, 3000);
    exec(*c, schemaSql.toUtf8().constData(), QStringLiteral("creating the tables"));
    c->close();
}

} // namespace store::detail
