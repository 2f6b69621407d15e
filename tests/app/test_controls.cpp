// SPDX-License-Identifier: GPL-3.0-or-later
// The screens' control builder: a label never cuts off its own text; a
// multi-line box wraps as before, and a word of thousands of characters in
// it switches it to breaking lines anywhere until the word is gone.
#include "app/controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>
#include <QtTest/QTest>

#include <memory>
#include <vector>

namespace {

struct LabelCase {
    Qt::Alignment alignment;
    const char* side;
};

class LabelFit : public testing::TestWithParam<LabelCase> {};

// A box made for "Username" in one font is too narrow for the same text in
// a font that draws it wider (as Windows draws Tahoma a little wider than
// Linux): the label grows away from its aligned side, and that side stays.
TEST_P(LabelFit, ALabelTooNarrowForItsTextGrowsAwayFromItsAlignedSide)
{
    QWidget window;
    const QFont font = app::screenFont();
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("Username"));
    // 360 twips from the left, and a box a third of the text's width.
    const app::Twips at{360, 360, (width / 3) * 15, 255};
    QLabel* label = app::makeLabel(window, QStringLiteral("lbl"), QStringLiteral("Username"), at, GetParam().alignment,
                                   font);
    const QRect asDesigned(24, 24, width / 3, 17);
    const QRect now = label->geometry();
    EXPECT_GE(now.width(), width) << GetParam().side;
    EXPECT_EQ(now.top(), asDesigned.top());
    EXPECT_EQ(now.height(), asDesigned.height());
    if (GetParam().alignment & Qt::AlignRight)
        EXPECT_EQ(now.right(), asDesigned.right());
    else if (GetParam().alignment & Qt::AlignHCenter)
        EXPECT_NEAR(now.center().x(), asDesigned.center().x(), 1);
    else
        EXPECT_EQ(now.left(), asDesigned.left());
}

INSTANTIATE_TEST_SUITE_P(Alignments, LabelFit,
                         testing::Values(LabelCase{Qt::AlignRight | Qt::AlignVCenter, "right"},
                                         LabelCase{Qt::AlignLeft | Qt::AlignVCenter, "left"},
                                         LabelCase{Qt::AlignHCenter | Qt::AlignVCenter, "centre"}));

TEST(LabelFit, ALabelWideEnoughOrWrappedKeepsItsBox)
{
    QWidget window;
    const app::Twips wide{360, 360, 3000, 255};
    QLabel* fits = app::makeLabel(window, QStringLiteral("fits"), QStringLiteral("Username"), wide,
                                  Qt::AlignRight | Qt::AlignVCenter, app::screenFont());
    EXPECT_EQ(fits->geometry(), QRect(24, 24, 200, 17));

    auto* wrapped = new QLabel(QStringLiteral("A longer text that wraps onto more lines"), &window);
    wrapped->setWordWrap(true);
    app::setUpLabel(*wrapped, QStringLiteral("wrapped"), {360, 360, 300, 1000}, Qt::AlignLeft, app::screenFont());
    EXPECT_EQ(wrapped->geometry(), QRect(24, 24, 20, 67));
}

} // namespace

namespace {

// Where every line of the box starts, block by block.
std::vector<int> lineStarts(QPlainTextEdit& box)
{
    std::vector<int> starts;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i)
            starts.push_back(block.position() + layout->lineAt(i).textStart());
    }
    return starts;
}

// How the box breaks its lines now: its document's mode (the box's own
// wordWrapMode() is the mode it was asked for).
QTextOption::WrapMode wrapMode(QPlainTextEdit& box)
{
    return box.document()->defaultTextOption().wrapMode();
}

// A box set up as the entry screen's body, and a plain one as the program
// made it before, of the same size.
struct Boxes {
    QWidget window;
    QPlainTextEdit* quick = new QPlainTextEdit(&window);
    QPlainTextEdit* plain = new QPlainTextEdit(&window);

    Boxes()
    {
        for (QPlainTextEdit* box : {quick, plain}) {
            box->setFont(app::screenFont());
            box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setGeometry(0, 0, 300, 200);
        }
        app::wrapLongWordsQuickly(*quick);
        window.show();
    }

    void setText(const QString& text)
    {
        quick->setPlainText(text);
        plain->setPlainText(text);
    }
};

QString ordinaryText()
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Line %1 of a day's writing, with words that wrap at the edge. ").arg(i);
    // A word longer than a line but far below the limit, then more words.
    text += QString(app::kLongWord, QLatin1Char('w')) + QStringLiteral(" and the end.\nA second paragraph.");
    return text;
}

} // namespace

TEST(QuickWrap, WithoutALongWordTheBoxWrapsExactlyAsAPlainBox)
{
    Boxes boxes;
    boxes.setText(ordinaryText());
    EXPECT_EQ(wrapMode(*boxes.quick), QTextOption::WrapAtWordBoundaryOrAnywhere);
    const std::vector<int> starts = lineStarts(*boxes.quick);
    EXPECT_GT(starts.size(), 40u);
    EXPECT_EQ(starts, lineStarts(*boxes.plain));
    EXPECT_EQ(boxes.quick->document()->defaultFont(), boxes.quick->font());
}

TEST(QuickWrap, ALongWordBreaksLinesAnywhereUntilItIsGone)
{
    Boxes boxes;
    boxes.setText(ordinaryText());
    const std::vector<int> before = lineStarts(*boxes.plain);

    // A pasted word of 100,000 characters: the text is kept as pasted, and
    // the box breaks its lines anywhere.
    const QString word(100'000, QLatin1Char('x'));
    QTextCursor end = boxes.quick->textCursor();
    end.movePosition(QTextCursor::End);
    boxes.quick->setTextCursor(end);
    QApplication::clipboard()->setText(word);
    boxes.quick->paste();
    EXPECT_EQ(boxes.quick->toPlainText(), ordinaryText() + word);
    EXPECT_EQ(wrapMode(*boxes.quick), QTextOption::WrapAnywhere);
    const std::vector<int> anywhere = lineStarts(*boxes.quick);
    EXPECT_GT(anywhere.size(), word.size() / 100) << "the long word wraps onto many lines";

    // Typing goes on in that mode.
    QTest::keyClicks(boxes.quick, QStringLiteral("ab c"));
    EXPECT_EQ(boxes.quick->toPlainText(), ordinaryText() + word + QStringLiteral("ab c"));
    EXPECT_EQ(wrapMode(*boxes.quick), QTextOption::WrapAnywhere);

    // Undone, the box wraps at word boundaries again, exactly as before.
    boxes.quick->undo();
    boxes.quick->undo();
    EXPECT_EQ(boxes.quick->toPlainText(), ordinaryText());
    EXPECT_EQ(wrapMode(*boxes.quick), QTextOption::WrapAtWordBoundaryOrAnywhere);
    EXPECT_EQ(lineStarts(*boxes.quick), before);
}

TEST(QuickWrap, AStoredTextWithALongWordOpensInTheQuickModeAndSpacesEndTheWord)
{
    Boxes boxes;
    // kLongWord characters with no space is still a word that wraps at
    // boundaries; one more makes it long.
    QString text = QString(app::kLongWord, QLatin1Char('y'));
    boxes.quick->setPlainText(text);
    EXPECT_EQ(wrapMode(*boxes.quick), QTextOption::WrapAtWordBoundaryOrAnywhere);
    text += QLatin1Char('y');
    boxes.quick->setPlainText(text);
    EXPECT_EQ(wrapMode(*boxes.quick), QTextOption::WrapAnywhere);
    // A space in its middle makes two words of ordinary length.
    QTextCursor middle(boxes.quick->document());
    middle.setPosition(app::kLongWord / 2);
    middle.insertText(QStringLiteral(" "));
    EXPECT_EQ(wrapMode(*boxes.quick), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A box that does not wrap is left alone.
    boxes.quick->setLineWrapMode(QPlainTextEdit::NoWrap);
    boxes.quick->setPlainText(QString(3 * app::kLongWord, QLatin1Char('z')));
    EXPECT_EQ(wrapMode(*boxes.quick), QTextOption::NoWrap);
}


TEST(QuickWrap, APrintedDocumentBreaksLinesAnywhereOnlyWhenItHoldsALongWord)
{
    struct Case {
        QString text;
        QTextOption::WrapMode wanted;
    };
    const Case cases[] = {
        {ordinaryText(), QTextOption::WrapAtWordBoundaryOrAnywhere},
        {QStringLiteral("<p>Subject</p><p>") + QString(app::kLongWord + 1, QLatin1Char('x')) + QStringLiteral("</p>"),
         QTextOption::WrapAnywhere},
    };
    for (const Case& c : cases) {
        QTextDocument document;
        document.setHtml(c.text);
        const QString before = document.toPlainText();
        app::wrapLongWordsQuickly(document);
        EXPECT_EQ(document.defaultTextOption().wrapMode(), c.wanted) << c.text.left(40).toStdString();
        EXPECT_EQ(document.toPlainText(), before);
    }
}
