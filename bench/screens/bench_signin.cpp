// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in, from Log In on the real log-in screen to the real main menu
// shown and activated with its greeting and its count, for one user with
// 1,000, 10,000 and 100,000 entries in the file. The time is to stay the same
// whatever the size of the user's journal: the menu reads the count that the
// file keeps. For comparison, the same on a file made before the schema kept
// counts, where the menu counts the rows (second argument 0). And signing in
// as a user whose journal is encrypted (BM_SignInEncrypted).
#include "app/forms.h"
#include "app/services.h"
#include "app/shared.h"
#include "bench_main.h"
#include "crypto/journal_key.h"
#include "encrypted_user.h"
#include "journal_seed.h"
#include "screens/registry.h"
#include "temp_database.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

const QString kUser = QStringLiteral("Alice");
const QString kPassword = QStringLiteral("alpha");

// A file with one user and that user's `entries` entries, on consecutive
// dates, with a subject and a body of typical length; made once per size.
// Without kept counts, the file is as the schema made it before EntryCounts.
const testing_support::TempDatabase& fileWith(int entries, bool keptCounts)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<testing_support::TempDatabase>> files;
    std::unique_ptr<testing_support::TempDatabase>& file = files[{entries, keptCounts}];
    if (!file) {
        file = std::make_unique<testing_support::TempDatabase>();
        if (!keptCounts)
            file->exec(QStringLiteral("DROP TRIGGER EntryCountsOnInsert; DROP TRIGGER EntryCountsOnDelete; "
                                      "DROP TRIGGER EntryCountsOnOwnerChange; DROP TABLE EntryCounts;"));
        file->addUser(kUser, kPassword);
        std::mt19937 random(1);
        bench::addEntries(*file->open(), entries, [&](int i) {
            const QString subject = bench::randomHex(random, 32);
            return bench::SeedEntry{QDate(1800, 1, 1).addDays(i), kUser, subject, bench::randomHex(random, 400)};
        });
    }
    return *file;
}

// A screen with an empty window, for the screens that signing in never shows.
class StandIn : public app::Screen {
public:
    explicit StandIn(app::ScreenId id) : Screen(id) {}

protected:
    void buildWindow(app::ScreenWindow& w) override { w.setWindowTitle(QStringLiteral("stand-in")); }
};

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        app::forms().activatePending();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

template <class T> T* control(app::ScreenId id, const char* name)
{
    app::ScreenWindow* w = app::forms().get(id).window();
    return w ? w->findChild<T*>(QLatin1String(name)) : nullptr;
}

// Log In pressed `state` times for the user of the file in `folder`, each
// time to the main menu activated with the count `entries`, then Log Off.
void signInRepeatedly(benchmark::State& state, const QString& folder, const QString& user, int entries)
{
    app::forms().destroyAll();
    app::resetShared();
    app::services().programFolder = [folder] { return folder; };
    app::forms().show(app::ScreenId::Login);
    settle();
    const QString expected = QStringLiteral("You have %1 scrivlo entries").arg(entries);

    for (auto _ : state) {
        state.PauseTiming();
        control<QLineEdit>(app::ScreenId::Login, "txtUsername")->setText(user);
        control<QLineEdit>(app::ScreenId::Login, "txtPassword")->setText(kPassword);
        QPushButton* login = control<QPushButton>(app::ScreenId::Login, "cmdLogin");
        state.ResumeTiming();

        login->click();
        // The main menu's activation, which the event loop would run next.
        app::forms().activatePending();

        state.PauseTiming();
        QLabel* count = control<QLabel>(app::ScreenId::Main, "lblEntry");
        if (!count || count->text() != expected) {
            state.SkipWithError("the main menu does not show the user's count");
            break;
        }
        // Log Off, back to a freshly loaded log-in screen.
        control<QPushButton>(app::ScreenId::Main, "cmdLogoff")->click();
        settle();
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
    app::forms().destroyAll();
    app::resetShared();
}

void BM_SignIn(benchmark::State& state)
{
    const int entries = int(state.range(0));
    signInRepeatedly(state, fileWith(entries, state.range(1) != 0).folder(), kUser, entries);
}
BENCHMARK(BM_SignIn)
    ->ArgNames({"entries", "kept_counts"})
    ->ArgsProduct({{1000, 10000, 100000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// A file with users whose journals are encrypted, each with 1,000 entries
// (the count is what the menu reads; the texts are not read): one whose
// journal key is wrapped at the program's default Argon2id cost, one at
// libsodium's interactive cost, the least the program writes.
const QString kDefaultCost = QStringLiteral("DefaultCost");
const QString kInteractiveCost = QStringLiteral("InteractiveCost");
constexpr int kEncryptedEntries = 1000;

const testing_support::TempDatabase& encryptedFile()
{
    static std::unique_ptr<testing_support::TempDatabase> file;
    if (!file) {
        file = std::make_unique<testing_support::TempDatabase>();
        auto db = file->open();
        testing_support::addEncryptedUser(*db, kDefaultCost, kPassword, crypto::generateRecoveryKey(),
                                          crypto::PasswordLimits::defaults());
        testing_support::addEncryptedUser(*db, kInteractiveCost, kPassword, crypto::generateRecoveryKey(),
                                          crypto::PasswordLimits::interactive());
        std::mt19937 random(1);
        bench::addEntries(*db, 2 * kEncryptedEntries, [&](int i) {
            const QString subject = bench::randomHex(random, 32);
            return bench::SeedEntry{QDate(1800, 1, 1).addDays(i / 2), i % 2 ? kDefaultCost : kInteractiveCost, subject,
                                    bench::randomHex(random, 400)};
        });
    }
    return *file;
}

// Signing in as an encrypted user: the password unwraps the journal key
// (one Argon2id run at the wrap's cost) instead of matching a digest.
// Compare with BM_SignIn/1000/1, run alternately:
//   build/bin/bench_signin --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//       --benchmark_filter='^BM_SignIn(/entries:1000/kept_counts:1$|Encrypted/)'
// (bench/encrypted_journal does so and prints the medians side by side).
// Aim: at most 1 s at the default cost.
void BM_SignInEncrypted(benchmark::State& state, const QString& user)
{
    signInRepeatedly(state, encryptedFile().folder(), user, kEncryptedEntries);
}
BENCHMARK_CAPTURE(BM_SignInEncrypted, DefaultCost_1000, kDefaultCost)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SignInEncrypted, InteractiveCost_1000, kInteractiveCost)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kReady = bench::beforeRun([] {
    bench::answerMessagesAtOnce();
    app::services().endProcess = [](int) { std::fprintf(stderr, "unexpected end of the process\n"); };
    screens::registerAll();
    for (app::ScreenId id : {app::ScreenId::Entry, app::ScreenId::UserOptions, app::ScreenId::AddUser})
        app::forms().registerScreen(id, [id] { return std::make_unique<StandIn>(id); });
    const crypto::PasswordLimits defaults = crypto::PasswordLimits::defaults();
    const crypto::PasswordLimits interactive = crypto::PasswordLimits::interactive();
    std::printf("Argon2id at the default cost: %llu passes over %zu MiB; libsodium's interactive: %llu over %zu MiB\n",
                static_cast<unsigned long long>(defaults.opsLimit), defaults.memLimit >> 20,
                static_cast<unsigned long long>(interactive.opsLimit), interactive.memLimit >> 20);
    if (defaults.opsLimit < interactive.opsLimit || defaults.memLimit < interactive.memLimit) {
        std::fprintf(stderr, "the default Argon2id cost is below libsodium's interactive limits\n");
        bench::markFailed();
    }
});

} // namespace
