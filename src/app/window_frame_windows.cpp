// SPDX-License-Identifier: GPL-3.0-or-later
// The window frame on Windows; see window_frame.h. Windows draws the frame
// itself when the window is made, and Qt reads it from the system with every
// move and resize, so Qt's report is the frame and nothing needs watching.
#include "app/window_frame.h"
#include "app/window_frame_common.h"

#include <QWidget>

namespace app {

QMargins windowFrame(QWidget& window)
{
    return qtReportedFrame(window);
}

std::optional<QPoint> clientPosition(QWidget&)
{
    return std::nullopt;
}

void watchWindowFrames() {}

} // namespace app
