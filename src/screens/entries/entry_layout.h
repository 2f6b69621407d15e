// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry of the entry screen, in twips: every control as designed, and
// the layout that follows the window's size (wider text boxes, the right-hand
// controls following the right edge, the bottom row of buttons following the
// bottom edge, and a minimum outer size that the window springs back to).
// Kept free of widgets so that it can be checked against a table of sizes.
//
// kEntryControls is the one table of the controls that the layout places:
// each one's key, object name and designed place. The screen builds each
// control from its row and lays them all out from the layout's places.
#pragma once

#include "app/twips.h"

#include <array>
#include <cstddef>

namespace entries {

// The controls that the layout places, in tab-index order; named as the
// controls themselves.
enum class EntryControl {
    lblTitle,
    cmdReturn,
    lblDate,
    dtpDate,
    lblSubject,
    txtSubject,
    lblEntry,
    txtEntry,
    cmdAdd,
    cmdEdit,
    cmdDelete,
    cmdAccept,
    cmdCancel,
};
inline constexpr std::size_t kEntryControlCount = std::size_t(EntryControl::cmdCancel) + 1;

struct EntryControlRow {
    EntryControl control;
    const char* name;
    app::Twips designed;
};

// Every placed control at its designed position and size, one row each, in
// the order of EntryControl.
inline constexpr std::array<EntryControlRow, kEntryControlCount> kEntryControls = {{
    {EntryControl::lblTitle, "lblTitle", {240, 240, 4335, 375}},
    {EntryControl::cmdReturn, "cmdReturn", {4680, 240, 1455, 375}},
    {EntryControl::lblDate, "lblDate", {240, 1200, 3015, 255}},
    {EntryControl::dtpDate, "dtpDate", {4320, 1200, 1815, 375}},
    {EntryControl::lblSubject, "lblSubject", {240, 1800, 5895, 255}},
    {EntryControl::txtSubject, "txtSubject", {240, 2160, 5895, 285}},
    {EntryControl::lblEntry, "lblEntry", {240, 2640, 5895, 255}},
    {EntryControl::txtEntry, "txtEntry", {240, 3000, 5895, 2415}},
    {EntryControl::cmdAdd, "cmdAdd", {240, 5640, 615, 375}},
    {EntryControl::cmdEdit, "cmdEdit", {960, 5640, 615, 375}},
    {EntryControl::cmdDelete, "cmdDelete", {1680, 5640, 735, 375}},
    {EntryControl::cmdAccept, "cmdAccept", {4560, 5640, 735, 375}},
    {EntryControl::cmdCancel, "cmdCancel", {5400, 5640, 735, 375}},
}};

constexpr const EntryControlRow& entryControl(EntryControl control)
{
    return kEntryControls[std::size_t(control)];
}

struct EntryLayout {
    // False while the window is minimised: nothing is to change.
    bool apply = false;
    // The outer size (frame included) the window is to have.
    int outerWidth = 0;
    int outerHeight = 0;
    // The place of every control, by its key.
    std::array<app::Twips, kEntryControlCount> places{};

    app::Twips& operator[](EntryControl control) { return places[std::size_t(control)]; }
    const app::Twips& operator[](EntryControl control) const { return places[std::size_t(control)]; }
};

// The smallest outer size of the window: the designed client area of 6375 by
// 6255 twips on a frame 120 twips wide and 405 twips high.
inline constexpr int kMinimumOuterWidth = 6495;
inline constexpr int kMinimumOuterHeight = 6660;

// The designed client area.
inline constexpr int kDesignClientWidth = 6375;
inline constexpr int kDesignClientHeight = 6255;

// Every control at its designed position and size.
EntryLayout designedLayout();

// The layout for a window whose outer size is outerWidth by outerHeight and
// whose client area is innerWidth wide. A width or height at or below the
// minimum gives the minimum outer size and the fixed positions for it.
EntryLayout layOutEntryScreen(bool minimised, int outerWidth, int outerHeight, int innerWidth);

} // namespace entries
