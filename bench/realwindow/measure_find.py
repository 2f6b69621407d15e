#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The find window and export of a long journal, measured in a real window.

For each entry count, one journal file is seeded (one user, one entry a day
ending today, each about 2,000 characters; a probe word in every tenth entry,
another in every hundredth, and words found in none). Each program given is
then run on a copy of that file, in turn, in the same run: on its own private
X server with a window manager (the end-to-end tests' harness), signed in and
driven by real key presses, the windows' contents read through the
accessibility tree (AT-SPI, on a private D-Bus session). Measured, each time:

  - the program's resident memory (VmRSS of /proc/PID/status) on the entry
    screen before anything, after a search, after the find window is closed
    and after an export (each after 2 s of rest), and its peak (VmHWM);
  - Ctrl+F to the find window shown;
  - one key press to the first row in the list and to the search finished
    (the label under the list reads "N entries found." / "1 entry found." /
    "Nothing found."): Backspace from "<word>q" (nothing found) to "<word>",
    for the tenth and the hundredth word, and "q" after the tenth word (a
    search through every entry that finds nothing);
  - Export My Journal (Ctrl+E) into a temporary folder: the Enter that accepts
    the date range to the file in place.

Prints one markdown table per entry count, a column per program, each figure
the median of --repeat runs; the counts found and the exported files are
checked against the seeded journal and between the programs, and a
difference is printed and makes the exit code 1.

  bench/realwindow/measure_find.py --program today=build-old/bin/scrivlo \\
      --program new=build/bin/scrivlo --entries 3650,36500 --repeat 3

Needs Xvfb, openbox, xdotool (as the end-to-end tests), dbus-daemon,
at-spi2-core and python3-pyatspi (for /usr/bin/python3, which this script
runs itself under when the python3 running it has no pyatspi).
"""

import argparse
import ctypes
import hashlib
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SYSTEM_PYTHON = "/usr/bin/python3"

try:
    import pyatspi
    from gi.repository import Atspi
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, *sys.argv])
    sys.exit("measure_find.py needs python3-pyatspi (the accessibility tree's Python binding)")

sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from desktop import Failure, Scenario, make_blank_database  # noqa: E402
from scrivlo_e2e import TITLE_ENTRY, at, sign_in, use_places  # noqa: E402

USER = "ann"
PASSWORD = "pw"
TENTH = "lantern"      # in every tenth entry, counted from the newest
HUNDREDTH = "heron"    # in every hundredth
NONE = "q"             # typed after a word: a text that no entry holds
FIND_TITLE = "Find in My Entries"
EXPORT_TITLE = "Export My Journal"
SETTLE = 2.0           # seconds of rest before the memory is read
POLL = 0.002           # seconds between two reads of the accessibility tree
TIMEOUT = 120.0        # the longest a search or an export may take here
FOUND_TEXT = re.compile(r"^(?:(\d+) entries found\.|(1) entry found\.|Nothing found\.)$")

POLL_PERIODS = []      # every poll's period, for the resolution reported


# -- the private D-Bus session and the accessibility bus -------------------------

def _die_with_us():
    ctypes.CDLL("libc.so.6").prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class AccessibilityBus:
    """A private D-Bus session bus, and the accessibility bus that it starts
    (at-spi-bus-launcher), which this script and the programs share."""

    def __init__(self, folder):
        # The bus launcher keeps its socket in the runtime folder: a private
        # one, so that runs side by side (or a desktop's own) do not meet.
        runtime = os.path.join(folder, "bus-runtime")
        os.makedirs(runtime, mode=0o700)
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            os.environ.pop(name, None)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(folder, "dbus.log"), "w")
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={write_end}"],
                                        pass_fds=(write_end,), env=env, stdout=self.log, stderr=self.log,
                                        preexec_fn=_die_with_us)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            address = f.readline().strip()
        if not address:
            raise Failure("dbus-daemon gave no address; see " + self.log.name)
        # The programs started later, and this script's accessibility
        # library, find the accessibility bus through the session bus (as on
        # a desktop; Qt registers its application only then).
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        reply = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"], capture_output=True, text=True,
                               timeout=30)
        if reply.returncode != 0 or not reply.stdout.strip():
            raise Failure(f"no accessibility bus (at-spi2-core): {reply.stderr.strip()}")

    def close(self):
        # The bus launcher that the session bus started ends with the bus.
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def wait_for_busy_programs():
    """A program busy in a long step (reading a whole journal) answers the
    accessibility library's calls only after it: they wait, rather than fail
    after the library's usual 0.8 s."""
    Atspi.set_timeout(int(TIMEOUT * 1000), int(TIMEOUT * 1000))


def fresh(accessible):
    """Reads past the accessibility library's cache: each read asks the program."""
    accessible.clear_cache()
    return accessible


def application(pid):
    """The program's node in the accessibility tree."""
    desktop = pyatspi.Registry.getDesktop(0)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        fresh(desktop)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    app.set_cache_mask(Atspi.Cache.NONE)
                    return app
            except Exception:  # an application that went meanwhile
                continue
        time.sleep(0.1)
    raise Failure(f"the program (pid {pid}) is not in the accessibility tree; "
                  "is QT_LINUX_ACCESSIBILITY_ALWAYS_ON honoured?")


def shown_window(app, title):
    """The program's top-level window titled `title` while it is shown."""
    fresh(app)
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == title and window.getState().contains(pyatspi.STATE_SHOWING):
            return window
    return None


def descendants(node):
    fresh(node)
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


class FindWindowReader:
    """The find window's text box, its list (the row count) and the label
    under the list."""

    def __init__(self, window):
        self.box = self.list = self.label = None
        for node in descendants(window):
            role = node.getRole()
            if node.name == "Entries found" and self.list is None:
                self.list = node.queryTable()
            elif role == pyatspi.ROLE_LABEL and not node.name.startswith("Find in"):
                self.label = node
            elif role in (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT) and self.box is None:
                self.box = node.queryText()
        if None in (self.box, self.list, self.label):
            raise Failure("the find window's text box, list ('Entries found') or label under it is not in the "
                          "accessibility tree")

    def typed(self):
        return self.box.getText(0, -1)

    def rows(self):
        return self.list.nRows

    def text(self):
        return fresh(self.label).name


def poll(read, done, what, timeout=TIMEOUT):
    """Reads until done(value); (time of the read that saw it, value)."""
    deadline = time.monotonic() + timeout
    last = time.monotonic()
    while True:
        value = read()
        now = time.monotonic()
        POLL_PERIODS.append(now - last)
        last = now
        if done(value):
            return now, value
        if now > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what} (last seen: {value!r})")
        time.sleep(POLL)


# -- key presses at a known moment -------------------------------------------------

class Keyboard:
    """Key presses sent straight to the X server (XTEST) from this process, so
    that the moment of a press is known to within the server's round trip."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise Failure(f"cannot open the X display {display}")

    def press(self, *names):
        """Presses the keys in order and lets them go in reverse (a chord:
        "Control_L", "f"); returns the moment they were sent."""
        codes = []
        for name in names:
            code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
            if not code:
                raise Failure(f"no key for {name!r}")
            codes.append(code)
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        sent = time.monotonic()
        self.x11.XSync(self.display, 0)
        return sent

    def close(self):
        self.x11.XCloseDisplay(self.display)


# -- one run of one program ---------------------------------------------------------

def memory(pid):
    """(VmRSS, VmHWM) of the process in MB."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0]) / 1024
    return values["VmRSS"], values["VmHWM"]


def rested_memory(pid):
    time.sleep(SETTLE)
    return memory(pid)[0]


def count_in_label(text):
    match = FOUND_TEXT.match(text or "")
    if not match:
        return None
    return int(match.group(1) or match.group(2) or 0)


def timed_search(s, keyboard, find, reader, key, expect_rows):
    """Presses `key` in the find window; the milliseconds to the first row in
    the list (None when nothing is to be found) and to the search finished,
    and the count the label gives."""
    s.desktop.focus(find)
    before = count_in_label(reader.text())
    # The search before the key found the opposite (nothing, or some), so
    # that the label's final text tells this search's end.
    if before is None or (before > 0) == expect_rows:
        raise Failure(f"the search before {key!r} did not end as expected (its label: {reader.text()!r})")
    sent = keyboard.press(key)
    first_row = None

    # The label first: when it says finished, the rows read after it are
    # all there, so the first row is never seen later than the end.
    def read():
        nonlocal first_row
        text = reader.text()
        if expect_rows and first_row is None and reader.rows() > 0:
            first_row = time.monotonic()
        return text

    def finished(text):
        n = count_in_label(text)
        return n is not None and (n > 0) == expect_rows

    done, text = poll(read, finished, f"the search after {key!r} to finish")
    first = None if first_row is None else (min(first_row, done) - sent) * 1000
    return first, (done - sent) * 1000, count_in_label(text)


def type_and_wait(s, reader, find, keys, text):
    """Replaces the search text by `text` (typed as a user would: each key
    starts a search) and waits for the search of the whole text to end in
    "Nothing found."."""
    s.desktop.key(find, *keys)
    s.desktop.type(find, text)
    # Once the box holds the whole text, the label speaks of its search.
    poll(lambda: (reader.typed(), reader.text()), lambda seen: seen == (text, "Nothing found."),
         f"the search for {text!r} to find nothing")


def measure_once(label, executable, journal, folder, run_folder_name):
    """One run of one program on a copy of the journal: the figures as a dict."""
    figures = {}
    folder = os.path.join(folder, run_folder_name)
    os.makedirs(folder)
    s = Scenario(run_folder_name, folder)

    def body(s):
        app_dir = os.path.join(folder, "app")
        os.makedirs(app_dir)
        program_copy = os.path.join(app_dir, "scrivlo")
        shutil.copy2(executable, program_copy)
        shutil.copyfile(journal, os.path.join(app_dir, "scrivlo.mdb"))
        d = s.start_desktop()
        keyboard = Keyboard(d.display)
        try:
            s.begin(f"{label}: sign in and open the entry screen")
            p = s.start_program(program_copy, env_changes={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
            login = p.wait_screen("Log In", timeout=30)
            menu = sign_in(s, p, login, USER, PASSWORD)
            d.click(menu, *at("menu", "cmdOpenDatabase"))
            entry = p.wait_screen(TITLE_ENTRY, timeout=60)
            app = application(p.pid)
            figures["rss_before"] = rested_memory(p.pid)

            s.begin(f"{label}: Ctrl+F")
            d.focus(entry)
            sent = keyboard.press("Control_L", "f")
            shown, window = poll(lambda: shown_window(app, FIND_TITLE), bool, "the find window to show")
            figures["find_shown"] = (shown - sent) * 1000
            reader = FindWindowReader(window)
            find = p.wait_new_window(FIND_TITLE, set())

            for word, name in ((TENTH, "tenth"), (HUNDREDTH, "hundredth")):
                s.begin(f"{label}: {word!r}")
                type_and_wait(s, reader, find, ("ctrl+a",), word + NONE)
                first, done, n = timed_search(s, keyboard, find, reader, "BackSpace", True)
                figures[f"{name}_first"], figures[f"{name}_done"], figures[f"{name}_found"] = first, done, n
                if name == "tenth":
                    s.begin(f"{label}: {word + NONE!r}, found in none")
                    _, done, n = timed_search(s, keyboard, find, reader, NONE, False)
                    figures["none_done"], figures["none_found"] = done, n
            figures["rss_search"] = rested_memory(p.pid)

            s.begin(f"{label}: close the find window")
            d.key(find, "Escape")
            d.wait_for(lambda: find not in {w for w, _ in p.windows()}, "the find window to close")
            figures["rss_closed"] = rested_memory(p.pid)

            s.begin(f"{label}: Ctrl+E")
            target = os.path.join(folder, "journal.html")
            before = p.ids()
            d.key(entry, "ctrl+e")
            save = p.wait_new_window(EXPORT_TITLE, before)
            d.key(save, "ctrl+a")
            d.type(save, target)
            before = p.ids()
            d.key(save, "Return")
            d.wait_for(lambda: save not in {w for w, _ in p.windows()}, "the save dialog to close")
            dates = p.wait_new_window(EXPORT_TITLE, before)
            before = p.ids()
            d.focus(dates)
            sent = keyboard.press("Return")   # every entry: the range as it is offered
            written, _ = poll(lambda: os.path.exists(target), bool, "the exported file in place")
            figures["export"] = (written - sent) * 1000
            p.answer_box(EXPORT_TITLE, before)   # the message that says where the file is
            figures["rss_export"] = rested_memory(p.pid)
            figures["rss_peak"] = memory(p.pid)[1]
            figures["export_articles"], figures["export_digest"] = read_export(target)
            os.remove(target)
        finally:
            keyboard.close()

    code = s.run(body)
    if code != 0:
        raise Failure(f"the run of {label} failed (see above; its files are in {folder})")
    return figures


def read_export(path):
    """(entries in the HTML file, its SHA-256), read in pieces."""
    digest = hashlib.sha256()
    articles = 0
    tail = b""
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            digest.update(chunk)
            articles += (tail + chunk).count(b"<article") - tail.count(b"<article")
            tail = chunk[-16:]
    return articles, digest.hexdigest()


# -- the journal, the runs and the table ---------------------------------------------

def seed(tools, folder, entries):
    path = os.path.join(folder, f"journal-{entries}.mdb")
    make_blank_database(tools["make_blank_db"], tools["schema"], path)
    started = time.monotonic()
    result = subprocess.run([tools["seed"], path, USER, PASSWORD, str(entries), f"{TENTH}/10", f"{HUNDREDTH}/100",
                             f"{TENTH + NONE}/0", f"{HUNDREDTH + NONE}/0"],
                            capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise Failure(f"the seeder failed: {result.stderr.strip()}")
    print(f"seeded {entries} entries in {time.monotonic() - started:.1f} s "
          f"({os.path.getsize(path) / 1e6:.0f} MB): {result.stdout.strip()}", flush=True)
    return path, json.loads(result.stdout)


ROWS = [  # (key, text, format)
    ("rss_before", "Memory on the entry screen (MB)", "{:.0f}"),
    ("find_shown", "Ctrl+F to the find window shown (ms)", "{:.0f}"),
    ("tenth_first", f"Key to the first row, \"{TENTH}\" (ms)", "{:.0f}"),
    ("tenth_done", f"Key to the search finished, \"{TENTH}\" (ms)", "{:.0f}"),
    ("tenth_found", f"Entries found, \"{TENTH}\"", "{}"),
    ("none_done", f"Key to the search finished, \"{TENTH + NONE}\" (none found) (ms)", "{:.0f}"),
    ("hundredth_first", f"Key to the first row, \"{HUNDREDTH}\" (ms)", "{:.0f}"),
    ("hundredth_done", f"Key to the search finished, \"{HUNDREDTH}\" (ms)", "{:.0f}"),
    ("hundredth_found", f"Entries found, \"{HUNDREDTH}\"", "{}"),
    ("rss_search", "Memory after the searches (MB)", "{:.0f}"),
    ("rss_closed", "Memory after the find window closed (MB)", "{:.0f}"),
    ("export", "Export (Enter to the file in place) (ms)", "{:.0f}"),
    ("export_articles", "Entries in the exported file", "{}"),
    ("rss_export", "Memory after the export (MB)", "{:.0f}"),
    ("rss_peak", "Peak memory (VmHWM) (MB)", "{:.0f}"),
]


def cell(values, fmt):
    present = [v for v in values if v is not None]
    if not present:
        return "—"
    if isinstance(present[0], int) or fmt == "{}":
        return fmt.format(present[0]) if len(set(present)) == 1 else " / ".join(map(str, present))
    return fmt.format(statistics.median(present))


def table(entries, labels, runs, repeat):
    lines = [f"#### {entries:,} entries (median of {repeat})", "",
             "| Figure | " + " | ".join(labels) + " |", "|---|" + "---:|" * len(labels)]
    for key, text, fmt in ROWS:
        lines.append(f"| {text} | " + " | ".join(cell([r.get(key) for r in runs[label]], fmt) for label in labels) + " |")
    return "\n".join(lines)


def checks(entries, expected, labels, runs):
    """The differences from the seeded journal and between the programs."""
    wrong = []
    want = {"tenth_found": expected["found"][TENTH], "hundredth_found": expected["found"][HUNDREDTH],
            "none_found": 0, "export_articles": entries}
    for label in labels:
        for i, run in enumerate(runs[label], 1):
            for key, value in want.items():
                if run.get(key) != value:
                    wrong.append(f"{entries:,} entries, {label}, run {i}: {key} is {run.get(key)}, expected {value}")
    digests = {label: {r["export_digest"] for r in runs[label]} for label in labels}
    first = labels[0]
    for label in labels:
        if digests[label] != digests[first] or len(digests[label]) != 1:
            wrong.append(f"{entries:,} entries: the exported files of {label} differ from those of {first}")
    return wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", action="append", required=True, metavar="LABEL=PATH",
                        help="a program to measure, under a label (give two to compare)")
    parser.add_argument("--entries", default="3650,36500", help="entry counts, comma-separated")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each program at each count (median)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="the build folder with the seeder, scrivlo_make_blank_db and the screens' places")
    parser.add_argument("--keep", action="store_true", help="keep the working folder (journals, logs)")
    args = parser.parse_args()

    programs = []
    for item in args.program:
        label, sep, path = item.partition("=")
        if not sep or not label or not os.path.isfile(path):
            parser.error(f"--program {item!r}: LABEL=PATH of a built program")
        programs.append((label, os.path.abspath(path)))
    labels = [label for label, _ in programs]
    if len(set(labels)) != len(labels):
        parser.error("each program needs a label of its own")
    counts = [int(n) for n in args.entries.split(",")]
    tools = {"seed": os.path.join(args.build, "bin", "scrivlo_realwindow_seed"),
             "make_blank_db": os.path.join(args.build, "tools", "scrivlo_make_blank_db"),
             "schema": os.path.join(ROOT, "schema", "scrivlo.sql")}
    use_places(os.path.join(args.build, "tests", "e2e", "screen_places.json"))

    folder = tempfile.mkdtemp(prefix="scrivlo-measure-find-")
    bus = AccessibilityBus(folder)
    wait_for_busy_programs()
    tables, wrong = [], []
    failed = True
    try:
        for entries in counts:
            journal, expected = seed(tools, folder, entries)
            runs = {label: [] for label in labels}
            for i in range(args.repeat):
                # The programs take turns, so that a slow spell of the machine
                # falls on both.
                for label, path in programs:
                    runs[label].append(measure_once(label, path, journal, folder, f"{entries}-{label}-{i + 1}"))
            tables.append(table(entries, labels, runs, args.repeat))
            wrong += checks(entries, expected, labels, runs)
            os.remove(journal)
        failed = False
    except Failure as failure:
        print(f"\nFAILED: {failure}\n(files kept in {folder})", file=sys.stderr)
        return 1
    finally:
        bus.close()
        if not args.keep and not failed and not wrong:
            shutil.rmtree(folder, ignore_errors=True)

    resolution = statistics.median(POLL_PERIODS) * 1000 if POLL_PERIODS else float("nan")
    print()
    print("\n\n".join(tables))
    print(f"\nTimes from the key press (sent through XTEST) to the change read in the accessibility tree, "
          f"polled every {resolution:.1f} ms (median period of a read); memory is VmRSS after {SETTLE:.0f} s "
          f"of rest.")
    if wrong:
        print("\nWRONG RESULTS:\n  " + "\n  ".join(wrong))
        print(f"(files kept in {folder})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
