// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen's layout as a pure function of the window's size: a table
// of sizes (minimum, wider, taller, both, dragged smaller, another frame) and
// the geometry each must give.
#include "screens/entries/entry_layout.h"

#include <gtest/gtest.h>
#include <ostream>

using entries::EntryLayout;
using app::Twips;
using enum entries::EntryControl;

namespace app {
// Found by gtest through argument-dependent lookup in namespace app, so a failed EXPECT_EQ on two
// Twips prints {left, top, width, height} instead of a dump of their bytes.
void PrintTo(const Twips& r, std::ostream* os)
{
    *os << "{" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << "}";
}
} // namespace app

namespace {

// One row of the table: W, H and S go into layOutEntryScreen, and the other fields are the results
// expected; whatever is the same in every row is written in the test body instead.
struct LayoutCase {
    const char* name;
    int W, H, S;
    // Held at the minimum 6495 x 6660 on each axis on its own: "dragged smaller" (4500 x 3000)
    // gives 6495 x 6660, while "wider, lower" keeps its width 8000 and gets height 6660.
    int outerWidth, outerHeight;
    // S less 480, but not below 5895: S of 6375 gives 5895, the thin frame's 7965 gives 7485, and
    // S of 4380 or 2880 still gives 5895.
    int boxWidth;        // txtSubject and txtEntry
    // H less 4285, but not below 2390: 6675 is the first height that reaches 2390, and 8160 gives
    // 3875.
    int entryHeight;     // txtEntry
    // In every row 160 below the entry box's bottom, e.g. 3000 + 2390 + 160 = 5550 and 3000 + 3875
    // + 160 = 7035.
    int buttonTop;       // the bottom row
    // Each is the outer width less 2175, 1935, 1095 and 1815, so 6495 gives 4320, 4560, 5400 and
    // 4680; they follow the outer width, not S, so on the thin frame they stop lining up with the
    // boxes.
    int dtpLeft, acceptLeft, cancelLeft, returnLeft;
};

// S = W - 120 on the standard frame.
const LayoutCase cases[] = {
    {"minimum size", 6495, 6660, 6375, 6495, 6660, 5895, 2390, 5550, 4320, 4560, 5400, 4680},
    {"wider by 1500", 7995, 6660, 7875, 7995, 6660, 7395, 2390, 5550, 5820, 6060, 6900, 6180},
    {"one pixel wider", 6510, 6660, 6390, 6510, 6660, 5910, 2390, 5550, 4335, 4575, 5415, 4695},
    {"taller by 1500", 6495, 8160, 6375, 6495, 8160, 5895, 3875, 7035, 4320, 4560, 5400, 4680},
    {"one pixel taller", 6495, 6675, 6375, 6495, 6675, 5895, 2390, 5550, 4320, 4560, 5400, 4680},
    {"wider and taller", 9495, 9660, 9375, 9495, 9660, 8895, 5375, 8535, 7320, 7560, 8400, 7680},
    {"dragged smaller", 4500, 3000, 4380, 6495, 6660, 5895, 2390, 5550, 4320, 4560, 5400, 4680},
    {"narrower, taller", 3000, 7660, 2880, 6495, 7660, 5895, 3375, 6535, 4320, 4560, 5400, 4680},
    {"wider, lower", 8000, 2000, 7880, 8000, 6660, 7400, 2390, 5550, 5825, 6065, 6905, 6185},
    {"thin frame, wider", 7995, 7000, 7965, 7995, 7000, 7485, 2715, 5875, 5820, 6060, 6900, 6180},
    {"maximised 1920x1080", 28800, 16200, 28680, 28800, 16200, 28200, 11915, 15075, 26625, 26865, 27705, 26985},
};

// An empty fixture whose only job is to carry LayoutCase as the parameter of each instantiated
// case.
class EntryLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(EntryLayoutTable, GivesTheGeometryForTheSize)
{
    const LayoutCase& c = GetParam();
    const EntryLayout l = entries::layOutEntryScreen(false, c.W, c.H, c.S);
    // ASSERT ends the case here, because the geometry of a layout that is not to be applied is not
    // worth comparing.
    ASSERT_TRUE(l.apply);
    EXPECT_EQ(l.outerWidth, c.outerWidth);
    EXPECT_EQ(l.outerHeight, c.outerHeight);

    // Both boxes keep left 240 and their tops; only widths, and the entry box's height, come from
    // the row.
    EXPECT_EQ(l[txtSubject], (Twips{240, 2160, c.boxWidth, 285}));
    EXPECT_EQ(l[txtEntry], (Twips{240, 3000, c.boxWidth, c.entryHeight}));
    EXPECT_EQ(l[dtpDate], (Twips{c.dtpLeft, 1200, 1815, 375}));
    EXPECT_EQ(l[cmdReturn], (Twips{c.returnLeft, 240, 1455, 375}));
    EXPECT_EQ(l[cmdAccept], (Twips{c.acceptLeft, c.buttonTop, 735, 375}));
    EXPECT_EQ(l[cmdCancel], (Twips{c.cancelLeft, c.buttonTop, 735, 375}));
    // Add, Edit and Delete stay at lefts 240, 960 and 1680; only their shared top follows the
    // height.
    EXPECT_EQ(l[cmdAdd], (Twips{240, c.buttonTop, 615, 375}));
    EXPECT_EQ(l[cmdEdit], (Twips{960, c.buttonTop, 615, 375}));
    EXPECT_EQ(l[cmdDelete], (Twips{1680, c.buttonTop, 735, 375}));

    // The labels never move or grow.
    EXPECT_EQ(l[lblTitle], (Twips{240, 240, 4335, 375}));
    EXPECT_EQ(l[lblDate], (Twips{240, 1200, 3015, 255}));
    EXPECT_EQ(l[lblSubject], (Twips{240, 1800, 5895, 255}));
    EXPECT_EQ(l[lblEntry], (Twips{240, 2640, 5895, 255}));
}

// Runs GivesTheGeometryForTheSize once for each row of cases, named by the lambda below.
INSTANTIATE_TEST_SUITE_P(Sizes, EntryLayoutTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so every other character becomes '_': "one pixel
                             // wider" runs as
                             // Sizes/EntryLayoutTable.GivesTheGeometryForTheSize/one_pixel_wider;
                             // the cast keeps isalnum away from negative char values.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(EntryLayout, ChangesNothingWhileMinimised)
{
    // The sizes are below the minimum, yet only apply is checked: while minimised the layout asks
    // for no change at all.
    const EntryLayout l = entries::layOutEntryScreen(true, 2400, 600, 2280);
    EXPECT_FALSE(l.apply);
}

TEST(EntryLayout, OnTheStandardFrameTheRightEdgesLineUpWithTheBoxes)
{
    // Height 8000 is above the minimum, so only the width varies; for W = 7000, S = 6880 and the
    // entry box ends at 6640, as does dtpDate at 4825 + 1815.
    for (int W : {6510, 7000, 12345, 20000}) {
        const int S = W - 120;
        const EntryLayout l = entries::layOutEntryScreen(false, W, 8000, S);
        const int boxRight = l[txtEntry].left + l[txtEntry].width;
        EXPECT_EQ(boxRight, S - 240) << W;
        EXPECT_EQ(l[dtpDate].left + l[dtpDate].width, boxRight) << W;
        EXPECT_EQ(l[cmdReturn].left + l[cmdReturn].width, boxRight) << W;
        EXPECT_EQ(l[cmdCancel].left + l[cmdCancel].width, boxRight) << W;
        // Accept ends at W - 1935 + 735 = W - 1200 and Cancel starts at W - 1095, which leaves the
        // 105 twips between them.
        EXPECT_EQ(l[cmdCancel].left - (l[cmdAccept].left + l[cmdAccept].width), 105) << W;
    }
}

} // namespace
