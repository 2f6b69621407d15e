// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry of the entry screen, in twips: every control as designed, and
// the layout that follows the window's size (wider text boxes, the right-hand
// controls following the right edge, the bottom row of buttons following the
// bottom edge, and a minimum outer size that the window springs back to).
// Kept free of widgets so that it can be checked against a table of sizes.
#pragma once

namespace entries {

struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const TwipsRect&) const = default;
};

struct EntryLayout {
    // False while the window is minimised: nothing is to change.
    bool apply = false;
    // The outer size (frame included) the window is to have.
    int outerWidth = 0;
    int outerHeight = 0;

    TwipsRect lblTitle;
    TwipsRect cmdReturn;
    TwipsRect lblDate;
    TwipsRect dtpDate;
    TwipsRect lblSubject;
    TwipsRect txtSubject;
    TwipsRect lblEntry;
    TwipsRect txtEntry;
    TwipsRect cmdAdd;
    TwipsRect cmdEdit;
    TwipsRect cmdDelete;
    TwipsRect cmdAccept;
    TwipsRect cmdCancel;
};

// The smallest outer size of the window: the designed client area of 6375 by
// 6255 twips on a frame 120 twips wide and 405 twips high.
inline constexpr int MinimumOuterWidth = 6495;
inline constexpr int MinimumOuterHeight = 6660;

// The designed client area.
inline constexpr int DesignClientWidth = 6375;
inline constexpr int DesignClientHeight = 6255;

// Every control at its designed position and size.
EntryLayout designedLayout();

// The layout for a window whose outer size is outerWidth by outerHeight and
// whose client area is innerWidth wide. A width or height at or below the
// minimum gives the minimum outer size and the fixed positions for it.
EntryLayout layOutEntryScreen(bool minimised, int outerWidth, int outerHeight, int innerWidth);

} // namespace entries
