# SPDX-License-Identifier: GPL-3.0-or-later
"""The window queries that the random-input driver makes before every action,
asked of the X server directly through libX11 instead of by starting an
xdotool process each time (which cost most of an action's time).

Each function answers as its xdotool command does:
  windows(pid)    `xdotool search --onlyvisible --all --pid PID --name '.*'`
                  with `getwindowname` of each, the unnamed ones left out;
  active()        `xdotool getactivewindow`;
  size(window)    the size in `xdotool getwindowgeometry`.
"""

import ctypes

SUCCESS = 0
IS_VIEWABLE = 2
ANY_PROPERTY_TYPE = 0
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# As much of a property as the server holds (in 32-bit units).
WHOLE_PROPERTY = 0x7FFFFFFF


class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_LIBRARY = []


def libx11():
    """libX11, loaded once, with the types of the calls made here. An X error
    (a window that went away between two requests) by default ends the
    process: here it is ignored, and the failed call reads as "no such
    window"."""
    if _LIBRARY:
        return _LIBRARY[0]
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_WindowAttributes)]
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                     ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    ignore = _ERROR_HANDLER(lambda display, error: 0)
    x.XSetErrorHandler(ignore)
    _LIBRARY.extend((x, ignore))  # the handler lives as long as the library
    return x


class XWindows:
    """A connection of its own to the display, for queries only: it selects
    no events, so nothing piles up in its queue."""

    def __init__(self, display):
        x = libx11()
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise OSError(f"cannot open the display {display}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.atoms = {name: x.XInternAtom(self.dpy, name.encode(), 0)
                      for name in ("_NET_WM_PID", "_NET_WM_NAME", "WM_NAME", "_NET_ACTIVE_WINDOW")}

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    # -- requests --

    def _property(self, window, name):
        """(format, bytes) of a window's property; (0, b"") when it has none."""
        kind, form = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = self.x.XGetWindowProperty(self.dpy, window, self.atoms[name], 0, WHOLE_PROPERTY, 0,
                                           ANY_PROPERTY_TYPE, ctypes.byref(kind), ctypes.byref(form),
                                           ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if status != SUCCESS or not data.value:
            return 0, b""
        try:
            # Xlib hands 32-bit items back as C longs.
            unit = {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}.get(form.value, 0)
            return form.value, ctypes.string_at(data.value, count.value * unit)
        finally:
            self.x.XFree(data)

    def _cardinal(self, window, name):
        form, raw = self._property(window, name)
        if form != 32 or not raw:
            return 0
        return ctypes.c_ulong.from_buffer_copy(raw[:ctypes.sizeof(ctypes.c_ulong)]).value

    def _attributes(self, window):
        attributes = _WindowAttributes()
        if not self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
            return None
        return attributes

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return []
        try:
            return [children[i] for i in range(count.value)]
        finally:
            if children:
                self.x.XFree(children)

    # -- the answers --

    def name(self, window):
        """The window's title: _NET_WM_NAME (UTF-8), else WM_NAME."""
        raw = self._property(window, "_NET_WM_NAME")[1] or self._property(window, "WM_NAME")[1]
        return raw.decode("utf-8", errors="replace")

    def windows(self, pid):
        """[(id, title)] of the viewable named windows of the process, in the
        order xdotool lists them: of each window, first its children that
        match, then the matches under each child in turn."""
        found = []

        def visit(window):
            children = self._children(window)
            for child in children:
                attributes = self._attributes(child)
                if attributes is None or attributes.map_state != IS_VIEWABLE:
                    continue
                if self._cardinal(child, "_NET_WM_PID") != pid:
                    continue
                title = self.name(child)
                if title:
                    found.append((child, title))
            for child in children:
                visit(child)

        visit(self.root)
        return found

    def active(self):
        """The window that the window manager calls active, or None."""
        return self._cardinal(self.root, "_NET_ACTIVE_WINDOW") or None

    def size(self, window):
        """(width, height) of the window, or None when it is gone."""
        attributes = self._attributes(window)
        return (attributes.width, attributes.height) if attributes is not None else None
