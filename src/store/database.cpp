// Opening and checking the database file, recordsets, transactions; see database.h.
#include "store/database.h"

#include "crypto/ansi_codepage.h"
#include "store/connection.h"
#include "store/dialect.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace store {

using detail::Connection;
using detail::Statement;

namespace {

// Decodes one UTF-8 character; malformed bytes stand for themselves.
char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char b = *p++;
    if (b < 0x80)
        return b;
    int extra = (b >= 0xF0) ? 3 : (b >= 0xE0) ? 2 : (b >= 0xC0) ? 1 : 0;
    char32_t cp = (extra == 3) ? (b & 0x07) : (extra == 2) ? (b & 0x0F) : (b & 0x1F);
    if (extra == 0)
        return b;
    while (extra-- > 0 && p < end && (*p & 0xC0) == 0x80)
        cp = (cp << 6) | (*p++ & 0x3F);
    return cp;
}

char32_t fold(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return ansi::toLower(c);
}

// ANSI_NOCASE: compares two UTF-8 texts character by character after folding
// the letter case of every letter of the Windows-1252 code page.
int compareNoCase(void*, int n1, const void* v1, int n2, const void* v2)
{
    auto p1 = static_cast<const unsigned char*>(v1);
    auto p2 = static_cast<const unsigned char*>(v2);
    const auto e1 = p1 + n1;
    const auto e2 = p2 + n2;
    while (p1 < e1 && p2 < e2) {
        const char32_t a = fold(nextCodePoint(p1, e1));
        const char32_t b = fold(nextCodePoint(p2, e2));
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (p1 < e1)
        return 1;
    if (p2 < e2)
        return -1;
    return 0;
}

// ansi_lower(text): the text with every Windows-1252 letter in lower case.
void lowerFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    const QByteArray out = ansi::toLower(QString::fromUtf8(p, n)).toUtf8();
    sqlite3_result_text64(ctx, out.constData(), sqlite3_uint64(out.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void registerFunctions(Connection& c)
{
    int rc = sqlite3_create_collation_v2(c.db, "ANSI_NOCASE", SQLITE_UTF8, nullptr, compareNoCase, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(c.db, "ansi_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                        lowerFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        c.fail(rc, QStringLiteral("preparing the connection"));
}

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
    registerFunctions(*c);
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

std::optional<TableInfo> lookupTable(Connection& c, const QString& name)
{
    Statement find(c, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"));
    find.bind(1, name);
    if (!find.step(QStringLiteral("reading the list of tables")))
        return std::nullopt;
    TableInfo info;
    info.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(find.get(), 0)));
    Statement cols(c, QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
    cols.bind(1, info.name);
    while (cols.step(QStringLiteral("reading the fields of a table")))
        info.columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(cols.get(), 0)));
    return info;
}

// Throws unless the file holds the tables, fields and index the program uses.
void checkSchema(Connection& c)
{
    const struct { const char* table; QStringList fields; } needed[] = {
        {"Users", {QStringLiteral("Username"), QStringLiteral("Password")}},
        {"Entry", {QStringLiteral("Username"), QStringLiteral("Date"), QStringLiteral("Subject"), QStringLiteral("Entry")}},
    };
    for (const auto& n : needed) {
        const auto info = lookupTable(c, QString::fromLatin1(n.table));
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
    // A file marked read-only is refused even where the system would let this
    // user write it: the program must be able to store what is typed.
    if (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner))
        throw StoreError(ErrorKind::ReadOnly, QStringLiteral("The file is read-only, so nothing could be saved in it."));

    auto c = connect(path, SQLITE_OPEN_READWRITE, busyTimeoutMs);
    if (sqlite3_db_readonly(c->db, "main") == 1)
        throw StoreError(ErrorKind::ReadOnly, QStringLiteral("The file is read-only, so nothing could be saved in it."));
    checkSchema(*c);
    checkLength(*c, info.size());
    // Take and release the write lock once: a file that another program holds,
    // or that sits on a disk that cannot be written, fails here and not later.
    exec(*c, "BEGIN IMMEDIATE", QStringLiteral("checking that the file can be written"));
    exec(*c, "ROLLBACK", QStringLiteral("checking that the file can be written"));
    return std::shared_ptr<Database>(new Database(std::move(c)));
}

Database::Database(std::shared_ptr<Connection> c) : conn_(std::move(c)) {}

Database::~Database() = default;

std::unique_ptr<Recordset> Database::openRecordset(const QString& source)
{
    conn_->requireOpen();
    Connection& c = *conn_;
    const QString trimmed = source.trimmed();
    static const QRegularExpression plainName(QStringLiteral("^\\w+$"));
    if (plainName.match(trimmed).hasMatch()) {
        const auto info = lookupTable(c, trimmed);
        if (!info)
            throw StoreError(ErrorKind::MissingTable, QStringLiteral("The database has no table \"%1\".").arg(trimmed));
        Translation t;
        t.table = info->name;
        t.columns = info->columns;
        return std::unique_ptr<Recordset>(new Recordset(conn_, Recordset::Kind::Table, t));
    }
    const Translation t = translate(source, [&c](const QString& name) { return lookupTable(c, name); });
    return std::unique_ptr<Recordset>(
        new Recordset(conn_, t.countOnly ? Recordset::Kind::Count : Recordset::Kind::Statement, t));
}

void Database::close()
{
    conn_->close();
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

Transaction::Transaction(Database& db) : conn_(db.conn_)
{
    conn_->requireOpen();
    exec(*conn_, "BEGIN IMMEDIATE", QStringLiteral("starting a change"));
}

Transaction::~Transaction()
{
    if (!done_ && conn_->isOpen())
        sqlite3_exec(conn_->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    exec(*conn_, "COMMIT", QStringLiteral("saving a change"));
    done_ = true;
}

void createDatabase(const QString& path, const QString& schemaSql)
{
    if (QFileInfo::exists(path))
        throw StoreError(ErrorKind::Usage, QStringLiteral("A file is already there; it is never replaced."));
    // Built under a temporary name and renamed, so that a half-made file
    // never stands under the real name.
    const QString temp = path + QStringLiteral(".new");
    QFile::remove(temp);
    {
        auto c = connect(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 3000);
        exec(*c, schemaSql.toUtf8().constData(), QStringLiteral("creating the tables"));
        c->close();
    }
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        throw StoreError(ErrorKind::Io, QStringLiteral("The new database could not be put in place."));
    }
}

} // namespace store
