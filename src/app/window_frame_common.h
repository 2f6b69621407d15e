// SPDX-License-Identifier: GPL-3.0-or-later
// What both window systems' bodies of window_frame.h share.
#pragma once

#include <QMargins>

class QWidget;

namespace app {

// The frame around a top-level window as Qt reports it.
QMargins qtReportedFrame(const QWidget& window);

} // namespace app
