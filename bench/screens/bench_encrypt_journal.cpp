// SPDX-License-Identifier: GPL-3.0-or-later
// Encrypting a journal of 100,000 entries and turning it back (the work of
// Encrypt My Journal… and Stop Encrypting My Journal…, without the dialogs),
// on a file and on a local server: the whole conversion in one transaction,
// the password wrap at the default Argon2id cost included. Aim: at least
// 20,000 entries a second. Each iteration converts the journal one way; the
// way back, untimed, readies it for the next.
#include "bench_main.h"
#include "crypto/clsMD5.h"
#include "crypto/scramble.h"
#include "journal_seed.h"
#include "screens/entries/journal.h"
#include "screens/entries/journal_encryption.h"
#include "store/database.h"
#include "test_journal.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

namespace {

const QString kUser = QStringLiteral("Alice");
const QString kPassword = QStringLiteral("alpha");

// A journal with one user and that user's `entries` entries on consecutive
// dates, a subject of 32 characters and a body of 400, stored scrambled;
// made once per engine and size.
testing_support::TestJournal& journalWith(testing_support::EngineKind engine, int entries)
{
    static std::map<std::pair<testing_support::EngineKind, int>, std::unique_ptr<testing_support::TestJournal>> made;
    std::unique_ptr<testing_support::TestJournal>& journal = made[{engine, entries}];
    if (!journal) {
        journal = testing_support::TestJournal::make(engine);
        journal->addUser(kUser, kPassword);
        auto db = journal->open();
        store::Transaction seeding(*db);
        std::mt19937 random(1);
        constexpr int kBatch = 10000;
        for (int first = 0; first < entries; first += kBatch) {
            std::vector<std::vector<QVariant>> rows;
            for (int i = first; i < std::min(entries, first + kBatch); ++i)
                rows.push_back({kUser, QDate(1800, 1, 1).addDays(i),
                                ScrambleText(bench::randomHex(random, 32), entries::kScrambleKey),
                                ScrambleText(bench::randomHex(random, 400), entries::kScrambleKey)});
            db->appendRows(QStringLiteral("Entry"),
                           {QStringLiteral("Username"), QStringLiteral("Date"), QStringLiteral("Subject"),
                            QStringLiteral("Entry")},
                           rows);
        }
        seeding.commit();
    }
    return *journal;
}

void encrypt(store::Database& db, benchmark::State& state)
{
    if (entries::encryptJournal(db, kUser, kPassword).outcome != entries::Conversion::Done)
        state.SkipWithError("the journal was not encrypted");
}

void decrypt(store::Database& db, benchmark::State& state)
{
    if (entries::stopEncrypting(db, kUser, kPassword) != entries::Conversion::Done)
        state.SkipWithError("the journal was not turned back");
}

void BM_Convert(benchmark::State& state)
{
    const auto engine = state.range(0) == 0 ? testing_support::EngineKind::File : testing_support::EngineKind::Server;
    const bool encrypting = state.range(1) == 1;
    const int entries = int(state.range(2));
    auto db = journalWith(engine, entries).open();
    if (!encrypting)
        encrypt(*db, state);
    for (auto _ : state) {
        if (encrypting)
            encrypt(*db, state);
        else
            decrypt(*db, state);
        state.PauseTiming();
        if (encrypting)
            decrypt(*db, state);
        else
            encrypt(*db, state);
        state.ResumeTiming();
    }
    if (!encrypting)
        decrypt(*db, state);
    state.counters["entries_per_s"] =
        benchmark::Counter(double(entries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Convert)
    ->ArgNames({"server", "encrypt", "entries"})
    ->ArgsProduct({{0, 1}, {1, 0}, {100000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
