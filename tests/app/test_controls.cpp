// SPDX-License-Identifier: GPL-3.0-or-later
// The screens' control builder: a label never cuts off its own text.
#include "app/controls.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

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
