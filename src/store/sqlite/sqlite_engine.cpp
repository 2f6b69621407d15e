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

#include "store/file_checks.h"

#include "store/sqlite/connection.h"
#include "store/sqlite/journal_vfs.h"
#include "store/store_error.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace store::detail {

namespace {

// The statement texts are built afresh for every statement the screens
// open, so they are appended into one buffer rather than joined from pieces.
void appendQuoted(QString& sql, const QString& identifier)
{
    sql += u'"';
    if (identifier.contains(u'"'))
        sql += QString(identifier).replace(u'"', QStringLiteral("\"\""));
    else
        sql += identifier;
    sql += u'"';
}

QString quoted(const QString& identifier)
{
    QString sql;
    appendQuoted(sql, identifier);
    return sql;
}

// " WHERE <conditions>" with ?1.. for the literals, or nothing.
void appendWhere(QString& sql, const ParsedStatement& s)
{
    int n = 0;
    for (const Condition& c : s.conditions) {
        sql += n == 0 ? QLatin1String(" WHERE ") : QLatin1String(" AND ");
        if (c.lowerCase) {
            sql += QLatin1String("ansi_lower(");
            appendQuoted(sql, c.column);
            sql += u')';
        } else {
            appendQuoted(sql, c.column);
        }
        sql += u' ';
        sql += comparisonSymbol(c.op);
        sql += QLatin1String(" ?");
        sql += QString::number(++n);
        // Text compares without regard to letter case, as the classic
        // engine's text comparison does.
        if (c.literal.typeId() == QMetaType::QString)
            sql += QLatin1String(" COLLATE ANSI_NOCASE");
    }
}

void appendOrder(QString& sql, const ParsedStatement& s)
{
    if (s.orderBy.empty())
        return;
    sql += QLatin1String(" ORDER BY ");
    for (const OrderTerm& t : s.orderBy) {
        appendQuoted(sql, t.column);
        if (t.descending)
            sql += QLatin1String(" DESC");
        sql += QLatin1String(", ");
    }
    sql += QLatin1String("rowid");
}

void appendColumns(QString& sql, const QStringList& columns)
{
    sql += QLatin1String("rowid");
    for (const QString& c : columns) {
        sql += QLatin1String(", ");
        appendQuoted(sql, c);
    }
}

QString columnList(const QStringList& columns)
{
    QString sql;
    appendColumns(sql, columns);
    return sql;
}

QString selectSql(const ParsedStatement& s)
{
    QString sql;
    sql.reserve(160);
    sql += QLatin1String("SELECT ");
    appendColumns(sql, s.columns);
    sql += QLatin1String(" FROM ");
    appendQuoted(sql, s.table);
    appendWhere(sql, s);
    appendOrder(sql, s);
    return sql;
}

QString countSql(const ParsedStatement& s)
{
    QString sql = QStringLiteral("SELECT count(*) FROM ");
    appendQuoted(sql, s.table);
    appendWhere(sql, s);
    return sql;
}

void bindConditions(Statement& st, const ParsedStatement& s)
{
    for (size_t i = 0; i < s.conditions.size(); ++i)
        st.bind(int(i) + 1, s.conditions[i].literal);
}

// Copies the statement's row (rowid first) into row.
void takeRow(Statement& st, int columns, Row& row)
{
    sqlite3_stmt* s = st.get();
    row.rowid = sqlite3_column_int64(s, 0);
    row.values.clear();
    row.values.reserve(size_t(columns));
    for (int i = 0; i < columns; ++i)
        row.values.push_back(columnValue(s, i + 1));
}

class SqliteCursor : public RowCursor {
public:
    SqliteCursor(Connection& c, const ParsedStatement& s, const QString& sql)
        : st_(c, sql), columns_(int(s.columns.size()))
    {
        bindConditions(st_, s);
    }
    bool next(Row& row) override
    {
        if (!st_.step(QStringLiteral("reading a row"))) {
            st_.reset();
            return false;
        }
        takeRow(st_, columns_, row);
        return true;
    }
    void restart() override { st_.reset(); }
    void stop() override { st_.reset(); }

private:
    Statement st_;
    int columns_;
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

class SqliteEngine : public Engine {
public:
    explicit SqliteEngine(std::unique_ptr<Connection> c) : c_(std::move(c)) {}

    Connection& connection() { return *c_; }

    bool isOpen() const override { return c_->isOpen(); }
    void close() override { c_->close(); }
    void requireOpen() override { c_->requireOpen(); }
    void checkStillThere() const override { detail::checkStillThere(*c_); }
    bool inTransaction() const override { return c_->isOpen() && sqlite3_get_autocommit(c_->db) == 0; }
    const QString& name() const override { return c_->path; }

    std::optional<TableInfo> lookupTable(const QString& name) override { return c_->lookupTable(name); }
    bool knowsTables() const override { return c_->knowsTables(); }
    void forgetTables() override
    {
        c_->forgetTables();
        selects_.clear();
        counts_.clear();
    }

    std::unique_ptr<RowCursor> openCursor(const ParsedStatement& s) override
    {
        return std::make_unique<SqliteCursor>(*c_, s, selects_.text(s, selectSql));
    }

    std::optional<Row> rowAt(const ParsedStatement& s, qint64 position) override
    {
        const int n = int(s.conditions.size());
        Statement st(*c_, selectSql(s) + QStringLiteral(" LIMIT 1 OFFSET ?%1").arg(n + 1));
        bindConditions(st, s);
        st.bind(n + 1, QVariant(position));
        return one(st, int(s.columns.size()));
    }

    qint64 count(const ParsedStatement& s) override
    {
        Statement st(*c_, counts_.text(s, countSql));
        bindConditions(st, s);
        st.step(QStringLiteral("counting rows"));
        return sqlite3_column_int64(st.get(), 0);
    }

    std::optional<Row> tableRow(const QString& table, const QStringList& columns, TableRow which, qint64 after) override
    {
        QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columnList(columns), quoted(table));
        switch (which) {
        case TableRow::First: sql += QStringLiteral(" ORDER BY rowid LIMIT 1"); break;
        case TableRow::Last: sql += QStringLiteral(" ORDER BY rowid DESC LIMIT 1"); break;
        case TableRow::After: sql += QStringLiteral(" WHERE rowid > ?1 ORDER BY rowid LIMIT 1"); break;
        }
        Statement st(*c_, sql);
        if (which == TableRow::After)
            st.bind(1, QVariant(after));
        return one(st, int(columns.size()));
    }

    std::optional<Row> rowById(const QString& table, const QStringList& columns, qint64 rowid) override
    {
        Statement st(*c_, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1").arg(columnList(columns), quoted(table)));
        st.bind(1, QVariant(rowid));
        return one(st, int(columns.size()));
    }

    void insert(const QString& table, const QStringList& columns, const std::vector<const QVariant*>& values) override
    {
        QString sql;
        if (columns.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(table));
        } else {
            QStringList names, marks;
            for (int i = 0; i < columns.size(); ++i) {
                names << quoted(columns[i]);
                marks << QStringLiteral("?%1").arg(i + 1);
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        }
        Statement st(*c_, sql);
        for (size_t i = 0; i < values.size(); ++i)
            st.bind(int(i) + 1, *values[i]);
        st.step(QStringLiteral("adding a row"));
    }

    int update(const QString& table, const QStringList& columns, const std::vector<const QVariant*>& values,
               qint64 rowid) override
    {
        QStringList sets;
        for (int i = 0; i < columns.size(); ++i)
            sets << QStringLiteral("%1 = ?%2").arg(quoted(columns[i])).arg(i + 1);
        Statement st(*c_, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                              .arg(quoted(table), sets.join(QStringLiteral(", ")))
                              .arg(columns.size() + 1));
        for (size_t i = 0; i < values.size(); ++i)
            st.bind(int(i) + 1, *values[i]);
        st.bind(int(columns.size()) + 1, QVariant(rowid));
        st.step(QStringLiteral("changing a row"));
        return sqlite3_changes(c_->db);
    }

    int remove(const QString& table, qint64 rowid) override
    {
        Statement st(*c_, QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(quoted(table)));
        st.bind(1, QVariant(rowid));
        st.step(QStringLiteral("deleting a row"));
        return sqlite3_changes(c_->db);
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
            Statement st(*c_, QStringLiteral("SELECT count(*) FROM ") + quoted(table));
            st.step(QStringLiteral("counting rows"));
            counts.push_back(sqlite3_column_int64(st.get(), 0));
        }
        backupFile(*c_, targetPath);
        return counts;
    }

private:
    static std::optional<Row> one(Statement& st, int columns)
    {
        if (!st.step(QStringLiteral("reading a row")))
            return std::nullopt;
        Row row;
        takeRow(st, columns, row);
        return row;
    }

    std::unique_ptr<Connection> c_;
    // The SELECT and count texts of the statements opened so far.
    ShapeTexts selects_;
    ShapeTexts counts_;
};

std::unique_ptr<Connection> connect(const QString& path, int flags, int busyTimeoutMs)
{
    auto c = std::make_unique<Connection>();
    c->path = path;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &c->db, flags, journalLayerName());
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

// Throws unless the file holds the tables, fields and index the program uses.
void checkSchema(Connection& c)
{
    const struct { const char* table; QStringList fields; } needed[] = {
        {"Users", {QStringLiteral("Username"), QStringLiteral("Password")}},
        {"Entry", {QStringLiteral("Username"), QStringLiteral("Date"), QStringLiteral("Subject"), QStringLiteral("Entry")}},
    };
    for (const auto& n : needed) {
        const auto info = c.lookupTable(QString::fromLatin1(n.table));
        if (!info)
            throw StoreError(ErrorKind::MissingTable,
                             QStringLiteral("The file has no table \"%1\", so it is not a Scrivlo database.").arg(QLatin1String(n.table)));
        for (const QString& f : n.fields) {
            if (!info->columns.contains(f, Qt::CaseInsensitive))
                throw StoreError(ErrorKind::MissingTable,
                                 QStringLiteral("The table \"%1\" has no field \"%2\", so the file is not a Scrivlo database.")
                                     .arg(QLatin1String(n.table), f));
        }
    }
    Statement idx(c, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'PrimaryKey' COLLATE NOCASE "
                                    "AND tbl_name = 'Entry' COLLATE NOCASE"));
    if (!idx.step(QStringLiteral("reading the list of indexes")))
        throw StoreError(ErrorKind::MissingIndex,
                         QStringLiteral("The table \"Entry\" has no index \"PrimaryKey\", so the file is not a complete Scrivlo database."));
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

std::shared_ptr<Engine> openSqliteFile(const QString& absolutePath, const QString& shownPath, int busyTimeoutMs,
                                       qint64 fileSize, bool toWrite)
{
    auto c = connect(absolutePath, SQLITE_OPEN_READWRITE, busyTimeoutMs);
    c->path = shownPath;
    if (!toWrite) {
        rememberIdentity(*c);
        checkSchema(*c);
        QString journalMode;
        {
            Statement mode(*c, QStringLiteral("PRAGMA journal_mode"));
            if (mode.step(QStringLiteral("reading the journal mode")))
                journalMode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0)));
        }
        if (journalMode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            checkLength(*c, std::max(fileSize, qint64(QFileInfo(absolutePath).size())));
        return std::make_shared<SqliteEngine>(std::move(c));
    }
    if (sqlite3_db_readonly(c->db, "main") == 1)
        throw StoreError(ErrorKind::ReadOnly, QStringLiteral("The file is read-only, so nothing could be saved in it."));
    rememberIdentity(*c);
    const QString journalMode = applyFileSettings(*c);
    checkSchema(*c);
    // Pages still in a write-ahead log are not in the file yet; the switch to
    // the rollback journal above has moved them in, and grown the file.
    if (journalMode != QLatin1String("wal"))
        checkLength(*c, std::max(fileSize, qint64(QFileInfo(absolutePath).size())));
    // Take and release the write lock once: a file that another program
    // holds, or that sits on a disk that cannot be written, fails here and
    // not later.
    exec(*c, "BEGIN IMMEDIATE", QStringLiteral("checking that the file can be written"));
    exec(*c, "ROLLBACK", QStringLiteral("checking that the file can be written"));
    return std::make_shared<SqliteEngine>(std::move(c));
}

void createSqliteFile(const QString& absolutePath, const QString& schemaSql)
{
    auto c = connect(absolutePath, SQLITE_OPEN_READWRITE, 3000);
    exec(*c, schemaSql.toUtf8().constData(), QStringLiteral("creating the tables"));
    c->close();
}

} // namespace store::detail
