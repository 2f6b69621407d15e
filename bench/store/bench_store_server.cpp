// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the store on a PostgreSQL server against libpq used directly,
// in the same run, on a journal of 100 users and 100,000 entries (1,000
// each) on a throwaway local server that the benchmark starts itself (as the
// tests do; run as the user postgres when started as root):
//   DaySearch    one user's entry for one date (the entry screen's search);
//   EntryCount   counting one user's 1,000 entries with MoveLast (the main
//                menu's welcome text);
//   NameTaken    the add-user check, Count(*) over LCase(Username).
// Each runs through the store (statement text in, fields out) and as the same
// query written directly as a libpq prepared statement (prepared once, then
// run with its parameters), reading the same values. After the run the ratio
// store / direct of each pair is printed. On a busy machine run it as
//   bench_store_server --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "pg_server.h"
#include "ratio_reporter.h"
#include "store/database.h"
#include "store/recordset.h"

#include <QCoreApplication>
#include <QDate>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <random>

namespace {

constexpr int Users = 100;
constexpr int EntriesPerUser = 1000;
const QDate FirstDay(2000, 1, 1);

QString userName(int i)
{
    return QStringLiteral("User%1").arg(i, 3, 10, QLatin1Char('0'));
}

class Fixture {
public:
    Fixture()
    {
        // Rows made on the server itself: subjects of 30 and bodies of 300
        // characters, dates going round the users as after years of use.
        journal_.exec(QStringLiteral(
            "INSERT INTO Users (Username, Password) SELECT 'User' || lpad(u::text, 3, '0'), "
            "'0123456789ABCDEF0123456789ABCDEF' FROM generate_series(0, %1) u")
                          .arg(Users - 1));
        journal_.exec(QStringLiteral(
            "INSERT INTO Entry (Username, \"Date\", Subject, Entry) SELECT 'User' || lpad(u::text, 3, '0'), "
            "timestamp '2000-01-01' + d * interval '1 day', left(repeat(md5(random()::text), 2), 30), "
            "left(repeat(md5(random()::text), 10), 300) FROM generate_series(0, %1) d, generate_series(0, %2) u "
            "ORDER BY d, u")
                          .arg(EntriesPerUser - 1)
                          .arg(Users - 1));
        journal_.exec(QStringLiteral("ANALYZE"));
        db_ = journal_.open();
        raw_ = PQconnectdb(journal_.source().toUtf8().constData());
        if (PQstatus(raw_) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(raw_));
    }
    ~Fixture() { PQfinish(raw_); }

    store::Database& db() { return *db_; }
    PGconn* raw() { return raw_; }

private:
    testing_support::TempServerDatabase journal_;
    std::shared_ptr<store::Database> db_;
    PGconn* raw_ = nullptr;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

struct Pick {
    QString user;
    QDate date;
};
const std::vector<Pick>& picks()
{
    static const std::vector<Pick> p = [] {
        std::mt19937 gen(2);
        std::vector<Pick> v;
        for (int i = 0; i < 4096; ++i)
            v.push_back({userName(int(gen() % Users)), FirstDay.addDays(int(gen() % EntriesPerUser))});
        return v;
    }();
    return p;
}

// A statement prepared once on the direct connection.
struct Direct {
    QByteArray name;
    Direct(const char* statementName, const char* sql) : name(statementName)
    {
        PGresult* r = PQprepare(fixture().raw(), statementName, sql, 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            throw std::runtime_error(PQerrorMessage(fixture().raw()));
    }
    PGresult* run(const std::vector<QByteArray>& params)
    {
        std::vector<const char*> values;
        for (const QByteArray& p : params)
            values.push_back(p.constData());
        return PQexecPrepared(fixture().raw(), name.constData(), int(values.size()), values.data(), nullptr, nullptr, 0);
    }
};

QByteArray storedDate(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")).toUtf8() + " 00:00:00";
}

void DaySearch_Store(benchmark::State& state)
{
    store::Database& db = fixture().db();
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        auto rs = db.openRecordset(QStringLiteral("SELECT Username, [Date], Subject, Entry From Entry WHERE Username='") +
                                   p.user + QStringLiteral("' AND [Date] = #") + p.date.toString(QStringLiteral("MM/dd/yyyy")) +
                                   QStringLiteral("#"));
        if (rs->recordCount() < 1)
            state.SkipWithError("entry not found");
        QString subject = rs->field(QStringLiteral("subject")).toString();
        QString entry = rs->field(QStringLiteral("Entry")).toString();
        benchmark::DoNotOptimize(subject);
        benchmark::DoNotOptimize(entry);
        rs->close();
    }
}

void DaySearch_Direct(benchmark::State& state)
{
    fixture();
    static Direct q("day", "SELECT rowid, \"Username\", \"Date\", \"Subject\", \"Entry\" FROM \"Entry\" "
                           "WHERE scrivlo_fold(\"Username\") = scrivlo_fold($1) AND \"Date\" = $2 ORDER BY rowid LIMIT 2");
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        PGresult* r = q.run({p.user.toUtf8(), storedDate(p.date)});
        if (PQntuples(r) != 1)
            state.SkipWithError("entry not found");
        QString subject = QString::fromUtf8(PQgetvalue(r, 0, 3), PQgetlength(r, 0, 3));
        QString entry = QString::fromUtf8(PQgetvalue(r, 0, 4), PQgetlength(r, 0, 4));
        benchmark::DoNotOptimize(subject);
        benchmark::DoNotOptimize(entry);
        PQclear(r);
    }
}

void EntryCount_Store(benchmark::State& state)
{
    store::Database& db = fixture().db();
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        auto rs = db.openRecordset(QStringLiteral("SELECT * From Entry WHERE Username = '") + p.user + QStringLiteral("'"));
        int count = rs->recordCount();
        if (count > 0) {
            rs->moveLast();
            count = rs->recordCount();
        }
        if (count != EntriesPerUser)
            state.SkipWithError("wrong count");
        rs->close();
    }
}

void EntryCount_Direct(benchmark::State& state)
{
    fixture();
    static Direct q("count", "SELECT count(*) FROM \"Entry\" WHERE scrivlo_fold(\"Username\") = scrivlo_fold($1)");
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        PGresult* r = q.run({p.user.toUtf8()});
        if (QByteArray(PQgetvalue(r, 0, 0)).toInt() != EntriesPerUser)
            state.SkipWithError("wrong count");
        PQclear(r);
    }
}

void NameTaken_Store(benchmark::State& state)
{
    store::Database& db = fixture().db();
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        auto rs = db.openRecordset(QStringLiteral("SELECT Count(*) FROM Users WHERE LCase(Username) = '") + p.user.toLower() +
                                   QStringLiteral("'"));
        rs->moveFirst();
        if (rs->field(0).toInt() != 1)
            state.SkipWithError("name not found");
        rs->close();
    }
}

void NameTaken_Direct(benchmark::State& state)
{
    fixture();
    static Direct q("taken", "SELECT count(*) FROM \"Users\" WHERE scrivlo_fold(\"Username\") = scrivlo_fold($1)");
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        PGresult* r = q.run({p.user.toLower().toUtf8()});
        if (QByteArray(PQgetvalue(r, 0, 0)).toInt() != 1)
            state.SkipWithError("name not found");
        PQclear(r);
    }
}

BENCHMARK(DaySearch_Store);
BENCHMARK(DaySearch_Direct);
BENCHMARK(EntryCount_Store);
BENCHMARK(EntryCount_Direct);
BENCHMARK(NameTaken_Store);
BENCHMARK(NameTaken_Direct);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();  // built before any timing
    bench_store::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
