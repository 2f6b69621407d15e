// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the entry screen's Journal menu:
// - finding a text in 1,000 entries of 2,000 characters each, from the
//   keystroke to the list filled, in the real find window;
// - exporting 1,000 such entries to an HTML file, dialogs answered at once;
// - the calendar's marks for one month on a file of 100,000 entries (100
//   users with 1,000 days each), the statement alone and through the screen.
#include "app/forms.h"
#include "app/services.h"
#include "app/shared.h"
#include "bench_main.h"
#include "crypto/scramble.h"
#include "journal_seed.h"
#include "screens/entries/find_window.h"
#include "screens/entries/frmEntry.h"
#include "screens/entries/journal.h"
#include "screens/entries/journal_output.h"
#include "store/database.h"
#include "temp_database.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QString kKey = QStringLiteral("OvlnaRvvpt");
const QDate kFirstDate(2020, 1, 1);

// A body of `length` characters of ordinary words over several lines; one
// entry in ten mentions a kite.
QString bodyText(int length, int seed)
{
    static const char* words[] = {"morning", "walked", "river", "garden", "letter", "coffee", "rain", "market",
                                  "friends", "quiet", "evening", "reading", "window", "bread", "train", "music"};
    QString text;
    text.reserve(length + 16);
    // Unsigned, so that the walk through the words wraps round instead of
    // overflowing into negative indexes.
    unsigned w = unsigned(seed);
    while (text.size() < length) {
        text += QLatin1String(words[w % 16]);
        text += (w % 11 == 0) ? QStringLiteral(".\r\n") : QStringLiteral(" ");
        w = w * 7 + 3;
    }
    if (seed % 10 == 0)
        text.replace(length / 2, 4, QStringLiteral("kite"));
    text.truncate(length);
    return text;
}

// 1,000 entries of 2,000 characters for one user.
struct WriterFile {
    testing_support::TempDatabase file;
    WriterFile()
    {
        file.addUser(QStringLiteral("writer"), QStringLiteral("pw"));
        bench::addEntries(*file.open(), 1000, [](int d) {
            return bench::SeedEntry{kFirstDate.addDays(d), QStringLiteral("writer"),
                                    ScrambleText(QStringLiteral("Day %1").arg(d), kKey), ScrambleText(bodyText(2000, d), kKey)};
        });
    }
};

WriterFile& writerFile()
{
    static WriterFile f;
    return f;
}

// 100 users with 1,000 days each, a day in seven left out, and one more
// user's days making it 100,000 entries in the file.
struct BigFile {
    testing_support::TempDatabase file;
    BigFile()
    {
        std::vector<std::pair<QString, int>> days;  // user, day
        for (int u = 0; u < 100; ++u) {
            const QString user = QStringLiteral("user%1").arg(u, 3, 10, QLatin1Char('0'));
            for (int d = 0; d < 1000; ++d)
                if ((d + u) % 7 != 0)
                    days.emplace_back(user, d);
        }
        for (int d = 0; days.size() < 100000; ++d)
            days.emplace_back(QStringLiteral("padding"), d);
        const QString body = ScrambleText(bodyText(200, 1), kKey);
        bench::addEntries(*file.open(), int(days.size()), [&](int i) {
            const auto& [user, day] = days[size_t(i)];
            return bench::SeedEntry{kFirstDate.addDays(day), user, ScrambleText(QStringLiteral("Day %1").arg(day), kKey), body};
        });
    }
};

BigFile& bigFile()
{
    static BigFile f;
    return f;
}

// The find window over the writer's 1,000 entries, as the entry screen makes it.
struct WriterFind {
    std::shared_ptr<store::Database> db = writerFile().file.open();
    QWidget parent;
    entries::FindWindow find{&parent,
                             [this](const QString& text, entries::RecentEntries* recent) {
                                 return std::make_unique<entries::EntrySearch>(db, QStringLiteral("writer"), text, recent);
                             },
                             [](const QDate&) {}};
};

// Each iteration types the next of the texts into the open find window, as
// a user types one more letter or takes one away, until the list is filled.
// Returns how many entries the last text found.
int typeInTurn(benchmark::State& state, WriterFind& w, const QString (&texts)[2])
{
    w.find.open();
    auto* box = w.find.findChild<QLineEdit*>(QStringLiteral("txtFind"));
    int i = 0;
    for (auto _ : state) {
        box->setText(texts[i++ % 2]);
        while (w.find.searching())
            QCoreApplication::processEvents();
    }
    return w.find.found();
}

// From a keystroke in the find window to the list filled.
void BM_FindKeystrokeToListFilled(benchmark::State& state)
{
    WriterFind w;
    const int found = typeInTurn(state, w, {QStringLiteral("kit"), QStringLiteral("kite")});
    state.counters["found"] = found;
    if (found != 100)
        state.SkipWithError("expected 100 entries with a kite");
}
BENCHMARK(BM_FindKeystrokeToListFilled)->Unit(benchmark::kMillisecond);

// The same, for a text that every entry holds: 1,000 rows in the list.
void BM_FindEveryEntryMatches(benchmark::State& state)
{
    WriterFind w;
    if (typeInTurn(state, w, {QStringLiteral("da"), QStringLiteral("day")}) != 1000)
        state.SkipWithError("expected every entry");
}
BENCHMARK(BM_FindEveryEntryMatches)->Unit(benchmark::kMillisecond);

// Opening the find window: 1,000 entries read, unscrambled and folded once.
void BM_FindWindowOpen(benchmark::State& state)
{
    WriterFind w;
    for (auto _ : state)
        w.find.open();
}
BENCHMARK(BM_FindWindowOpen)->Unit(benchmark::kMillisecond);

// Export My Journal of 1,000 entries to HTML: reading, unscrambling, writing
// and replacing the file.
void BM_ExportHtml(benchmark::State& state)
{
    auto db = writerFile().file.open();
    const QString path = writerFile().file.folder() + QStringLiteral("/journal.html");
    bench::answerMessagesAtOnce(false);
    app::services().saveFileDialog = [&](const app::SaveFileRequest&) { return app::SaveFileAnswer{path, 0}; };
    app::services().dateRangeDialog = [](const app::DateRangeRequest&) { return std::optional<app::DateRange>(app::DateRange{}); };
    app::services().progressDialog = [](const QString&, const QString&, int) -> std::unique_ptr<app::Progress> {
        struct None : app::Progress {
            void setValue(int) override {}
            bool wasCanceled() override { return false; }
        };
        return std::make_unique<None>();
    };
    for (auto _ : state)
        entries::exportMyJournal(*db, QStringLiteral("writer"));
    state.counters["bytes"] = double(QFile(path).size());
    if (QFile(path).size() < 2000 * 1000)
        state.SkipWithError("the export is too small");
}
BENCHMARK(BM_ExportHtml)->Unit(benchmark::kMillisecond);

// The marks of one month: the statement for the days of one user.
void BM_MarksStatement(benchmark::State& state)
{
    auto db = bigFile().file.open();
    size_t days = 0;
    int i = 0;
    for (auto _ : state) {
        const QDate month = kFirstDate.addMonths(i++ % 30);
        days = entries::writtenDays(*db, QStringLiteral("user042"), month.year(), month.month()).size();
    }
    state.counters["days"] = double(days);
}
BENCHMARK(BM_MarksStatement)->Unit(benchmark::kMicrosecond);

// The marks through the screen: the calendar turned to another month, which
// runs the statement and sets the bold days.
void BM_MarksCalendarPage(benchmark::State& state)
{
    bench::answerMessagesAtOnce(false);
    app::services().today = [] { return kFirstDate; };
    app::forms().registerScreen(app::ScreenId::Entry, [] { return std::make_unique<frmEntry>(); });
    app::shared().SharedDatabase = bigFile().file.open();
    app::shared().CurrentUser = QStringLiteral("user042");
    app::forms().show(app::ScreenId::Entry);
    frmEntry& s = app::forms().get<frmEntry>(app::ScreenId::Entry);
    QCalendarWidget* calendar = s.window()->findChild<QDateEdit*>(QStringLiteral("dtpDate"))->calendarWidget();
    int i = 0;
    for (auto _ : state) {
        const QDate month = kFirstDate.addMonths(1 + i++ % 30);
        calendar->setCurrentPage(month.year(), month.month());
    }
    app::forms().unload(app::ScreenId::Entry);
}
BENCHMARK(BM_MarksCalendarPage)->Unit(benchmark::kMicrosecond);

} // namespace
