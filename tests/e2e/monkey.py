#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Random input through every screen of Scrivlo, in a real window.

Starts the built program beside a fresh blank journal (with one user, so that
it can sign in, unless --no-user), on a private X server with a window
manager, and does random things to whatever window of the program is active,
from a seed that it prints: keys and key chords (letters, Tab, Enter, Escape,
arrows, Alt+letter, Ctrl+F/E/P, Page Up/Down with and without Ctrl), typed
text, clicks, double clicks, right clicks and drags at random points and, more
often, on the screens' controls (the places file that the other end-to-end
tests use), window resizes, and hostile text pasted through the clipboard:
quotes, lines of 100,000 characters, characters outside Windows-1252, control
characters, markup and format strings. Message boxes and dialogs are answered
at random (Enter, Escape, a click in the button row, Alt+F4). Alt+F4 on a
screen is rare; when the program ends with exit code 0 it is started again.

It fails on:
  a crash    the program ends by a signal or with a code other than 0, or
             its output has a sanitizer's report;
  a hang     a shown window of the program does not answer a _NET_WM_PING
             (the window manager's "are you alive" message, which Qt answers
             from its event loop, also inside a message box's own loop) within
             --hang-seconds; a window that goes away meanwhile is no hang;
  a damaged file  PRAGMA integrity_check is not "ok";
  a broken rule   an entry whose user has no row in Users, two entries of one
             user on one date, two users whose names differ only in letter
             case (names compared as the program compares them).
The checks run every --check-every actions, and at the end.

On a failure it prints the seed, the last hundred actions, the program's
output, and keeps its folder (a screenshot: failure.png). The same seed with
--actions N gives the same choices again: the run differs only in the timing
of the program's answers.

  monkey.py --program build/bin/scrivlo --make-blank-db ... --schema ... \
      --places ... --folder /tmp/monkey [--seed S] [--actions N] [--seconds T]
"""

import argparse
import collections
import ctypes
import hashlib
import os
import random
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, Failure, Program, fresh_folder  # noqa: E402
from scrivlo_e2e import PLACES, SPLASH_SIZE, TITLE_ENTRY, app_folder, menu_bar_height, use_places  # noqa: E402
from xwindows import XWindows, libx11  # noqa: E402

USER = "Monkey"
PASSWORD = "banana split"

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "ERROR: UndefinedBehaviorSanitizer",
                   "runtime error:")

# Screens by their titles; a window with one of these titles but another size
# is a message box of that title.
SCREEN_TITLES = {"Log In": "login", "Scrivlo": "menu", TITLE_ENTRY: "entry", "User Options": "options",
                 "Add User": "add_user"}


# -- the journal from outside ------------------------------------------------

def ansi_fold(ch):
    """One character with its letter case folded as the program folds it:
    ASCII letters, and every letter of the Windows-1252 code page."""
    if ch < "\x80":
        return ch.lower() if "A" <= ch <= "Z" else ch
    try:
        ch.encode("cp1252")
    except UnicodeEncodeError:
        return ch
    lower = ch.lower()
    if len(lower) == 1:
        try:
            lower.encode("cp1252")
            return lower
        except UnicodeEncodeError:
            pass
    return ch


def ansi_nocase(a, b):
    a = [ansi_fold(c) for c in a]
    b = [ansi_fold(c) for c in b]
    return (a > b) - (a < b)


def open_journal(path, read_only=True):
    target = f"file:{path}?mode=ro" if read_only else path
    connection = sqlite3.connect(target, uri=read_only, timeout=20, isolation_level=None)
    connection.create_collation("ANSI_NOCASE", ansi_nocase)
    return connection


def journal_faults(path):
    """What is wrong with the file: a list of sentences, empty when all is well."""
    faults = []
    connection = open_journal(path)
    try:
        connection.execute("BEGIN")  # one snapshot for every check
        integrity = [row[0] for row in connection.execute("PRAGMA integrity_check")]
        if integrity != ["ok"]:
            faults.append(f"integrity_check: {integrity[:10]}")
        for (name,) in connection.execute(
                "SELECT DISTINCT e.Username FROM Entry e WHERE NOT EXISTS "
                "(SELECT 1 FROM Users u WHERE u.Username = e.Username COLLATE ANSI_NOCASE)"):
            faults.append(f"entries of {name!r}, who has no row in Users")
        for name, date, count in connection.execute(
                "SELECT min(Username), substr(Date, 1, 10), count(*) FROM Entry "
                "GROUP BY Username COLLATE ANSI_NOCASE, substr(Date, 1, 10) HAVING count(*) > 1"):
            faults.append(f"{count} entries of {name!r} on {date}")
        for names, count in connection.execute(
                "SELECT group_concat(Username, ' | '), count(*) FROM Users "
                "GROUP BY Username COLLATE ANSI_NOCASE HAVING count(*) > 1"):
            faults.append(f"{count} users whose names differ only in letter case: {names!r}")
        connection.execute("COMMIT")
    finally:
        connection.close()
    return faults


def add_known_user(path):
    """The user that the driver signs in as, stored as the program stores a
    user: the name, and the upper-case MD5 of the password's Windows-1252 bytes."""
    connection = open_journal(path, read_only=False)
    try:
        digest = hashlib.md5(PASSWORD.encode("cp1252")).hexdigest().upper()
        connection.execute("INSERT INTO Users (Username, Password) VALUES (?, ?)", (USER, digest))
    finally:
        connection.close()


# -- are the windows alive ---------------------------------------------------

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY = 1 << 19
STRUCTURE_NOTIFY = 1 << 17


class Pinger:
    """Sends _NET_WM_PING to a window and waits for its answer, which Qt sends
    back to the root window from its event loop (we listen there too)."""

    def __init__(self, display):
        self.x = libx11()
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                      ctypes.POINTER(_Event)]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Failure(f"cannot open the display {display}")
        self.root = self.x.XDefaultRootWindow(self.dpy)
        self.protocols = self.x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        self.ping_atom = self.x.XInternAtom(self.dpy, b"_NET_WM_PING", 0)
        self.x.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY | STRUCTURE_NOTIFY)
        self.stamp = 0x10000000

    def answers(self, window, timeout):
        """True when the window answers within timeout seconds."""
        self.stamp += 1
        event = _Event()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.ping_atom
        event.xclient.data[1] = self.stamp
        event.xclient.data[2] = window
        self.x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.x.XSync(self.dpy, 0)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.x.XPending(self.dpy):
                got = _Event()
                self.x.XNextEvent(self.dpy, ctypes.byref(got))
                c = got.xclient
                if (got.type == CLIENT_MESSAGE and c.message_type == self.protocols
                        and c.data[0] == self.ping_atom and c.data[1] == self.stamp):
                    return True
            time.sleep(0.02)
        return False

    def close(self):
        self.x.XCloseDisplay(self.dpy)


# -- hostile text ------------------------------------------------------------

def hostile_text(rng):
    pieces = [
        lambda: "O'Brien said \"hello\" ''; DROP TABLE Users; -- '",
        lambda: "x" * 100_000,
        lambda: "".join(rng.choice("ab'\"\\ €漢😀") for _ in range(100_000)),
        lambda: "😀🎉💩 日本語のテキスト 中文 한국어 𝔘𝔫𝔦𝔠𝔬𝔡𝔢 ✓ ∑ Ω",
        lambda: "".join(chr(c) for c in range(1, 32)) + "\x7f\x85\u2028\u2029",
        lambda: "tab\there\nnew line\r\nwindows line\rcarriage\n\n\t\t",
        lambda: "\u202eright to left\u202c \u200bzero width\ufeff bom \u0301\u0301 combining",
        lambda: "€ŠšŽžŸŒœ ÀÉÎÕÜ àéîõü ß ÿ",
        lambda: "%s %n %d %1 %2 %L1 {0} {} %%",
        lambda: "<b>bold</b><img src=x onerror=alert(1)> &amp; &lt; <script>x</script> &&Accel",
        lambda: "\n".join(f"line {i} " + "y" * rng.randint(0, 80) for i in range(rng.randint(100, 3000))),
        lambda: " " * rng.randint(1, 300),
        lambda: "1900-01-01 9999-12-31 0000-00-00 2024-02-30",
        lambda: rng.choice(["Monkey", "MONKEY", "monkey", "mönkey", "Émile", "ÉMILE", "émile"]),
    ]
    count = rng.choice((1, 1, 1, 2, 3))
    return "".join(rng.choice(pieces)() for _ in range(count))


def short_text(rng):
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 '\"-_.,;:/\\!?&%"
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 12)))


LETTERS = "abcdefghijklmnopqrstuvwxyz"
# The entry screen's shortcuts (find, export, print, the previous and next
# written day) and its Journal menu: pressed more often than other keys.
SHORTCUTS = ["ctrl+f", "ctrl+e", "ctrl+p", "ctrl+Prior", "ctrl+Next", "alt+j", "F10"]
PLAIN_KEYS = (["Tab", "shift+Tab", "Return", "KP_Enter", "Escape", "Up", "Down", "Left", "Right", "Home", "End",
               "BackSpace", "Delete", "space", "Prior", "Next", "ctrl+Prior", "ctrl+Next", "ctrl+f", "ctrl+e",
               "ctrl+p", "ctrl+a", "ctrl+c", "ctrl+v", "ctrl+x", "ctrl+z", "ctrl+y", "ctrl+Home", "ctrl+End",
               "shift+End", "shift+Home", "F1", "F2", "F3", "F4", "F10", "Menu", "alt+Down", "plus", "minus"]
              + list(LETTERS) + list("0123456789"))


# -- the driver --------------------------------------------------------------

class Monkey:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.history = collections.deque(maxlen=100)
        self.done = 0
        self.restarts = 0
        self.program = None
        self.programs = []
        self.bars = {}
        self.seen = collections.Counter()  # actions per window title
        self.folder = fresh_folder(os.path.abspath(args.folder))
        app, self.executable = app_folder(self.folder, args.program, args.make_blank_db, args.schema)
        self.database = os.path.join(app, "scrivlo.mdb")
        if not args.no_user:
            add_known_user(self.database)
        use_places(args.places)
        self.desktop = Desktop(self.folder)
        # File dialogs (export) start in a home of the test's own.
        home = os.path.join(self.folder, "home")
        os.makedirs(home, exist_ok=True)
        self.desktop.env["HOME"] = home
        self.pinger = Pinger(self.desktop.display)
        # The windows, the active one and sizes, asked of the X server before
        # every action: directly, as starting xdotool for each costs more.
        self.x11 = XWindows(self.desktop.display)

    # -- the program's life --

    def start(self):
        name = f"program-{len(self.programs)}"
        self.program = Program(self.desktop, self.executable, name)
        self.programs.append(self.program)
        self.bars.clear()

    def sanitizer_report(self, program):
        text = program.output()
        return next((mark for mark in SANITIZER_MARKS if mark in text), None)

    def check_alive(self):
        """A crash fails; an ordinary end (exit code 0) starts the program again."""
        p = self.program
        if p.running():
            return
        code = p.process.returncode
        mark = self.sanitizer_report(p)
        if code != 0 or mark:
            how = f"killed by signal {-code}" if code < 0 else f"exit code {code}"
            raise Failure(f"the program crashed: {how}" + (f", its output has {mark!r}" if mark else ""))
        self.restarts += 1
        self.log(f"(the program ended with exit code 0: started again, restart {self.restarts})")
        self.start()

    def check_answers(self):
        """Every shown window of the program answers a ping."""
        for window, title in self.shown():
            if self.pinger.answers(window, self.args.hang_seconds):
                continue
            # No answer: a window that went away meanwhile, or a program that
            # ended, is no hang.
            if not self.program.running() or window not in {w for w, _ in self.shown()}:
                continue
            raise Failure(f"the window {title!r} ({window}) did not answer within {self.args.hang_seconds:.0f} s: "
                          "the program hangs")

    def check_all(self):
        self.check_alive()
        mark = self.sanitizer_report(self.program)
        if mark:
            raise Failure(f"the program's output has {mark!r}")
        self.check_answers()
        faults = journal_faults(self.database)
        if faults:
            raise Failure("the journal breaks its rules:\n    " + "\n    ".join(faults))

    # -- the windows --

    def shown(self):
        """[(window, title)] of the program's shown windows, in xdotool's order."""
        return self.x11.windows(self.program.pid)

    def target(self):
        """(window, title) that the next action goes to: the active window if it
        is the program's, else its last shown window, activated."""
        shown = self.shown()
        if not shown:
            return None
        active = self.x11.active()
        for window, title in shown:
            if window == active:
                return window, title
        window, title = shown[-1]
        self.desktop.xdotool("windowactivate", window, check=False)
        return window, title

    def screen_of(self, window, title):
        """The places' name of the screen that the window shows, or None for a
        dialog or a message box."""
        name = SCREEN_TITLES.get(title)
        if name is None or name not in PLACES:
            return None
        size = self.x11.size(window)
        if not size:
            return None
        want = (PLACES[name]["width"], PLACES[name]["height"])
        if name == "entry":
            # Resizable, and its menu bar is the style's height: any window
            # of that title about its size or larger (its message boxes are
            # smaller).
            return name if size[0] >= want[0] - 20 and size[1] >= want[1] - 60 else None
        return name if size == want else None

    def entry_bar(self, window):
        if window not in self.bars:
            class Shim:
                desktop = self.desktop
            try:
                self.bars[window] = menu_bar_height(Shim, window)
            except Exception:
                self.bars[window] = 0
        return self.bars[window]

    # -- actions --

    def log(self, text):
        self.history.append(f"{self.done:6d} {text}")

    def key(self, *keys):
        self.desktop.xdotool("key", "--delay", 15, *keys, check=False)

    def point(self, window):
        size = self.x11.size(window) or (100, 100)
        return self.rng.randrange(max(size[0], 1)), self.rng.randrange(max(size[1], 1))

    def control_point(self, window, screen):
        controls = PLACES[screen]["controls"]
        # A control is placed in its parent; popups (a parent that is not on
        # the screen) are left out.
        names = sorted(n for n, c in controls.items() if not c.get("parent") or c["parent"] in controls)
        name = self.rng.choice(names)
        left, top, width, height = controls[name]["pixels"]
        parent = controls[name].get("parent")
        offset = (0, 0)
        if parent:
            offset = tuple(controls[parent]["pixels"][:2])
            if screen == "entry" and parent == "entryArea":
                # The area stands under the menu bar, whose height is the
                # style's: measured on the real window.
                offset = (offset[0], self.entry_bar(window) or offset[1])
        x = offset[0] + left + self.rng.randrange(max(width, 1))
        y = offset[1] + top + self.rng.randrange(max(height, 1))
        return name, x, y

    @staticmethod
    def move(window, x, y):
        """xdotool's words that move the pointer to (x, y) in the window: an
        action chains them with its clicks into one xdotool run."""
        return ["mousemove", "--window", window, x, y]

    @staticmethod
    def clicks(button, repeat=1):
        """xdotool's words for `repeat` clicks 60 ms apart. Its click waits its
        delay after the last click as well; that wait is left out here (the
        pause between actions follows anyway)."""
        words = []
        for i in range(repeat):
            words += ["click", "--delay", 60 if i < repeat - 1 else 0, button]
        return words

    def click_at(self, window, x, y, button=1, repeat=1):
        self.desktop.xdotool(*self.move(window, x, y), *self.clicks(button, repeat), check=False)

    def act(self):
        found = self.target()
        if found is None:
            self.log("(no window shown: waited)")
            time.sleep(0.2)
            return
        window, title = found
        screen = self.screen_of(window, title)
        self.seen[title if screen else f"{title} (dialog)"] += 1
        rng = self.rng
        r = rng.random()
        where = f"in {title!r}" + ("" if screen else " (dialog)")

        if title == "Scrivlo" and screen is None and self.x11.size(window) == SPLASH_SIZE and r < 0.8:
            # The splash picture goes by itself after about four seconds.
            self.log("(the splash picture: waited)")
            time.sleep(0.25)
            return
        if screen is None and r < 0.35:
            self.answer(window, where)
            return
        if screen == "login" and r < 0.08:
            self.log(f"sign in as {USER} {where}")
            self.click_control(window, "login", "txtUsername")
            self.key("ctrl+a")
            self.desktop.xdotool("type", "--delay", 5, USER, check=False)
            self.key("Tab", "ctrl+a")
            self.desktop.xdotool("type", "--delay", 5, PASSWORD, check=False)
            self.key("Return")
            return
        if screen == "add_user" and r < 0.1:
            self.log(f"add the user {USER} {where}")
            self.key("shift+Tab", "Tab", "ctrl+a")
            for i, text in enumerate((USER, PASSWORD, PASSWORD)):
                if i:
                    self.key("Tab", "ctrl+a")
                self.desktop.xdotool("type", "--delay", 5, text, check=False)
            self.key("Return")
            return

        kind = rng.choices(["key", "chord", "type", "control", "click", "double", "right", "drag", "resize",
                            "paste", "alt", "shortcut", "close"],
                           [26, 8, 8, 22 if screen else 0, 8, 5, 2, 4, 2, 5, 6, 5 if screen == "entry" else 0,
                            0.15])[0]
        if kind == "shortcut":
            k = rng.choice(SHORTCUTS)
            self.log(f"key {k} {where}")
            self.key(k)
        elif kind == "key":
            k = rng.choice(PLAIN_KEYS)
            self.log(f"key {k} {where}")
            self.key(k)
        elif kind == "chord":
            keys = [rng.choice(PLAIN_KEYS) for _ in range(rng.randint(2, 5))]
            self.log(f"keys {' '.join(keys)} {where}")
            self.key(*keys)
        elif kind == "type":
            text = short_text(rng)
            self.log(f"type {text!r} {where}")
            self.desktop.xdotool("type", "--delay", 5, "--", text, check=False)
        elif kind == "alt":
            k = "alt+" + rng.choice(LETTERS)
            self.log(f"key {k} {where}")
            self.key(k)
        elif kind == "control":
            name, x, y = self.control_point(window, screen)
            clicks = rng.choice((1, 1, 1, 2))
            self.log(f"{'double ' if clicks == 2 else ''}click {name} at {x},{y} {where}")
            self.click_at(window, x, y, 1, clicks)
        elif kind in ("click", "double", "right"):
            x, y = self.point(window)
            button, repeat = {"click": (1, 1), "double": (1, 2), "right": (3, 1)}[kind]
            self.log(f"{kind} at {x},{y} {where}")
            self.click_at(window, x, y, button, repeat)
        elif kind == "drag":
            (x1, y1), (x2, y2) = self.point(window), self.point(window)
            self.log(f"drag {x1},{y1} to {x2},{y2} {where}")
            self.desktop.xdotool(*self.move(window, x1, y1), "mousedown", 1,
                                 *self.move(window, (x1 + x2) // 2, (y1 + y2) // 2), *self.move(window, x2, y2),
                                 "mouseup", 1, check=False)
        elif kind == "resize":
            w, h = rng.randint(50, 1280), rng.randint(50, 1000)
            self.log(f"resize to {w}x{h} {where}")
            self.desktop.xdotool("windowsize", window, w, h, check=False)
        elif kind == "paste":
            text = hostile_text(rng)
            shown = repr(text[:60]) + (f"... ({len(text)} characters)" if len(text) > 60 else "")
            self.log(f"paste {shown} {where}")
            self.desktop.set_clipboard(text)
            self.key(rng.choice(("ctrl+v", "ctrl+v", "shift+Insert")))
        elif kind == "close":
            self.log(f"key alt+F4 {where}")
            self.key("alt+F4")

    def click_control(self, window, screen, name):
        left, top, width, height = PLACES[screen]["controls"][name]["pixels"]
        self.click_at(window, left + width // 2, top + height // 2)

    def answer(self, window, where):
        rng = self.rng
        how = rng.choices(["Return", "Escape", "button", "space", "alt+F4"], [4, 3, 3, 1, 1])[0]
        if how == "button":
            # The buttons of a message box or dialog stand in its lowest part.
            size = self.x11.size(window) or (100, 100)
            x = rng.randrange(max(size[0], 1))
            y = size[1] - 1 - rng.randrange(max(min(40, size[1]), 1))
            self.log(f"answer: click at {x},{y} {where}")
            self.click_at(window, x, y)
        else:
            self.log(f"answer: key {how} {where}")
            self.key(how)

    # -- the run --

    def run(self):
        args = self.args
        started = time.monotonic()
        print(f"monkey: seed {args.seed}, up to {args.actions} actions"
              + (f" or {args.seconds:.0f} s" if args.seconds else "") + f", folder {self.folder}", flush=True)
        self.start()
        while self.done < args.actions and (not args.seconds or time.monotonic() - started < args.seconds):
            self.check_alive()
            self.act()
            self.done += 1
            time.sleep(args.pause)
            if self.done % args.check_every == 0:
                self.check_all()
            if self.done % 500 == 0:
                print(f"  {self.done} actions, {self.restarts} restarts, {time.monotonic() - started:.0f} s",
                      flush=True)
        # Let the last action's effects land, then check once more.
        time.sleep(1.0)
        self.check_all()
        print(f"monkey: {self.done} actions without a fault, {self.restarts} restarts, seed {args.seed}, "
              f"{time.monotonic() - started:.0f} s", flush=True)
        print("Actions per window: " + ", ".join(f"{title!r} {n}" for title, n in self.seen.most_common()))
        print("PASSED", flush=True)

    def report(self, failure):
        print(f"\nFAILED after {self.done} actions (seed {self.args.seed}): {failure}", flush=True)
        print(f"Replay: --seed {self.args.seed} --actions {self.done + 1}")
        print("The last actions:")
        for line in self.history:
            print("  " + line)
        self.desktop.report(os.path.join(self.folder, "failure.png"))
        for program in self.programs[-2:]:
            print(f"Output of the program (pid {program.pid}, {program.log_path}):\n{program.output()[-6000:]}")
        print(f"The folder is kept: {self.folder}", flush=True)

    def close(self):
        for program in self.programs:
            program.stop()
        for display in (self.pinger, self.x11):
            try:
                display.close()
            except Exception:
                pass
        self.desktop.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--make-blank-db", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--places", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--seed", type=int, default=None, help="the random seed (a new one when left out)")
    parser.add_argument("--actions", type=int, default=1000)
    parser.add_argument("--seconds", type=float, default=0, help="stop after this long too (0: no limit)")
    parser.add_argument("--check-every", type=int, default=50)
    parser.add_argument("--hang-seconds", type=float, default=10)
    parser.add_argument("--pause", type=float, default=0.02, help="seconds between actions")
    parser.add_argument("--no-user", action="store_true", help="start on a journal without users")
    args = parser.parse_args()
    if args.seed is None:
        args.seed = int.from_bytes(os.urandom(4), "little")
    monkey = None
    code = 0
    try:
        monkey = Monkey(args)
        monkey.run()
    except (Failure, subprocess.TimeoutExpired, sqlite3.Error, OSError) as failure:
        if monkey is None:
            print(f"FAILED to set up (seed {args.seed}): {failure}", flush=True)
        else:
            monkey.report(failure)
        code = 1
    finally:
        if monkey is not None:
            monkey.close()
    return code


if __name__ == "__main__":
    sys.exit(main())
