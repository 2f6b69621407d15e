// SPDX-License-Identifier: GPL-3.0-or-later
// The frame that the window manager draws around a top-level window.
//
// On X11 the manager frames a window after it is mapped, and says so in the
// window's _NET_FRAME_EXTENTS property. Qt reads the frame once and keeps it:
// a window mapped just before the manager framed it (a busy desktop, or a
// manager started after the program) may be reported frameless for as long
// as it lives, with no event to say otherwise. So the frame is read here from
// the window system itself, and a window is told when the manager changes it.
#pragma once

#include <QEvent>
#include <QMargins>
#include <QPoint>

#include <optional>

class QWidget;

namespace app {

// The frame around a shown top-level window (left, top, right, bottom): on
// X11 the window manager's _NET_FRAME_EXTENTS when the window has it; else
// what Qt reports.
QMargins windowFrame(QWidget& window);

// Where the top-level window's client area stands on the screen, as the X
// server has it (Qt's position may be the one last asked for rather than the
// one the window manager gave); nullopt where the window system is not X11
// (on Windows, Qt's position is the system's).
std::optional<QPoint> clientPosition(QWidget& window);

// The event that a top-level window receives (posted, so after the window
// system's own handling) when its frame may have changed: the manager set
// its frame extents or reparented it into, or out of, a frame.
QEvent::Type frameChangeEventType();

// Starts posting frameChangeEventType() events to the application's top-level
// windows. Idempotent; does nothing where the window system is not X11.
void watchWindowFrames();

} // namespace app
