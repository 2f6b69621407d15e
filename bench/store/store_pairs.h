// SPDX-License-Identifier: GPL-3.0-or-later
// The store's benchmark, one body for both engines: on a journal of 100 users
// and 100,000 entries (1,000 each, the dates going round the users so that
// one user's entries are spread through the journal as after years of use),
//   DaySearch    one user's entry for one date (the entry screen's search);
//   EntryCount   counting one user's 1,000 entries with MoveLast (the main
//                menu's welcome text);
//   NameTaken    the add-user check, Count(*) over LCase(Username).
// Each runs through the store (statement text in, fields out; written once
// here) and as the same query written directly for the engine (the engine's
// own file: bench_store.cpp for SQLite, bench_store_server.cpp for libpq),
// reading the same values, on the same (user, date) picks. After the run the
// ratio store / direct of each pair is printed. On a busy machine run it as
//   bench_store --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// so that the medians of interleaved runs are compared.
#pragma once

#include "test_journal.h"

#include <QDate>
#include <QString>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace store { class Database; }

namespace store_pairs {

inline constexpr int kUsers = 100;
inline constexpr int kEntriesPerUser = 1000;
inline const QDate kFirstDay(2000, 1, 1);

QString userName(int i);
// "yyyy-MM-dd 00:00:00", as the engines store a date.
QString storedDate(const QDate& d);

// The (user, date) pairs every benchmark goes through, the same for both sides.
struct Pick {
    QString user;
    QDate date;
};
const std::vector<Pick>& picks();

// The journal on the engine, made once before any timing: the users, and
// the entries with subjects of 30 and bodies of 300 characters made by
// textOf (the engine's own kind of text).
class Journal {
public:
    using TextOf = std::function<QString(std::mt19937&, int length)>;
    Journal(testing_support::EngineKind kind, const TextOf& textOf);

    const testing_support::TestJournal& journal() const { return *journal_; }
    store::Database& db() { return *db_; }

private:
    std::unique_ptr<testing_support::TestJournal> journal_;
    std::shared_ptr<store::Database> db_;
};

// The engine's side: its journal, made on first use, and its direct queries.
struct Engine {
    std::function<Journal&()> journal;
    void (*daySearchDirect)(benchmark::State&);
    void (*entryCountDirect)(benchmark::State&);
    void (*nameTakenDirect)(benchmark::State&);
};

// Registers the three pairs, store then direct, on the engine, has its
// journal made before the timing, and the ratios printed after the report.
bool registerPairs(Engine engine);

} // namespace store_pairs
