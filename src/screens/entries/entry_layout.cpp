// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen's geometry; see entry_layout.h.
#include "screens/entries/entry_layout.h"

namespace entries {

namespace {

// Row i of the table is the control whose key is i, so that a key finds its
// row without a search.
constexpr bool rowsInKeyOrder()
{
    for (std::size_t i = 0; i < kEntryControlCount; ++i)
        if (std::size_t(kEntryControls[i].control) != i)
            return false;
    return true;
}
static_assert(rowsInKeyOrder(), "kEntryControls lists the controls in the order of EntryControl");

} // namespace

EntryLayout designedLayout()
{
    EntryLayout l;
    l.apply = true;
    l.outerWidth = kMinimumOuterWidth;
    l.outerHeight = kMinimumOuterHeight;
    for (const EntryControlRow& row : kEntryControls)
        l[row.control] = row.designed;
    return l;
}

EntryLayout layOutEntryScreen(bool minimised, int outerWidth, int outerHeight, int innerWidth)
{
    using enum EntryControl;
    EntryLayout l = designedLayout();
    if (minimised) {
        l.apply = false;
        return l;
    }

    // Width: the boxes fill the client area less a 240-twip margin on each
    // side; the date picker and the right-hand buttons follow the right edge.
    if (outerWidth > kMinimumOuterWidth) {
        l.outerWidth = outerWidth;
        l[txtEntry].width = innerWidth - 480;
        l[txtSubject].width = innerWidth - 480;
        l[dtpDate].left = outerWidth - 2175;
        l[cmdAccept].left = outerWidth - 1935;
        l[cmdCancel].left = outerWidth - 1095;
        l[cmdReturn].left = outerWidth - 1815;
    } else {
        l.outerWidth = kMinimumOuterWidth;
        l[txtSubject].width = 5895;
        l[txtEntry].width = 5895;
        l[dtpDate].left = 4320;
        l[cmdAccept].left = 4560;
        l[cmdCancel].left = 5400;
        l[cmdReturn].left = 4680;
    }

    // Height: the body grows with the window and the bottom row of buttons
    // follows the bottom edge.
    int buttonTop = 0;
    if (outerHeight <= kMinimumOuterHeight) {
        l.outerHeight = kMinimumOuterHeight;
        l[txtEntry].height = 2390;
        buttonTop = 5550;
    } else {
        l.outerHeight = outerHeight;
        l[txtEntry].height = outerHeight - 4285;
        buttonTop = outerHeight - 1125;
    }
    for (EntryControl bottomRow : {cmdAdd, cmdEdit, cmdDelete, cmdCancel, cmdAccept})
        l[bottomRow].top = buttonTop;
    return l;
}

} // namespace entries
