// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting a user with 100,000 entries from a file of 200,000 (two users,
// 100,000 entries each), through the deletion routine the user options
// screen runs. The file is built once per run with one transaction of
// inserts; every iteration works on a fresh copy of it.
#include "app/shared.h"
#include "journal_seed.h"
#include "screens/users/user_deletion.h"
#include "store/database.h"
#include "temp_database.h"

#include <QFile>
#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kEntriesPerUser = 100000;

// The template file, made once: two users and their entries, with a subject
// and a body of typical length.
const testing_support::TempDatabase& templateFile()
{
    static const testing_support::TempDatabase* file = [] {
        auto* t = new testing_support::TempDatabase(QStringLiteral("template.mdb"));
        t->addUser(QStringLiteral("Alice"), QStringLiteral("alpha"));
        t->addUser(QStringLiteral("Bob"), QStringLiteral("bravo"));
        // All of Alice's entries, then all of Bob's, on the same days.
        std::mt19937 random(1);
        bench::addEntries(*t->open(), 2 * kEntriesPerUser, [&](int i) {
            const bool alice = i < kEntriesPerUser;
            const QString subject = bench::randomHex(random, 32);
            return bench::SeedEntry{QDate(1800, 1, 1).addDays(alice ? i : i - kEntriesPerUser),
                                    alice ? QStringLiteral("Alice") : QStringLiteral("Bob"), subject,
                                    bench::randomHex(random, 400)};
        });
        return t;
    }();
    return *file;
}

void BM_DeleteUserWith100kEntries(benchmark::State& state)
{
    const testing_support::TempDatabase& source = templateFile();
    const QString work = source.folder() + QStringLiteral("/work.mdb");
    for (auto _ : state) {
        state.PauseTiming();
        app::resetShared();
        QFile::remove(work);
        QFile::remove(work + QStringLiteral("-journal"));
        if (!QFile::copy(source.path(), work)) {
            state.SkipWithError("cannot copy the template file");
            break;
        }
        app::shared().SharedDatabase = store::Database::open(work);
        state.ResumeTiming();

        users::deleteUserAndEntries(QStringLiteral("Alice"));

        state.PauseTiming();
        app::resetShared();
        state.ResumeTiming();
    }
    // What is left must be Bob's entries only.
    auto check = store::Database::open(work);
    auto rest = check->openRecordset(QStringLiteral("Entry"));
    if (rest->recordCount() != kEntriesPerUser)
        state.SkipWithError("the deletion left the wrong number of entries");
    state.counters["entries_deleted"] = kEntriesPerUser;
}

BENCHMARK(BM_DeleteUserWith100kEntries)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
