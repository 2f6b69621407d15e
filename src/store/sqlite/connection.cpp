// SPDX-License-Identifier: GPL-3.0-or-later
// SQLite connection, statement cache, table descriptions and error mapping;
// see connection.h.
#include "store/sqlite/connection.h"

#include "crypto/ansi_codepage.h"
#include "store/dialect.h"

#include <QDateTime>
#include <QVariant>

namespace store::detail {

namespace {

// Distinct statement texts kept prepared. The screens issue a few dozen
// shapes; past this many the cache starts again rather than grow.
constexpr int kMaxIdleStatements = 64;

QByteArray storedDateTextUtf8(const QVariant& v)
{
    // A date or date-time that is not valid is refused as a usage error before any text is made.
    // Only QDate is formatted as a date; any other type is read as a QDateTime.
    const bool valid = v.typeId() == QMetaType::QDate ? v.toDate().isValid() : v.toDateTime().isValid();
    if (!valid)
        throw StoreError(ErrorKind::Usage, QStringLiteral("The date to be stored is not a valid calendar date."));
    if (v.typeId() == QMetaType::QDate)
        return storedDateText(v.toDate()).toUtf8();
    return storedDateText(v.toDateTime()).toUtf8();
}

// Decodes one UTF-8 character; malformed bytes stand for themselves.
char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char b = *p++;
    // A single-byte (ASCII) character is returned as it is.
    if (b < 0x80)
        return b;
    // The lead byte gives the count of continuation bytes: from 0xF0 three, from 0xE0 two, from
    // 0xC0 one. A stray byte from 0x80 to 0xBF returns itself.
    int extra = (b >= 0xF0) ? 3 : (b >= 0xE0) ? 2 : (b >= 0xC0) ? 1 : 0;
    char32_t cp = (extra == 3) ? (b & 0x07) : (extra == 2) ? (b & 0x0F) : (b & 0x1F);
    if (extra == 0)
        return b;
    // Continuation bytes are taken only while they have the form 10xxxxxx and input remains, so a
    // cut-off sequence never reads past end. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    while (extra-- > 0 && p < end && (*p & 0xC0) == 0x80)
        cp = (cp << 6) | (*p++ & 0x3F);
    return cp;
}

char32_t fold(char32_t c)
{
    // ASCII capitals are folded inline by adding 32 ('A' 65 becomes 'a' 97). Every other code
    // point goes to ansi::toLower.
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
    // Folded code points are compared, not bytes. When one text runs out with all characters
    // equal, the longer one sorts after: "ab" against "ABC" gives -1.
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
    // A NULL argument gives a NULL result rather than empty text.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // The length is read after sqlite3_value_text, so it counts the bytes of the UTF-8 form that
    // was just fetched.
    const int n = sqlite3_value_bytes(argv[0]);
    const QByteArray out = ansi::toLower(QString::fromUtf8(p, n)).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, since out is destroyed when the function
    // returns.
    sqlite3_result_text64(ctx, out.constData(), sqlite3_uint64(out.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}


QString describe(const char* what, const QString& doing)
{
    // "The disk is full" while "preparing a statement" gives "The disk is full (while preparing a
    // statement)."
    return QStringLiteral("%1 (while %2).").arg(QLatin1String(what), doing);
}

} // namespace

int registerFunctions(sqlite3* db)
{
    // The function is registered only if the collation succeeded, and the first code that is not
    // SQLITE_OK is returned.
    int rc = sqlite3_create_collation_v2(db, "ANSI_NOCASE", SQLITE_UTF8, nullptr, compareNoCase, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "ansi_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, lowerFunction,
                                        nullptr, nullptr, nullptr);
    return rc;
}

Connection::~Connection()
{
    close();
}

void Connection::dropIdle()
{
    // Only idle statements are finalised; those a Statement has taken out are not in idle_ and
    // stay untouched.
    for (auto& list : idle_)
        for (sqlite3_stmt* s : list)
            sqlite3_finalize(s);
    idle_.clear();
    idleCount_ = 0;
}

void Connection::close()
{
    if (db) {
        // Idle statements are finalised before closing. Setting db to null makes a second close a
        // no-op and makes release finalise rather than cache.
        dropIdle();
        // close_v2 waits for statements still held by recordsets to be
        // finalised instead of failing.
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

void Connection::requireOpen() const
{
    if (!db)
        throw StoreError(ErrorKind::Usage, QStringLiteral("The database has been closed."));
}

void Connection::fail(int rc, const QString& doing) const
{
    // The switch uses the primary code (the low 8 bits), so extended codes fall into their primary
    // case. Only SQLITE_CONSTRAINT looks at the full code, to tell a unique or primary-key refusal
    // apart. The detail text is the connection's last message while it is open, or else SQLite's
    // generic text for rc.
    const int primary = rc & 0xff;
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw StoreError(ErrorKind::Locked, describe("The database file is locked by another program", doing));
    case SQLITE_READONLY:
        throw StoreError(ErrorKind::ReadOnly, describe("The database file is read-only and cannot be changed", doing));
    case SQLITE_CORRUPT:
        throw StoreError(ErrorKind::Damaged, describe("The database file is damaged", doing));
    case SQLITE_NOTADB:
        throw StoreError(ErrorKind::NotADatabase, describe("The file is not a database", doing));
    case SQLITE_FULL:
        throw StoreError(ErrorKind::DiskFull, describe("The disk is full", doing));
    case SQLITE_TOOBIG:
        throw StoreError(ErrorKind::TooBig, describe("A value is too large to be stored", doing));
    case SQLITE_NOMEM:
        throw std::bad_alloc();
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw StoreError(ErrorKind::Duplicate,
                             describe("The database refused the change because it would duplicate a row that is already there",
                                      doing));
        throw StoreError(ErrorKind::Io,
                         QStringLiteral("The database refused the change: %1 (while %2).").arg(detail, doing));
    case SQLITE_CANTOPEN:
        throw StoreError(ErrorKind::Io, describe("The database file cannot be opened", doing));
    case SQLITE_IOERR:
        throw StoreError(ErrorKind::Io, QStringLiteral("The database file could not be read or written: %1 (while %2).")
                                            .arg(detail, doing));
    default:
        throw StoreError(ErrorKind::Io, QStringLiteral("The database reported an error: %1 (while %2).").arg(detail, doing));
    }
}

sqlite3_stmt* Connection::acquire(const QString& sql)
{
    requireOpen();
    auto it = idle_.find(sql);
    // The most recently released statement for this text is reused first. A new one is prepared
    // with SQLITE_PREPARE_PERSISTENT since it is expected to come back to the cache.
    if (it != idle_.end() && !it->empty()) {
        sqlite3_stmt* s = it->back();
        it->pop_back();
        --idleCount_;
        return s;
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* s = nullptr;
    const int rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) {
        // The statement is finalised before fail throws, so a partly prepared one is not leaked.
        sqlite3_finalize(s);
        fail(rc, QStringLiteral("preparing a statement"));
    }
    return s;
}

void Connection::release(const QString& sql, sqlite3_stmt* stmt)
{
    if (!stmt)
        return;
    // After close, a returned statement is finalised instead of cached.
    if (!db) {
        sqlite3_finalize(stmt);
        return;
    }
    // Reset and cleared bindings mean the next acquirer starts with no pending run and all
    // parameters NULL.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // At the limit the whole cache is emptied and then this statement is added, so the count
    // becomes 1.
    if (idleCount_ >= kMaxIdleStatements)
        dropIdle();
    idle_[sql].push_back(stmt);
    ++idleCount_;
}

Statement::Statement(Connection& c, const QString& sql) : conn_(&c), sql_(sql)
{
    stmt_ = c.acquire(sql);
}

Statement::~Statement()
{
    giveBack();
}

void Statement::giveBack()
{
    // stmt_ is nulled, so the statement goes back at most once even if giveBack runs again from
    // the destructor.
    if (stmt_) {
        conn_->release(sql_, stmt_);
        stmt_ = nullptr;
    }
}

Statement& Statement::operator=(Statement&& o) noexcept
{
    if (this != &o) {
        // The held statement is given back before o's is taken. Leaving o empty keeps its
        // destructor from returning the same statement.
        giveBack();
        conn_ = o.conn_;
        sql_ = std::move(o.sql_);
        stmt_ = o.stmt_;
        o.stmt_ = nullptr;
    }
    return *this;
}

bool Statement::step(const QString& doing)
{
    conn_->requireOpen();
    Q_ASSERT_X(stmt_, "Statement::step", "a statement that was prepared");
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement is reset before fail throws, so it is ready for release or another run.
    sqlite3_reset(stmt_);
    conn_->fail(rc, doing);
}

void Statement::reset()
{
    if (stmt_)
        sqlite3_reset(stmt_);
}

void Statement::bind(int index, const QVariant& value)
{
    Q_ASSERT_X(stmt_, "Statement::bind", "a statement that was prepared");
    int rc = SQLITE_OK;
    // A null value binds NULL whatever its type. Int, LongLong, UInt and Bool are bound as 64-bit
    // integers, with true as 1.
    if (value.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(stmt_, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            rc = sqlite3_bind_blob64(stmt_, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDate:
        case QMetaType::QDateTime:
            rc = sqlite3_bind_text(stmt_, index, storedDateTextUtf8(value).constData(), -1, SQLITE_TRANSIENT);
            break;
        default: {
            const QString text = value.toString();
            // A broken character (half of a surrogate pair) would be
            // replaced on the way into the file: refuse it instead.
            if (!text.isValidUtf16())
                throw StoreError(ErrorKind::Usage,
                                 QStringLiteral("The text holds a broken character and cannot be stored unchanged."));
            // Text is bound with its length, so code 0 inside it is kept.
            const QByteArray utf8 = text.toUtf8();
            rc = sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        }
    }
    // Any failed bind goes through fail with the same kind mapping.
    if (rc != SQLITE_OK)
        conn_->fail(rc, QStringLiteral("passing a value to the database"));
}

QVariant columnValue(sqlite3_stmt* stmt, int index, bool textAsUtf8)
{
    // The value's type comes from the stored value's storage class, not from the declared column
    // type.
    switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, index));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(stmt, index);
        const int n = sqlite3_column_bytes(stmt, index);
        return QVariant(QByteArray(static_cast<const char*>(p), n));
    }
    default: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
        const int n = sqlite3_column_bytes(stmt, index);
        const char* decl = sqlite3_column_decltype(stmt, index);
        // Only text in a column declared DATETIME (any letter case) is parsed. Expressions have no
        // declared type, and text that does not parse falls through to be returned as text.
        if (decl && qstricmp(decl, "DATETIME") == 0) {
            const QDateTime dt = storedDateTime(p, n);
            if (dt.isValid())
                return QVariant(dt);
        }
        if (textAsUtf8)
            return QVariant(QByteArray(p, n));
        return QVariant(QString::fromUtf8(p, n));
    }
    }
}

} // namespace store::detail
