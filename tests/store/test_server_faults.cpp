// SPDX-License-Identifier: GPL-3.0-or-later
// A network that fails between the program and its server, played by a
// loopback proxy in front of a real server on TCP: no action waits forever.
// Connecting, a statement under way and an idle connection each end, when
// the network stops answering or is cut, in the "cannot be reached" kind of
// error within a bounded wait; once the network is back the next action works
// on the same Database. A slow network that still answers is not cut off,
// and the waits the engine sets reach the connection's socket.
#include "pg_server.h"
#include "store/database.h"
#include "store/recordset.h"
#include "store_test_util.h"
#include "tcp_proxy.h"
#include "bounded_wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace store;
using namespace store_test;
using testing_support::PgServer;
using testing_support::ScopedPasswordFile;
using testing_support::TcpProxy;
using testing_support::TempServerDatabase;
using testing_support::Watchdog;
using testing_support::kGenerousBoundMs;
using testing_support::recordSeconds;

namespace {

const QDate March5(2006, 3, 5);

PgServer& tcpServer()
{
    static PgServer server(PgServer::Options{true, false});
    return server;
}

// A journal on the TCP server reached through the proxy, the password in a
// password file of the test's own.
class ServerFaults : public ::testing::Test {
protected:
    ServerFaults()
        : journal(tcpServer()),
          passwords(QStringLiteral("127.0.0.1:*:*:journal:%1").arg(PgServer::journalPassword()), 0600),
          proxy(tcpServer().port())
    {
    }

    QString address(const QString& extra = QString()) const
    {
        return QStringLiteral("postgresql://journal@127.0.0.1:%1/%2%3").arg(proxy.port()).arg(journal.name(), extra);
    }

    // The StoreError of f and how long f took to give it.
    static std::pair<StoreError, qint64> timedError(const std::function<void()>& f)
    {
        Watchdog watchdog(std::chrono::milliseconds(2 * kGenerousBoundMs), "an action on a failed network");
        QElapsedTimer clock;
        clock.start();
        StoreError e = errorOf(f);
        return {e, clock.elapsed()};
    }

    TempServerDatabase journal;
    ScopedPasswordFile passwords;
    TcpProxy proxy;
};

// The value of a TCP option on each of this process's sockets connected to
// 127.0.0.1:port.
std::vector<int> optionOnSocketsTo(int port, int level, int option)
{
    std::vector<int> values;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        const int fd = name.toInt();
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != port)
            continue;
        int value = -1;
        socklen_t size = sizeof value;
        if (::getsockopt(fd, level, option, &value, &size) == 0)
            values.push_back(value);
    }
    return values;
}

TEST_F(ServerFaults, TheWaitsReachTheConnectionsSocketAndAnAddressMayChangeThem)
{
    const struct {
        const char* what;
        QString extra;
        int idle;
    } cases[] = {
        {"the program's own", QString(), 10},
        {"the address's own", QStringLiteral("?keepalives_idle=30"), 30},
    };
    for (const auto& c : cases) {
        auto db = Database::connect(address(c.extra));
        EXPECT_EQ(optionOnSocketsTo(proxy.port(), SOL_SOCKET, SO_KEEPALIVE), std::vector<int>{1}) << c.what;
        EXPECT_EQ(optionOnSocketsTo(proxy.port(), IPPROTO_TCP, TCP_KEEPIDLE), std::vector<int>{c.idle}) << c.what;
        EXPECT_EQ(optionOnSocketsTo(proxy.port(), IPPROTO_TCP, TCP_KEEPINTVL), std::vector<int>{3}) << c.what;
        EXPECT_EQ(optionOnSocketsTo(proxy.port(), IPPROTO_TCP, TCP_KEEPCNT), std::vector<int>{3}) << c.what;
        EXPECT_EQ(optionOnSocketsTo(proxy.port(), IPPROTO_TCP, TCP_USER_TIMEOUT), std::vector<int>{10000}) << c.what;
    }
}

// Each fault, while connecting or on a connection made and left idle: the
// action during the fault ends in an Unreachable error that says what
// happened, within the bound; the network back, the next action works.
TEST_F(ServerFaults, ADeadOrCutNetworkIsReportedWithinABoundAndTheNextActionWorksOnceItIsBack)
{
    enum class Fault { BlackHole, Cut };
    enum class When { Connecting, Idle };
    const struct {
        const char* what;
        Fault fault;
        When when;
        const char* says;
    } cases[] = {
        {"connecting, no answer", Fault::BlackHole, When::Connecting, "cannot be reached"},
        {"connecting, cut", Fault::Cut, When::Connecting, "cannot be reached"},
        {"idle connection, no answer", Fault::BlackHole, When::Idle, "did not answer"},
        {"idle connection, cut", Fault::Cut, When::Idle, "was lost"},
    };
    int day = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<Database> db;
        if (c.when == When::Idle) {
            db = Database::connect(address());
            if (day == 0)
                addUserThrough(*db, QStringLiteral("alice"));
            addEntryThrough(*db, QStringLiteral("alice"), March5.addDays(day++));
        }
        c.fault == Fault::BlackHole ? proxy.blackHole() : proxy.cut();
        const auto [e, ms] = timedError([&] {
            if (c.when == When::Connecting)
                db = Database::connect(address());
            else
                addEntryThrough(*db, QStringLiteral("alice"), March5.addDays(day));
        });
        recordSeconds(c.what, ms);
        EXPECT_EQ(int(e.kind()), int(ErrorKind::Unreachable)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << e.message().toStdString();
        EXPECT_LT(ms, kGenerousBoundMs);
        EXPECT_EQ(journal.count(QStringLiteral("Entry")), day) << "nothing half-stored";

        proxy.pass();
        if (!db) {
            db = Database::connect(address());
            if (day == 0)
                addUserThrough(*db, QStringLiteral("alice"));
        }
        addEntryThrough(*db, QStringLiteral("alice"), March5.addDays(day++));
        EXPECT_EQ(journal.count(QStringLiteral("Entry")), day);
        EXPECT_EQ(db->openRecordset(dayStatement(QStringLiteral("alice"), March5))->recordCount(), 1);
    }
}

// A statement already on its way when the network stops answering: here one
// that waits for a lock another session holds, whose answer, once the lock
// goes, is lost in the network.
TEST_F(ServerFaults, AStatementUnderWayWhenTheNetworkStopsAnsweringEndsWithinABound)
{
    auto db = Database::connect(address());
    addUserThrough(*db, QStringLiteral("alice"));
    PGconn* holder = PQconnectdb(tcpServer().uri(journal.name()).toUtf8().constData());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
    PQclear(PQexec(holder, "BEGIN; LOCK TABLE \"Entry\" IN ACCESS EXCLUSIVE MODE"));

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> faultAt{-1};
    std::atomic<qint64> endAt{-1};
    StoreError e(ErrorKind::Usage, QString());
    std::thread action([&] {
        e = errorOf([&] { addEntryThrough(*db, QStringLiteral("alice"), March5); });
        endAt = clock.elapsed();
    });
    // Once the statement waits for the lock on the server, the network
    // stops answering, and then the lock goes.
    EXPECT_TRUE(tcpServer().awaitLockWait(journal.name(), int(kGenerousBoundMs)))
        << "the statement never waited for the lock";
    faultAt = clock.elapsed();
    proxy.blackHole();
    PQclear(PQexec(holder, "COMMIT"));
    PQfinish(holder);
    {
        Watchdog watchdog(std::chrono::milliseconds(2 * kGenerousBoundMs), "a statement on a failed network");
        action.join();
    }

    const qint64 tookMs = endAt - faultAt;
    recordSeconds("a statement under way, no answer", tookMs);
    EXPECT_EQ(int(e.kind()), int(ErrorKind::Unreachable)) << e.message().toStdString();
    EXPECT_TRUE(e.message().contains(QLatin1String("did not answer"))) << e.message().toStdString();
    EXPECT_GE(tookMs, 0);
    EXPECT_LT(tookMs, kGenerousBoundMs);

    proxy.pass();
    addEntryThrough(*db, QStringLiteral("alice"), March5);
    EXPECT_EQ(journal.count(QStringLiteral("Entry")), 1);
}

// A network slow in both directions (200 ms each way, a far link): every
// action works, nothing is cut off.
TEST_F(ServerFaults, ASlowNetworkThatStillAnswersIsNotCutOff)
{
    proxy.delay(std::chrono::milliseconds(200));
    QElapsedTimer clock;
    clock.start();
    auto db = Database::connect(address());
    addUserThrough(*db, QStringLiteral("alice"));
    for (int i = 0; i < 2; ++i)
        addEntryThrough(*db, QStringLiteral("alice"), March5.addDays(i));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(db->openRecordset(dayStatement(QStringLiteral("alice"), March5.addDays(i)))->recordCount(), i < 2 ? 1 : 0);
    recordSeconds("connecting and six actions, 200 ms each way", clock.elapsed());
    EXPECT_EQ(journal.count(QStringLiteral("Entry")), 2);
    EXPECT_GE(proxy.accepted(), 1);
}

} // namespace
