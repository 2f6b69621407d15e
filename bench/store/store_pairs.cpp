// SPDX-License-Identifier: GPL-3.0-or-later
#include "store_pairs.h"

#include "bench_main.h"
#include "journal_seed.h"
#include "store/database.h"
#include "store/recordset.h"

namespace store_pairs {

// Pads the number to three digits with zeros, so 7 gives "User007" and 42 gives "User042"; the 100
// users are User000 to User099.
QString userName(int i)
{
    return QStringLiteral("User%1").arg(i, 3, 10, QLatin1Char('0'));
}

// A date at midnight, so 2000-01-01 gives "2000-01-01 00:00:00".
QString storedDate(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

const std::vector<Pick>& picks()
{
    // Built once on first call from the fixed seed 2, so every run and both sides of each pair go
    // through the same 4096 picks in the same order. Each pick is a user index below kUsers and a
    // day offset below kEntriesPerUser, and every user has an entry on each of those days, so each
    // pick names exactly one stored entry.
    static const std::vector<Pick> p = [] {
        std::mt19937 gen(2);
        std::vector<Pick> v;
        for (int i = 0; i < 4096; ++i)
            v.push_back({userName(int(gen() % kUsers)), kFirstDay.addDays(int(gen() % kEntriesPerUser))});
        return v;
    }();
    return p;
}

Journal::Journal(testing_support::EngineKind kind, const TextOf& textOf)
    : journal_(testing_support::TestJournal::make(kind)), db_(journal_->open())
{
    QStringList names;
    for (int u = 0; u < kUsers; ++u)
        names << userName(u);
    bench::addUsers(*db_, names);
    std::mt19937 gen(1);
    // Entry i falls on day i / kUsers for user i % kUsers: i = 250 is User050 on day 2. One user's
    // entries therefore lie 100 rows apart, and each user has one entry on each of days 0 to 999.
    bench::addEntries(*db_, kUsers * kEntriesPerUser, [&](int i) {
        // The subject is drawn from gen before the body, so the texts depend only on seed 1 and
        // this order.
        const QString subject = textOf(gen, 30);
        return bench::SeedEntry{kFirstDay.addDays(i / kUsers), userName(i % kUsers), subject, textOf(gen, 300)};
    });
    // Fresh statistics for the planner, as a journal in use has.
    if (kind == testing_support::EngineKind::Server)
        journal_->exec(QStringLiteral("ANALYZE"));
}

namespace {

Engine& engine()
{
    // Filled by registerPairs before any benchmark runs; the store benchmarks read it through db()
    // at run time.
    static Engine e;
    return e;
}

store::Database& db()
{
    // engine().journal() makes the journal on first use; the beforeRun set-up calls it, so the
    // seeding is never inside a benchmark's timing.
    return engine().journal().db();
}

QString doubled(const QString& s)
{
    // Doubles each apostrophe for a quoted literal, so O'Neil becomes O''Neil.
    return QString(s).replace(QStringLiteral("'"), QStringLiteral("''"));
}

// ---- the entry screen's search: one user's entry for one date -------------------

void DaySearch_Store(benchmark::State& state)
{
    store::Database& d = db();
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps at the end of the picks, so iteration 4096 starts again at pick 0.
        const Pick& p = picks()[i++ % picks().size()];
        // The date goes in as #MM/dd/yyyy#, so 2000-01-03 becomes #01/03/2000#.
        const QString sql = QStringLiteral("SELECT Username, [Date], Subject, Entry") + QStringLiteral(" From Entry") +
                            QStringLiteral(" WHERE Username='") + doubled(p.user) + QStringLiteral("' AND [Date] = #") +
                            p.date.toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral("#");
        auto rs = d.openRecordset(sql);
        if (rs->recordCount() < 1)
            state.SkipWithError("entry not found");
        QString subject = rs->field(QStringLiteral("subject")).toString();
        QString entry = rs->field(QStringLiteral("Entry")).toString();
        // Keeps the two reads from being optimised away, since nothing else uses them.
        benchmark::DoNotOptimize(subject);
        benchmark::DoNotOptimize(entry);
        rs->close();
    }
}

// ---- the main menu's entry count -------------------------------------------------

void EntryCount_Store(benchmark::State& state)
{
    store::Database& d = db();
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        auto rs = d.openRecordset(QStringLiteral("SELECT * From Entry WHERE Username = '") + doubled(p.user) +
                                  QStringLiteral("'"));
        // The count checked is the one taken after moveLast. An empty set skips moveLast and fails
        // the check with 0.
        int count = rs->recordCount();
        if (count > 0) {
            rs->moveLast();
            count = rs->recordCount();
        }
        if (count != kEntriesPerUser)
            state.SkipWithError("wrong count");
        rs->close();
    }
}

// ---- the add-user check -----------------------------------------------------------

void NameTaken_Store(benchmark::State& state)
{
    store::Database& d = db();
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        // Both sides are lower-cased. Names are unique, so exactly one user must match.
        auto rs = d.openRecordset(QStringLiteral("SELECT Count(*) FROM Users WHERE LCase(Username) = '") +
                                  doubled(p.user.toLower()) + QStringLiteral("'"));
        // The cursor is put on the single result row before field 0 is read.
        rs->moveFirst();
        if (rs->field(0).toInt() != 1)
            state.SkipWithError("name not found");
        rs->close();
    }
}

} // namespace

bool registerPairs(Engine e)
{
    // The engine is stored before registration, because the direct function pointers are taken
    // from it below.
    engine() = std::move(e);
    // The names must be Name_Store and Name_Direct, as the ratio report looks them up by these
    // suffixes.
    benchmark::RegisterBenchmark("DaySearch_Store", DaySearch_Store);
    benchmark::RegisterBenchmark("DaySearch_Direct", engine().daySearchDirect);
    benchmark::RegisterBenchmark("EntryCount_Store", EntryCount_Store);
    benchmark::RegisterBenchmark("EntryCount_Direct", engine().entryCountDirect);
    benchmark::RegisterBenchmark("NameTaken_Store", NameTaken_Store);
    benchmark::RegisterBenchmark("NameTaken_Direct", engine().nameTakenDirect);
    bench::beforeRun([] { engine().journal(); });
    // reportRatios always returns true, so the result can initialise a namespace-scope constant.
    return bench::reportRatios({"DaySearch", "EntryCount", "NameTaken"});
}

} // namespace store_pairs
