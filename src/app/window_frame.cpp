// SPDX-License-Identifier: GPL-3.0-or-later
// The frame change event and Qt's own report of a frame; see window_frame.h.
// Reading the frame from the window system: window_frame_x11.cpp on Linux,
// window_frame_windows.cpp on Windows.
#include "app/window_frame.h"
#include "app/window_frame_common.h"

#include <QWidget>

namespace app {

QEvent::Type frameChangeEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QMargins qtReportedFrame(const QWidget& window)
{
    const QRect outer = window.frameGeometry();
    const QRect client = window.geometry();
    return QMargins(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                    outer.bottom() - client.bottom());
}

} // namespace app
