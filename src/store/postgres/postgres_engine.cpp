// SPDX-License-Identifier: GPL-3.0-or-later
// The PostgreSQL engine; see postgres_engine.h.
//
// Every statement is prepared once per connection (named by its place in the
// cache) and run with PQexecPrepared, its values passed as parameters in text
// form. A statement's rows are read in pages ordered by row number
// ("rowid > last row read"), so a cursor never holds a transaction open on
// the server, and a row deleted under it simply is not there in the next page:
// the classic "Delete then MoveNext" loop goes on with the next row, as on the
// file.
//
// When the connection drops, the failing call says so; the next call
// reconnects (unless a transaction was under way: its changes are gone with
// the connection, and it has to be given up first).
//
// No call waits forever on a network that stops answering. Connecting (and
// reconnecting) gives up after libpq's connect_timeout for each host named.
// TCP keepalives and tcp_user_timeout let the system drop a connection whose
// other end has gone (a cable pulled, a server switched off) while it is idle
// or while what was sent stays unacknowledged. And every answer is awaited
// by the engine itself rather than inside libpq: when nothing at all arrives
// from the server for kSilenceLimitMs, the connection is given up, the call
// says that the server did not answer, and the next call reconnects. The
// limits count silence, not the length of a statement: a slow network that
// still carries bytes is never cut off, and no statement of Scrivlo keeps a
// working server silent that long (a lock is waited for 5 s at most).
#include "store/postgres/postgres_engine.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include "crypto/ansi_codepage.h"
#include "platform/files.h"
#include "store/journal_keys.h"
#include "store/postgres/server_address.h"
#include "store/store_error.h"

#include <QFile>
#include <QHash>
#include <libpq-fe.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace store::detail {

namespace {

// Type numbers of the server's built-in types (pg_type.oid), fixed since
// PostgreSQL's first releases.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kVarcharOid = 1043;
constexpr Oid kTimestampOid = 1114;

// How long an answer is awaited with nothing arriving from the server.
constexpr int kSilenceLimitMs = 15000;

// Waits until the socket has something to read (or room to write, with
// write), for ms at most: above 0 when it has, 0 when the time is up, below 0
// on a failure.
int waitForSocket(int socket, bool write, int ms)
{
#ifdef _WIN32
    WSAPOLLFD p{SOCKET(socket), short(POLLIN | (write ? POLLOUT : 0)), 0};
    return WSAPoll(&p, 1, ms);
#else
    pollfd p{socket, short(POLLIN | (write ? POLLOUT : 0)), 0};
    return ::poll(&p, 1, ms);
#endif
}

// Set on every connection unless its address says otherwise (an address's
// own value wins): connecting gives up after 10 s per host; an idle TCP
// connection is probed after 10 s, every 3 s, and dropped after 3 probes
// unanswered; data sent and not acknowledged for 10 s drops it as well. A
// slow network still acknowledges within these; a dead one does not.
constexpr const char* kWaitKeys[] = {"connect_timeout",    "keepalives",       "keepalives_idle",
                                     "keepalives_interval", "keepalives_count", "tcp_user_timeout"};
constexpr const char* kWaitValues[] = {"10", "1", "10", "3", "3", "10000"};

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

QString reasonOf(PGconn* conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

// The letter pairs of Windows-1252 as two strings for translate(): every
// capital and its small letter, as the code page module maps them.
std::pair<QString, QString> foldPairs()
{
    QString upper, lower;
    for (int code = 0; code < 256; ++code) {
        const char16_t u = ansi::toUnicode(static_cast<unsigned char>(code));
        const char32_t l = ansi::toLower(char32_t(u));
        if (l != u) {
            upper += QChar(u);
            lower += QChar(char16_t(l));
        }
    }
    return {upper, lower};
}

// A parameter in text form: dates as stored, texts escaped.
QByteArray parameterText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QByteArray::number(value.toLongLong());
    case QMetaType::Bool:
        return value.toBool() ? "1" : "0";
    case QMetaType::Double:
        return QByteArray::number(value.toDouble(), 'g', 17);
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        const bool valid = value.typeId() == QMetaType::QDate ? value.toDate().isValid() : value.toDateTime().isValid();
        if (!valid)
            throw StoreError(ErrorKind::Usage, QStringLiteral("The date to be stored is not a valid calendar date."));
        return (value.typeId() == QMetaType::QDate ? storedDateText(value.toDate()) : storedDateText(value.toDateTime()))
            .toUtf8();
    }
    case QMetaType::QByteArray:
        throw StoreError(ErrorKind::Usage, QStringLiteral("Binary values cannot be stored on the database server."));
    default: {
        const QString text = value.toString();
        if (!text.isValidUtf16())
            throw StoreError(ErrorKind::Usage,
                             QStringLiteral("The text holds a broken character and cannot be stored unchanged."));
        return storedText(text).toUtf8();
    }
    }
}

// Parameters of one call, kept alive while libpq reads them.
class Parameters {
public:
    void add(const QVariant& value)
    {
        if (value.isNull()) {
            texts_.emplace_back();
            nulls_.push_back(true);
        } else {
            texts_.push_back(parameterText(value));
            nulls_.push_back(false);
        }
    }
    void add(const Values& values)
    {
        for (const QVariant* v : values)
            add(*v);
    }
    int size() const { return int(texts_.size()); }
    const char* const* values()
    {
        pointers_.clear();
        for (size_t i = 0; i < texts_.size(); ++i)
            pointers_.push_back(nulls_[i] ? nullptr : texts_[i].constData());
        return pointers_.data();
    }

private:
    std::vector<QByteArray> texts_;
    std::vector<bool> nulls_;
    std::vector<const char*> pointers_;
};

// A text's UTF-8 bytes as stored (see storedText), its escapes undone.
QByteArray readUtf8(const char* utf8, int length)
{
    QByteArray out(utf8, length);
    if (!out.contains('\\'))
        return out;
    qsizetype to = 0;
    for (qsizetype i = 0; i < out.size(); ++i, ++to) {
        if (out[i] == '\\' && i + 1 < out.size()) {
            ++i;
            out[to] = out[i] == '0' ? '\0' : out[i];
        } else {
            out[to] = out[i];
        }
    }
    out.truncate(to);
    return out;
}

QVariant cellValue(PGresult* r, int row, int column, bool textAsUtf8 = false)
{
    if (PQgetisnull(r, row, column))
        return QVariant();
    const char* p = PQgetvalue(r, row, column);
    const int n = PQgetlength(r, row, column);
    switch (PQftype(r, column)) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
        return QVariant(qlonglong(std::strtoll(p, nullptr, 10)));
    case kFloat4Oid:
    case kFloat8Oid:
        return QVariant(std::strtod(p, nullptr));
    case kBoolOid:
        return QVariant(qlonglong(p[0] == 't' ? 1 : 0));
    case kTimestampOid: {
        const QDateTime dt = storedDateTime(p, n);
        if (dt.isValid())
            return QVariant(dt);
        return QVariant(QString::fromUtf8(p, n));
    }
    case kTextOid:
    case kVarcharOid:
        return textAsUtf8 ? QVariant(readUtf8(p, n)) : QVariant(readText(p, n));
    default:
        return QVariant(QString::fromUtf8(p, n));
    }
}

// Text compares without regard to letter case through scrivlo_fold on both
// sides; LCase(field) folds the same way, since folding a small letter
// changes nothing.
void appendCondition(QString& sql, const Condition& c, const QString& parameter)
{
    const bool text = c.literal.typeId() == QMetaType::QString;
    const QLatin1String fold("scrivlo_fold");
    RowSql::appendComparison(sql, c.column, text || c.lowerCase ? fold : QLatin1String(), c.op,
                             text ? QStringLiteral("scrivlo_fold(") + parameter + u')' : parameter);
}

// A table has no order of its own on the server: every statement asks for
// row-number order. Rows are added up to 1,000 values in one INSERT, one
// round trip per batch instead of per row.
constexpr SqlStyle kPostgresStyle{u'$', appendCondition, true, 1000};

class PostgresEngine;

class PostgresCursor final : public RowCursor {
public:
    PostgresCursor(PostgresEngine& e, const ParsedStatement& s) : e_(e), s_(s) {}
    bool next(Row& row) override;
    void restart() override
    {
        page_.reset();
        at_ = 0;
        last_ = 0;
        pageSize_ = kFirstPage;
        exhausted_ = false;
    }
    void stop() override { restart(); }

private:
    // The first page holds the current row and the one after it; later
    // pages grow, so that a long walk takes few round trips.
    static constexpr int kFirstPage = 2;
    static constexpr int kLargestPage = 512;
    void fetch();

    PostgresEngine& e_;
    const ParsedStatement s_;
    Result page_;
    int at_ = 0;
    qint64 last_ = 0;   // the row number of the last row read
    int pageSize_ = kFirstPage;
    bool exhausted_ = false;
};

class PostgresEngine final : public Engine {
public:
    explicit PostgresEngine(const QString& uri)
        : Engine(kPostgresStyle), uri_(uri), shown_(printableServerAddress(uri))
    {
    }
    ~PostgresEngine() override { close(); }

    void connect()
    {
        // Nothing is sent to a server named by an address that holds a
        // password, nor by one that libpq cannot read (whose reason could
        // repeat a password).
        const QString problem = serverAddressProblem(uri_);
        if (!problem.isEmpty())
            throw StoreError(ErrorKind::Usage,
                             QStringLiteral("The address of the database server cannot be read: %1").arg(problem));
        if (serverAddressHoldsPassword(uri_))
            throw StoreError(ErrorKind::Usage, QStringLiteral("The address of the database server %1 holds a password.")
                                                       .arg(shown_) +
                                                   u' ' + passwordInAddressAdvice());
        const QByteArray u = uri_.toUtf8();
        // Keywords after dbname override the URI; before it, the URI wins.
        std::vector<const char*> keys(std::begin(kWaitKeys), std::end(kWaitKeys));
        std::vector<const char*> values(std::begin(kWaitValues), std::end(kWaitValues));
        keys.insert(keys.end(), {"application_name", "dbname", "client_encoding", nullptr});
        values.insert(values.end(), {"scrivlo", u.constData(), "UTF8", nullptr});
        conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
        if (!conn_)
            throw std::bad_alloc();
        if (PQstatus(conn_) != CONNECTION_OK)
            failConnect();
        prepareSession();
    }

    void failConnect()
    {
        const QString reason = reasonOf(conn_);
        const bool needsPassword = PQconnectionNeedsPassword(conn_);
        const QString ignoredFile = needsPassword ? ignoredPasswordFile() : QString();
        PQfinish(conn_);
        conn_ = nullptr;
        if (!ignoredFile.isEmpty())
            throw StoreError(
                ErrorKind::AccessDenied,
                QStringLiteral("The database server %1 asks for a password, and libpq did not read the password file "
                               "\"%2\", because users other than its owner may read it. Make it readable by its owner "
                               "only (chmod 600) and try again. libpq says: %3")
                    .arg(shown_, ignoredFile, reason));
        if (needsPassword || reason.contains(QLatin1String("authentication failed")) ||
            (reason.contains(QLatin1String("role \"")) && reason.contains(QLatin1String("does not exist"))))
            throw StoreError(ErrorKind::AccessDenied,
                             QStringLiteral("The database server %1 refused the user name or password: %2")
                                 .arg(shown_, reason));
        // The server's certificate was checked (sslmode=verify-ca or
        // verify-full) and did not prove that it is the server named, or
        // there was no authority to check it against.
        if (reason.contains(QLatin1String("server certificate")) ||
            reason.contains(QLatin1String("certificate verify failed")) ||
            reason.contains(QLatin1String("root certificate")))
            throw StoreError(ErrorKind::Unreachable,
                             QStringLiteral("The database server %1 could not prove that it is the server named in the "
                                            "address, so Scrivlo did not connect to it: %2")
                                 .arg(shown_, reason));
        if (reason.contains(QLatin1String("no pg_hba.conf entry")))
            throw StoreError(ErrorKind::AccessDenied,
                             QStringLiteral("The database server %1 does not accept this connection (its pg_hba.conf has "
                                            "no line for it): %2")
                                 .arg(shown_, reason));
        if (reason.contains(QLatin1String("does not support SSL")))
            throw StoreError(ErrorKind::Unreachable,
                             QStringLiteral("The database server %1 offers no encrypted connection, and the address asks "
                                            "for one (sslmode): %2")
                                 .arg(shown_, reason));
        if (reason.contains(QLatin1String("database \"")) && reason.contains(QLatin1String("does not exist")))
            throw StoreError(ErrorKind::NotFound, QStringLiteral("The database server %1 has no such database: %2")
                                                      .arg(shown_, reason));
        throw StoreError(ErrorKind::Unreachable,
                         QStringLiteral("The database server %1 cannot be reached: %2").arg(shown_, reason));
    }

    // The password file that libpq looked in and ignored because its group
    // or others may read it (libpq then only warns on the standard error,
    // which a desktop program has nowhere to show); empty text otherwise.
    QString ignoredPasswordFile() const
    {
        QString file;
        if (PQconninfoOption* options = PQconninfo(conn_)) {
            for (const PQconninfoOption* o = options; o->keyword; ++o)
                if (std::strcmp(o->keyword, "passfile") == 0 && o->val)
                    file = QString::fromUtf8(o->val);
            PQconninfoFree(options);
        }
        if (file.isEmpty() || !platform::othersMayUse(file))
            return {};
        return file;
    }

    // Settings of every session: waits for another computer's change at most
    // a few seconds, dates come back as yyyy-mm-dd hh:mm:ss whatever the
    // server's or the role's DateStyle, and texts travel as UTF-8.
    void prepareSession()
    {
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
        // Sending never blocks either: see exchange().
        PQsetnonblocking(conn_, 1);
        stalled_ = false;
        prepared_.clear();
        execSimple("SET lock_timeout = '5s'; SET DateStyle = 'ISO, YMD'", QStringLiteral("preparing the connection"));
        Result enc = exchange([](PGconn* c) { return PQsendQuery(c, "SHOW server_encoding"); });
        if (PQresultStatus(enc.get()) != PGRES_TUPLES_OK)
            fail(enc.get(), QStringLiteral("preparing the connection"));
        if (qstrcmp(PQgetvalue(enc.get(), 0, 0), "UTF8") != 0)
            throw StoreError(ErrorKind::NotADatabase,
                             QStringLiteral("The database on %1 does not use the UTF8 encoding, so not every character of "
                                            "a journal could be stored unchanged.")
                                 .arg(shown_));
    }

    bool isOpen() const override { return conn_ != nullptr; }

    void disconnect() noexcept override
    {
        if (conn_) {
            PQfinish(conn_);
            conn_ = nullptr;
        }
        prepared_.clear();
    }

    // Reconnects when the connection has dropped and no change is under way.
    void requireOpen() override
    {
        if (!conn_)
            throw StoreError(ErrorKind::Usage, QStringLiteral("The database has been closed."));
        if (connected())
            return;
        if (depth_ > 0)
            throw StoreError(ErrorKind::Unreachable,
                             QStringLiteral("The connection to the database server %1 was lost during a change, which "
                                            "was not saved.")
                                 .arg(shown_));
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK)
            throw StoreError(ErrorKind::Unreachable, QStringLiteral("The database server %1 cannot be reached: %2")
                                                         .arg(shown_, reasonOf(conn_)));
        prepareSession();
    }

    const QString& name() const override { return shown_; }

    std::optional<ServerLink> serverLink() const override
    {
        if (!connected())
            return std::nullopt;
        ServerLink link;
        link.host = QString::fromUtf8(PQhost(conn_));
        link.address = QString::fromUtf8(PQhostaddr(conn_));
        link.encrypted = PQsslInUse(conn_) == 1 || PQgssEncInUse(conn_) == 1;
        return link;
    }

    [[noreturn]] void fail(PGresult* r, const QString& doing)
    {
        const QString detail = r ? QString::fromUtf8(PQresultErrorMessage(r)).trimmed() : reasonOf(conn_);
        if (stalled_)
            throw StoreError(ErrorKind::Unreachable,
                             QStringLiteral("The database server %1 did not answer for %2 seconds (while %3), so Scrivlo "
                                            "stopped waiting. Please try again once the server can be reached.")
                                 .arg(shown_)
                                 .arg(kSilenceLimitMs / 1000)
                                 .arg(doing));
        if (PQstatus(conn_) != CONNECTION_OK)
            throw StoreError(ErrorKind::Unreachable,
                             QStringLiteral("The connection to the database server %1 was lost (while %2). Please try "
                                            "again once the server can be reached.")
                                 .arg(shown_, doing));
        const QByteArray state = r && PQresultErrorField(r, PG_DIAG_SQLSTATE) ? QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE))
                                                                             : QByteArray();
        const QString primary = r && PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)
                                    ? QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY))
                                    : detail;
        auto describe = [&](const char* what) { return QStringLiteral("%1 (while %2).").arg(QLatin1String(what), doing); };
        if (state == "23505")
            throw StoreError(ErrorKind::Duplicate,
                             describe("The database refused the change because it would duplicate a row that is already there"));
        if (state.startsWith("23"))
            throw StoreError(ErrorKind::Io,
                             QStringLiteral("The database refused the change: %1 (while %2).").arg(primary, doing));
        if (state == "53100")
            throw StoreError(ErrorKind::DiskFull, describe("The database server's disk is full"));
        if (state == "54000")
            throw StoreError(ErrorKind::TooBig, describe("A value is too large to be stored"));
        if (state == "40001" || state == "40P01" || state == "55P03" || state == "55006")
            throw StoreError(ErrorKind::Locked,
                             describe("The database is busy with a change made on another computer"));
        if (state == "25006")
            throw StoreError(ErrorKind::ReadOnly, describe("The database server accepts no changes"));
        if (state == "42501" || state.startsWith("28"))
            throw StoreError(ErrorKind::AccessDenied,
                             QStringLiteral("The database server does not allow this: %1 (while %2).").arg(primary, doing));
        if (state == "22021" || state == "22P05")
            throw StoreError(ErrorKind::Usage,
                             QStringLiteral("The text holds a character the database cannot store (while %1).").arg(doing));
        if (state.startsWith("08") || state.startsWith("57P"))
            throw StoreError(ErrorKind::Unreachable,
                             QStringLiteral("The connection to the database server %1 was lost (while %2). Please try "
                                            "again once the server can be reached.")
                                 .arg(shown_, doing));
        throw StoreError(ErrorKind::Io, QStringLiteral("The database server reported an error: %1 (while %2).").arg(primary, doing));
    }

    bool connected() const { return conn_ && !stalled_ && PQstatus(conn_) == CONNECTION_OK; }

    // Waits until libpq holds a whole answer, sending what is still unsent
    // meanwhile; false when nothing at all came from the server for
    // kSilenceLimitMs. A connection that fails is left to PQgetResult to
    // report.
    bool awaitAnswer()
    {
        for (;;) {
            const int unsent = PQflush(conn_);
            if (unsent < 0 || (unsent == 0 && !PQisBusy(conn_)) || PQstatus(conn_) != CONNECTION_OK)
                return true;
            const int socket = PQsocket(conn_);
            if (socket < 0)
                return true;
            const int ready = waitForSocket(socket, unsent == 1, kSilenceLimitMs);
            if (ready == 0)
                return false;
            if (ready < 0 && errno != EINTR)
                return true;
            if (ready > 0 && !PQconsumeInput(conn_))
                return true;
        }
    }

    // Sends a request (one of libpq's PQsend calls) and returns its last
    // result, as PQexec would, with the wait bounded by awaitAnswer: a
    // connection that stays silent is given up (stalled_) and nothing comes
    // back; so does a request that could not be sent.
    template <class Send> Result exchange(Send send)
    {
        if (!send(conn_))
            return Result();
        Result last;
        for (;;) {
            if (!awaitAnswer()) {
                stalled_ = true;
                return Result();
            }
            PGresult* r = PQgetResult(conn_);
            if (!r)
                return last;
            last.reset(r);
        }
    }

    void execSimple(const char* sql, const QString& doing)
    {
        Result r = exchange([sql](PGconn* c) { return PQsendQuery(c, sql); });
        const auto st = PQresultStatus(r.get());
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            fail(r.get(), doing);
    }

    // Runs a statement, preparing it on first use on this connection.
    Result run(const QString& sql, Parameters& p, const QString& doing)
    {
        auto it = prepared_.constFind(sql);
        QByteArray name;
        if (it == prepared_.constEnd()) {
            name = "s" + QByteArray::number(++statementNumber_);
            const QByteArray text = sql.toUtf8();
            Result prep = exchange([&](PGconn* c) { return PQsendPrepare(c, name.constData(), text.constData(), 0, nullptr); });
            if (PQresultStatus(prep.get()) != PGRES_COMMAND_OK)
                fail(prep.get(), QStringLiteral("preparing a statement"));
            prepared_.insert(sql, name);
        } else {
            name = *it;
        }
        Result r = exchange(
            [&](PGconn* c) { return PQsendQueryPrepared(c, name.constData(), p.size(), p.values(), nullptr, nullptr, 0); });
        const auto st = PQresultStatus(r.get());
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            fail(r.get(), doing);
        return r;
    }

    Result run(const QString& sql, const QString& doing)
    {
        Parameters none;
        return run(sql, none, doing);
    }

    static void takeRow(PGresult* r, int row, Row& out, bool textsAsUtf8 = false)
    {
        out.rowid = std::strtoll(PQgetvalue(r, row, 0), nullptr, 10);
        const int n = PQnfields(r);
        out.values.clear();
        out.values.reserve(size_t(n - 1));
        for (int c = 1; c < n; ++c)
            out.values.push_back(cellValue(r, row, c, textsAsUtf8));
    }

    // ---- statements ------------------------------------------------------

    std::optional<Row> firstRow(const QString& sql, const Values& values, int columns, const QString& doing) override
    {
        requireOpen();
        Parameters p;
        p.add(values);
        Result r = run(sql, p, doing);
        if (PQntuples(r.get()) == 0)
            return std::nullopt;
        Q_ASSERT_X(PQnfields(r.get()) == columns + 1, "PostgresEngine::firstRow", "the row number and every column");
        Row row;
        takeRow(r.get(), 0, row);
        return row;
    }

    qint64 number(const QString& sql, const Values& values, const QString& doing) override
    {
        requireOpen();
        Parameters p;
        p.add(values);
        Result r = run(sql, p, doing);
        return std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
    }

    int change(const QString& sql, const Values& values, const QString& doing) override
    {
        requireOpen();
        Parameters p;
        p.add(values);
        Result r = run(sql, p, doing);
        return std::atoi(PQcmdTuples(r.get()));
    }

    // ---- tables -----------------------------------------------------------

    std::optional<TableInfo> readTable(const QString& name) override
    {
        requireOpen();
        std::optional<TableInfo> result;
        Parameters p;
        p.add(name);
        Result t = run(QStringLiteral("SELECT c.oid, c.relname FROM pg_class c WHERE c.relkind IN ('r', 'p') "
                                      "AND c.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) AND lower(c.relname) = lower($1) "
                                      "ORDER BY c.relname = $1 DESC LIMIT 1"),
                       p, QStringLiteral("reading the list of tables"));
        if (PQntuples(t.get()) == 1) {
            TableInfo info;
            info.name = QString::fromUtf8(PQgetvalue(t.get(), 0, 1));
            Parameters q;
            q.add(qlonglong(std::strtoll(PQgetvalue(t.get(), 0, 0), nullptr, 10)));
            Result cols = run(QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = $1::bigint::oid AND attnum > 0 "
                                             "AND NOT attisdropped AND attname <> 'rowid' ORDER BY attnum"),
                              q, QStringLiteral("reading the fields of a table"));
            for (int i = 0; i < PQntuples(cols.get()); ++i)
                info.columns << QString::fromUtf8(PQgetvalue(cols.get(), i, 0));
            result = std::move(info);
        }
        return result;
    }

    // ---- rows --------------------------------------------------------------

    Result page(const ParsedStatement& s, qint64 after, int size)
    {
        requireOpen();
        Parameters p;
        p.add(conditionValues(s));
        const bool keyset = s.orderBy.empty() && s.limit == 0;
        if (keyset) {
            p.add(after);
            p.add(size);
        }
        // A statement without an order or TOP is read a page at a time after
        // the last row number read; one with either in one page.
        const QString& sql = cursorText(s, [this, keyset](const ParsedStatement& t) {
            return keyset ? this->sql().selectPage(t) : this->sql().select(t);
        });
        return run(sql, p, QStringLiteral("reading rows"));
    }

    std::unique_ptr<RowCursor> openCursor(const ParsedStatement& s) override
    {
        return std::make_unique<PostgresCursor>(*this, s);
    }

    std::optional<QString> findIndex(const QString& table, const QString& name) override
    {
        requireOpen();
        Parameters p;
        p.add(name);
        p.add(table);
        Result r = run(QStringLiteral("SELECT i.relname FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
                                      "JOIN pg_class t ON t.oid = x.indrelid "
                                      "WHERE t.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) "
                                      "AND lower(i.relname) = lower($1) AND lower(t.relname) = lower($2) LIMIT 1"),
                       p, QStringLiteral("looking for an index"));
        if (PQntuples(r.get()) == 0)
            return std::nullopt;
        return QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
    }

    // ---- transactions ---------------------------------------------------------

    bool begin() override
    {
        requireOpen();
        const bool nested = depth_ > 0;
        execSimple(nested ? "SAVEPOINT scrivlo_nested" : "BEGIN", QStringLiteral("starting a change"));
        ++depth_;
        return nested;
    }

    void commit(bool nested) override
    {
        if (!conn_)
            throw StoreError(ErrorKind::Usage, QStringLiteral("The database has been closed."));
        if (!connected())
            fail(nullptr, QStringLiteral("saving a change"));
        const char* sql = nested ? "RELEASE SAVEPOINT scrivlo_nested" : "COMMIT";
        Result r = exchange([sql](PGconn* c) { return PQsendQuery(c, sql); });
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            fail(r.get(), QStringLiteral("saving a change"));
        Q_ASSERT_X(depth_ > 0, "PostgresEngine::commit", "a transaction that was begun");
        --depth_;
        // A COMMIT of a transaction that a failed step had spoilt ends in a
        // rollback on the server: say so rather than report success.
        if (!nested && qstrcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0)
            throw StoreError(ErrorKind::Io, QStringLiteral("The change was not saved, because a step of it had failed."));
    }

    // The depth may already be 0: a COMMIT that the server turned into a
    // ROLLBACK has ended the transaction, and its Transaction then rolls back.
    void rollback(bool nested) noexcept override
    {
        if (depth_ > 0)
            --depth_;
        if (!connected())
            return;
        const char* sql = nested ? "ROLLBACK TO SAVEPOINT scrivlo_nested; RELEASE SAVEPOINT scrivlo_nested" : "ROLLBACK";
        exchange([sql](PGconn* c) { return PQsendQuery(c, sql); });
    }

    // The rules the indexes keep, checked row by row, and the counts.
    QString integrityCheck() override
    {
        requireOpen();
        QStringList problems;
        Result names = run(QStringLiteral("SELECT min(\"Username\") FROM \"Users\" GROUP BY scrivlo_fold(\"Username\") "
                                          "HAVING count(*) > 1"),
                           QStringLiteral("checking the database"));
        for (int i = 0; i < PQntuples(names.get()); ++i)
            problems << QStringLiteral("user name taken twice: %1").arg(readText(PQgetvalue(names.get(), i, 0),
                                                                                  PQgetlength(names.get(), i, 0)));
        Result days = run(QStringLiteral("SELECT min(\"Username\"), \"Date\" FROM \"Entry\" "
                                         "GROUP BY scrivlo_fold(\"Username\"), \"Date\" HAVING count(*) > 1"),
                          QStringLiteral("checking the database"));
        for (int i = 0; i < PQntuples(days.get()); ++i)
            problems << QStringLiteral("two entries of %1 on %2")
                            .arg(readText(PQgetvalue(days.get(), i, 0), PQgetlength(days.get(), i, 0)),
                                 QString::fromUtf8(PQgetvalue(days.get(), i, 1)));
        Result invalid = run(QStringLiteral("SELECT i.relname FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
                                            "JOIN pg_class t ON t.oid = x.indrelid WHERE t.relnamespace = "
                                            "(SELECT oid FROM pg_namespace WHERE nspname = current_schema()) AND NOT (x.indisvalid AND x.indisready)"),
                             QStringLiteral("checking the database"));
        for (int i = 0; i < PQntuples(invalid.get()); ++i)
            problems << QStringLiteral("index %1 is not valid").arg(QString::fromUtf8(PQgetvalue(invalid.get(), i, 0)));
        return problems.isEmpty() ? QStringLiteral("ok") : problems.join(u'\n');
    }

private:
    QString uri_;
    QString shown_;
    PGconn* conn_ = nullptr;
    QHash<QString, QByteArray> prepared_;  // SQL text -> statement name on this connection
    qint64 statementNumber_ = 0;
    int depth_ = 0;  // transactions (and savepoints) open
    bool stalled_ = false;  // an answer did not come: the connection is given up
};

void PostgresCursor::fetch()
{
    page_ = e_.page(s_, last_, pageSize_);
    at_ = 0;
    if (!s_.orderBy.empty() || s_.limit > 0 || PQntuples(page_.get()) < pageSize_)
        exhausted_ = true;  // an ordered or limited statement comes in one page
    pageSize_ = std::min(pageSize_ * 8, kLargestPage);
}

bool PostgresCursor::next(Row& row)
{
    if (!page_ || at_ >= PQntuples(page_.get())) {
        if (exhausted_) {
            page_.reset();
            return false;
        }
        fetch();
        if (PQntuples(page_.get()) == 0) {
            page_.reset();
            exhausted_ = true;
            return false;
        }
    }
    PostgresEngine::takeRow(page_.get(), at_++, row, s_.textsAsUtf8);
    last_ = row.rowid;
    return true;
}

} // namespace

QString storedText(const QString& text)
{
    if (!text.contains(QChar(0)) && !text.contains(u'\\'))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QChar(0))
            out += QStringLiteral("\\0");
        else if (c == u'\\')
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out;
}

QString readText(const char* utf8, int length)
{
    QString text = QString::fromUtf8(utf8, length);
    if (!text.contains(u'\\'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == u'0' ? QChar(0) : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

std::shared_ptr<Engine> openServer(const QString& uri)
{
    auto e = std::make_shared<PostgresEngine>(uri);
    e->connect();
    e->checkSchema(QStringLiteral("The database ") + e->name(), QLatin1String("database"));
    return e;
}

void createServerTables(const QString& uri)
{
    PostgresEngine e(uri);
    e.connect();
    Result tables = e.run(QStringLiteral("SELECT relname FROM pg_class WHERE relkind IN ('r', 'p', 'v', 'm', 'f') "
                                         "AND relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) ORDER BY relname"),
                          QStringLiteral("reading the list of tables"));
    if (PQntuples(tables.get()) > 0) {
        QStringList names;
        for (int i = 0; i < PQntuples(tables.get()); ++i)
            names << QString::fromUtf8(PQgetvalue(tables.get(), i, 0));
        throw StoreError(ErrorKind::Usage,
                         QStringLiteral("The database %1 already holds tables (%2); Scrivlo's tables are only made in an "
                                        "empty database.")
                             .arg(e.name(), names.join(QStringLiteral(", "))));
    }
    const auto [upper, lower] = foldPairs();
    const QString schema =
        QStringLiteral(
            "CREATE FUNCTION scrivlo_fold(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE "
            "AS $fold$ SELECT translate($1, '%1', '%2') $fold$;\n"
            "COMMENT ON FUNCTION scrivlo_fold(text) IS 'Scrivlo: every letter of Windows-1252 in small letters, "
            "whatever the locale';\n"
            "CREATE TABLE \"Users\" (rowid bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, \"Username\" text, "
            "\"Password\" text);\n"
            "CREATE UNIQUE INDEX \"UsersByName\" ON \"Users\" (scrivlo_fold(\"Username\"));\n"
            "CREATE TABLE \"Entry\" (rowid bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, \"Username\" text, "
            "\"Date\" timestamp(0) without time zone, \"Subject\" text, \"Entry\" text);\n"
            "CREATE UNIQUE INDEX \"PrimaryKey\" ON \"Entry\" (scrivlo_fold(\"Username\"), \"Date\");\n"
            // One user's entries in row order: the first rows of a statement
            // on a user are read without sorting all of that user's entries.
            "CREATE INDEX \"EntryByUser\" ON \"Entry\" (scrivlo_fold(\"Username\"), rowid);\n")
            .arg(upper, lower) +
        // Each encrypted user's wrapped journal key (see journal_keys.h).
        journalKeysServerSchema().join(QStringLiteral(";\n")) + QStringLiteral(";\n");
    e.begin();
    try {
        e.execSimple(schema.toUtf8().constData(), QStringLiteral("creating the tables"));
        e.commit(false);
    } catch (...) {
        e.rollback(false);
        throw;
    }
}

} // namespace store::detail
