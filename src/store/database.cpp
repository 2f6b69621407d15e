// Opening and checking the database file, recordsets, transactions; see database.h.
#include "store/database.h"

#include "store/connection.h"
#include "store/dialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace store {

using detail::Connection;
using detail::Statement;

namespace {

std::shared_ptr<Connection> connect(const QString& path, int flags, int busyTimeoutMs)
{
    auto c = std::make_shared<Connection>();
    c->path = path;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &c->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // open_v2 hands back a handle even on failure; keep it for the message.
        c->fail(rc, QStringLiteral("opening the file"));
    }
    sqlite3_extended_result_codes(c->db, 1);
    sqlite3_busy_timeout(c->db, busyTimeoutMs);
    // A name in double quotes is always a field, never text that stands in
    // for a field the table lacks.
    sqlite3_db_config(c->db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    const int fn = detail::registerFunctions(c->db);
    if (fn != SQLITE_OK)
        c->fail(fn, QStringLiteral("preparing the connection"));
    return c;
}

void exec(Connection& c, const char* sql, const QString& doing)
{
    char* err = nullptr;
    const int rc = sqlite3_exec(c.db, sql, nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        c.fail(rc, doing);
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

std::shared_ptr<Database> Database::open(const QString& path, int busyTimeoutMs)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw StoreError(ErrorKind::NotFound, QStringLiteral("The file does not exist."));
    if (!info.isFile())
        throw StoreError(ErrorKind::NotAFile, QStringLiteral("The path names a folder, not a database file."));
    if (info.size() == 0)
        throw StoreError(ErrorKind::NotADatabase, QStringLiteral("The file is empty, so it is not a Scrivlo database."));
    // A file marked read-only is refused even where the system would let this
    // user write it: the program must be able to store what is typed.
    if (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner))
        throw StoreError(ErrorKind::ReadOnly, QStringLiteral("The file is read-only, so nothing could be saved in it."));

    // An absolute path, so that no name is ever read as an SQLite URI.
    auto c = connect(info.absoluteFilePath(), SQLITE_OPEN_READWRITE, busyTimeoutMs);
    c->path = path;
    if (sqlite3_db_readonly(c->db, "main") == 1)
        throw StoreError(ErrorKind::ReadOnly, QStringLiteral("The file is read-only, so nothing could be saved in it."));
    try {
        checkSchema(*c);
        checkLength(*c, info.size());
        // Take and release the write lock once: a file that another program
        // holds, or that sits on a disk that cannot be written, fails here
        // and not later.
        exec(*c, "BEGIN IMMEDIATE", QStringLiteral("checking that the file can be written"));
        exec(*c, "ROLLBACK", QStringLiteral("checking that the file can be written"));
    } catch (const StoreError& e) {
        // The same failures in the words of someone opening a file.
        switch (e.kind()) {
        case ErrorKind::NotADatabase:
            throw StoreError(e.kind(), QStringLiteral("The file is not a database."));
        case ErrorKind::Damaged:
            throw StoreError(e.kind(), QStringLiteral("The database file is damaged and cannot be read."));
        case ErrorKind::Locked:
            throw StoreError(e.kind(), QStringLiteral("The database file is locked by another program, which kept it "
                                                      "longer than Scrivlo waits. Please try again later."));
        case ErrorKind::ReadOnly:
            throw StoreError(e.kind(), QStringLiteral("The file is read-only, so nothing could be saved in it."));
        default:
            throw;
        }
    }
    return std::shared_ptr<Database>(new Database(std::move(c)));
}

Database::Database(std::shared_ptr<Connection> c) : conn_(std::move(c)) {}

Database::~Database() = default;

namespace {
// A table name: letters, digits and underscores only.
bool isPlainName(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (!c.isLetterOrNumber() && c != u'_')
            return false;
    return true;
}
} // namespace

std::unique_ptr<Recordset> Database::openRecordset(const QString& source)
{
    conn_->requireOpen();
    Connection& c = *conn_;
    auto attempt = [&]() -> std::unique_ptr<Recordset> {
        const QString trimmed = source.trimmed();
        if (isPlainName(trimmed)) {
            const auto info = c.lookupTable(trimmed);
            if (!info)
                throw StoreError(ErrorKind::MissingTable, QStringLiteral("The database has no table \"%1\".").arg(trimmed));
            Translation t;
            t.table = info->name;
            t.columns = info->columns;
            return std::unique_ptr<Recordset>(new Recordset(conn_, Recordset::Kind::Table, t));
        }
        const Translation t = translate(source, [&c](const QString& name) { return c.lookupTable(name); });
        return std::unique_ptr<Recordset>(
            new Recordset(conn_, t.countOnly ? Recordset::Kind::Count : Recordset::Kind::Statement, t));
    };
    if (!c.knowsTables())
        return attempt();
    try {
        return attempt();
    } catch (const StoreError& e) {
        // The kept table descriptions may be out of date (another program
        // added or removed a table or a field): read them again and retry
        // once. Opening a recordset only reads, so a retry changes nothing.
        if (e.kind() != ErrorKind::Statement && e.kind() != ErrorKind::MissingTable && e.kind() != ErrorKind::Io)
            throw;
        c.forgetTables();
        return attempt();
    }
}

void Database::close()
{
    conn_->close();
}

QString Database::integrityCheck()
{
    conn_->requireOpen();
    Statement check(*conn_, QStringLiteral("PRAGMA integrity_check"));
    QStringList lines;
    while (check.step(QStringLiteral("checking the file")))
        lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)));
    return lines.join(u'\n');
}

bool Database::isOpen() const
{
    return conn_->isOpen();
}

const QString& Database::path() const
{
    return conn_->path;
}

void Database::setBeforeWrite(std::function<void(const char*)> hook)
{
    conn_->beforeWrite = std::move(hook);
}

// The outermost Transaction takes the write lock at once (BEGIN IMMEDIATE),
// so that a busy file is waited for before anything is changed; one begun
// inside another is a savepoint, undone on its own.
Transaction::Transaction(Database& db) : conn_(db.conn_)
{
    conn_->requireOpen();
    nested_ = sqlite3_get_autocommit(conn_->db) == 0;
    exec(*conn_, nested_ ? "SAVEPOINT scrivlo_nested" : "BEGIN IMMEDIATE", QStringLiteral("starting a change"));
}

Transaction::~Transaction()
{
    if (done_ || !conn_->isOpen())
        return;
    if (nested_) {
        sqlite3_exec(conn_->db, "ROLLBACK TO scrivlo_nested; RELEASE scrivlo_nested", nullptr, nullptr, nullptr);
        return;
    }
    if (sqlite3_exec(conn_->db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK &&
        sqlite3_get_autocommit(conn_->db) == 0) {
        // Statements still running can keep ROLLBACK from finishing: stop
        // them and try again, so that nothing half-done is ever kept.
        for (sqlite3_stmt* s = sqlite3_next_stmt(conn_->db, nullptr); s; s = sqlite3_next_stmt(conn_->db, s))
            sqlite3_reset(s);
        sqlite3_exec(conn_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Transaction::commit()
{
    if (done_)
        throw StoreError(ErrorKind::Usage, QStringLiteral("The change has already been saved."));
    conn_->requireOpen();
    exec(*conn_, nested_ ? "RELEASE scrivlo_nested" : "COMMIT", QStringLiteral("saving a change"));
    done_ = true;
}

namespace {
// An existing file of the same name in any letter case: the program finds
// its database without regard to letter case, so such a file is the database.
QString existingSpelling(const QString& path)
{
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink())
        return target.fileName();
    const QDir dir = target.absoluteDir();
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name.compare(target.fileName(), Qt::CaseInsensitive) == 0)
            return name;
    return {};
}
} // namespace

QString existingDatabaseName(const QString& path)
{
    return existingSpelling(path);
}

void createDatabase(const QString& path, const QString& schemaSql)
{
    const QString existing = existingSpelling(path);
    if (!existing.isEmpty())
        throw StoreError(ErrorKind::Usage,
                         QStringLiteral("A file named \"%1\" is already there; it is never replaced.").arg(existing));
    // Built under a temporary name of its own and renamed without replacing
    // anything, so that a half-made file never stands under the real name.
    const QFileInfo target(path);
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".scrivlo-new-XXXXXX")));
    if (!temp.open())
        throw StoreError(ErrorKind::Io, QStringLiteral("The new database could not be written in its folder."));
    temp.close();
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    {
        auto c = connect(QFileInfo(temp.fileName()).absoluteFilePath(), SQLITE_OPEN_READWRITE, 3000);
        exec(*c, schemaSql.toUtf8().constData(), QStringLiteral("creating the tables"));
        c->close();
    }
    if (!temp.rename(target.absoluteFilePath()))
        throw StoreError(ErrorKind::Io, QStringLiteral("The new database could not be put in place."));
    temp.setAutoRemove(false);
}

} // namespace store
