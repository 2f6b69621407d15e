// SPDX-License-Identifier: GPL-3.0-or-later
// An encrypted journal beside the same journal stored the seed's way, both in
// one process, so that each pair is measured on the same machine at the same
// time. Run the pairs alternately and compare the medians:
//   build/bin/bench_encrypted_journal --benchmark_repetitions=9 \
//       --benchmark_enable_random_interleaving=true
// (bench/encrypted_journal does so and prints the table with the ratios).
//
// BM_SignIn/<way>: Log In pressed on the real log-in screen to the real main
// menu shown and activated, for a user whose password is checked by the
// seed's MD5 digest (Md5Digest), and for encrypted users whose journal key is
// unwrapped with the password at the program's default Argon2id cost
// (EncryptedDefaults) and at libsodium's interactive cost, the least the
// program writes (EncryptedInteractive). Aim: at most 1 s at the defaults.
//
// BM_PickDate/<way>: picking a date with an entry in the real entry screen's
// date picker (the statement for the user and the date, the texts made
// readable and shown) on a journal of 100,000 entries (100 users with 1,000
// dates each; the reader's bodies 10,000 characters, the others' 200), every
// user's texts scrambled the seed's way (Scrambled) or sealed with that
// user's journal key, as the entry screen stores them (Sealed). Aim: sealed at
// most 1.2 times scrambled.
//
// With SCRIVLO_BENCH_ENGINE=server the journals live on a PostgreSQL server
// that the benchmark starts itself.
#include "app/forms.h"
#include "app/services.h"
#include "app/shared.h"
#include "bench_main.h"
#include "crypto/ansi_codepage.h"
#include "crypto/journal_key.h"
#include "encrypted_user.h"
#include "journal_seed.h"
#include "screens/entries/frmEntry.h"
#include "screens/entries/journal.h"
#include "screens/registry.h"
#include "store/database.h"
#include "test_journal.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

testing_support::EngineKind benchEngine()
{
    return qEnvironmentVariable("SCRIVLO_BENCH_ENGINE") == QLatin1String("server") ? testing_support::EngineKind::Server
                                                                                  : testing_support::EngineKind::File;
}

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

// ---------------------------------------------------------------------------
// Signing in.

const QString kPassword = QStringLiteral("correct horse 42");

// One journal with a user of each way; the names are the ways.
testing_support::TestJournal& signInJournal()
{
    static std::unique_ptr<testing_support::TestJournal> journal;
    if (!journal) {
        journal = testing_support::TestJournal::make(benchEngine());
        journal->addUser(QStringLiteral("Md5Digest"), kPassword);
        auto db = journal->open();
        testing_support::addEncryptedUser(*db, QStringLiteral("EncryptedDefaults"), kPassword,
                                          crypto::generateRecoveryKey(), crypto::PasswordLimits::defaults());
        testing_support::addEncryptedUser(*db, QStringLiteral("EncryptedInteractive"), kPassword,
                                          crypto::generateRecoveryKey(), crypto::PasswordLimits::interactive());
    }
    return *journal;
}

void BM_SignIn(benchmark::State& state, const QString& user)
{
    // The log-in screen finds the journal through the settings file in the
    // program's folder, as at start-up.
    static QTemporaryDir programFolder;
    static const bool configured = [] {
        const testing_support::TestJournal& journal = signInJournal();
        QFile conf(programFolder.filePath(QStringLiteral("scrivlo.conf")));
        return conf.open(QIODevice::WriteOnly) &&
               conf.write(QStringLiteral("[database]\n%1=%2\n")
                              .arg(journal.kind() == testing_support::EngineKind::Server ? QStringLiteral("server")
                                                                                        : QStringLiteral("file"),
                                   journal.source())
                              .toUtf8()) > 0;
    }();
    if (!configured) {
        state.SkipWithError("the settings file cannot be written");
        return;
    }
    app::forms().destroyAll();
    app::resetShared();
    app::services().programFolder = [] { return programFolder.path(); };
    app::forms().show(app::ScreenId::Login);
    settle();
    const bool encrypted = user != QLatin1String("Md5Digest");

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
        if (app::shared().CurrentUser != user || app::shared().CurrentKey.has_value() != encrypted ||
            !app::forms().get(app::ScreenId::Main).isVisible()) {
            state.SkipWithError("the user is not signed in as expected");
            break;
        }
        control<QPushButton>(app::ScreenId::Main, "cmdLogoff")->click();
        settle();
        state.ResumeTiming();
    }
    app::forms().destroyAll();
    app::resetShared();
}
BENCHMARK_CAPTURE(BM_SignIn, Md5Digest, QStringLiteral("Md5Digest"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SignIn, EncryptedDefaults, QStringLiteral("EncryptedDefaults"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SignIn, EncryptedInteractive, QStringLiteral("EncryptedInteractive"))
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Picking a date.

constexpr int kUsers = 100;
constexpr int kDatesPerUser = 1000;
constexpr int kLongBody = 10000;
const QDate kFirstDate(2020, 1, 1);
const QString kReader = QStringLiteral("user042");
const QString kUserPassword = QStringLiteral("pw");

QString userName(int i)
{
    return QStringLiteral("user%1").arg(i, 3, 10, QLatin1Char('0'));
}

// A body of `length` characters over several lines, "\r\n" between them.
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

// The 100,000 entries, user by user, each written as the entry screen writes
// it for its user signed in: sealed for an encrypted user (the keys wrapped
// at libsodium's least cost: signing in is not measured here), scrambled
// otherwise.
testing_support::TestJournal& pickJournal(bool sealed)
{
    static std::map<bool, std::unique_ptr<testing_support::TestJournal>> made;
    std::unique_ptr<testing_support::TestJournal>& journal = made[sealed];
    if (!journal) {
        journal = testing_support::TestJournal::make(benchEngine());
        auto db = journal->open();
        for (int u = 0; u < kUsers; ++u) {
            if (sealed)
                testing_support::addEncryptedUser(*db, userName(u), kUserPassword);
            else
                journal->addUser(userName(u), kUserPassword);
        }
        const QString shortBody = bodyText(200, 0);
        bench::addEntries(*db, kUsers * kDatesPerUser, [&](int i) {
            const QString user = userName(i / kDatesPerUser);
            const int d = i % kDatesPerUser;
            if (app::shared().CurrentUser != user)
                app::shared().signIn(user, sealed ? testing_support::journalKeyOf(*db, user, kUserPassword) : std::nullopt);
            const QDate date = kFirstDate.addDays(d);
            const entries::EntryTexts stored = entries::storedTexts(
                {QStringLiteral("Day %1 of %2").arg(d).arg(user), user == kReader ? bodyText(kLongBody, d) : shortBody},
                user, date);
            return bench::SeedEntry{date, user, stored.subject, stored.body};
        });
        app::shared().signOut();
    }
    return *journal;
}

void BM_PickDate(benchmark::State& state, bool sealed)
{
    testing_support::TestJournal& journal = pickJournal(sealed);
    app::forms().destroyAll();
    app::resetShared();
    app::shared().SharedDatabase = journal.open();
    app::shared().signIn(kReader, sealed ? testing_support::journalKeyOf(*app::shared().SharedDatabase, kReader, kUserPassword) : std::nullopt);
    if (sealed && !app::shared().CurrentKey) {
        state.SkipWithError("the reader's key does not open");
        return;
    }
    app::forms().show(app::ScreenId::Entry);
    settle();
    auto* picker = control<QDateEdit>(app::ScreenId::Entry, "dtpDate");
    auto* body = control<QPlainTextEdit>(app::ScreenId::Entry, "txtEntry");
    int i = 0;
    for (auto _ : state) {
        picker->setDate(kFirstDate.addDays(1 + (i++ % (kDatesPerUser - 1))));
        benchmark::DoNotOptimize(body->document()->characterCount());
    }
    if (body->document()->characterCount() < kLongBody * 9 / 10)
        state.SkipWithError("the entry was not shown");
    app::forms().destroyAll();
    app::resetShared();
}
BENCHMARK_CAPTURE(BM_PickDate, Scrambled, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PickDate, Sealed, true)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const bool kReady = bench::beforeRun([] {
    bench::answerMessagesAtOnce();
    app::services().endProcess = [](int) { std::fprintf(stderr, "unexpected end of the process\n"); };
    app::services().today = [] { return kFirstDate; };
    screens::registerAll();
    const crypto::PasswordLimits defaults = crypto::PasswordLimits::defaults();
    const crypto::PasswordLimits interactive = crypto::PasswordLimits::interactive();
    std::printf("Argon2id at the defaults: %llu passes, %zu MiB; interactive: %llu passes, %zu MiB\n",
                static_cast<unsigned long long>(defaults.opsLimit), defaults.memLimit >> 20,
                static_cast<unsigned long long>(interactive.opsLimit), interactive.memLimit >> 20);
    if (defaults.opsLimit < interactive.opsLimit || defaults.memLimit < interactive.memLimit) {
        std::fprintf(stderr, "the default Argon2id cost is below libsodium's interactive limits\n");
        bench::markFailed();
    }
    signInJournal();
    pickJournal(false);
    pickJournal(true);
});

} // namespace
