// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the entry screen on a file of 100,000 entries (100 users with
// 1,000 dates each): picking a date in the real screen's date picker, which
// runs SearchDate (the statement for the user and the date, and the
// unscrambling of a 10,000-character body into the boxes).
//
// With SCRIVLO_BENCH_ENGINE=server the same journal lives on a PostgreSQL
// server that the benchmark starts itself (as the tests do), and the screen
// works on it:
//   SCRIVLO_BENCH_ENGINE=server build/bin/bench_entries
#include "app/forms.h"
#include "app/services.h"
#include "app/shared.h"
#include "crypto/scramble.h"
#include "screens/entries/frmEntry.h"
#include "pg_server.h"
#include "store/database.h"
#include "temp_database.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int Users = 100;
constexpr int DatesPerUser = 1000;
constexpr int LongBody = 10000;
const QDate FirstDate(2020, 1, 1);
const QString Reader = QStringLiteral("user042");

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

struct BenchFile {
    std::unique_ptr<testing_support::TestJournal> journal = testing_support::TestJournal::make(
        qEnvironmentVariable("SCRIVLO_BENCH_ENGINE") == QLatin1String("server") ? testing_support::EngineKind::Server
                                                                                : testing_support::EngineKind::File);

    BenchFile()
    {
        auto db = journal->open();
        const QString key = entries::ScrambleKey;
        const QString shortBody = ScrambleText(bodyText(200, 0), key);
        store::Transaction t(*db);
        const QStringList columns{QStringLiteral("Date"), QStringLiteral("Username"), QStringLiteral("Subject"),
                                  QStringLiteral("Entry")};
        for (int u = 0; u < Users; ++u) {
            const QString user = userName(u);
            const bool reader = user == Reader;
            std::vector<std::vector<QVariant>> rows;
            for (int d = 0; d < DatesPerUser; ++d)
                rows.push_back({FirstDate.addDays(d), user,
                                ScrambleText(QStringLiteral("Day %1 of %2").arg(d).arg(user), key),
                                reader ? ScrambleText(bodyText(LongBody, d), key) : shortBody});
            db->appendRows(QStringLiteral("Entry"), columns, rows);
        }
        t.commit();
    }
};

BenchFile& benchFile()
{
    static BenchFile f;
    return f;
}

// The entry screen, signed in as the reader, on the benchmark file.
frmEntry& openScreen()
{
    static bool opened = false;
    if (!opened) {
        opened = true;
        app::services().messageBox = [](const app::Message& m) {
            std::fprintf(stderr, "unexpected message: %s\n", qPrintable(m.text));
            return app::Answer::OK;
        };
        entries::todayFunction() = [] { return FirstDate; };
        app::forms().registerScreen(app::ScreenId::Entry, [] { return std::make_unique<frmEntry>(); });
        app::shared().SharedDatabase = benchFile().journal->open();
        app::shared().CurrentUser = Reader;
        app::forms().show(app::ScreenId::Entry);
    }
    return app::forms().get<frmEntry>(app::ScreenId::Entry);
}

QDateEdit* datePicker(frmEntry& s)
{
    return s.window()->findChild<QDateEdit*>(QStringLiteral("dtpDate"));
}

// Picking dates that hold an entry: each pick searches and shows it.
void BM_PickDateWithEntry(benchmark::State& state)
{
    frmEntry& s = openScreen();
    QDateEdit* picker = datePicker(s);
    auto* body = s.window()->findChild<QPlainTextEdit*>(QStringLiteral("txtEntry"));
    int i = 0;
    for (auto _ : state) {
        picker->setDate(FirstDate.addDays(1 + (i++ % (DatesPerUser - 1))));
        benchmark::DoNotOptimize(body->document()->characterCount());
    }
    if (body->document()->characterCount() < LongBody * 9 / 10)
        state.SkipWithError("the entry was not shown");
}
BENCHMARK(BM_PickDateWithEntry)->Unit(benchmark::kMicrosecond);

// Picking dates without an entry: the search finds nothing and empties the boxes.
void BM_PickDateWithoutEntry(benchmark::State& state)
{
    frmEntry& s = openScreen();
    QDateEdit* picker = datePicker(s);
    const QDate empty = FirstDate.addDays(DatesPerUser + 10);
    int i = 0;
    for (auto _ : state)
        picker->setDate(empty.addDays(i++ % 500));
}
BENCHMARK(BM_PickDateWithoutEntry)->Unit(benchmark::kMicrosecond);

// SearchDate alone, on a date with an entry.
void BM_SearchDate(benchmark::State& state)
{
    frmEntry& s = openScreen();
    datePicker(s)->setDate(FirstDate.addDays(500));
    for (auto _ : state)
        s.SearchDate();
}
BENCHMARK(BM_SearchDate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchFile();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    app::forms().destroyAll();
    app::resetShared();
    return 0;
}
