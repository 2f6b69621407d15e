// SPDX-License-Identifier: GPL-3.0-or-later
// Scrivlo through a connection pooler (PgBouncer, Debian's pgbouncer) in
// front of the test run's own server. In session mode each computer keeps
// one server connection for as long as it is connected, and everything works
// as on a direct connection. In transaction mode a computer's statements go
// to whichever server connection is free, while the store prepares each
// statement once on "its" connection: that does not work (see the README),
// and the test shows how it fails.
#include "pg_server.h"
#include "store/database.h"
#include "store/recordset.h"
#include "store_test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <pwd.h>
#include <thread>
#include <unistd.h>

using namespace store;
using namespace store_test;
using testing_support::PgServer;
using testing_support::TempServerDatabase;

namespace {

// A PgBouncer of the test's own: listening only on a Unix socket in its own
// folder, passing every database on to the test server's socket, where the
// role journal is trusted (so is it here). Run as the server's unprivileged
// user when the tests run as root: PgBouncer refuses root.
class Bouncer {
public:
    Bouncer(const PgServer& server, const char* poolMode, int poolSize)
    {
        if (!dir_.isValid())
            throw std::runtime_error("cannot make a folder for PgBouncer");
        const QString program =
            QStandardPaths::findExecutable(QStringLiteral("pgbouncer"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        if (program.isEmpty())
            throw std::runtime_error("pgbouncer is not installed (Debian package pgbouncer, in scripts/packages.txt)");
        const QString folder = dir_.path();
        write(QStringLiteral("users.txt"), "\"journal\" \"\"\n");
        write(QStringLiteral("pgbouncer.ini"),
              QStringLiteral("[databases]\n* = host=%1\n[pgbouncer]\nlisten_addr =\nlisten_port = %2\nunix_socket_dir = %3\n"
                             "auth_type = trust\nauth_file = %3/users.txt\npool_mode = %4\ndefault_pool_size = %5\n"
                             "max_client_conn = 20\nlogfile = %3/pgbouncer.log\npidfile = %3/pgbouncer.pid\n")
                  .arg(server.socketFolder())
                  .arg(kPort)
                  .arg(folder, QLatin1String(poolMode))
                  .arg(poolSize)
                  .toUtf8());
        const QString config = folder + QStringLiteral("/pgbouncer.ini");
        if (geteuid() == 0) {
            const QString user = qEnvironmentVariable("SCRIVLO_PG_USER", QStringLiteral("postgres"));
            const passwd* pw = getpwnam(user.toLocal8Bit().constData());
            if (!pw)
                throw std::runtime_error("no user " + user.toStdString() + " to run PgBouncer as");
            for (const QString& f : {folder, folder + QStringLiteral("/users.txt"), config})
                if (::chown(QFile::encodeName(f).constData(), pw->pw_uid, pw->pw_gid) != 0)
                    throw std::runtime_error("cannot hand PgBouncer's folder over");
            process_.start(QStringLiteral("runuser"), {QStringLiteral("-u"), user, QStringLiteral("--"), program, config});
        } else {
            process_.start(program, {config});
        }
        // Ready once it answers on its socket.
        for (int i = 0; i < 300 && PQping(uri(QStringLiteral("postgres")).toUtf8().constData()) != PQPING_OK; ++i) {
            if (process_.state() == QProcess::NotRunning)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (PQping(uri(QStringLiteral("postgres")).toUtf8().constData()) != PQPING_OK)
            throw std::runtime_error("PgBouncer did not start: " + process_.readAll().toStdString() +
                                     log().toStdString());
    }
    ~Bouncer()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(10000);
    }
    QString uri(const QString& database) const
    {
        return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=journal").arg(database, dir_.path()).arg(kPort);
    }
    QString log() const
    {
        QFile f(dir_.filePath(QStringLiteral("pgbouncer.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    static constexpr int kPort = 6432;
    void write(const QString& name, const QByteArray& text)
    {
        QFile f(dir_.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            throw std::runtime_error("cannot write PgBouncer's settings");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    QTemporaryDir dir_;
    QProcess process_;
};

const QDate March5(2006, 3, 5);

QString subjectOn(Database& db, const QString& user, const QDate& date)
{
    auto rs = db.openRecordset(dayStatement(user, date));
    return rs->recordCount() == 0 ? QString() : rs->field(QStringLiteral("Subject")).toString();
}

} // namespace

// Two computers through a pool of one server connection each: they add,
// read each other's entries, change one in a transaction, and the server's
// unique index still refuses a second entry for the same date.
TEST(PgBouncer, InSessionModeTwoComputersWorkAsOnADirectConnection)
{
    TempServerDatabase journal;
    Bouncer bouncer(PgServer::instance(), "session", 2);
    auto first = Database::connect(bouncer.uri(journal.name()));
    auto second = Database::connect(bouncer.uri(journal.name()));

    addEntryThrough(*first, QStringLiteral("alice"), March5, QStringLiteral("from the first"));
    addEntryThrough(*second, QStringLiteral("bob"), March5, QStringLiteral("from the second"));
    EXPECT_EQ(subjectOn(*second, QStringLiteral("alice"), March5), QStringLiteral("from the first"));
    EXPECT_EQ(subjectOn(*first, QStringLiteral("bob"), March5), QStringLiteral("from the second"));
    {
        Transaction change(*second);
        auto rs = second->openRecordset(dayAllStatement(QStringLiteral("alice"), March5));
        rs->edit();
        rs->setField(QStringLiteral("Subject"), QStringLiteral("changed"));
        rs->update();
        change.commit();
    }
    EXPECT_EQ(subjectOn(*first, QStringLiteral("alice"), March5), QStringLiteral("changed"));
    try {
        addEntryThrough(*first, QStringLiteral("Bob"), March5, QStringLiteral("twice"));
        ADD_FAILURE() << "a second entry for the same date was stored";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Duplicate) << e.what();
    }
    EXPECT_EQ(journal.column(QStringLiteral("SELECT count(*) FROM Entry")), std::vector<QVariant>{qlonglong(2)});
}

// Transaction mode hands each statement to any free server connection, and
// the store names its prepared statements per connection: through a pool of
// one server connection the second computer's first statement meets the
// first computer's statement of the same name, and is refused.
TEST(PgBouncer, InTransactionModeASecondComputerIsRefused)
{
    TempServerDatabase journal;
    Bouncer bouncer(PgServer::instance(), "transaction", 1);
    auto first = Database::connect(bouncer.uri(journal.name()));
    try {
        auto second = Database::connect(bouncer.uri(journal.name()));
        ADD_FAILURE() << "a second computer connected through transaction pooling";
    } catch (const StoreError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("prepared statement"))) << e.what();
    }
}
