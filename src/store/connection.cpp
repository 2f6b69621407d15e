// SQLite connection, statements and error mapping; see connection.h.
#include "store/connection.h"

#include "store/dialect.h"

#include <QDateTime>
#include <QVariant>

namespace store::detail {

namespace {
// A QDate goes through the QDate overload of storedDateText; every other value goes through
// toDateTime. The returned bytes live until the end of the caller's full expression, which is long
// enough because bind asks SQLite to copy them.
QByteArray storedDateTextUtf8(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDate)
        return storedDateText(v.toDate()).toUtf8();
    return storedDateText(v.toDateTime()).toUtf8();
}
} // namespace

Connection::~Connection()
{
    close();
}

void Connection::close()
{
    // Setting db to null makes a second close do nothing, and makes requireOpen throw Usage
    // afterwards.
    if (db) {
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
    // Extended result codes carry the primary code in their low byte. For example,
    // SQLITE_IOERR_READ (266 = 10 + 256) masks to 10, SQLITE_IOERR, and is handled by that case.
    const int primary = rc & 0xff;
    // Without a connection there is no last message, so the generic text for rc is used instead;
    // only the IOERR and default cases show this detail.
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // For example, "The disk is full." becomes "The disk is full. (while passing a value to the
    // database)".
    auto with = [&](const QString& sentence) { return sentence + QStringLiteral(" (while %1)").arg(doing); };
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw StoreError(ErrorKind::Locked, with(QStringLiteral("The database file is locked by another program.")));
    case SQLITE_READONLY:
        throw StoreError(ErrorKind::ReadOnly, with(QStringLiteral("The database file is read-only and cannot be changed.")));
    case SQLITE_CORRUPT:
        throw StoreError(ErrorKind::Damaged, with(QStringLiteral("The database file is damaged.")));
    case SQLITE_NOTADB:
        throw StoreError(ErrorKind::NotADatabase, with(QStringLiteral("The file is not a database.")));
    case SQLITE_FULL:
        throw StoreError(ErrorKind::DiskFull, with(QStringLiteral("The disk is full.")));
    case SQLITE_TOOBIG:
        throw StoreError(ErrorKind::TooBig, with(QStringLiteral("A value is too large to be stored.")));
    case SQLITE_CONSTRAINT:
        throw StoreError(ErrorKind::Duplicate,
                         with(QStringLiteral("The database refused the change because it would duplicate a row that is already there.")));
    case SQLITE_CANTOPEN:
        throw StoreError(ErrorKind::Io, with(QStringLiteral("The database file cannot be opened.")));
    case SQLITE_IOERR:
        throw StoreError(ErrorKind::Io, with(QStringLiteral("The database file could not be read or written (%1).").arg(detail)));
    default:
        throw StoreError(ErrorKind::Io, with(QStringLiteral("The database reported an error: %1.").arg(detail)));
    }
}

Statement::Statement(Connection& c, const QString& sql) : conn_(&c)
{
    c.requireOpen();
    const QByteArray utf8 = sql.toUtf8();
    // The byte length is passed explicitly. With a null tail pointer only the first statement in
    // the text is compiled.
    const int rc = sqlite3_prepare_v2(c.db, utf8.constData(), int(utf8.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // fail throws out of the constructor, so the destructor will not run for this object; the
        // statement must therefore be finalised here.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        c.fail(rc, QStringLiteral("preparing a statement"));
    }
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

Statement& Statement::operator=(Statement&& o) noexcept
{
    // The self-move check keeps the statement from being finalised while it is also the one being
    // taken over.
    if (this != &o) {
        sqlite3_finalize(stmt_);
        conn_ = o.conn_;
        stmt_ = o.stmt_;
        o.stmt_ = nullptr;
    }
    return *this;
}

bool Statement::step(const QString& doing)
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement is reset before the throw so that it can be stepped again later. fail never
    // returns, so no value follows.
    sqlite3_reset(stmt_);
    conn_->fail(rc, doing);
}

void Statement::reset()
{
    // A default-constructed or moved-from Statement has no handle, so reset does nothing for it.
    if (stmt_)
        sqlite3_reset(stmt_);
}

// index is SQLite's 1-based parameter number.
void Statement::bind(int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    if (value.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            // Bool is stored as an integer, so true is stored as 1.
            rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(stmt_, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since b goes out of scope after this
            // case.
            rc = sqlite3_bind_blob64(stmt_, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDate:
            rc = sqlite3_bind_text(stmt_, index, storedDateTextUtf8(value).constData(), -1, SQLITE_TRANSIENT);
            break;
        case QMetaType::QDateTime:
            rc = sqlite3_bind_text(stmt_, index, storedDateTextUtf8(value).constData(), -1, SQLITE_TRANSIENT);
            break;
        default: {
            // Text is bound with its length, so code 0 inside it is kept.
            const QByteArray utf8 = value.toString().toUtf8();
            // Passing the explicit size keeps any zero bytes that fall inside the text.
            rc = sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        conn_->fail(rc, QStringLiteral("passing a value to the database"));
}

QVariant columnValue(sqlite3_stmt* stmt, int index)
{
    // The choice follows the storage class of this row's value, not the declared type of the
    // column.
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
        // The bytes are copied out, since SQLite's pointer stays valid only until the next step or
        // reset.
        return QVariant(QByteArray(static_cast<const char*>(p), n));
    }
    default: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
        const int n = sqlite3_column_bytes(stmt, index);
        QString text = QString::fromUtf8(p, n);
        const char* decl = sqlite3_column_decltype(stmt, index);
        // Expression columns have no declared type (decl is null), so they always come back as
        // text.
        if (decl && qstricmp(decl, "DATETIME") == 0) {
            QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (dt.isValid()) {
                // The stored text is taken as UTC rather than local time. Text that does not match
                // the format falls through and is returned as a plain QString.
                dt.setTimeSpec(Qt::UTC);
                return QVariant(dt);
            }
        }
        return QVariant(text);
    }
    }
}

} // namespace store::detail
