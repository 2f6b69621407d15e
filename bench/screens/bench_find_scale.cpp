// SPDX-License-Identifier: GPL-3.0-or-later
// Find and export at 10 and 100 years: one user's journal of 3,650 or 36,500
// entries (one a day) of about 2,000 characters, one entry in ten holding
// "kite". On the file, or with SCRIVLO_BENCH_ENGINE=server on a PostgreSQL
// server that the benchmark starts itself.
//
// BM_Find/<entries> drives the real find window (offscreen): the window
// opened and shown, "kit" typed, then "kite"; it reports, per iteration,
//   window_ms         open() to the window shown,
//   first_ms          the first keystroke to the first row in the list,
//   finished_ms       the first keystroke to the search finished,
//   next_first_ms, next_finished_ms   the same for the next keystroke,
//   recent_mb         the newest entries the window holds for its searches,
// and the process's resident memory (VmRSS, MB) before the first search
// (rss_before_mb) and after the last (rss_after_mb).
// BM_FindSealed/<entries> is the same over the journal of an encrypted user,
// every text sealed with the writer's journal key; BM_SearchAlone and
// BM_SearchAloneSealed are the search alone, without the window, on each.
// BM_FindWholeJournal/<entries> is the same journal found the way it was
// before the search read the journal in slices, kept here as the baseline:
// every entry read, unscrambled and folded into memory when the window
// opens, then each keystroke a scan of memory (first_ms is the time to the
// first entry found in memory; the list is left out, so this is the least
// the old window took).
// BM_Export/<entries> and BM_ExportWholeJournal/<entries>: Export My
// Journal to HTML, the entries streamed or read whole first; rss_after_mb is
// after the export. peak_mb is the most the process ever held (VmHWM),
// seeding included.
//
// Memory is a figure of the whole process, so each benchmark runs in its own
// process; bench/find_scale runs them in turn and prints the table.
#include "app/services.h"
#include "app/shared.h"
#include "bench_main.h"
#include "crypto/ansi_codepage.h"
#include "crypto/scramble.h"
#include "encrypted_user.h"
#include "journal_seed.h"
#include "screens/entries/entry_search.h"
#include "screens/entries/find_window.h"
#include "screens/entries/journal.h"
#include "screens/entries/journal_output.h"
#include "store/database.h"
#include "store/private_file.h"
#include "test_journal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <utility>

namespace {

const QString kWriter = QStringLiteral("writer");
const QString kWriterPassword = QStringLiteral("pw");

// The process's resident memory in MB, from /proc (Linux): now (VmRSS) or
// the most it has been since the process started (VmHWM).
double residentMb(const char* field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double peakMb()
{
    return residentMb("VmHWM:");
}

// About 2,000 characters of ordinary words over several lines; one entry in
// ten holds "kite".
QString bodyText(int seed)
{
    static const char* words[] = {"morning", "walked", "river", "garden", "letter", "coffee", "rain", "market",
                                  "friends", "quiet", "evening", "reading", "window", "bread", "train", "music"};
    QString text;
    text.reserve(2016);
    unsigned w = unsigned(seed) * 2654435761u;
    while (text.size() < 2000) {
        text += QLatin1String(words[(w >> 7) % 16]);
        text += (w % 11 == 0) ? QStringLiteral(".\r\n") : QStringLiteral(" ");
        w = w * 1103515245u + 12345u;
    }
    if (seed % 10 == 0)
        text.replace(1000, 4, QStringLiteral("kite"));
    text.truncate(2000);
    return text;
}

// One journal per size and way in this process, ending today: scrambled the
// classic way, or sealed with the writer's journal key as the entry screen
// stores it (the key wrapped at libsodium's least cost: signing in is not
// measured here).
testing_support::TestJournal& journalOf(int entries, bool sealed)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<testing_support::TestJournal>> made;
    auto& j = made[{entries, sealed}];
    if (!j) {
        j = testing_support::TestJournal::make(qEnvironmentVariable("SCRIVLO_BENCH_ENGINE") == QLatin1String("server")
                                                    ? testing_support::EngineKind::Server
                                                    : testing_support::EngineKind::File);
        auto db = j->open();
        if (sealed) {
            testing_support::addEncryptedUser(*db, kWriter, kWriterPassword);
            app::shared().signIn(kWriter, testing_support::journalKeyOf(*db, kWriter, kWriterPassword));
        } else {
            j->addUser(kWriter, kWriterPassword);
        }
        const QDate last = QDate::currentDate();
        const TextScrambler scrambler(ansi::encode(entries::kScrambleKey));
        const auto scrambled = [&scrambler](const QString& text) {
            std::string bytes = ansi::encode(text);
            scrambler.apply(bytes.data(), bytes.size());
            return ansi::decode(bytes);
        };
        bench::addEntries(*db, entries, [&](int i) {
            const QDate date = last.addDays(i - entries + 1);
            const QString subject = QStringLiteral("Day %1").arg(i);
            if (sealed) {
                const entries::EntryTexts stored = entries::storedTexts({subject, bodyText(i)}, kWriter, date);
                return bench::SeedEntry{date, kWriter, stored.subject, stored.body};
            }
            return bench::SeedEntry{date, kWriter, scrambled(subject), scrambled(bodyText(i))};
        });
        app::shared().signOut();
        // A server's journal that grew over the years has its statistics
        // (autovacuum gathers them); without them, a freshly filled table
        // is read by a plan that sorts every entry for each slice.
        if (qEnvironmentVariable("SCRIVLO_BENCH_ENGINE") == QLatin1String("server"))
            j->exec(QStringLiteral("ANALYZE"));
    }
    return *j;
}

// The journal of that size and way opened, with the writer signed in as the
// log-in screen leaves it: holding the journal key for the sealed one.
std::shared_ptr<store::Database> openJournal(int entries, bool sealed = false)
{
    testing_support::TestJournal& journal = journalOf(entries, sealed);
    std::shared_ptr<store::Database> db = journal.open();
    app::shared().signIn(kWriter, sealed ? testing_support::journalKeyOf(*db, kWriter, kWriterPassword) : std::nullopt);
    return db;
}

// The way the find window worked before: the whole journal in memory.
class WholeJournal {
public:
    WholeJournal(store::Database& db, const QString& user)
    {
        for (entries::EntryWalk walk(db, user, entries::Order::NewestFirst, entries::EntryWalk::Fields::Texts);
             !walk.done();)
            for (const entries::StoredEntry& e : walk.next(1000000)) {
                entries_.push_back(entries::shownEntry(e, user));
                subjects_.push_back(ansi::toLower(entries_.back().subject));
                bodies_.push_back(ansi::toLower(entries_.back().body));
            }
    }
    // The entries that hold the text; *firstMs receives the time from the
    // call to the first one found.
    std::vector<entries::FoundEntry> find(const QString& text, double* firstMs) const
    {
        QElapsedTimer t;
        t.start();
        const QString needle = ansi::toLower(text);
        std::vector<entries::FoundEntry> found;
        for (size_t i = 0; i < entries_.size(); ++i) {
            const entries::JournalEntry& e = entries_[i];
            if (const qsizetype at = subjects_[i].indexOf(needle); at >= 0)
                found.push_back({e.date, e.subject, entries::matchContext(e.subject, at, needle.size())});
            else if (const qsizetype inBody = bodies_[i].indexOf(needle); inBody >= 0)
                found.push_back({e.date, e.subject, entries::matchContext(e.body, inBody, needle.size())});
            if (found.size() == 1 && *firstMs < 0)
                *firstMs = double(t.nsecsElapsed()) / 1e6;
        }
        return found;
    }

private:
    std::vector<entries::JournalEntry> entries_;
    std::vector<QString> subjects_;
    std::vector<QString> bodies_;
};

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Per keystroke: from the keystroke to the first row, and to the search
// finished.
struct Keystroke {
    double first = 0;
    double finished = 0;
};

void setCounters(benchmark::State& state, double window, Keystroke cold, Keystroke warm, double before, int found)
{
    using benchmark::Counter;
    state.counters["window_ms"] = Counter(window, Counter::kAvgIterations);
    state.counters["first_ms"] = Counter(cold.first, Counter::kAvgIterations);
    state.counters["finished_ms"] = Counter(cold.finished, Counter::kAvgIterations);
    state.counters["next_first_ms"] = Counter(warm.first, Counter::kAvgIterations);
    state.counters["next_finished_ms"] = Counter(warm.finished, Counter::kAvgIterations);
    state.counters["rss_before_mb"] = before;
    state.counters["rss_after_mb"] = residentMb();
    state.counters["peak_mb"] = peakMb();
    state.counters["found"] = found;
    if (found != int(state.range(0)) / 10)
        state.SkipWithError("expected one entry in ten");
}

// The real find window: opened, then "kit" typed (the first keystroke after
// opening: first_ms, finished_ms), then "kite" (the next keystroke:
// next_first_ms, next_finished_ms). rss_after_mb is taken with the window
// still open, holding its list and its recent entries.
void findInWindow(benchmark::State& state, bool sealed)
{
    std::shared_ptr<store::Database> db = openJournal(int(state.range(0)), sealed);
    const double before = residentMb();
    QWidget parent;
    entries::FindWindow find(
        &parent,
        [&db](const QString& text, entries::RecentEntries* recent) {
            return std::make_unique<entries::EntrySearch>(db, kWriter, text, recent);
        },
        [](const QDate&) {});
    auto* box = find.findChild<QLineEdit*>(QStringLiteral("txtFind"));
    double window = 0;
    Keystroke keys[2];
    for (auto _ : state) {
        find.hide();
        box->clear();
        QElapsedTimer t;
        t.start();
        find.open();
        QCoreApplication::processEvents();
        window += msSince(t);
        int k = 0;
        for (const QString& text : {QStringLiteral("kit"), QStringLiteral("kite")}) {
            t.restart();
            box->setText(text);
            bool seen = false;
            while (find.searching()) {
                QCoreApplication::processEvents();
                if (!seen && find.found() > 0) {
                    seen = true;
                    keys[k].first += msSince(t);
                }
            }
            keys[k++].finished += msSince(t);
        }
    }
    state.counters["recent_mb"] = double(find.recentEntries().bytes()) / double(1 << 20);
    setCounters(state, window, keys[0], keys[1], before, find.found());
}
void BM_Find(benchmark::State& state)
{
    findInWindow(state, false);
}
BENCHMARK(BM_Find)->Arg(3650)->Arg(36500)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same over the journal sealed with the writer's key.
void BM_FindSealed(benchmark::State& state)
{
    findInWindow(state, true);
}
BENCHMARK(BM_FindSealed)->Arg(3650)->Arg(36500)->Iterations(3)->Unit(benchmark::kMillisecond);

// The search alone, without the window: every entry read, unscrambled and
// matched, 64 at a time.
void searchAlone(benchmark::State& state, bool sealed)
{
    std::shared_ptr<store::Database> db = openJournal(int(state.range(0)), sealed);
    size_t found = 0;
    for (auto _ : state) {
        entries::EntrySearch search(db, kWriter, QStringLiteral("kite"));
        std::vector<entries::FoundEntry> hits;
        while (!search.finished())
            search.step(64, hits);
        found = hits.size();
    }
    state.counters["found"] = double(found);
}
void BM_SearchAlone(benchmark::State& state)
{
    searchAlone(state, false);
}
BENCHMARK(BM_SearchAlone)->Arg(3650)->Arg(36500)->Unit(benchmark::kMillisecond);

void BM_SearchAloneSealed(benchmark::State& state)
{
    searchAlone(state, true);
}
BENCHMARK(BM_SearchAloneSealed)->Arg(3650)->Arg(36500)->Unit(benchmark::kMillisecond);

void BM_FindWholeJournal(benchmark::State& state)
{
    std::shared_ptr<store::Database> db = openJournal(int(state.range(0)));
    const double before = residentMb();
    double window = 0;
    Keystroke keys[2];
    size_t found = 0;
    std::unique_ptr<WholeJournal> whole;
    for (auto _ : state) {
        whole.reset();
        QElapsedTimer t;
        t.start();
        whole = std::make_unique<WholeJournal>(*db, kWriter);
        window += msSince(t);
        int k = 0;
        for (const QString& text : {QStringLiteral("kit"), QStringLiteral("kite")}) {
            double firstMs = -1;
            t.restart();
            found = whole->find(text, &firstMs).size();
            keys[k].finished += msSince(t);
            keys[k++].first += firstMs;
        }
    }
    // The window kept its journal while it was open: measured with it.
    setCounters(state, window, keys[0], keys[1], before, int(found));
}
BENCHMARK(BM_FindWholeJournal)->Arg(3650)->Arg(36500)->Iterations(3)->Unit(benchmark::kMillisecond);

// Export My Journal to HTML with every dialog answered at once.
void exportAnswered(const QString& path)
{
    bench::answerMessagesAtOnce(false);
    app::services().saveFileDialog = [path](const app::SaveFileRequest&) { return app::SaveFileAnswer{path, 0}; };
    app::services().dateRangeDialog = [](const app::DateRangeRequest&) {
        return std::optional<app::DateRange>(app::DateRange{});
    };
    app::services().progressDialog = [](const QString&, const QString&, int) -> std::unique_ptr<app::Progress> {
        struct None : app::Progress {
            void setValue(int) override {}
            bool wasCanceled() override { return false; }
        };
        return std::make_unique<None>();
    };
}

void exportCounters(benchmark::State& state, double before, const QString& path)
{
    state.counters["rss_before_mb"] = before;
    state.counters["rss_after_mb"] = residentMb();
    state.counters["peak_mb"] = peakMb();
    state.counters["file_mb"] = double(QFile(path).size()) / 1e6;
    if (QFile(path).size() < qint64(state.range(0)) * 2000)
        state.SkipWithError("the export is too small");
}

void BM_Export(benchmark::State& state)
{
    std::shared_ptr<store::Database> db = openJournal(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.html"));
    exportAnswered(path);
    const double before = residentMb();
    for (auto _ : state)
        entries::exportMyJournal(*db, kWriter);
    exportCounters(state, before, path);
}
BENCHMARK(BM_Export)->Arg(3650)->Arg(36500)->Iterations(3)->Unit(benchmark::kMillisecond);

// The export as it was: every entry read first, then written.
void BM_ExportWholeJournal(benchmark::State& state)
{
    std::shared_ptr<store::Database> db = openJournal(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.html"));
    const double before = residentMb();
    for (auto _ : state) {
        std::vector<entries::JournalEntry> all;
        for (entries::EntryWalk walk(*db, kWriter, entries::Order::OldestFirst, entries::EntryWalk::Fields::Texts);
             !walk.done();)
            for (const entries::StoredEntry& e : walk.next(1000000))
                all.push_back(entries::shownEntry(e, kWriter));
        std::vector<entries::MonthCount> months;
        for (const entries::JournalEntry& e : all) {
            const QDate month(e.date.year(), e.date.month(), 1);
            if (months.empty() || months.back().month != month)
                months.push_back({month, 0});
            ++months.back().entries;
        }
        store::NewPrivateFile file(path, store::FileSharing::OwnerOnly);
        if (!file.open()) {
            state.SkipWithError("the file could not be made");
            return;
        }
        bool given = false;
        entries::writeExport(file.device(), entries::ExportFormat::Html, kWriter, months, [&] {
            return std::exchange(given, true) ? std::vector<entries::JournalEntry>{} : all;
        });
        file.putInPlace(store::NewPrivateFile::Placing::Replace);
    }
    exportCounters(state, before, path);
}
BENCHMARK(BM_ExportWholeJournal)->Arg(3650)->Arg(36500)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
