// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen when the server fails under it, on real servers that the
// tests start: a network that stops answering in the middle of a save (the
// message comes within a bound, the typed text stays, and the same Accept
// stores it once the network is back), and a primary server that dies while
// an entry is being saved, its synchronous standby promoted: the saving
// screen says so and keeps the text, the same Accept stores the entry on the
// new primary, another computer saving all the while loses no save it was
// told of, and neither needs a restart. Both reach their servers through an
// address as written in scrivlo.conf. And a server whose disk is full: the
// save says so, keeps the text and stores nothing; with room again, the same
// Accept stores it.
#include "app/program_settings.h"
#include "crypto/scramble.h"
#include "entry_screen_fixture.h"
#include "pg_server.h"
#include "store/database.h"
#include "store/recordset.h"
#include "tcp_proxy.h"
#include "bounded_wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <libpq-fe.h>

#include <QProcess>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

using app::Icon;
using testing_support::PgServer;
using testing_support::TcpProxy;
using testing_support::TempServerDatabase;
using testing_support::kGenerousBoundMs;
using testing_support::recordSeconds;

namespace {

const QDate Today = testing_support::kEntryScreenToday;
const QString Key = QStringLiteral("OvlnaRvvpt");

// The address as the program reads it from scrivlo.conf in a folder of the
// test's own.
QString addressThroughSettings(const QString& written)
{
    static QTemporaryDir folder;
    QFile conf(folder.filePath(QLatin1String(app::kSettingsFileName)));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    conf.write("[database]\nserver=" + written.toUtf8() + "\n");
    conf.close();
    return app::readDatabaseSettings(folder.path()).server;
}

// The first column of a query's rows, through libpq straight to a server.
std::set<QString> rowsOf(const QString& uri, const char* sql)
{
    std::set<QString> out;
    PGconn* c = PQconnectdb(uri.toUtf8().constData());
    PGresult* r = PQexec(c, sql);
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
        out.insert(QString::fromUtf8(PQgetvalue(r, i, 0)));
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        ADD_FAILURE() << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return out;
}

class EntryServerFaults : public testing_support::EntryScreenFixture {
protected:
    QString title() { return ctl<QLabel>("lblTitle")->text(); }
    void type(const QString& subjectText, const QString& bodyText)
    {
        click("cmdAdd");
        QTest::keyClicks(subject(), subjectText);
        QTest::keyClicks(body(), bodyText);
    }
    void expectAdded(const QString& subjectText)
    {
        script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: ") + subjectText,
                             QStringLiteral("Add Entry Successful"), Icon::None);
    }
    void expectTextKept(const QString& subjectText, const QString& bodyText)
    {
        EXPECT_EQ(title(), QStringLiteral("Entry Database [Add New Entry Mode]"));
        EXPECT_EQ(subject()->text(), subjectText);
        EXPECT_EQ(body()->toPlainText(), bodyText);
    }
};

TEST_F(EntryServerFaults, ANetworkThatStopsAnsweringDuringASaveIsReportedTheTextStaysAndAcceptWorksOnceItIsBack)
{
    PgServer server(PgServer::Options{true, false});
    TempServerDatabase journal(server);
    journal.addUser(QStringLiteral("O'Hara"), QStringLiteral("secret"));
    testing_support::ScopedPasswordFile passwords(
        QStringLiteral("127.0.0.1:*:*:journal:%1").arg(PgServer::journalPassword()), 0600);
    TcpProxy proxy(server.port());
    const QString address = addressThroughSettings(
        QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=journal").arg(proxy.port()).arg(journal.name()));

    showMenu(store::Database::connect(address), QStringLiteral("O'Hara"));
    openFromMenu();
    type(QStringLiteral("Kept"), QStringLiteral("through the silence"));
    proxy.blackHole();
    script.expectMessageContaining(QStringLiteral("did not answer"), QStringLiteral("Database Error"), Icon::Exclamation);
    QElapsedTimer clock;
    clock.start();
    {
        testing_support::Watchdog watchdog(std::chrono::milliseconds(2 * kGenerousBoundMs), "a save on a failed network");
        click("cmdAccept");
    }
    const qint64 ms = clock.elapsed();
    recordSeconds("a save into a network that stopped answering", ms);
    EXPECT_LT(ms, kGenerousBoundMs);
    expectTextKept(QStringLiteral("Kept"), QStringLiteral("through the silence"));
    EXPECT_EQ(journal.count(QStringLiteral("Entry")), 0);

    proxy.pass();
    expectAdded(QStringLiteral("Kept"));
    click("cmdAccept");
    EXPECT_EQ(title(), QStringLiteral("Entry Database [Search Mode]"));
    EXPECT_EQ(journal.column(QStringLiteral("SELECT Subject FROM Entry")),
              std::vector<QVariant>{ScrambleText(QStringLiteral("Kept"), Key)});
    EXPECT_TRUE(script.scriptUsedUp());
}

// Another computer: saves entries of its own user one after another on a
// thread of its own, through its own Database that it never reopens, and
// notes each save it was told of; a save that failed is tried again.
class OtherComputer {
public:
    explicit OtherComputer(const QString& address) : db_(store::Database::connect(address))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~OtherComputer() { stop(); }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int savesAfterAFailure() const { return savesAfterFailure_; }
    // After stop(): the dates of the saves it was told of, and how many tries failed.
    const std::vector<QDate>& reported() const { return reported_; }
    int failures() const { return failures_; }

private:
    void run()
    {
        QDate day(2001, 1, 1);
        while (!stopping_) {
            try {
                auto rs = db_->openRecordset(
                    QStringLiteral("Select * from entry WHERE Username='bob' AND [Date] = #%1#")
                        .arg(day.toString(QStringLiteral("MM/dd/yyyy"))));
                if (rs->recordCount() == 0) {
                    rs->addNew();
                    rs->setField(QStringLiteral("Username"), QStringLiteral("bob"));
                    rs->setField(QStringLiteral("Date"), day);
                    rs->setField(QStringLiteral("Subject"), QStringLiteral("s"));
                    rs->setField(QStringLiteral("Entry"), QStringLiteral("b"));
                    rs->update();
                    reported_.push_back(day);
                    if (failures_ > 0)
                        ++savesAfterFailure_;
                }
                // else: a save whose answer was lost had reached the server.
                day = day.addDays(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } catch (const store::StoreError&) {
                ++failures_;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    std::shared_ptr<store::Database> db_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> failures_{0};
    std::atomic<int> savesAfterFailure_{0};
    std::vector<QDate> reported_;
};

TEST_F(EntryServerFaults, APrimaryThatDiesDuringASaveFailsOverToItsStandbyWithNoSaveLostAndNoRestart)
{
    PgServer primary(PgServer::Options{false, false, true});
    TempServerDatabase journal(primary);
    journal.addUser(QStringLiteral("O'Hara"), QStringLiteral("secret"));
    journal.addUser(QStringLiteral("bob"), QStringLiteral("secret"));
    PgServer standby(PgServer::StandbyOf{primary});
    // Both hosts in one address; libpq takes the first that accepts changes.
    const QString written = QStringLiteral("postgresql:///%1?host=%2,%3&user=journal&target_session_attrs=read-write")
                                .arg(journal.name(), primary.socketFolder(), standby.socketFolder());
    const QString address = addressThroughSettings(written);
    ASSERT_EQ(address, written);

    showMenu(store::Database::connect(address), QStringLiteral("O'Hara"));
    openFromMenu();
    OtherComputer other(address);
    // A save reported before the failure.
    pick(Today.addDays(-1));
    type(QStringLiteral("Before"), QStringLiteral("saved first"));
    expectAdded(QStringLiteral("Before"));
    click("cmdAccept");

    // The next save is held up on the primary: another session stores an
    // entry for the same date and does not commit, so the screen's insert
    // waits for it. While it waits the primary dies and the standby is
    // promoted.
    pick(Today);
    type(QStringLiteral("During"), QStringLiteral("typed while the primary died"));
    PGconn* holder = PQconnectdb(primary.uri(journal.name()).toUtf8().constData());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, QStringLiteral("BEGIN; INSERT INTO \"Entry\" (\"Username\", \"Date\", \"Subject\", \"Entry\") "
                                          "VALUES ('o''hara', '%1', 'x', 'y')")
                               .arg(Today.toString(Qt::ISODate))
                               .toUtf8()
                               .constData()));
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> failedAt{-1};
    std::atomic<qint64> promotedAt{-1};
    std::atomic<bool> waited{false};
    std::thread failure([&] {
        waited = primary.awaitLockWait(journal.name(), int(kGenerousBoundMs));
        failedAt = clock.elapsed();
        primary.stopHard();
        standby.promote();
        promotedAt = clock.elapsed();
    });
    script.expectMessageContaining(QStringLiteral("was lost"), QStringLiteral("Database Error"), Icon::Exclamation);
    {
        testing_support::Watchdog watchdog(std::chrono::milliseconds(2 * kGenerousBoundMs), "a save as the primary died");
        click("cmdAccept");
    }
    const qint64 messageAt = clock.elapsed();
    failure.join();
    PQfinish(holder);
    ASSERT_TRUE(waited) << "the save never waited on the primary";
    recordSeconds("failover: from the primary's death to the message", messageAt - failedAt);
    recordSeconds("failover: from the primary's death to the standby promoted", promotedAt - failedAt);
    EXPECT_LT(messageAt - failedAt, kGenerousBoundMs);
    expectTextKept(QStringLiteral("During"), QStringLiteral("typed while the primary died"));

    // The same Accept, on the same screen, stores the entry on the new primary.
    expectAdded(QStringLiteral("During"));
    click("cmdAccept");
    recordSeconds("failover: from the primary's death to the next save", clock.elapsed() - failedAt);
    EXPECT_EQ(title(), QStringLiteral("Entry Database [Search Mode]"));
    EXPECT_TRUE(script.scriptUsedUp());

    // The other computer goes on saving on the new primary, without a
    // restart (bounded: it has a minute to save three entries).
    QElapsedTimer waiting;
    waiting.start();
    while (other.savesAfterAFailure() < 3 && waiting.elapsed() < kGenerousBoundMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    other.stop();
    EXPECT_GE(other.savesAfterAFailure(), 3);
    std::printf("[ figure ] failover: the other computer's saves reported %zu, tries failed %d\n",
                other.reported().size(), other.failures());

    // No save reported to either is missing on the new primary.
    const QString promoted = standby.uri(journal.name());
    const std::set<QString> bobs =
        rowsOf(promoted, "SELECT to_char(\"Date\", 'YYYY-MM-DD') FROM \"Entry\" WHERE \"Username\" = 'bob'");
    int lost = 0;
    for (const QDate& d : other.reported())
        lost += bobs.count(d.toString(Qt::ISODate)) == 0 ? 1 : 0;
    std::printf("[ figure ] failover: saves lost %d\n", lost);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(rowsOf(promoted, "SELECT to_char(\"Date\", 'YYYY-MM-DD') FROM \"Entry\" WHERE \"Username\" = 'O''Hara'"),
              (std::set<QString>{Today.addDays(-1).toString(Qt::ISODate), Today.toString(Qt::ISODate)}));
}

// A small disk for the server: a tmpfs of 1 MB mounted by root in a folder
// of the test's own (made by root, mode 0711: no other user can put anything
// in its place) and owned by the server's user. Unmounted when it goes.
class SmallDisk {
public:
    // Mounts it for the server's user; false, with the reason in whyNot(),
    // where this machine does not allow it.
    bool mount(const QString& owner)
    {
        const passwd* pw = owner.isEmpty() ? nullptr : getpwnam(owner.toLocal8Bit().constData());
        if (geteuid() != 0 || !pw) {
            whyNot_ = QStringLiteral("mounting a small disk for the server needs root and a server user");
            return false;
        }
        const QByteArray folder = QFile::encodeName(dir_.path());
        path_ = dir_.filePath(QStringLiteral("disk"));
        if (!dir_.isValid() || ::chmod(folder.constData(), 0711) != 0 ||
            ::mkdir(QFile::encodeName(path_).constData(), 0700) != 0) {
            whyNot_ = QStringLiteral("cannot make a folder for the small disk");
            return false;
        }
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=1m,mode=0700,uid=%1,gid=%2").arg(pw->pw_uid).arg(pw->pw_gid),
                     QStringLiteral("tmpfs"), path_});
        if (!mount.waitForFinished(60000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            whyNot_ = QStringLiteral("this machine does not let the tests mount a tmpfs: ") +
                      QString::fromLocal8Bit(mount.readAll()).trimmed();
        else
            mounted_ = true;
        return mounted_;
    }
    ~SmallDisk()
    {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path_});
    }
    const QString& whyNot() const { return whyNot_; }
    const QString& path() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
    QString whyNot_;
    bool mounted_ = false;
};

TEST_F(EntryServerFaults, AFullDiskOnTheServerIsReportedTheTextStaysNothingIsStoredAndAcceptWorksWithRoomAgain)
{
    SmallDisk disk;  // outlives the server on it
    PgServer server(PgServer::Options{});
    if (!disk.mount(server.serverUser()))
        GTEST_SKIP() << disk.whyNot().toStdString();
    TempServerDatabase journal(server);
    journal.addUser(QStringLiteral("O'Hara"), QStringLiteral("secret"));
    // The entries on the small disk (none yet: an entry needs a new page),
    // and the disk filled up.
    server.exec(QStringLiteral("postgres"), QStringLiteral("CREATE TABLESPACE small LOCATION '%1'").arg(disk.path()));
    journal.exec(QStringLiteral("ALTER TABLE \"Entry\" SET TABLESPACE small; ALTER INDEX \"PrimaryKey\" SET TABLESPACE small; "
                                "ALTER INDEX \"EntryByUser\" SET TABLESPACE small; "
                                "CREATE TABLE filler (t text) TABLESPACE small"));
    bool full = false;
    for (int i = 0; i < 2000 && !full; ++i) {
        try {
            journal.exec(QStringLiteral("INSERT INTO filler SELECT string_agg(md5(random()::text), '') "
                                        "FROM generate_series(1, 40)"));
        } catch (const std::runtime_error& e) {
            full = QString::fromUtf8(e.what()).contains(QLatin1String("No space left"));
            ASSERT_TRUE(full) << e.what();
        }
    }
    ASSERT_TRUE(full) << "the small disk never filled";

    showMenu(journal.open(), QStringLiteral("O'Hara"));
    openFromMenu();
    type(QStringLiteral("Full"), QStringLiteral("typed on a full disk"));
    script.expectMessageContaining(QStringLiteral("disk is full"), QStringLiteral("Database Error"), Icon::Exclamation);
    click("cmdAccept");
    expectTextKept(QStringLiteral("Full"), QStringLiteral("typed on a full disk"));
    EXPECT_EQ(journal.count(QStringLiteral("Entry")), 0);

    journal.exec(QStringLiteral("DROP TABLE filler"));
    expectAdded(QStringLiteral("Full"));
    click("cmdAccept");
    EXPECT_EQ(title(), QStringLiteral("Entry Database [Search Mode]"));
    EXPECT_EQ(journal.column(QStringLiteral("SELECT Subject FROM Entry")),
              std::vector<QVariant>{ScrambleText(QStringLiteral("Full"), Key)});
    EXPECT_TRUE(script.scriptUsedUp());
}

} // namespace
