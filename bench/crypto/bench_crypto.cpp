// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the crypto library: clsMD5 against OpenSSL's MD5 on the same
// inputs in the same run, and the scrambler's throughput on a 1 MiB text.
// For encrypted journals: unwrapping a journal key from its password wrap
// (one iteration is what signing in costs) at the default Argon2id cost and
// at libsodium's INTERACTIVE and MODERATE ones, opening a recovery wrap, and
// sealing and opening a 2,000-character entry (entries per second).
// Also checks, outside the timing, that clsMD5 digests a message longer than
// 2^28 bytes exactly as OpenSSL does (the 64-bit byte counter).
#define OPENSSL_SUPPRESS_DEPRECATED // MD5_Init/Update/Final: the raw reference routine

#include "bench_main.h"
#include "crypto/ansi_codepage.h"
#include "crypto/clsMD5.h"
#include "crypto/journal_key.h"
#include "crypto/scramble.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> randomBytes(std::size_t size)
{
    std::mt19937 gen(42);
    std::vector<unsigned char> data(size);
    for (auto& b : data)
        b = static_cast<unsigned char>(gen() >> 24);
    return data;
}

void ClsMd5(benchmark::State& state)
{
    const auto data = randomBytes(static_cast<std::size_t>(state.range(0)));
    clsMD5 md5;
    for (auto _ : state) {
        md5.MD5Init();
        md5.MD5Update(static_cast<std::int32_t>(data.size()), data.data());
        md5.MD5Final();
        benchmark::DoNotOptimize(md5);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void OpenSslMd5(benchmark::State& state)
{
    const auto data = randomBytes(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[MD5_DIGEST_LENGTH];
    for (auto _ : state) {
        MD5_CTX ctx;
        MD5_Init(&ctx);
        MD5_Update(&ctx, data.data(), data.size());
        MD5_Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void OpenSslEvpMd5(benchmark::State& state)
{
    const auto data = randomBytes(static_cast<std::size_t>(state.range(0)));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const EVP_MD* md = EVP_md5();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, digest, &size);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void ClsMd5DigestText(benchmark::State& state)
{
    const QString text(static_cast<qsizetype>(state.range(0)), u'é');
    clsMD5 md5;
    for (auto _ : state)
        benchmark::DoNotOptimize(md5.DigestStrToHexStr(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void ScrambleBytes1MiB(benchmark::State& state)
{
    const auto raw = randomBytes(1 << 20);
    const std::string bytes(raw.begin(), raw.end());
    const std::string key = "OvlnaRvvpt";
    for (auto _ : state)
        benchmark::DoNotOptimize(ScrambleBytes(bytes, key));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void ScrambleText1MiB(benchmark::State& state)
{
    const auto raw = randomBytes(1 << 20);
    const QString text = ansi::decode(std::string(raw.begin(), raw.end()));
    const QString key = QStringLiteral("OvlnaRvvpt");
    for (auto _ : state)
        benchmark::DoNotOptimize(ScrambleText(text, key));
    // One character of text per byte of its Windows-1252 form.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
}

// One sign-in: the password wrap opened at the cost it was written with.
void UnwrapJournalKey(benchmark::State& state, crypto::PasswordLimits limits)
{
    const crypto::JournalKey key = crypto::JournalKey::generate();
    const QString user = QStringLiteral("alice");
    const QString password = QStringLiteral("a long and cheerful passphrase");
    const QString wrap = crypto::wrapWithPassword(key, user, password, limits);
    for (auto _ : state) {
        std::optional<crypto::JournalKey> opened = crypto::unwrapWithPassword(wrap, user, password);
        if (!opened)
            state.SkipWithError("the wrap did not open");
        benchmark::DoNotOptimize(opened);
    }
    state.counters["MiB"] = static_cast<double>(limits.memLimit >> 20);
    state.counters["passes"] = static_cast<double>(limits.opsLimit);
}

void UnwrapWithRecoveryKey(benchmark::State& state)
{
    const crypto::JournalKey key = crypto::JournalKey::generate();
    const crypto::RecoveryKey recovery = crypto::generateRecoveryKey();
    const QString wrap = crypto::wrapWithRecoveryKey(key, QStringLiteral("alice"), recovery);
    for (auto _ : state)
        benchmark::DoNotOptimize(crypto::unwrapWithRecoveryKey(wrap, QStringLiteral("alice"), recovery));
}

// A 2,000-character entry: a 40-character subject and a 1,960-character body,
// each sealed with its own row identity, as the journal stores them.
struct Entry {
    QByteArray subject = QString(40, u's').toUtf8();
    QByteArray body = QStringLiteral("Dear diary, a day of rain and good work. ").repeated(48).left(1960).toUtf8();
    QString user = QStringLiteral("alice");
    QDate date{2024, 2, 29};
};

void SealEntry(benchmark::State& state)
{
    const crypto::JournalKey key = crypto::JournalKey::generate();
    const Entry entry;
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypto::sealText(
            key, entry.subject, crypto::entryAssociatedData(entry.user, entry.date, QLatin1String("Subject"))));
        benchmark::DoNotOptimize(crypto::sealText(
            key, entry.body, crypto::entryAssociatedData(entry.user, entry.date, QLatin1String("Entry"))));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void OpenEntry(benchmark::State& state)
{
    const crypto::JournalKey key = crypto::JournalKey::generate();
    const Entry entry;
    const QByteArray subjectData = crypto::entryAssociatedData(entry.user, entry.date, QLatin1String("Subject"));
    const QByteArray bodyData = crypto::entryAssociatedData(entry.user, entry.date, QLatin1String("Entry"));
    const QString subject = crypto::sealText(key, entry.subject, subjectData);
    const QString body = crypto::sealText(key, entry.body, bodyData);
    for (auto _ : state) {
        std::optional<QByteArray> openedSubject = crypto::openText(
            key, subject, crypto::entryAssociatedData(entry.user, entry.date, QLatin1String("Subject")));
        std::optional<QByteArray> openedBody = crypto::openText(
            key, body, crypto::entryAssociatedData(entry.user, entry.date, QLatin1String("Entry")));
        if (!openedSubject || !openedBody)
            state.SkipWithError("the entry did not open");
        crypto::wipe(*openedSubject);
        crypto::wipe(*openedBody);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Not timed: 257 MiB (past 2^28 bytes) through both implementations. Too slow
// for every unit-test run in an unoptimised build, so it is repeated here.
bool longMessageAgrees()
{
    const auto block = randomBytes(1 << 20);
    clsMD5 ours;
    MD5_CTX reference;
    ours.MD5Init();
    MD5_Init(&reference);
    for (int i = 0; i < 257; ++i) {
        ours.MD5Update(static_cast<std::int32_t>(block.size()), block.data());
        MD5_Update(&reference, block.data(), block.size());
    }
    ours.MD5Final();
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Final(digest, &reference);
    const QString expected = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), MD5_DIGEST_LENGTH).toHex().toUpper());
    const bool same = ours.GetValues() == expected;
    std::printf("257 MiB digest: clsMD5 %s, OpenSSL %s: %s\n", qPrintable(ours.GetValues()), qPrintable(expected),
                same ? "same" : "DIFFERENT");
    return same;
}

} // namespace

BENCHMARK(ClsMd5)->Arg(16)->Arg(1 << 20);
BENCHMARK(OpenSslMd5)->Arg(16)->Arg(1 << 20);
BENCHMARK(OpenSslEvpMd5)->Arg(16)->Arg(1 << 20);
BENCHMARK(ClsMd5DigestText)->Arg(1 << 20);
BENCHMARK(ScrambleBytes1MiB);
BENCHMARK(ScrambleText1MiB);
BENCHMARK_CAPTURE(UnwrapJournalKey, Default, crypto::PasswordLimits::defaults())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UnwrapJournalKey, Interactive, crypto::PasswordLimits::interactive())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UnwrapJournalKey, Moderate, crypto::PasswordLimits{3, std::size_t(256) << 20})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(UnwrapWithRecoveryKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(SealEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenEntry)->Unit(benchmark::kMicrosecond);

// The long message is checked before the timing; a difference fails the run.
[[maybe_unused]] const bool kChecked = bench::beforeRun([] {
    if (!longMessageAgrees())
        bench::markFailed();
});
