// SPDX-License-Identifier: GPL-3.0-or-later
// A control's place in its window, in twips (1/1440 inch, the unit the
// screens are designed in). Free of widgets, so that layouts computed from
// it can be checked against a table without a window.
#pragma once

namespace app {

// Left, top, width and height in twips.
struct Twips {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Twips&) const = default;
};

} // namespace app
