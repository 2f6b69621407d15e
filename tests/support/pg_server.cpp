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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Owns one libpq connection for a scope. It throws with libpq's message when the connection is not
// OK, and PQfinish runs when the object is destroyed.
struct Conn {
    PGconn* c = nullptr;
    explicit Conn(const QString& uri)
    {
        c = PQconnectdb(uri.toUtf8().constData());
        if (PQstatus(c) != CONNECTION_OK)
            throw std::runtime_error(std::string("cannot connect to the test server: ") + PQerrorMessage(c));
        // The server's notices, such as those of CREATE or DROP statements, are dropped here.
        // libpq's default processor would print them to stderr.
        PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    }
    ~Conn() { PQfinish(c); }
};

// The server's escapes for texts (code 0 as \0, \ as \\), written here on
// their own so that the tests check the store's representation, not reuse it.
QByteArray escaped(const QString& text)
{
    // The text a\b becomes a\\b, and a code-0 character becomes the two characters \0. Everything
    // else passes through unchanged, and the result is encoded as UTF-8.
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

// Undoes the escapes: a backslash takes the next character literally, except that \0 gives code 0.
// So x\\y gives x\y, and a lone backslash at the very end is kept. The length n is used, so the
// bytes are not cut at a zero.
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
    // For example, SELECT Username FROM Users WHERE id = ?1 becomes SELECT "Username" FROM "Users"
    // WHERE id = $1. The look-arounds leave alone names that are already quoted or that are part
    // of a longer word, such as UsersX.
    QString out = sql;
    static const QRegularExpression marks(QStringLiteral("\\?(\\d+)"));
    static const QRegularExpression names(QStringLiteral("(?<![\"\\w])(Users|Entry|Username|Password|Subject)(?![\"\\w])"));
    out.replace(marks, QStringLiteral("$\\1"));
    out.replace(names, QStringLiteral("\"\\1\""));
    return out;
}

// A TCP port on 127.0.0.1 that nothing listens on now: the system picks one
// for a socket bound to port 0. Another program may take it before the
// server does; start() then tries another.
int freeLoopbackPort()
{
    // The socket is bound to port 0 so the system picks a port, and getsockname reads which one it
    // picked. The socket is closed before the port is returned, so the server can bind that port.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        throw std::runtime_error("cannot make a socket to find a free port");
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t length = sizeof a;
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0;
    ::close(s);
    if (!ok)
        throw std::runtime_error("cannot find a free port on 127.0.0.1");
    return ntohs(a.sin_port);
}

} // namespace

// There is one default server per process, made on first use; its setUp runs then. The destructor
// stops it at process exit.
PgServer& PgServer::instance()
{
    static PgServer server(Options{});
    return server;
}

// The folder is looked for in order: SCRIVLO_PG_BIN, then the fixed folder if it holds initdb,
// then what pg_config --bindir prints.
QString PgServer::pgBin(const QString& program)
{
    QString bin = qEnvironmentVariable("SCRIVLO_PG_BIN");
    if (bin.isEmpty() && QFile::exists(QStringLiteral("/usr/lib/postgresql/15/bin/initdb")))
        bin = QStringLiteral("/usr/lib/postgresql/15/bin");
    if (bin.isEmpty()) {
        QProcess config;
        config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
        // A missing or hung pg_config gives up after 10 s and leaves the output empty.
        config.waitForFinished(10000);
        bin = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
    }
    return QDir(bin).filePath(program);
}

// The two output streams are merged so the error carries all of the tool's output. Under root the
// tool runs through runuser as runAs_. The call throws on a timeout of 120 s, on a crash, or on a
// non-zero exit code.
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

// The strings in settings are added as -c options at every start of this server.
PgServer::PgServer(const Options& options, const QStringList& settings) : options_(options), settings_(settings)
{
    setUp();
}

// Checks and records the temporary folder that holds everything the server has: its data, socket,
// log and certificates.
void PgServer::prepareFolder()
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
}

// The steps run in this order: initdb, a pg_hba.conf that replaces initdb's, certificates, start
// with retries, the watcher, then the roles. The roles are made last because they need a running
// server.
void PgServer::setUp()
{
    prepareFolder();
    const QString data = folder_ + QStringLiteral("/data");
    // C locale: the letter-case rule must not come from the server's locale.
    runTool(QStringLiteral("initdb"), {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                                       QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                                       QStringLiteral("--auth=trust"), QStringLiteral("--no-sync")});
    // A role that needs a password, for the tests of refused credentials:
    // every other role is trusted on the socket. Over TCP every role needs
    // its password; with TLS, TCP is accepted only with TLS.
    QByteArray rules = "local all needs_password scram-sha-256\nlocal all all trust\n";
    // Replication over the socket is needed by pg_basebackup and by the standby's streaming in the
    // standby constructor.
    if (options_.primary)
        rules += "local replication all trust\n";
    if (options_.tcp)
        rules += options_.tls ? "hostssl all all 127.0.0.1/32 scram-sha-256\n" : "host all all 127.0.0.1/32 scram-sha-256\n";
    QFile hba(data + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write pg_hba.conf");
    // PostgreSQL uses the first line that matches, so the needs_password line must stay ahead of
    // the line that trusts all roles.
    hba.write(rules);
    hba.close();
    if (options_.tls)
        makeCertificates();
    // Another program may take the free port before the server does: then
    // another one.
    for (int attempt = 0;; ++attempt) {
        // A fresh port is picked on each try. With TCP there are three tries (attempts 0 to 2);
        // without TCP the first failure is thrown again.
        if (options_.tcp)
            port_ = freeLoopbackPort();
        try {
            start();
            break;
        } catch (const std::runtime_error&) {
            if (!options_.tcp || attempt == 2)
                throw;
        }
    }
    watchForAnAbruptEnd();
    // The role journal owns the databases made later. Its password comes from journalPassword(),
    // while needs_password has the password right.
    exec(QStringLiteral("postgres"), QStringLiteral("CREATE ROLE needs_password LOGIN PASSWORD 'right'; CREATE ROLE journal "
                                                    "LOGIN PASSWORD '%1';")
                                         .arg(journalPassword()));
}

// A certificate authority and a certificate for "localhost" signed by it,
// made with the openssl program in the server's folder. The server's key
// belongs to the user the server runs as, readable by it alone, as
// PostgreSQL demands.
void PgServer::makeCertificates()
{
    QFile config(folder_ + QStringLiteral("/tls.cnf"));
    if (!config.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the test server's openssl settings");
    config.write("[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n"
                 "[authority]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
                 "subjectKeyIdentifier = hash\n"
                 "[server]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature, keyEncipherment\n"
                 "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:localhost\n");
    config.close();
    auto openssl = [this](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(folder_);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw std::runtime_error(
                QStringLiteral("openssl %1 failed: %2").arg(args.join(u' '), QString::fromLocal8Bit(p.readAll())).toStdString());
    };
    // A self-signed authority valid for 2 days, whose key is written unencrypted (-nodes) to
    // ca.key.
    openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), QStringLiteral("tls.cnf"),
             QStringLiteral("-extensions"), QStringLiteral("authority"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
             QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=Scrivlo test certificate authority")});
    // A request for the server's own key, with the subject CN=localhost.
    openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), QStringLiteral("tls.cnf"),
             QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
             QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
             QStringLiteral("/CN=localhost")});
    // The authority signs the request. The [server] section of tls.cnf gives the subjectAltName
    // DNS:localhost and the serverAuth usage.
    openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
             QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
             QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("tls.cnf"), QStringLiteral("-extensions"),
             QStringLiteral("server")});
    const QByteArray key = QFile::encodeName(folder_ + QStringLiteral("/server.key"));
    const QByteArray certificate = QFile::encodeName(folder_ + QStringLiteral("/server.crt"));
    if (::chmod(key.constData(), 0600) != 0 || ::chmod(certificate.constData(), 0644) != 0)
        throw std::runtime_error("cannot set the modes of the test server's certificate files");
    // Under root the files are given to the user the server runs as; otherwise that user is the
    // owner already.
    if (!runAs_.isEmpty()) {
        const passwd* pw = getpwnam(runAs_.toLocal8Bit().constData());
        if (!pw || ::chown(key.constData(), pw->pw_uid, pw->pw_gid) != 0 ||
            ::chown(certificate.constData(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot hand the test server's certificate files to " + runAs_.toStdString());
    }
}

// A test program that crashes or is killed runs no destructor: a small
// watcher then stops the server and removes its folder once this process is
// gone, so that no server is left behind.
void PgServer::watchForAnAbruptEnd() const
{
    // The stop uses the immediate mode and goes through runuser when the server runs as another
    // user.
    const QString stop = (runAs_.isEmpty() ? QString() : QStringLiteral("runuser -u %1 -- ").arg(runAs_)) +
                         QStringLiteral("'%1' -D '%2/data' -m immediate stop").arg(pgBin(QStringLiteral("pg_ctl")), folder_);
    // kill -0 checks once a second whether the test process still exists. The watcher also runs
    // after a normal exit; its output is discarded either way.
    const QString script = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; %2 >/dev/null 2>&1; rm -rf '%3'")
                               .arg(QCoreApplication::applicationPid())
                               .arg(stop, folder_);
    // Started detached, so the watcher outlives this process.
    QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), script});
}

void PgServer::start()
{
    // The socket goes into folder_. fsync and full-page writes are off. Only a server that is not
    // a primary also turns synchronous commit off, so a primary's commits can wait for a
    // synchronous standby.
    QString options = QStringLiteral("-k '%1' -c fsync=off -c full_page_writes=off -c max_connections=40").arg(folder_);
    if (!options_.primary)
        options += QStringLiteral(" -c synchronous_commit=off");
    if (options_.tls)
        options += QStringLiteral(" -c ssl=on -c ssl_cert_file='%1/server.crt' -c ssl_key_file='%1/server.key'").arg(folder_);
    for (const QString& setting : settings_)
        options += QStringLiteral(" -c ") + setting;
    // Without TCP, listen_addresses is empty, so only the socket in folder_ accepts connections.
    options += options_.tcp ? QStringLiteral(" -c listen_addresses='127.0.0.1' -p %1").arg(port_)
                            : QStringLiteral(" -c listen_addresses=''");
    // -w makes pg_ctl wait until the server accepts connections; the server's output goes to
    // server.log.
    runTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), folder_ + QStringLiteral("/data"), QStringLiteral("-l"),
                                       folder_ + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-o"),
                                       options, QStringLiteral("start")});
    // The flag is set only after pg_ctl has succeeded, so the destructor never stops a server
    // whose start failed.
    running_ = true;
}

void PgServer::stop()
{
    runTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), folder_ + QStringLiteral("/data"), QStringLiteral("-m"),
                                       QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
    running_ = false;
}

// The standby takes the primary's options but not its settings_. Its data comes from pg_basebackup
// instead of initdb, and -R writes the settings that make it follow the primary.
PgServer::PgServer(StandbyOf standby) : options_(standby.primary.options_)
{
    // The primary's folder is passed as -h, so the primary must listen on its socket only.
    Q_ASSERT_X(options_.primary && !options_.tcp, "PgServer", "a standby of a primary on its socket");
    prepareFolder();
    runTool(QStringLiteral("pg_basebackup"),
            {QStringLiteral("-D"), folder_ + QStringLiteral("/data"), QStringLiteral("-h"), standby.primary.folder_,
             QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-X"), QStringLiteral("stream"),
             QStringLiteral("-R"), QStringLiteral("--no-sync"), QStringLiteral("--checkpoint=fast")});
    start();
    watchForAnAbruptEnd();
    // Bounded: a standby that never streams fails the test that needs it.
    Conn primary(standby.primary.uri(QStringLiteral("postgres")));
    // Polls pg_stat_replication on the primary every 50 ms. After 1201 checks, about 60 s, it
    // throws.
    auto waitUntil = [&primary](const char* condition, const char* what) {
        const QByteArray sql = QByteArray("SELECT count(*) FROM pg_stat_replication WHERE ") + condition;
        for (int attempt = 0;; ++attempt) {
            PGresult* r = PQexec(primary.c, sql.constData());
            const bool met = PQresultStatus(r) == PGRES_TUPLES_OK && QByteArray(PQgetvalue(r, 0, 0)) != "0";
            PQclear(r);
            if (met)
                return;
            if (attempt == 1200)
                throw std::runtime_error(std::string("the test's standby server did not ") + what + " within 60 s");
            ::usleep(50000);
        }
    };
    waitUntil("state = 'streaming'", "start streaming");
    // The results of these two statements are not checked. Once the configuration is reloaded, the
    // primary waits at commit for any standby ('*'), and the next wait confirms that the standby
    // is reported as sync.
    PQclear(PQexec(primary.c, "ALTER SYSTEM SET synchronous_standby_names = '*'"));
    PQclear(PQexec(primary.c, "SELECT pg_reload_conf()"));
    waitUntil("sync_state = 'sync'", "become synchronous");
}

// The immediate mode stops without a shutdown checkpoint, as a crash would, so the next start runs
// crash recovery.
void PgServer::stopHard()
{
    runTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), folder_ + QStringLiteral("/data"), QStringLiteral("-m"),
                                       QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    running_ = false;
}

// -w waits until the standby has finished becoming a primary.
void PgServer::promote()
{
    runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), folder_ + QStringLiteral("/data"), QStringLiteral("-w"), QStringLiteral("promote")});
}

// Checks every 10 ms whether any session of this database waits for a lock. With a bound of 100 ms
// that is 10 checks, and a bound of 0 or less returns false without a query. The checking
// connection itself never waits for a lock.
bool PgServer::awaitLockWait(const QString& database, int boundMs) const
{
    Conn c(uri(database));
    for (int waited = 0; waited < boundMs; waited += 10) {
        PGresult* r = PQexec(c.c, "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                  "AND datname = current_database()");
        const bool waits = PQresultStatus(r) == PGRES_TUPLES_OK && QByteArray(PQgetvalue(r, 0, 0)) != "0";
        PQclear(r);
        if (waits)
            return true;
        ::usleep(10000);
    }
    return false;
}

// Any error from stopping is swallowed, because the destructor must not throw.
PgServer::~PgServer()
{
    try {
        if (running_)
            stop();
    } catch (...) {
    }
}

// The host is the socket folder in both cases. With TCP the port only chooses the socket file's
// name in that folder, so these URIs never use the network.
QString PgServer::uri(const QString& database, const QString& user) const
{
    const QString address = QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(database, folder_, user);
    return options_.tcp ? address + QStringLiteral("&port=%1").arg(port_) : address;
}

QString PgServer::createEmptyDatabase()
{
    // The process id keeps the names apart between test processes, and the counter keeps them
    // apart within one server.
    const QString name = QStringLiteral("journal_%1_%2").arg(getpid()).arg(++databases_);
    exec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1 OWNER journal").arg(name));
    // Handing over the public schema lets journal create tables in it.
    exec(name, QStringLiteral("ALTER SCHEMA public OWNER TO journal"));
    return name;
}

// Opens a new connection for each statement and throws with the server's error message unless the
// statement succeeded.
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

TempServerDatabase::TempServerDatabase(bool withTables) : TempServerDatabase(PgServer::instance(), withTables) {}

// The database is made through the server's admin URI; the tables, when asked for, are made
// through journal's URI.
TempServerDatabase::TempServerDatabase(PgServer& server, bool withTables) : server_(&server)
{
    name_ = server.createEmptyDatabase();
    uri_ = server.uri(name_, QStringLiteral("journal"));
    if (withTables)
        store::createServerDatabase(uri_);
}

// Writes the line and a newline, then sets the mode given by the caller. A group- or
// world-readable file, which libpq ignores, can be set up this way.
ScopedPasswordFile::ScopedPasswordFile(const QString& line, int mode)
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a folder for a password file");
    QFile f(path());
    if (!f.open(QIODevice::WriteOnly) || f.write((line + u'\n').toUtf8()) < 0)
        throw std::runtime_error("cannot write a password file");
    f.close();
    setMode(mode);
    // PGPASSFILE is set last, so a throw before it leaves the environment unchanged.
    variable_.emplace("PGPASSFILE", QFile::encodeName(path()));
}

QString ScopedPasswordFile::path() const
{
    return dir_.filePath(QStringLiteral("pgpass"));
}

void ScopedPasswordFile::setMode(int mode) const
{
    if (::chmod(QFile::encodeName(path()).constData(), mode_t(mode)) != 0)
        throw std::runtime_error("cannot set the mode of a password file");
}

ScopedServiceFile::ScopedServiceFile(const PgServer& server, const QString& database)
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a folder for a service file");
    QFile f(path());
    const QString text = QStringLiteral("[scrivlo]\nhost=127.0.0.1\nport=%1\ndbname=%2\nuser=journal\n")
                             .arg(server.port())
                             .arg(database);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write a service file");
    f.close();
    if (::chmod(QFile::encodeName(path()).constData(), 0644) != 0)
        throw std::runtime_error("cannot set the mode of a service file");
    variable_.emplace("PGSERVICEFILE", QFile::encodeName(path()));
}

QString ScopedServiceFile::path() const
{
    return dir_.filePath(QStringLiteral("pg_service.conf"));
}

// Each call connects anew and returns a separate Database.
std::shared_ptr<store::Database> TempServerDatabase::open() const
{
    return store::Database::connect(uri_);
}

void TempServerDatabase::exec(const QString& sql) const
{
    // The SQL is rewritten by serverSql first, so tests can write ?1 and the table names without
    // quotes.
    server_->exec(name_, serverSql(sql));
}

std::vector<QVariant> TempServerDatabase::column(const QString& sql, const std::vector<QVariant>& params) const
{
    Conn c(uri_);
    // All the texts are made before any pointer is taken. Pushing into texts later could move its
    // items and leave earlier pointers dangling.
    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    for (const QVariant& v : params)
        texts.push_back(v.isNull() ? QByteArray() : escaped(v.toString()));
    for (size_t i = 0; i < params.size(); ++i)
        values.push_back(params[i].isNull() ? nullptr : texts[i].constData());
    // Every parameter is sent as text and its type is left to the server. A null QVariant becomes
    // an SQL NULL.
    PGresult* r = PQexecParams(c.c, serverSql(sql).toUtf8().constData(), int(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const std::string err = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error("test SQL failed: " + err);
    }
    std::vector<QVariant> out;
    for (int i = 0; i < PQntuples(r); ++i) {
        // Only the first column is read. Integer types become qlonglong; every other type becomes
        // text with the server's escapes undone.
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
