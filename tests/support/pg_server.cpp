// SPDX-License-Identifier: GPL-3.0-or-later
// The test run's PostgreSQL server and journals on it; see pg_server.h.
#include "pg_server.h"

#include "store/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <libpq-fe.h>

#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {

namespace {

struct Conn {
    PGconn* c = nullptr;
    explicit Conn(const QString& uri)
    {
        c = PQconnectdb(uri.toUtf8().constData());
        if (PQstatus(c) != CONNECTION_OK)
            throw std::runtime_error(std::string("cannot connect to the test server: ") + PQerrorMessage(c));
        PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    }
    ~Conn() { PQfinish(c); }
};

// The server's escapes for texts (code 0 as \0, \ as \\), written here on
// their own so that the tests check the store's representation, not reuse it.
QByteArray escaped(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QChar(0))
            out += QStringLiteral("\\0");
        else if (c == u'\\')
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out.toUtf8();
}

QString unescaped(const char* p, int n)
{
    const QString text = QString::fromUtf8(p, n);
    QString out;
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

// The file's SQL in the server's words: $1 for ?1, and the Scrivlo tables'
// mixed-case names in double quotes.
QString serverSql(const QString& sql)
{
    QString out = sql;
    static const QRegularExpression marks(QStringLiteral("\\?(\\d+)"));
    static const QRegularExpression names(QStringLiteral("(?<![\"\\w])(Users|Entry|Username|Password|Subject)(?![\"\\w])"));
    out.replace(marks, QStringLiteral("$\\1"));
    out.replace(names, QStringLiteral("\"\\1\""));
    return out;
}

} // namespace

PgServer& PgServer::instance()
{
    static PgServer server;
    return server;
}

QString PgServer::pgBin(const QString& program) const
{
    QString bin = qEnvironmentVariable("SCRIVLO_PG_BIN");
    if (bin.isEmpty() && QFile::exists(QStringLiteral("/usr/lib/postgresql/15/bin/initdb")))
        bin = QStringLiteral("/usr/lib/postgresql/15/bin");
    if (bin.isEmpty()) {
        QProcess config;
        config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
        config.waitForFinished(10000);
        bin = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
    }
    return QDir(bin).filePath(program);
}

void PgServer::runTool(const QString& program, const QStringList& args) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (runAs_.isEmpty())
        p.start(pgBin(program), args);
    else
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), runAs_, QStringLiteral("--"), pgBin(program)} + args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAll())).toStdString());
}

PgServer::PgServer()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a folder for the test server");
    folder_ = dir_.path();
    if (geteuid() == 0) {
        // PostgreSQL refuses root: the server runs as an unprivileged user
        // that owns the folder; root reaches the socket all the same.
        runAs_ = qEnvironmentVariable("SCRIVLO_PG_USER", QStringLiteral("postgres"));
        const passwd* pw = getpwnam(runAs_.toLocal8Bit().constData());
        if (!pw)
            throw std::runtime_error("the tests run as root and there is no user " + runAs_.toStdString() +
                                     " to run PostgreSQL as");
        if (chown(QFile::encodeName(folder_).constData(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot hand the test server's folder to " + runAs_.toStdString());
    }
    const QString data = folder_ + QStringLiteral("/data");
    // C locale: the letter-case rule must not come from the server's locale.
    runTool(QStringLiteral("initdb"), {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                                       QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                                       QStringLiteral("--auth=trust"), QStringLiteral("--no-sync")});
    // A role that needs a password, for the tests of refused credentials:
    // every other role is trusted on the socket.
    QFile hba(data + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write pg_hba.conf");
    hba.write("local all needs_password scram-sha-256\nlocal all all trust\n");
    hba.close();
    start();
    watchForAnAbruptEnd();
    exec(QStringLiteral("postgres"),
         QStringLiteral("CREATE ROLE needs_password LOGIN PASSWORD 'right'; CREATE ROLE journal LOGIN;"));
}

// A test program that crashes or is killed runs no destructor: a small
// watcher then stops the server and removes its folder once this process is
// gone, so that no server is left behind.
void PgServer::watchForAnAbruptEnd() const
{
    const QString stop = (runAs_.isEmpty() ? QString() : QStringLiteral("runuser -u %1 -- ").arg(runAs_)) +
                         QStringLiteral("'%1' -D '%2/data' -m immediate stop").arg(pgBin(QStringLiteral("pg_ctl")), folder_);
    const QString script = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; %2 >/dev/null 2>&1; rm -rf '%3'")
                               .arg(QCoreApplication::applicationPid())
                               .arg(stop, folder_);
    QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), script});
}

void PgServer::start()
{
    const QString options = QStringLiteral("-c listen_addresses='' -k %1 -c fsync=off -c full_page_writes=off "
                                           "-c synchronous_commit=off -c max_connections=40")
                                .arg(folder_);
    runTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), folder_ + QStringLiteral("/data"), QStringLiteral("-l"),
                                       folder_ + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-o"),
                                       options, QStringLiteral("start")});
    running_ = true;
}

void PgServer::stop()
{
    runTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), folder_ + QStringLiteral("/data"), QStringLiteral("-m"),
                                       QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
    running_ = false;
}

PgServer::~PgServer()
{
    try {
        if (running_)
            stop();
    } catch (...) {
    }
}

QString PgServer::uri(const QString& database, const QString& user) const
{
    return QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(database, folder_, user);
}

QString PgServer::createEmptyDatabase()
{
    const QString name = QStringLiteral("journal_%1_%2").arg(getpid()).arg(++databases_);
    exec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1 OWNER journal").arg(name));
    exec(name, QStringLiteral("ALTER SCHEMA public OWNER TO journal"));
    return name;
}

void PgServer::exec(const QString& database, const QString& sql) const
{
    Conn c(uri(database));
    PGresult* r = PQexec(c.c, sql.toUtf8().constData());
    const auto st = PQresultStatus(r);
    const std::string err = PQresultErrorMessage(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error("test SQL failed: " + err);
}

TempServerDatabase::TempServerDatabase(bool withTables)
{
    PgServer& server = PgServer::instance();
    name_ = server.createEmptyDatabase();
    uri_ = server.uri(name_, QStringLiteral("journal"));
    if (withTables)
        store::createServerDatabase(uri_);
}

std::shared_ptr<store::Database> TempServerDatabase::open() const
{
    return store::Database::connect(uri_);
}

void TempServerDatabase::exec(const QString& sql) const
{
    PgServer::instance().exec(name_, serverSql(sql));
}

std::vector<QVariant> TempServerDatabase::column(const QString& sql, const std::vector<QVariant>& params) const
{
    Conn c(uri_);
    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    for (const QVariant& v : params)
        texts.push_back(v.isNull() ? QByteArray() : escaped(v.toString()));
    for (size_t i = 0; i < params.size(); ++i)
        values.push_back(params[i].isNull() ? nullptr : texts[i].constData());
    PGresult* r = PQexecParams(c.c, serverSql(sql).toUtf8().constData(), int(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const std::string err = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error("test SQL failed: " + err);
    }
    std::vector<QVariant> out;
    for (int i = 0; i < PQntuples(r); ++i) {
        if (PQgetisnull(r, i, 0))
            out.emplace_back();
        else if (PQftype(r, 0) == 20 || PQftype(r, 0) == 23)  // bigint, integer
            out.emplace_back(qlonglong(QByteArray(PQgetvalue(r, i, 0)).toLongLong()));
        else
            out.emplace_back(unescaped(PQgetvalue(r, i, 0), PQgetlength(r, i, 0)));
    }
    PQclear(r);
    return out;
}

} // namespace testing_support
