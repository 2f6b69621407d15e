// SPDX-License-Identifier: GPL-3.0-or-later
// The window manager's frame on X11; see window_frame.h.
#include "app/window_frame.h"
#include "app/window_frame_common.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace app {

namespace {

// Reads a top-level window's frame and client position on X11 straight from the X server, and
// falls back to Qt's own report when there is no X11 connection, no native window, or no usable
// property. The X connection is looked up through Qt's X11 native interface on every call, and the
// _NET_FRAME_EXTENTS atom is cached per connection in function statics. watchWindowFrames installs
// one native event filter. That filter turns changes of the frame-extents property, and reparent
// notices, into posted frame-change events for the matching top-level widget.
xcb_connection_t* x11Connection()
{
    auto* app = qGuiApp;
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The atom of _NET_FRAME_EXTENTS on this connection (XCB_ATOM_NONE if the
// server cannot give one).
xcb_atom_t frameExtentsAtom(xcb_connection_t* connection)
{
    // Kept across calls, and interned again only when the connection pointer differs from the one
    // the atom was fetched on.
    static xcb_connection_t* cachedFor = nullptr;
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (cachedFor != connection) {
        static const char name[] = "_NET_FRAME_EXTENTS";
        // An only_if_exists of 0 makes the server create the atom when no client has yet, so a
        // reply carries a real atom.
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, std::strlen(name), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        cachedFor = connection;
    }
    return atom;
}

class FrameWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_window_t window = XCB_WINDOW_NONE;
        // The high bit marks events sent by another client with SendEvent; masking it lets those
        // count too.
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
            if (xcb_connection_t* connection = x11Connection();
                connection && property->atom == frameExtentsAtom(connection))
                window = property->window;
            break;
        }
        case XCB_REPARENT_NOTIFY:
            window = static_cast<const xcb_reparent_notify_event_t*>(message)->window;
            break;
        default:
            break;
        }
        if (window != XCB_WINDOW_NONE) {
            // Posted: Qt handles the event itself after this filter returns.
            if (QWidget* widget = QWidget::find(WId(window)); widget && widget->isWindow())
                QCoreApplication::postEvent(widget, new QEvent(frameChangeEventType()));
        }
        // Always false, so Qt still handles every event itself.
        return false;
    }
};

} // namespace

void watchWindowFrames()
{
    static bool installed = false;
    // Without an X11 connection nothing is installed and installed stays false, so a later call
    // tries again.
    if (installed || !x11Connection())
        return;
    installed = true;
    // Static so the filter outlives this call and stays installed for as long as the application
    // runs.
    static FrameWatch watch;
    QCoreApplication::instance()->installNativeEventFilter(&watch);
}

QMargins windowFrame(QWidget& window)
{
    const QMargins reported = qtReportedFrame(window);
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window.windowHandle())
        return reported;
    const xcb_atom_t atom = frameExtentsAtom(connection);
    if (atom == XCB_ATOM_NONE)
        return reported;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, xcb_window_t(window.winId()), atom, XCB_ATOM_CARDINAL, 0, 4);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // Anything other than exactly four 32-bit CARDINAL values falls back to Qt's report.
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 4 * 4)
        return reported;
    // The property holds left, right, top, bottom.
    const auto* extents = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    // Reorders to QMargins' left, top, right, bottom; e.g. extents 2, 2, 30, 2 give QMargins(2,
    // 30, 2, 2).
    return QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
}

} // namespace app

namespace app {

std::optional<QPoint> clientPosition(QWidget& window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window.windowHandle())
        return std::nullopt;
    // Only the first screen's root window is used as the reference.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return std::nullopt;
    const xcb_translate_coordinates_cookie_t cookie =
        xcb_translate_coordinates(connection, xcb_window_t(window.winId()), screen->root, 0, 0);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return std::nullopt;
    return QPoint(reply->dst_x, reply->dst_y);
}

} // namespace app
