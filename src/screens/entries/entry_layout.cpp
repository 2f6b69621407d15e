// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen's geometry; see entry_layout.h.
#include "screens/entries/entry_layout.h"

namespace entries {

EntryLayout designedLayout()
{
    EntryLayout l;
    l.apply = true;
    l.outerWidth = MinimumOuterWidth;
    l.outerHeight = MinimumOuterHeight;
    l.lblTitle = {240, 240, 4335, 375};
    l.cmdReturn = {4680, 240, 1455, 375};
    l.lblDate = {240, 1200, 3015, 255};
    l.dtpDate = {4320, 1200, 1815, 375};
    l.lblSubject = {240, 1800, 5895, 255};
    l.txtSubject = {240, 2160, 5895, 285};
    l.lblEntry = {240, 2640, 5895, 255};
    l.txtEntry = {240, 3000, 5895, 2415};
    l.cmdAdd = {240, 5640, 615, 375};
    l.cmdEdit = {960, 5640, 615, 375};
    l.cmdDelete = {1680, 5640, 735, 375};
    l.cmdAccept = {4560, 5640, 735, 375};
    l.cmdCancel = {5400, 5640, 735, 375};
    return l;
}

EntryLayout layOutEntryScreen(bool minimised, int outerWidth, int outerHeight, int innerWidth)
{
    EntryLayout l = designedLayout();
    if (minimised) {
        l.apply = false;
        return l;
    }

    // Width: the boxes fill the client area less a 240-twip margin on each
    // side; the date picker and the right-hand buttons follow the right edge.
    if (outerWidth > MinimumOuterWidth) {
        l.outerWidth = outerWidth;
        l.txtEntry.width = innerWidth - 480;
        l.txtSubject.width = innerWidth - 480;
        l.dtpDate.left = outerWidth - 2175;
        l.cmdAccept.left = outerWidth - 1935;
        l.cmdCancel.left = outerWidth - 1095;
        l.cmdReturn.left = outerWidth - 1815;
    } else {
        l.outerWidth = MinimumOuterWidth;
        l.txtSubject.width = 5895;
        l.txtEntry.width = 5895;
        l.dtpDate.left = 4320;
        l.cmdAccept.left = 4560;
        l.cmdCancel.left = 5400;
        l.cmdReturn.left = 4680;
    }

    // Height: the body grows with the window and the bottom row of buttons
    // follows the bottom edge.
    int buttonTop = 0;
    if (outerHeight <= MinimumOuterHeight) {
        l.outerHeight = MinimumOuterHeight;
        l.txtEntry.height = 2390;
        buttonTop = 5550;
    } else {
        l.outerHeight = outerHeight;
        l.txtEntry.height = outerHeight - 4285;
        buttonTop = outerHeight - 1125;
    }
    l.cmdAdd.top = buttonTop;
    l.cmdEdit.top = buttonTop;
    l.cmdDelete.top = buttonTop;
    l.cmdCancel.top = buttonTop;
    l.cmdAccept.top = buttonTop;
    return l;
}

} // namespace entries
