// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the entry screen on a file of 100,000 entries (100 users with
// 1,000 dates each): picking a date in the real screen's date picker, which
// runs SearchDate (the statement for the user and the date, and the
// unscrambling of a 10,000-character body into the boxes); and the same on
// the journal with every user's journal encrypted, each text sealed with
// that user's key (BM_PickDateWithEntrySealed).
//
// With SCRIVLO_BENCH_ENGINE=server the same journal lives on a PostgreSQL
// server that the benchmark starts itself (as the tests do), and the screen
// works on it:
//   SCRIVLO_BENCH_ENGINE=server build/bin/bench_entries
#include "app/forms.h"
#include "app/services.h"
#include "app/shared.h"
#include "bench_main.h"
#include "crypto/scramble.h"
#include "encrypted_user.h"
#include "journal_seed.h"
#include "screens/entries/frmEntry.h"
#include "screens/entries/journal.h"
#include "pg_server.h"
#include "store/database.h"
#include "temp_database.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>

namespace {

constexpr int kUsers = 100;
constexpr int kDatesPerUser = 1000;
constexpr int kLongBody = 10000;
const QDate kFirstDate(2020, 1, 1);
const QString kReader = QStringLiteral("user042");

QString userName(int i)
{
    return QStringLiteral("user%1").arg(i, 3, 10, QLatin1Char('0'));
}

// A body of `length` characters over several lines.
QString bodyText(int length, int seed)
{
    QString text;
    text.reserve(length);
    while (text.size() < length) {
        text += QStringLiteral("Entry %1: a day of writing, line %2.").arg(seed).arg(text.size());
        text += QStringLiteral("\r\n");
    }
    text.truncate(length);
    return text;
}

const QString kPassword = QStringLiteral("pw");

// The journal, user by user, each with every date. Sealed: every user's
// journal is encrypted (the key wrapped at libsodium's least cost: signing
// in is not measured here) and each entry is stored as the entry screen
// stores it for its user signed in.
struct BenchFile {
    std::unique_ptr<testing_support::TestJournal> journal = testing_support::TestJournal::make(
        qEnvironmentVariable("SCRIVLO_BENCH_ENGINE") == QLatin1String("server") ? testing_support::EngineKind::Server
                                                                                : testing_support::EngineKind::File);

    explicit BenchFile(bool sealed)
    {
        const QString key = entries::kScrambleKey;
        const QString shortBody = bodyText(200, 0);
        const QString shortScrambled = ScrambleText(shortBody, key);
        auto db = journal->open();
        if (sealed)
            for (int u = 0; u < kUsers; ++u)
                testing_support::addEncryptedUser(*db, userName(u), kPassword);
        bench::addEntries(*db, kUsers * kDatesPerUser, [&](int i) {
            const QString user = userName(i / kDatesPerUser);
            const int d = i % kDatesPerUser;
            const QDate date = kFirstDate.addDays(d);
            const QString subject = QStringLiteral("Day %1 of %2").arg(d).arg(user);
            if (sealed) {
                if (app::shared().CurrentUser != user)
                    app::shared().signIn(user, testing_support::journalKeyOf(*db, user, kPassword));
                const entries::EntryTexts stored =
                    entries::storedTexts({subject, user == kReader ? bodyText(kLongBody, d) : shortBody}, user, date);
                return bench::SeedEntry{date, user, stored.subject, stored.body};
            }
            return bench::SeedEntry{date, user, ScrambleText(subject, key),
                                    user == kReader ? ScrambleText(bodyText(kLongBody, d), key) : shortScrambled};
        });
        app::shared().signOut();
    }
};

BenchFile& benchFile(bool sealed = false)
{
    static std::map<bool, std::unique_ptr<BenchFile>> files;
    std::unique_ptr<BenchFile>& f = files[sealed];
    if (!f)
        f = std::make_unique<BenchFile>(sealed);
    return *f;
}

// The entry screen, signed in as the reader (holding the key of a sealed
// journal), on the benchmark journal; opened again when the journal changes.
frmEntry& openScreen(bool sealed = false)
{
    static std::optional<bool> onScreen;
    if (onScreen != sealed) {
        onScreen = sealed;
        bench::answerMessagesAtOnce();
        app::services().today = [] { return kFirstDate; };
        app::forms().registerScreen(app::ScreenId::Entry, [] { return std::make_unique<frmEntry>(); });
        app::forms().destroyAll();
        app::resetShared();
        app::shared().SharedDatabase = benchFile(sealed).journal->open();
        app::shared().signIn(kReader, sealed ? testing_support::journalKeyOf(*app::shared().SharedDatabase, kReader,
                                                                              kPassword)
                                             : std::nullopt);
        app::forms().show(app::ScreenId::Entry);
    }
    return app::forms().get<frmEntry>(app::ScreenId::Entry);
}

QDateEdit* datePicker(frmEntry& s)
{
    return s.window()->findChild<QDateEdit*>(QStringLiteral("dtpDate"));
}

// Picking dates that hold an entry: each pick searches and shows it.
void pickDatesWithEntry(benchmark::State& state, bool sealed)
{
    frmEntry& s = openScreen(sealed);
    QDateEdit* picker = datePicker(s);
    auto* body = s.window()->findChild<QPlainTextEdit*>(QStringLiteral("txtEntry"));
    int i = 0;
    for (auto _ : state) {
        picker->setDate(kFirstDate.addDays(1 + (i++ % (kDatesPerUser - 1))));
        benchmark::DoNotOptimize(body->document()->characterCount());
    }
    if (body->document()->characterCount() < kLongBody * 9 / 10)
        state.SkipWithError("the entry was not shown");
}

void BM_PickDateWithEntry(benchmark::State& state)
{
    pickDatesWithEntry(state, false);
}
BENCHMARK(BM_PickDateWithEntry)->Unit(benchmark::kMicrosecond);

// The same on the journal with every user's texts sealed. Compare with
// BM_PickDateWithEntry, run alternately:
//   build/bin/bench_entries --benchmark_filter='^BM_PickDateWithEntry'
//       --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// (bench/encrypted_journal does so and prints the medians side by side).
// Aim: at most 1.2 times.
void BM_PickDateWithEntrySealed(benchmark::State& state)
{
    pickDatesWithEntry(state, true);
}
BENCHMARK(BM_PickDateWithEntrySealed)->Unit(benchmark::kMicrosecond);

// Picking dates without an entry: the search finds nothing and empties the boxes.
void BM_PickDateWithoutEntry(benchmark::State& state)
{
    frmEntry& s = openScreen();
    QDateEdit* picker = datePicker(s);
    const QDate empty = kFirstDate.addDays(kDatesPerUser + 10);
    int i = 0;
    for (auto _ : state)
        picker->setDate(empty.addDays(i++ % 500));
}
BENCHMARK(BM_PickDateWithoutEntry)->Unit(benchmark::kMicrosecond);

// SearchDate alone, on a date with an entry.
void BM_SearchDate(benchmark::State& state)
{
    frmEntry& s = openScreen();
    datePicker(s)->setDate(kFirstDate.addDays(500));
    for (auto _ : state)
        s.SearchDate();
}
BENCHMARK(BM_SearchDate)->Unit(benchmark::kMicrosecond);

// The journal made before any timing.
[[maybe_unused]] const bool kReady = bench::beforeRun([] { benchFile(); });

} // namespace
