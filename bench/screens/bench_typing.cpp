// SPDX-License-Identifier: GPL-3.0-or-later
// Typing into the entry screen's body when it holds one unbroken word of
// 100,000 or 500,000 characters (a pasted line without spaces): the time of
// one key press, laid out. BM_KeyPressAfterLongWord is the body as the
// entry screen builds it; BM_KeyPressAfterLongWordPlainBox is a plain box
// wrapping at word boundaries, as the body was before, which lays such a word
// out in time that grows with the square of its length (so only at 100,000).
//   build/bin/bench_typing
#include "app/controls.h"
#include "bench_main.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QtTest/QTest>
#include <benchmark/benchmark.h>

namespace {

void typeAfterLongWord(benchmark::State& state, bool quick)
{
    QPlainTextEdit box;
    box.setFont(app::screenFont());
    box.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (quick)
        app::wrapLongWordsQuickly(box);
    box.resize(520, 300);
    box.show();
    box.setPlainText(QString(static_cast<qsizetype>(state.range(0)), QLatin1Char('x')));
    box.moveCursor(QTextCursor::End);
    QApplication::processEvents();
    for (auto _ : state) {
        QTest::keyClick(&box, Qt::Key_A);
        QApplication::processEvents();
    }
    if (box.toPlainText().size() != state.range(0) + static_cast<qsizetype>(state.iterations())) {
        state.SkipWithError("a key press was lost");
        bench::markFailed();
    }
}

void BM_KeyPressAfterLongWord(benchmark::State& state)
{
    typeAfterLongWord(state, true);
}

void BM_KeyPressAfterLongWordPlainBox(benchmark::State& state)
{
    typeAfterLongWord(state, false);
}

} // namespace

BENCHMARK(BM_KeyPressAfterLongWord)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_KeyPressAfterLongWordPlainBox)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);
