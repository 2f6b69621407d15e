#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end tests of Scrivlo as a user gets it: the built program, copied
into a temporary folder beside a fresh blank database, in real windows on a
private X server, driven only by keyboard and mouse; the installed program;
and the Debian package.

Scenarios (the first argument; CTest runs each as its own test):
  day          a whole day: first run, first user, an entry written, read back
               after signing in again and edited, a second user added, its
               password changed and the user deleted, Exit; the database is
               read with sqlite3 after every step. On the way the entry
               screen is opened while no window manager runs and framed by
               one started afterwards: it keeps its outer size
  second_copy  a second start while the first runs shows the single-copy
               message and ends; the first copy keeps running
  letter_case  a database named Scrivlo.MDB beside the program is found
  two_computers  two copies set up as two computers (each its own folder,
               scrivlo.conf and runtime folder) on one PostgreSQL server that
               the test starts: one adds a user that the other signs in as;
               both add the same date and one is refused, its text kept; the
               server stopped while one is editing: Accept says so, the text
               stays, and the same Accept works once the server is back
  journal      the Journal menu on a journal with some history: Ctrl+Page Up
               goes to the previous written day, Ctrl+F finds an entry and
               Enter shows it; Down and Up at both ends of the found list,
               with one entry found and with two, in the text box and in the
               list, stay put and Enter shows the selected entry; Ctrl+E
               exports the journal to an HTML file that opens (read back with
               html.parser) and only its owner can read
  windows      the Windows program under Wine (a private prefix) in the same
               kind of real window: installed silently by its installer, or
               the Windows build's program folder beside a blank database;
               first user, sign-in, an entry added, edited, found with
               Ctrl+F, exported with Ctrl+E to a file on drive Z: and read
               back, deleted; a second user added, its password changed and
               the user deleted; Exit; the journal read with sqlite3 after
               every step, the texts shown read through the clipboard
  install      cmake --install into a DESTDIR and into a prefix: the files,
               the settings and their link, the blank database never put over
               an existing one, and the installed program starts and writes
               into the database that the settings name
  package      cpack -G DEB: the package's contents, lintian, AppStream,
               hardening, --help and --version, the postinst on an unpacked
               tree; then, as root, installed on this machine with dpkg:
               upgrade from the old layout with a journal where its link was,
               reinstall and purge, keeping every journal; meanwhile a member
               of the group races the maintainer scripts to swap each new name
               in /var/lib/scrivlo for a link to root's own file, which never
               changes; two members share the file: one killed in the middle
               of a save, the other opens it and saves, and neither can delete
               or rename the database
"""

import datetime
import gzip
import html.parser
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (Database, Failure, Scenario, fresh_folder, main_with, make_blank_database,  # noqa: E402
                     md5_upper)
from shared_folder import SYSTEM_PYTHON, Members, Racer, RootsOwn, owner_group_mode  # noqa: E402
from wine import Wine  # noqa: E402

# Where the screens place their controls, read from the screens themselves
# when the tests are built (screen_places.cpp writes it; --places names it):
# {screen: {"width", "height", "controls": {name: {"parent", "pixels",
# "twips"}}}}, each place (left, top, width, height) in the control's parent.
# The entry screen's controls stand in the area under its menu bar.
PLACES = {}


def use_places(path):
    with open(path, encoding="utf-8") as f:
        PLACES.update(json.load(f))


def place(screen, name):
    """A control's place in pixels of its parent: (left, top, width, height)."""
    try:
        return tuple(PLACES[screen]["controls"][name]["pixels"])
    except KeyError:
        raise Failure(f"no control {name} on the {screen} screen in the places read from the program") from None


def at(screen, name):
    """The centre of a control, in pixels of its parent."""
    left, top, width, height = place(screen, name)
    return left + width // 2, top + height // 2


# The windows' sizes as the user sees them (what the checks expect).
MENU_SIZE = (169, 353)
# The entry screen's smallest outer size, frame included: 6495 x 6660 twips.
ENTRY_OUTER = (433, 444)
OPTIONS_SIZE = (393, 225)
SPLASH_SIZE = (400, 250)

TITLE_ENTRY = "Add, Edit & Delete Entries"


def menu_bar_height(s, window):
    """The height of the entry screen's menu bar, read from the window's
    pixels: the designed area under the bar is white, and the bar ends in a
    row that is not: the whole bar in the style's colour (Linux), or a white
    bar with a grey line at its foot (Windows). Column 2 of the client area,
    from the top: the first white row after one that is not."""
    out = s.desktop.run(["import", "-window", str(window), "-crop", "1x80+2+0", "+repage", "txt:-"], timeout=30)
    after_bar = False
    for line in out.splitlines()[1:]:
        match = re.match(r"0,(\d+):.*#(\w+)\b", line.upper())
        if not match:
            continue
        white = re.fullmatch("F{6,16}", match.group(2)) is not None
        if white and after_bar:
            return int(match.group(1))
        after_bar = not white
    raise Failure(f"no white area under the entry screen's menu bar: {out[:400]}")


ENTRY_BARS = {}


def entry_bar(s, window):
    """The menu bar's height, read from the window's pixels once it shows
    them. A window covered by another (two copies on one screen) shows none
    of its own: then the bar is what the window is taller than the designed
    screen's smallest outer size."""
    if window not in ENTRY_BARS:
        def measured():
            try:
                return menu_bar_height(s, window)
            except Failure:
                return None
        try:
            ENTRY_BARS[window] = s.desktop.wait_for(measured, "the entry screen's menu bar", timeout=5)
        except Failure:
            outer = s.desktop.outer_geometry(window)
            if not outer or outer[3] <= ENTRY_OUTER[1]:
                raise
            ENTRY_BARS[window] = outer[3] - ENTRY_OUTER[1]
    return ENTRY_BARS[window]


def at_entry(s, window, name):
    """A control of the entry screen, which stands under the menu bar."""
    x, y = at("entry", name)
    return x, y + entry_bar(s, window)


def stored_text(hex_text):
    """A stored subject or body, character by character (hex() keeps code 0)."""
    return bytes.fromhex(hex_text or "").decode("utf-8")


def app_folder(folder, program, make_blank_db, schema, database_name="scrivlo.mdb"):
    """The program copied into a folder of its own, beside a blank database."""
    app = os.path.join(folder, "app")
    os.makedirs(app)
    executable = os.path.join(app, "scrivlo")
    shutil.copy2(program, executable)
    make_blank_database(make_blank_db, schema, os.path.join(app, "scrivlo.mdb"))
    if database_name != "scrivlo.mdb":
        os.rename(os.path.join(app, "scrivlo.mdb"), os.path.join(app, database_name))
    return app, executable


def start_to_first_run_warning(s, executable, log_name="program", wine=None):
    """Starts the program (a Windows program in the Wine prefix `wine`);
    checks the splash picture, which stays on top for about four seconds;
    dismisses the warning that the log-in screen gives on a database without
    users. Returns (program, log-in window)."""
    d = s.desktop
    if wine is None:
        program = s.start_program(executable, log_name)
    else:
        program = s.start_program(executable, log_name, wine.env, wine.launcher)

    def splash():
        for window, _ in program.windows():
            if d.geometry(window) == SPLASH_SIZE:
                return window
        if not program.running():
            raise Failure(f"the program ended at once (exit code {program.process.returncode})")
        return None
    window = d.wait_for(splash, "the splash picture, 400 x 250 pixels")
    s.picture("splash", window)
    state = d.run(["xprop", "-id", str(window), "_NET_WM_STATE"], check=False)
    s.check("_NET_WM_STATE_ABOVE" in state, "the splash window to stay above the others", state.strip())
    before = program.ids()

    def next_screen():
        titles = [name for _, name in program.windows()]
        if "Cannot Find Database" in titles:
            raise Failure("the program did not find the database beside it: it shows 'Cannot Find Database'")
        return "Log In" in titles
    d.wait_for(next_screen, "the log-in screen after the splash")
    shown_for = time.monotonic() - program.started
    s.check(shown_for >= 3.5, "the splash screen to stay about 4 s", f"the log-in screen after {shown_for:.1f} s")
    s.check(window not in {w for w, _ in program.windows()}, "the splash window gone", d.listing())
    program.answer_box("User Options", before)
    return program, program.wait_screen("Log In")


def add_user(s, program, window, name, password, picture=None):
    """Types a user into the add-user screen and presses Enter; confirms the
    "Add User" message."""
    d = s.desktop
    d.type(window, name)
    d.key(window, "Tab")
    d.type(window, password)
    d.key(window, "Tab")
    d.type(window, password)
    if picture:
        s.picture(picture, window)
    before = program.ids()
    d.key(window, "Return")
    program.answer_box("Add User", before)


def sign_in(s, program, login, typed_name, password, tab_after_name=True):
    d = s.desktop
    d.type(login, typed_name)
    if tab_after_name:
        d.key(login, "Tab")
    else:
        d.click(login, *at("login", "txtPassword"))
    d.type(login, password)
    d.key(login, "Return")
    menu = program.wait_screen("Scrivlo")
    s.check(d.geometry(menu) == MENU_SIZE, "the main menu (169 x 353)", f"a window of {d.geometry(menu)}")
    return menu


def expect_alone(s, program, window, settle=1.0):
    """Checks for `settle` seconds that no other window (a message box) comes up."""
    deadline = time.monotonic() + settle
    while time.monotonic() < deadline:
        shown = program.windows()
        s.check([w for w, _ in shown] == [window], f"only window {window} on the screen", s.desktop.listing())
        time.sleep(0.1)


# -- the day ------------------------------------------------------------------

ANN_TYPED = "ann o'hara"
ANN = "Ann O'hara"  # proper-cased when the focus leaves the name box
ANN_PASSWORD = "Rain & tea 7"
BOB_TYPED = "bob smith"
BOB = "Bob Smith"
BOB_PASSWORD = "b0b-first"
BOB_NEW_PASSWORD = "b0b-second!"
SUBJECT = "First day's entry"
BODY_LINES = ["Woke early; rain on the window.", "Wrote three pages & fed the cat.",
              "Tomorrow: the market (bring 2 bags)."]
SUBJECT_EDITED = SUBJECT + " (edited)"
BODY_LINES_EDITED = BODY_LINES + ["Later: the rain stopped."]


def check_entry(s, db, subject, lines, days):
    """One row: the user's name as stored, a date of today at midnight, and
    the subject and body stored scrambled, as long as the plain texts."""
    rows = db.entries()
    s.check(len(rows) == 1, "exactly one Entry row", rows)
    row = rows[0]
    s.check(row["Username"] == ANN, f"Username {ANN!r}", repr(row["Username"]))
    dates = {f"{day.isoformat()} 00:00:00" for day in days}
    s.check(row["Date"] in dates, f"Date one of {sorted(dates)}", repr(row["Date"]))
    body = "\r\n".join(lines)
    stored_subject, stored_body = stored_text(row["SubjectHex"]), stored_text(row["EntryHex"])
    s.check(len(stored_subject) == len(subject) and stored_subject != subject,
            f"a scrambled subject of {len(subject)} characters, not the plain text", repr(stored_subject))
    s.check(len(stored_body) == len(body) and stored_body != body,
            f"a scrambled body of {len(body)} characters, not the plain text", repr(stored_body))
    for line in lines:
        s.check(line not in stored_body, f"no plain line {line!r} in the stored body", repr(stored_body))
    return stored_subject, stored_body


def is_white(pixel):
    return min(pixel) >= 245


def check_entry_window_size(s, entry, centred, frame_seen=True):
    """The entry screen's window as the window manager has it: the whole
    window, frame included, at the smallest size, and the controls where the
    layout puts them for that size (read from the window's own pixels).

    A Windows program under Wine sees a frame of Wine's own making, not the
    window manager's (Qt for Windows reports no side borders and a 23-pixel
    caption where openbox draws 1, 1, 20 and 5): frame_seen=False checks
    that the client area is no larger than the smallest outer size and that
    the controls stand where the layout puts them for it."""
    d = s.desktop
    # The designed screen is the area under the menu bar: the window is taller
    # by the bar, and the controls are measured from the bar's lower edge.
    bar = entry_bar(s, entry)
    smallest = (ENTRY_OUTER[0], ENTRY_OUTER[1] + bar)
    if frame_seen:
        width, height = entry_outer_size(s, entry, smallest, centred)
    else:
        _, _, width, height = d.client_geometry(entry)
        s.check(width <= smallest[0] and height <= smallest[1], f"a client area within the smallest outer size "
                f"{smallest[0]} x {smallest[1]} pixels (6495 x 6660 twips and the menu bar's {bar})",
                f"{width} x {height}")
    check_entry_layout(s, entry, width, height - bar, bar)


def entry_outer_size(s, entry, smallest, centred):
    """Waits for the entry window, frame included, at its smallest size
    (centred on the screen if asked); returns the client area's size."""
    d = s.desktop
    bar = smallest[1] - ENTRY_OUTER[1]
    screen_width, screen_height = d.screen_size()

    def is_centred(outer):
        centre = (outer[0] + outer[2] / 2, outer[1] + outer[3] / 2)
        return abs(centre[0] - screen_width / 2) <= 1 and abs(centre[1] - screen_height / 2) <= 1

    # Once the frame is known the program resizes the window and then moves
    # it: two requests that the window manager carries out one after the
    # other, so both are waited for.
    def framed():
        outer = d.outer_geometry(entry)
        return outer if outer and outer[2:] == smallest and (not centred or is_centred(outer)) else None
    try:
        outer = d.wait_for(framed, "the entry screen at its smallest outer size", timeout=5)
    except Failure:
        outer = d.outer_geometry(entry)
        s.check(outer and outer[2:] == smallest, f"the whole window, frame included, {smallest[0]} x {smallest[1]} "
                f"pixels (6495 x 6660 twips and the menu bar's {bar})", f"(x, y, width, height) = {outer}, "
                f"frame (left, right, top, bottom) = {d.frame_extents(entry)}")
        s.check(is_centred(outer), f"the whole window centred on the {screen_width} x {screen_height} screen",
                f"its centre at {(outer[0] + outer[2] / 2, outer[1] + outer[3] / 2)}")
    left, right, top, bottom = d.frame_extents(entry)
    _, _, width, height = d.client_geometry(entry)
    s.check((width, height) == (smallest[0] - left - right, smallest[1] - top - bottom),
            "the client area to be the outer size less the frame", (width, height))
    return width, height


def check_entry_layout(s, entry, width, height, bar):
    """The controls of the entry screen where the layout puts them for a
    width x height area under the menu bar, read from the window's pixels."""
    d = s.desktop
    # Where the controls end, read along lines across them: the first and
    # last pixel that is not the window's white.
    def painted(points):
        return [i for i, pixel in points if not is_white(pixel)]

    def settled():
        rows = d.pixels(entry)[bar:]
        if len(rows) != height or len(rows[0]) != width:
            return None
        seen = {}
        subject_row = rows[subject_y]
        across = painted(enumerate(subject_row))
        seen["txtSubject left, right"] = (across[0], across[-1]) if across else None
        picker_row = rows[picker_y]
        across = painted((x, p) for x, p in enumerate(picker_row) if x > width // 2)
        seen["dtpDate right"] = across[-1] if across else None
        button_row = rows[add_y]
        across = painted(enumerate(button_row))
        seen["cmdAdd left, cmdCancel right"] = (across[0], across[-1]) if across else None
        add_column = [(y, row[add_x]) for y, row in enumerate(rows)]
        down = painted(add_column)
        seen["cmdAdd bottom"] = down[-1] if down else None
        return seen
    # Where the layout puts them at the smallest size, read along lines
    # through their middles.
    subject = place("entry", "txtSubject")
    picker = place("entry", "dtpDate")
    add = place("entry", "cmdAdd")
    cancel = place("entry", "cmdCancel")
    _, subject_y = at("entry", "txtSubject")
    _, picker_y = at("entry", "dtpDate")
    add_x, add_y = at("entry", "cmdAdd")
    expected = {
        "txtSubject left, right": (subject[0], subject[0] + subject[2] - 1),
        "dtpDate right": picker[0] + picker[2] - 1,
        "cmdAdd left, cmdCancel right": (add[0], cancel[0] + cancel[2] - 1),
        "cmdAdd bottom": add[1] + add[3] - 1,
    }
    seen = {}

    def laid_out():
        seen.update(settled() or {})
        return seen == expected
    try:
        d.wait_for(laid_out, "the entry screen's controls laid out for its size", timeout=5)
    except Failure:
        s.check(False, f"the controls where the layout puts them (pixels of the {width} x {height} client "
                f"area): {expected}", seen)


def read_entry_screen(s, entry):
    """The subject and the body as the entry screen shows them (copied)."""
    d = s.desktop
    subject = d.copy_text(entry, *at_entry(s, entry, "txtSubject"))
    body = d.copy_text(entry, *at_entry(s, entry, "txtEntry"))
    return subject, body


def first_user(s, program, login, db):
    """Add User from the log-in screen of a journal without users: the first
    user, stored with the digest of the password. Returns the log-in window."""
    d = s.desktop
    d.click(login, *at("login", "cmdUserOptions"))
    add = program.wait_screen("Add User")
    add_user(s, program, add, ANN_TYPED, ANN_PASSWORD, picture="adduser")
    login = program.wait_screen("Log In")
    expect_alone(s, program, login)
    s.picture("login", login)
    users = db.users()
    s.check(users == [{"Username": ANN, "Password": md5_upper(ANN_PASSWORD)}],
            f"one user {ANN!r} with the upper-case MD5 of the password", users)
    s.check(db.entries() == [], "no entries", db.dump())
    return login


def open_empty_journal(s, program, menu, db):
    """Open Database from the main menu on a journal without entries: the
    entry screen. Returns its window."""
    s.desktop.click(menu, *at("menu", "cmdOpenDatabase"))
    entry = program.wait_screen(TITLE_ENTRY)
    s.check(db.entries() == [], "no entries yet", db.dump())
    return entry


def add_entry(s, program, entry, db):
    """Add on the entry screen: today's entry with several lines, Accept. The
    stored row and the texts shown in search mode are checked. Returns the
    stored (scrambled) subject and body and the days the date may be."""
    d = s.desktop
    d.click(entry, *at_entry(s, entry, "cmdAdd"))
    d.type(entry, SUBJECT)
    d.key(entry, "Tab")
    for i, line in enumerate(BODY_LINES):
        if i:
            d.key(entry, "Return")
        d.type(entry, line)
    s.picture("entry-add", entry)
    before = program.ids()
    day_before = datetime.date.today()
    d.click(entry, *at_entry(s, entry, "cmdAccept"))
    program.answer_box("Add Entry Successful", before)
    stored_subject, stored_body = check_entry(s, db, SUBJECT, BODY_LINES, {day_before, datetime.date.today()})
    s.picture("entry-search", entry)
    shown = read_entry_screen(s, entry)
    s.check(shown == (SUBJECT, "\n".join(BODY_LINES)), "the new entry shown in search mode", shown)
    return stored_subject, stored_body, {day_before, datetime.date.today()}


def edit_entry(s, program, entry, db, stored_subject, stored_body, days):
    """Edit on the entry screen: text appended to the subject and a line to
    the body, Accept; stored in place, and shown."""
    d = s.desktop
    d.click(entry, *at_entry(s, entry, "cmdEdit"))
    d.click(entry, *at_entry(s, entry, "txtSubject"))
    d.key(entry, "End")
    d.type(entry, SUBJECT_EDITED[len(SUBJECT):])
    d.click(entry, *at_entry(s, entry, "txtEntry"))
    d.key(entry, "ctrl+End", "Return")
    d.type(entry, BODY_LINES_EDITED[-1])
    s.picture("entry-edit", entry)
    d.click(entry, *at_entry(s, entry, "cmdAccept"))
    d.wait_for(lambda: stored_text(db.entries()[0]["EntryHex"]) != stored_body, "the edited entry to be stored")
    expect_alone(s, program, entry, settle=0.5)
    edited_subject, edited_body = check_entry(s, db, SUBJECT_EDITED, BODY_LINES_EDITED, days)
    # The scrambling depends on the position only: text appended to the
    # end leaves the stored beginning as it was.
    s.check(edited_subject.startswith(stored_subject) and edited_body.startswith(stored_body),
            "the stored texts to keep their beginnings", (edited_subject, edited_body))
    shown = read_entry_screen(s, entry)
    s.check(shown == (SUBJECT_EDITED, "\n".join(BODY_LINES_EDITED)), "the edited entry shown", shown)


def user_screens(s, program, menu, db):
    """From the main menu, User Options: a second user added, its password
    changed and the user deleted; the first user's row unchanged. Returns
    the user options window."""
    d = s.desktop
    d.click(menu, *at("menu", "cmdUserOptions"))
    options = program.wait_screen("User Options")
    s.check(d.geometry(options) == OPTIONS_SIZE, "the user options screen (393 x 225)", d.geometry(options))
    s.picture("useroptions", options)
    d.click(options, *at("options", "cmdAddUser"))
    add = program.wait_screen("Add User")
    add_user(s, program, add, BOB_TYPED, BOB_PASSWORD)
    options = program.wait_screen("User Options")
    users = db.users()
    s.check(users == [{"Username": ANN, "Password": md5_upper(ANN_PASSWORD)},
                      {"Username": BOB, "Password": md5_upper(BOB_PASSWORD)}],
            f"the users {ANN!r} and {BOB!r} with their digests", users)

    s.begin("Change Password of the second user")
    left, top, _, _ = place("options", "lstUsers")
    d.click(options, left + 30, top + 6)  # the first name in the list
    d.key(options, "End")  # the last name: the user added last
    before = program.ids()
    d.click(options, *at("options", "cmdChangePassword"))
    program.answer_box("Change Password", before)
    for i, text in enumerate((BOB_PASSWORD, BOB_NEW_PASSWORD, BOB_NEW_PASSWORD)):
        if i:
            d.key(options, "Tab")
        d.type(options, text)
    before = program.ids()
    d.key(options, "Return")  # Apply is the default button
    program.answer_box("Change Password", before)
    users = db.users()
    s.check(users == [{"Username": ANN, "Password": md5_upper(ANN_PASSWORD)},
                      {"Username": BOB, "Password": md5_upper(BOB_NEW_PASSWORD)}],
            f"{BOB!r} with the digest of the new password, {ANN!r} unchanged", users)

    s.begin("Delete User: the second user")
    before = program.ids()
    d.click(options, *at("options", "cmdDeleteUser"))
    program.answer_box("Delete User", before)
    d.type(options, BOB_NEW_PASSWORD)
    before = program.ids()
    d.key(options, "Return")
    question = program.answer_box("Delete User", before)  # Yes is the default answer
    program.answer_box("Delete User", before | {question})
    users = db.users()
    s.check(users == [{"Username": ANN, "Password": md5_upper(ANN_PASSWORD)}], f"only {ANN!r} left", users)
    return options


def exit_from_options(s, program, options):
    """Return to Menu from the user options, then Exit Scrivlo: the program
    ends with exit code 0."""
    s.desktop.click(options, *at("options", "cmdExit"))
    menu = program.wait_screen("Scrivlo")
    s.desktop.click(menu, *at("menu", "cmdExit"))
    code = program.wait_exit()
    s.check(code == 0, "the program to end with exit code 0", code)


def day(program, make_blank_db, schema, folder):
    folder = fresh_folder(folder)
    s = Scenario("day", folder)

    def body(s):
        app, executable = app_folder(folder, program, make_blank_db, schema)
        db = s.database = Database(os.path.join(app, "scrivlo.mdb"))
        d = s.start_desktop()

        s.begin("1. start: splash screen, then the first-run warning 'User Options'")
        p, login = start_to_first_run_warning(s, executable)
        s.check(db.users() == [] and db.entries() == [], "an untouched blank database", db.dump())

        s.begin("2. Add User from the log-in screen: the first user")
        login = first_user(s, p, login, db)

        s.begin("3. a wrong password with the focus in the name box: the name is proper-cased")
        d.type(login, ANN_TYPED)
        before = p.ids()
        d.key(login, "Return")  # signs in without moving the focus out of the name box
        p.answer_box("Login Error", before)
        shown = d.copy_text(login, *at("login", "txtUsername"))
        s.check(shown == ANN, f"the name box to read {ANN!r}", repr(shown))
        d.key(login, "ctrl+a", "BackSpace")
        d.key(login, "Tab", "ctrl+a", "BackSpace")
        d.key(login, "shift+Tab")

        s.begin("3a. sign in (name typed in capitals)")
        menu = sign_in(s, p, login, ANN_TYPED.upper(), ANN_PASSWORD)
        s.picture("main", menu)

        s.begin("4. Open Database: the entry screen, the menu hidden")
        entry = open_empty_journal(s, p, menu, db)
        check_entry_window_size(s, entry, centred=True)

        s.begin("4a. dragged smaller, the entry screen springs back to its smallest size")
        d.xdotool("windowsize", entry, 300, 250)
        time.sleep(1.0)  # the window manager's resize, and the program's answer to it
        check_entry_window_size(s, entry, centred=False)

        s.begin("5. Add an entry for today with several lines, Accept")
        stored_subject, stored_body, days = add_entry(s, p, entry, db)

        s.begin("6. Return to Menu: the same menu window again")
        d.click(entry, *at_entry(s, entry, "cmdReturn"))
        again = p.wait_screen("Scrivlo")
        s.check(again == menu, f"the hidden menu window {menu} shown again", f"window {again}")

        s.begin("6a. the entry screen opened with no window manager, then framed by one that starts: the "
                "window keeps its smallest outer size")
        # The frame arrives with no change to the client area that the program
        # asked for: as on a busy desktop, where the manager frames a window
        # only after the program has laid it out.
        d.stop_window_manager()
        d.click(menu, *at("menu", "cmdOpenDatabase"), activate=False)
        entry = p.wait_screen(TITLE_ENTRY)
        d.wait_for(lambda: (d.client_geometry(entry) or (0, 0, 0))[2] == ENTRY_OUTER[0], "the entry screen laid out unframed")
        d.start_window_manager()
        check_entry_window_size(s, entry, centred=False)
        d.click(entry, *at_entry(s, entry, "cmdReturn"))
        menu = p.wait_screen("Scrivlo")

        s.begin("7. Log Off")
        d.click(menu, *at("menu", "cmdLogoff"))
        login = p.wait_screen("Log In")
        expect_alone(s, p, login)

        s.begin("8. sign in again (Enter in the password box) and read the entry back")
        menu = sign_in(s, p, login, ANN_TYPED.upper(), ANN_PASSWORD, tab_after_name=False)
        d.click(menu, *at("menu", "cmdOpenDatabase"))
        entry = p.wait_screen(TITLE_ENTRY)
        check_entry_window_size(s, entry, centred=True)
        shown = read_entry_screen(s, entry)
        s.check(shown == (SUBJECT, "\n".join(BODY_LINES)), "today's entry as it was typed", shown)

        s.begin("9. Edit the entry, Accept")
        edit_entry(s, p, entry, db, stored_subject, stored_body, days)

        s.begin("10. Return to Menu, User Options: add a second user, change its password, delete it")
        d.click(entry, *at_entry(s, entry, "cmdReturn"))
        menu = p.wait_screen("Scrivlo")
        options = user_screens(s, p, menu, db)
        check_entry(s, db, SUBJECT_EDITED, BODY_LINES_EDITED, days)

        s.begin("11. Return to Menu, Exit Scrivlo")
        exit_from_options(s, p, options)
        left_over = sorted(os.listdir(app))
        # The rollback journal stays beside the database between saves, empty.
        journal = os.path.join(app, "scrivlo.mdb-journal")
        s.check(left_over == ["scrivlo", "scrivlo.mdb", "scrivlo.mdb-journal"] and os.path.getsize(journal) == 0,
                "nothing left beside the program but the database and its empty journal",
                [(name, os.path.getsize(os.path.join(app, name))) for name in left_over])

    return s.run(body)


# -- the Journal menu -----------------------------------------------------------

class ExportReader(html.parser.HTMLParser):
    """The entries of an HTML export: (date, subject, body) for every article."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.entries = []
        self.field = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "article":
            self.entries.append({"date": "", "subject": "", "body": ""})
        elif tag == "time" and self.entries:
            self.entries[-1]["date"] = attrs.get("datetime", "")
        elif tag in ("p", "div") and attrs.get("class") in ("subject", "body"):
            self.field = attrs["class"]

    def handle_endtag(self, tag):
        if tag in ("p", "div"):
            self.field = None

    def handle_data(self, data):
        if self.field:
            self.entries[-1][self.field] += data


def export_journal(s, program, entry, target, typed, select=("ctrl+a",)):
    """Ctrl+E on the entry screen: `typed` (the file `target` as the program
    names it) put into the save dialog's name box over its text, selected by
    the keys `select`; the date range left at every entry; the message that
    says where the file is answered. Returns the file read back."""
    d = s.desktop
    before = program.ids()
    d.key(entry, "ctrl+e")
    save = program.wait_new_window("Export My Journal", before)
    s.picture("export-file", save)
    d.key(save, *select)
    d.type(save, typed)
    before = program.ids()
    d.key(save, "Return")
    d.wait_for(lambda: save not in {w for w, _ in program.windows()}, "the save dialog to close")
    s.picture("export-range", program.wait_new_window("Export My Journal", before))
    dialog = program.answer_box("Export My Journal", before)   # the date range: OK, all entries
    program.answer_box("Export My Journal", before | {dialog})   # the message that says where the file is
    s.check(os.path.exists(target), f"the file {target}", os.listdir(os.path.dirname(target)))
    reader = ExportReader()
    with open(target, encoding="utf-8") as f:
        reader.feed(f.read())
    return reader


def open_find(s, program, entry, text):
    """Ctrl+F on the entry screen, the text typed, the search given time to
    finish: the find window (the same window each time: hidden when it closes,
    shown again by Ctrl+F)."""
    d = s.desktop
    d.key(entry, "ctrl+f")

    def shown():
        if not program.running():
            raise Failure(f"the program ended (exit code {program.process.returncode}) "
                          "while the find window was expected")
        return next((w for w, name in program.windows() if name == "Find in My Entries"), None)
    find = d.wait_for(shown, "the find window 'Find in My Entries' to show")
    d.type(find, text)
    time.sleep(0.5)
    return find


def still_running(s, program, window, after):
    """The program is still there, its window still shown, after a key."""
    time.sleep(0.2)
    s.check(program.running(), f"the program still running after {after}",
            f"it ended with exit code {program.process.returncode}")
    s.check(window in {w for w, _ in program.windows()}, f"the find window still shown after {after}",
            s.desktop.listing())


def keys_then_enter(s, program, entry, find, keys, where):
    """Each key pressed in the find window (the program still running and the
    window still shown after each), then Enter: the window closes and the
    entry screen shows the chosen entry, whose texts are returned."""
    d = s.desktop
    for key in keys:
        d.key(find, key)
        still_running(s, program, find, f"{key} {where}")
    d.key(find, "Return")
    d.wait_for(lambda: find not in {w for w, _ in program.windows()}, "the find window to close")
    return read_entry_screen(s, entry)


def journal(program, make_blank_db, schema, folder, seed):
    folder = fresh_folder(folder)
    s = Scenario("journal", folder)

    def body(s):
        app, executable = app_folder(folder, program, make_blank_db, schema)
        database = os.path.join(app, "scrivlo.mdb")
        s.database = Database(database)
        subprocess.run([seed, database, "user|ann|pw", "user|bert|pw",
                        "entry|ann|-12|Kite day|A red kite over the hill.\\nWind from the west.",
                        "entry|ann|-4|Market|Apples and pears.",
                        "entry|ann|-20|Kite repairs|New string for the red kite.",
                        "entry|bert|-2|Bert's kite|A kite of bert's, and a secret."], check=True)
        today = datetime.date.today()
        d = s.start_desktop()

        s.begin("1. sign in as ann and open the entry screen")
        p = s.start_program(executable)
        login = p.wait_screen("Log In", timeout=30)
        menu = sign_in(s, p, login, "ann", "pw")
        d.click(menu, *at("menu", "cmdOpenDatabase"))
        entry = p.wait_screen(TITLE_ENTRY)

        s.begin("2. Ctrl+Page Up: the previous written day of ann (not bert's)")
        d.key(entry, "ctrl+Prior")
        shown = read_entry_screen(s, entry)
        s.check(shown == ("Market", "Apples and pears."), "ann's entry of four days ago", shown)
        d.key(entry, "ctrl+Prior")
        shown = read_entry_screen(s, entry)
        s.check(shown == ("Kite day", "A red kite over the hill.\nWind from the west."), "ann's entry of 12 days ago",
                shown)
        d.key(entry, "ctrl+Next")
        s.check(read_entry_screen(s, entry)[0] == "Market", "Ctrl+Page Down: four days ago again",
                read_entry_screen(s, entry))

        s.begin("3. Ctrl+F, type, Enter: the found entry shown, the window gone")
        find = open_find(s, p, entry, "KITE")
        s.picture("find", find)
        shown = keys_then_enter(s, p, entry, find, (), "")
        s.check(shown[0] == "Kite day", "the newest of ann's entries found by 'KITE' (not bert's)", shown)

        s.begin("3a. one entry found: Down and Up at both ends stay on it, Enter shows it")
        find = open_find(s, p, entry, "pears")
        shown = keys_then_enter(s, p, entry, find, ("Down", "Down", "Up", "Up", "Down"),
                                "with the only found entry selected")
        s.check(shown == ("Market", "Apples and pears."), "the one entry found by 'pears'", shown)

        s.begin("3b. two entries found, keys in the text box: Up at the first, Down past the last, Enter")
        find = open_find(s, p, entry, "kite")
        shown = keys_then_enter(s, p, entry, find, ("Up", "Down", "Down", "Down"), "typed in the text box")
        s.check(shown[0] == "Kite repairs", "the last of the two found by 'kite' (Down stayed on it)", shown)

        s.begin("3c. two entries found, keys in the list: Down past the last, Up past the first, Enter")
        find = open_find(s, p, entry, "kite")
        d.key(find, "Tab")   # from the text box to the list
        # End and Home move the list only when it has the focus (in the text
        # box they move the cursor): the entry shown at the end tells that
        # the keys went to the list.
        shown = keys_then_enter(s, p, entry, find, ("End", "Down", "Down", "Up", "Up", "Up", "End"), "in the list")
        s.check(shown[0] == "Kite repairs", "the last of the two found by 'kite' (End in the list)", shown)

        s.begin("4. Ctrl+E: an HTML export, owner-only, that opens with every entry of ann")
        target = os.path.join(folder, "ann-journal.html")
        reader = export_journal(s, p, entry, target, target)
        mode = stat.S_IMODE(os.stat(target).st_mode)
        s.check(mode == 0o600, "mode 600", f"{mode:o}")
        expected = [{"date": (today - datetime.timedelta(days=20)).isoformat(), "subject": "Kite repairs",
                     "body": "New string for the red kite."},
                    {"date": (today - datetime.timedelta(days=12)).isoformat(), "subject": "Kite day",
                     "body": "A red kite over the hill.\nWind from the west."},
                    {"date": (today - datetime.timedelta(days=4)).isoformat(), "subject": "Market",
                     "body": "Apples and pears."}]
        s.check(reader.entries == expected, "ann's three entries in date order", reader.entries)

    return s.run(body)


# -- the Windows program under Wine ----------------------------------------------

def windows_app_folder(folder, windows_bin, make_blank_db, schema):
    """The Windows build's program folder copied into a folder of its own:
    scrivlo.exe, the DLLs beside it and Qt's plugin folders (no other
    program, no settings file, no database), and a blank database beside the
    program, where it looks when no settings file names one."""
    app = os.path.join(folder, "app")

    def left_out(where, names):
        return [n for n in names if n == "scrivlo.conf" or n.lower().endswith(".mdb") or
                (n.lower().endswith(".exe") and n != "scrivlo.exe")]
    shutil.copytree(windows_bin, app, ignore=left_out)
    executable = os.path.join(app, "scrivlo.exe")
    if not os.path.isfile(executable):
        raise Failure(f"no scrivlo.exe in the Windows build's folder {windows_bin}")
    make_blank_database(make_blank_db, schema, os.path.join(app, "scrivlo.mdb"))
    return app, executable


def install_on_windows(s, wine, installer):
    """Runs the installer silently (/S) in the Wine prefix, as an
    administrator would: the program in Program Files with its settings, a
    blank journal in the shared C:\\ProgramData\\Scrivlo. Returns the
    program's folder, the program and the journal, as Linux paths."""
    result = subprocess.run([*wine.launcher, installer, "/S"], env=dict(s.desktop.env, **wine.env),
                            capture_output=True, text=True, timeout=300)
    s.check(result.returncode == 0, "the installer to end with exit code 0",
            f"{result.returncode}: {result.stdout}{result.stderr}")
    drive = os.path.join(wine.prefix, "drive_c")
    app = os.path.join(drive, "Program Files", "Scrivlo")
    journal = os.path.join(drive, "ProgramData", "Scrivlo", "scrivlo.mdb")
    for path in (os.path.join(app, "scrivlo.exe"), os.path.join(app, "scrivlo.conf"), journal):
        s.check(os.path.isfile(path), f"the installed file {path}", os.listdir(os.path.dirname(path))
                if os.path.isdir(os.path.dirname(path)) else "no such folder")
    return app, os.path.join(app, "scrivlo.exe"), journal


def check_pixels_per_twip(s, login):
    """The driver clicks at the places read from the Linux build, 15 twips a
    pixel. The Windows program lays its screens out in the same twips, at
    Windows' logical resolution: a fresh Wine prefix has 96 dots an inch,
    where Qt for Windows also draws 15 twips a pixel. The log-in screen, of
    fixed size, shows that it does."""
    expected = (PLACES["login"]["width"], PLACES["login"]["height"])
    shown = s.desktop.geometry(login)
    s.check(shown == expected, f"the log-in screen's client area {expected[0]} x {expected[1]} pixels, as on "
            "Linux (15 twips a pixel at 96 dots an inch)", shown)


def windows(make_blank_db, schema, folder, windows_bin=None, installer=None):
    folder = fresh_folder(folder)
    s = Scenario("windows", folder)
    wine = None

    def body(s):
        nonlocal wine
        d = s.start_desktop()
        s.begin("0. a private Wine prefix (wineboot)")
        wine = Wine(d)
        if installer:
            s.begin("0a. the installer, silent")
            app, executable, journal = install_on_windows(s, wine, installer)
        else:
            app, executable = windows_app_folder(folder, windows_bin, make_blank_db, schema)
            journal = os.path.join(app, "scrivlo.mdb")
        shipped = set(os.listdir(app)) - {"scrivlo.mdb"}
        db = s.database = Database(journal)

        s.begin("1. start under Wine: splash screen, then the first-run warning 'User Options'")
        p, login = start_to_first_run_warning(s, executable, wine=wine)
        s.check(db.users() == [] and db.entries() == [], "an untouched blank database", db.dump())
        check_pixels_per_twip(s, login)

        s.begin("2. Add User from the log-in screen: the first user")
        login = first_user(s, p, login, db)

        s.begin("3. sign in (name typed in capitals)")
        menu = sign_in(s, p, login, ANN_TYPED.upper(), ANN_PASSWORD)
        s.picture("main", menu)

        s.begin("4. Open Database: the entry screen at its smallest size")
        entry = open_empty_journal(s, p, menu, db)
        check_entry_window_size(s, entry, centred=False, frame_seen=False)

        s.begin("5. Add an entry for today with several lines, Accept")
        stored_subject, stored_body, days = add_entry(s, p, entry, db)

        s.begin("6. Edit the entry, Accept")
        edit_entry(s, p, entry, db, stored_subject, stored_body, days)

        s.begin("7. Ctrl+F, a word of the body in other letter case, Enter: the entry found and shown")
        find = open_find(s, p, entry, "RAIN STOPPED")
        s.picture("find", find)
        shown = keys_then_enter(s, p, entry, find, (), "")
        s.check(shown == (SUBJECT_EDITED, "\n".join(BODY_LINES_EDITED)), "the edited entry found", shown)

        s.begin("8. Ctrl+E: an HTML export, to a file named on drive Z:, with the entry")
        target = os.path.join(folder, "ann-journal.html")
        # The name box of Windows' dialog takes no Ctrl+A.
        reader = export_journal(s, p, entry, target, wine.path(target), select=("Home", "shift+End"))
        dates = {day.isoformat() for day in days}
        s.check(len(reader.entries) == 1 and reader.entries[0]["date"] in dates and
                reader.entries[0]["subject"] == SUBJECT_EDITED and
                reader.entries[0]["body"] == "\n".join(BODY_LINES_EDITED),
                f"the edited entry of today in the export", reader.entries)

        s.begin("9. Delete the entry: the question answered Yes, the row gone")
        before = p.ids()
        d.click(entry, *at_entry(s, entry, "cmdDelete"))
        p.answer_box("Delete Entry", before)   # Yes is the default answer
        d.wait_for(lambda: db.entries() == [], "the entry to be deleted from the database")
        expect_alone(s, p, entry, settle=0.5)

        s.begin("10. Return to Menu, User Options: add a second user, change its password, delete it")
        d.click(entry, *at_entry(s, entry, "cmdReturn"))
        menu = p.wait_screen("Scrivlo")
        options = user_screens(s, p, menu, db)
        s.check(db.entries() == [], "no entries", db.dump())

        s.begin("11. Return to Menu, Exit Scrivlo")
        exit_from_options(s, p, options)
        beside = os.path.dirname(journal)
        left_over = sorted(set(os.listdir(beside)) - shipped)
        rollback = journal + "-journal"
        s.check(left_over in (["scrivlo.mdb"], ["scrivlo.mdb", "scrivlo.mdb-journal"]) and
                (not os.path.exists(rollback) or os.path.getsize(rollback) == 0),
                "nothing new beside the journal but its empty rollback journal",
                [(name, os.path.getsize(os.path.join(beside, name))) for name in left_over])
        if installer:
            s.check(set(os.listdir(app)) == shipped, "the program's folder as the installer left it",
                    sorted(set(os.listdir(app)) ^ shipped))

    try:
        return s.run(body)
    finally:
        if wine is not None:
            wine.close()


# -- start-up -----------------------------------------------------------------

def second_copy(program, make_blank_db, schema, folder):
    folder = fresh_folder(folder)
    s = Scenario("second_copy", folder)

    def body(s):
        app, executable = app_folder(folder, program, make_blank_db, schema)
        s.database = Database(os.path.join(app, "scrivlo.mdb"))
        d = s.start_desktop()

        s.begin("1. the first copy runs: log-in screen")
        first, login = start_to_first_run_warning(s, executable, "first")

        s.begin("2. a second start shows the single-copy message 'Scrivlo' and ends")
        second = s.start_program(executable, "second")
        seen = set()

        def message():
            if not second.running():
                raise Failure(f"the second copy ended (exit code {second.process.returncode}) without a message")
            shown = second.windows()
            for window, name in shown:
                seen.add((name, d.geometry(window)))
            boxes = [w for w, name in shown if name == "Scrivlo" and d.geometry(w) != SPLASH_SIZE]
            return boxes[0] if boxes else None
        box = d.wait_for(message, "the second copy's message box 'Scrivlo'")
        d.key(box, "Return")
        code = second.wait_exit()
        s.check(code == 0, "the second copy to end with exit code 0", code)
        s.check(all(size != SPLASH_SIZE and name != "Log In" for name, size in seen),
                "no splash or log-in screen from the second copy", seen)

        s.begin("3. the first copy still runs; Exit")
        s.check(first.running(), "the first copy still running", "it ended")
        login = first.wait_screen("Log In")
        d.click(login, *at("login", "cmdExit"))
        code = first.wait_exit()
        s.check(code == 0, "the first copy to end with exit code 0", code)

    return s.run(body)


def letter_case(program, make_blank_db, schema, folder):
    folder = fresh_folder(folder)
    s = Scenario("letter_case", folder)

    def body(s):
        app, executable = app_folder(folder, program, make_blank_db, schema, database_name="Scrivlo.MDB")
        db = s.database = Database(os.path.join(app, "Scrivlo.MDB"))
        d = s.start_desktop()

        s.begin("1. start beside Scrivlo.MDB: no 'Cannot Find Database', the log-in screen")
        p, login = start_to_first_run_warning(s, executable)

        s.begin("2. a user added is stored in Scrivlo.MDB")
        d.click(login, *at("login", "cmdUserOptions"))
        add_user(s, p, p.wait_screen("Add User"), ANN_TYPED, ANN_PASSWORD)
        login = p.wait_screen("Log In")
        users = db.users()
        s.check(users == [{"Username": ANN, "Password": md5_upper(ANN_PASSWORD)}], f"the user {ANN!r}", users)

        s.begin("3. Exit; no second database beside the program")
        d.click(login, *at("login", "cmdExit"))
        s.check(p.wait_exit() == 0, "exit code 0", p.process.returncode)
        files = sorted(os.listdir(app))
        # (The user added was saved: the database's journal stays, empty.)
        s.check(files == ["Scrivlo.MDB", "Scrivlo.MDB-journal", "scrivlo"] and
                os.path.getsize(os.path.join(app, "Scrivlo.MDB-journal")) == 0,
                "only the program, Scrivlo.MDB and its empty journal", files)

    return s.run(body)


# -- installation -------------------------------------------------------------

def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path} is not a PNG picture")
    return struct.unpack(">II", header[16:24])


def check_link(s, path, target):
    s.check(os.path.islink(path), f"{path} to be a link", "no link")
    s.check(os.readlink(path) == target, f"{path} -> {target}", os.readlink(path))


def check_database_file(s, path, mode=0o664):
    s.check(os.path.isfile(path) and not os.path.islink(path), f"a database file {path}", "none")
    s.check(stat.S_IMODE(os.stat(path).st_mode) == mode, f"{path} with mode {mode:o}",
            f"{stat.S_IMODE(os.stat(path).st_mode):o}")
    tables = Database(path).query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")
    s.check(tables == [{"name": "Entry"}, {"name": "EntryCounts"}, {"name": "JournalKeys"}, {"name": "Users"}],
            "the tables Entry, EntryCounts, JournalKeys and Users", tables)


def marker(path):
    return Database(path).query("PRAGMA user_version")[0]["user_version"]


def set_marker(path, value):
    Database(path).query(f"PRAGMA user_version = {value}")


SETTINGS_LINK = "/etc/scrivlo/scrivlo.conf"


def settings_file_key(path):
    """The key "file" of the group [database] of a settings file."""
    group = None
    for line in open(path).read().splitlines():
        line = line.strip()
        if line.startswith("["):
            group = line
        elif group == "[database]" and line.startswith("file="):
            return line[len("file="):]
    return None


def journal_places(root):
    """Every file or link named scrivlo.mdb (any letter case) under root."""
    found = []
    for folder, dirs, files in os.walk(root):
        for name in files + dirs:
            if name.lower() == "scrivlo.mdb":
                found.append(os.path.join(folder, name))
    return found


def check_installed_files(s, root, settings_link=SETTINGS_LINK):
    """The Runtime files under <root>/usr (and <root>/etc), as cmake --install
    and the package put them."""
    usr = os.path.join(root, "usr")
    program = os.path.join(usr, "lib/scrivlo/scrivlo")
    s.check(os.path.isfile(program) and os.access(program, os.X_OK), f"the program {program}", "missing")
    check_link(s, os.path.join(usr, "bin/scrivlo"), "../lib/scrivlo/scrivlo")
    check_link(s, os.path.join(usr, "lib/scrivlo/scrivlo.conf"), settings_link)
    places = journal_places(os.path.join(usr, "lib/scrivlo") if root == "/" else usr)
    s.check(places == [], "no file and no link named scrivlo.mdb in the installed files", places)
    settings = os.path.join(root, settings_link.lstrip("/"))
    s.check(settings_file_key(settings) == "/var/lib/scrivlo/scrivlo.mdb",
            "the settings naming /var/lib/scrivlo/scrivlo.mdb", open(settings).read())
    check_database_file(s, os.path.join(usr, "share/scrivlo/scrivlo-blank.mdb"), mode=0o644)
    with open(os.path.join(usr, "share/applications/scrivlo.desktop")) as f:
        entry = f.read().splitlines()
    for line in ("[Desktop Entry]", "Type=Application", "Name=Scrivlo", "Exec=scrivlo", "Icon=scrivlo"):
        s.check(line in entry, f"the desktop entry line {line!r}", entry)
    icons = os.path.join(usr, "share/icons/hicolor")
    for size in (48, 128):
        got = png_size(os.path.join(icons, f"{size}x{size}/apps/scrivlo.png"))
        s.check(got == (size, size), f"a {size} x {size} icon", got)
    s.check(os.path.isfile(os.path.join(icons, "scalable/apps/scrivlo.svg")), "the scalable icon", "missing")
    for doc in ("share/man/man1/scrivlo.1.gz", "share/doc/scrivlo/copyright", "share/doc/scrivlo/changelog.gz",
                "share/metainfo/invalid.quenwick.scrivlo.metainfo.xml"):
        s.check(os.path.isfile(os.path.join(usr, doc)), f"the file /usr/{doc}", "missing")
    admin = os.path.join(usr, "bin/scrivlo-admin")
    s.check(os.path.isfile(admin) and os.access(admin, os.X_OK), f"the administrator's program {admin}", "missing")
    s.check(os.path.isfile(os.path.join(usr, "share/man/man1/scrivlo-admin.1.gz")), "the manual page of scrivlo-admin",
            "missing")


def check_window_icon(s, window):
    """The window carries the program's icon for taskbars (_NET_WM_ICON)."""
    out = s.desktop.run(["xprop", "-id", str(window), "_NET_WM_ICON"], check=False)
    s.check("_NET_WM_ICON(CARDINAL)" in out and "not found" not in out, "a window icon (_NET_WM_ICON)", out[:200])


def run_installed_program(s, executable, add_a_user):
    """Starts the installed program through its link in bin: it must find the
    database that the settings beside the real program name."""
    d = s.desktop or s.start_desktop()
    p, login = start_to_first_run_warning(s, executable)
    check_window_icon(s, login)
    if add_a_user:
        d.click(login, *at("login", "cmdUserOptions"))
        add_user(s, p, p.wait_screen("Add User"), ANN_TYPED, ANN_PASSWORD)
        login = p.wait_screen("Log In")
    d.click(login, *at("login", "cmdExit"))
    s.check(p.wait_exit() == 0, "exit code 0", p.process.returncode)


def install(build, cmake, folder):
    folder = fresh_folder(folder)
    s = Scenario("install", folder)

    def body(s):
        def cmake_install(prefix, destdir=None):
            env = dict(os.environ)
            if destdir:
                env["DESTDIR"] = destdir
            result = subprocess.run([cmake, "--install", build, "--prefix", prefix], env=env, capture_output=True,
                                    text=True, timeout=120)
            s.check(result.returncode == 0, "cmake --install to succeed", result.stdout + result.stderr)
            return result.stdout

        def mode(path):
            return stat.S_IMODE(os.stat(path).st_mode)

        s.begin("1. cmake --install --prefix /usr into a DESTDIR: the package's layout")
        destdir = os.path.join(folder, "destdir")
        cmake_install("/usr", destdir)
        check_installed_files(s, destdir)
        data = os.path.join(destdir, "var/lib/scrivlo")
        check_database_file(s, os.path.join(data, "scrivlo.mdb"), mode=0o660)
        s.check(mode(data) == 0o3770, "the data folder with mode 3770 (set-group-ID, sticky)", f"{mode(data):o}")
        s.check(os.listdir(data) == ["scrivlo.mdb"], "only the database in the folder", os.listdir(data))

        # A real prefix, so that the absolute link to the settings resolves.
        prefix = os.path.join(folder, "prefix")
        data = os.path.join(prefix, "var/lib/scrivlo")
        database = os.path.join(data, "scrivlo.mdb")
        program_dir = os.path.join(prefix, "lib/scrivlo")
        settings = os.path.join(prefix, "etc/scrivlo/scrivlo.conf")

        s.begin("2. cmake --install --prefix <folder>: the settings name the database in var/lib/scrivlo")
        cmake_install(prefix)
        check_link(s, os.path.join(program_dir, "scrivlo.conf"), settings)
        s.check(settings_file_key(settings) == database, f"file={database}", open(settings).read())
        check_database_file(s, database, mode=0o660)

        s.begin("3. installing again keeps the existing database and the administrator's settings")
        set_marker(database, 4242)
        with open(settings, "a") as f:
            f.write("; changed by the administrator\n")
        out = cmake_install(prefix)
        s.check(marker(database) == 4242, "the database left as it was", marker(database))
        s.check("Keeping the existing database" in out, "the install to say it kept the database", out)
        s.check("changed by the administrator" in open(settings).read(), "the settings kept", open(settings).read())

        s.begin("4. ... also when its name differs in letter case")
        os.rename(database, os.path.join(data, "Scrivlo.MDB"))
        cmake_install(prefix)
        s.check(sorted(os.listdir(data)) == ["Scrivlo.MDB"], "no second database", sorted(os.listdir(data)))
        os.rename(os.path.join(data, "Scrivlo.MDB"), database)

        s.begin("5. the link of earlier versions beside the program goes; a real file there stays in use")
        old_link = os.path.join(program_dir, "scrivlo.mdb")
        os.symlink(os.path.relpath(database, program_dir), old_link)
        cmake_install(prefix)
        s.check(not os.path.lexists(old_link), "the old link removed", os.listdir(program_dir))
        shutil.copy2(database, old_link)
        set_marker(old_link, 77)
        os.remove(settings)
        cmake_install(prefix)
        s.check(os.path.isfile(old_link) and marker(old_link) == 77, "the file beside the program kept", old_link)
        s.check(settings_file_key(settings) == "scrivlo.mdb", "the new settings naming it", open(settings).read())
        os.remove(old_link)
        os.remove(settings)
        cmake_install(prefix)

        s.begin("6. the installed program, started through bin/scrivlo, uses the database in var/lib/scrivlo")
        set_marker(database, 0)
        s.database = Database(database)
        run_installed_program(s, os.path.join(prefix, "bin/scrivlo"), add_a_user=True)
        users = s.database.users()
        s.check(users == [{"Username": ANN, "Password": md5_upper(ANN_PASSWORD)}], "the new user stored there",
                users)
        s.check(sorted(os.listdir(program_dir)) == ["scrivlo", "scrivlo.conf"],
                "nothing written into the program folder", sorted(os.listdir(program_dir)))

    return s.run(body)


# -- the Debian package -------------------------------------------------------

OLD_POSTINST = """#!/bin/sh
# The postinst of the packages before 1.1, which owned the link
# /usr/lib/scrivlo/scrivlo.mdb: the group, the folder (2775) and the database (664).
set -e
datadir=/var/lib/scrivlo
if [ "$1" = configure ]; then
    getent group scrivlo >/dev/null || addgroup --system --quiet scrivlo
    if [ ! -d "$datadir" ]; then mkdir -p "$datadir"; chgrp scrivlo "$datadir"; chmod 2775 "$datadir"; fi
    if [ ! -e "$datadir/scrivlo.mdb" ]; then
        cp /usr/share/scrivlo/scrivlo-blank.mdb "$datadir/scrivlo.mdb"
        chgrp scrivlo "$datadir/scrivlo.mdb"; chmod 0664 "$datadir/scrivlo.mdb"
    fi
fi
exit 0
"""


def old_layout_package(s, tool, folder, program, blank):
    """A package of version 1.0 in the old layout: the program, the blank
    database and the link /usr/lib/scrivlo/scrivlo.mdb that the package owned."""
    tree = os.path.join(folder, "old-layout")
    os.makedirs(os.path.join(tree, "DEBIAN"))
    os.makedirs(os.path.join(tree, "usr/lib/scrivlo"))
    os.makedirs(os.path.join(tree, "usr/bin"))
    os.makedirs(os.path.join(tree, "usr/share/scrivlo"))
    shutil.copy2(program, os.path.join(tree, "usr/lib/scrivlo/scrivlo"))
    shutil.copy2(blank, os.path.join(tree, "usr/share/scrivlo/scrivlo-blank.mdb"))
    os.symlink("../lib/scrivlo/scrivlo", os.path.join(tree, "usr/bin/scrivlo"))
    os.symlink("../../../var/lib/scrivlo/scrivlo.mdb", os.path.join(tree, "usr/lib/scrivlo/scrivlo.mdb"))
    arch = tool("dpkg", "--print-architecture").strip()
    with open(os.path.join(tree, "DEBIAN/control"), "w") as f:
        f.write("Package: scrivlo\nVersion: 1.0\nArchitecture: %s\nMaintainer: Quenwick Software "
                "<scrivlo@quenwick.invalid>\nDepends: adduser\nSection: misc\nPriority: optional\n"
                "Description: private day-by-day journal (old layout)\n the package before 1.1\n" % arch)
    with open(os.path.join(tree, "DEBIAN/postinst"), "w") as f:
        f.write(OLD_POSTINST)
    os.chmod(os.path.join(tree, "DEBIAN/postinst"), 0o755)
    deb = os.path.join(folder, "scrivlo_1.0_old-layout.deb")
    tool("dpkg-deb", "--root-owner-group", "--build", tree, deb)
    return deb


def package(build, cpack, folder, hardened="ON", seed=None):
    folder = fresh_folder(folder)
    s = Scenario("package", folder)

    def body(s):
        out = os.path.join(folder, "out")

        def tool(*args, **kwargs):
            result = subprocess.run(list(args), capture_output=True, text=True, timeout=600, **kwargs)
            s.check(result.returncode == 0, f"{' '.join(args)} to succeed", result.stdout + result.stderr)
            return result.stdout

        s.begin("1. cpack -G DEB")
        tool(cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        s.check(len(debs) == 1, "one .deb", os.listdir(out))
        deb = os.path.join(out, debs[0])

        s.begin("2. the package's control data and contents")
        s.check(tool("dpkg-deb", "-f", deb, "Package").strip() == "scrivlo", "the package scrivlo", deb)
        depends = tool("dpkg-deb", "-f", deb, "Depends")
        for name in ("libqt6widgets6", "libsqlite3-0", "adduser"):
            s.check(name in depends, f"a dependency on {name}", depends)
        contents = tool("dpkg-deb", "-c", deb)
        paths = [line.split()[5] for line in contents.splitlines()]
        s.check(not any(path.startswith("./var/") for path in paths),
                "nothing under /var in the package (the postinst makes the database)", paths)
        s.check(not any(os.path.basename(p.rstrip("/")).lower() == "scrivlo.mdb" for p in paths),
                "no file and no link where a journal can be", paths)
        s.check("./usr/lib/scrivlo/scrivlo" in paths, "the program in the package", paths)
        s.check("./etc/scrivlo/scrivlo.conf" in paths, "the settings file in the package", paths)
        control = os.path.join(folder, "control")
        tool("dpkg-deb", "-e", deb, control)
        for script in ("preinst", "postinst", "postrm"):
            s.check(os.access(os.path.join(control, script), os.X_OK), f"an executable {script}",
                    os.listdir(control))
        conffiles = open(os.path.join(control, "conffiles")).read().split()
        s.check(conffiles == ["/etc/scrivlo/scrivlo.conf"], "the settings file the only conffile", conffiles)

        s.begin("3. unpacked with dpkg-deb -x: the files")
        root = os.path.join(folder, "root")
        tool("dpkg-deb", "-x", deb, root)
        check_installed_files(s, root)
        program = os.path.join(root, "usr/lib/scrivlo/scrivlo")

        s.begin("4. what a packager checks: lintian, AppStream, the desktop entry, hardening")
        result = subprocess.run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", deb],
                                capture_output=True, text=True, timeout=600)
        print(result.stdout + result.stderr, flush=True)
        s.check(result.returncode == 0 and not any(line[:2] in ("E:", "W:") for line in result.stdout.splitlines()),
                "lintian without errors and warnings", result.stdout + result.stderr)
        metainfo = os.path.join(root, "usr/share/metainfo/invalid.quenwick.scrivlo.metainfo.xml")
        print(tool("appstreamcli", "validate", "--no-net", "--pedantic", metainfo), flush=True)
        tool("desktop-file-validate", os.path.join(root, "usr/share/applications/scrivlo.desktop"))
        # The sanitizer build leaves Debian's hardening flags out (its own
        # instrumentation takes their place), so only a hardened build is
        # held to them.
        if hardened.upper() in ("ON", "1", "TRUE", "YES"):
            header = tool("readelf", "-d", "-l", "-W", program)
            s.check("GNU_RELRO" in header and "BIND_NOW" in header, "full RELRO (GNU_RELRO and BIND_NOW)", header)
            symbols = tool("readelf", "--dyn-syms", "-W", program)
            s.check("__stack_chk_fail" in symbols, "the stack protector", "no __stack_chk_fail")
            # The program calls no libc function that _FORTIFY_SOURCE could
            # check (lintian says so only as information): the flag is checked
            # in the program's compile flags.
            flags = open(os.path.join(build, "src/CMakeFiles/scrivlo.dir/flags.make")).read()
            for flag in ("-D_FORTIFY_SOURCE=", "-fstack-protector-strong", "-Werror=format-security"):
                s.check(flag in flags, f"the compile flag {flag}", flags)
        else:
            print("this build is not hardened (SCRIVLO_HARDENING=OFF): its hardening is not checked", flush=True)

        s.begin("5. --help and --version print and exit 0 without opening a window")
        bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
        # The version is set once, in CMake's project(VERSION); the package,
        # the program, the changelog and the AppStream data agree with it.
        version = tool("dpkg-deb", "-f", deb, "Version").strip()
        with gzip.open(os.path.join(root, "usr/share/doc/scrivlo/changelog.gz"), "rt") as f:
            top = f.readline()
        s.check(top.startswith(f"scrivlo ({version})"), f"the changelog's latest entry for {version}", top)
        s.check(f'<release version="{version}"' in open(metainfo).read(), f"an AppStream release {version}",
                open(metainfo).read())
        for option, expected in (("--help", "Usage: scrivlo"), ("-h", "Usage: scrivlo"),
                                 ("--version", f"scrivlo {version}\n"), ("-v", f"scrivlo {version}\n")):
            result = subprocess.run([program, option], capture_output=True, text=True, timeout=30, env=bare)
            s.check(result.returncode == 0 and result.stdout.startswith(expected),
                    f"{option}: exit 0 and {expected!r}", f"{result.returncode}: {result.stdout}{result.stderr}")

        s.begin("6. the postinst on an unpacked tree makes the database when missing, never over an existing one")
        # Stand-ins for the commands that would change this machine's groups;
        # they record their calls.
        stubs = os.path.join(folder, "stubs")
        os.makedirs(stubs)
        calls = os.path.join(folder, "calls.txt")
        for name, code in (("getent", 0), ("addgroup", 1), ("chgrp", 0)):
            with open(os.path.join(stubs, name), "w") as f:
                f.write(f"#!/bin/sh\necho \"{name} $*\" >> '{calls}'\nexit {code}\n")
            os.chmod(os.path.join(stubs, name), 0o755)
        env = dict(os.environ, DPKG_ROOT=root, PATH=stubs + os.pathsep + os.environ["PATH"])
        postinst = os.path.join(control, "postinst")
        first = tool(postinst, "configure", env=env)
        s.check("sudo adduser NAME scrivlo" in first, "the first installation to print the group hint", first)
        data = os.path.join(root, "var/lib/scrivlo")
        database = os.path.join(data, "scrivlo.mdb")
        check_database_file(s, database, mode=0o660)
        s.check(stat.S_IMODE(os.stat(data).st_mode) == 0o3770, "the data folder with mode 3770",
                f"{stat.S_IMODE(os.stat(data).st_mode):o}")
        s.check(os.listdir(data) == ["scrivlo.mdb"], "only the database in the folder", os.listdir(data))
        recorded = open(calls).read().splitlines()
        for call in ("getent group scrivlo", f"chgrp scrivlo {data}"):
            s.check(call in recorded, f"the call {call!r}", recorded)
        # Given its group in a folder of root's own, not under a name in the
        # group's folder.
        made_in = re.compile(re.escape(f"chgrp scrivlo {data}/.scrivlo-new.") + r"\w{6}/scrivlo\.mdb")
        s.check([c for c in recorded if c.startswith("chgrp scrivlo ") and c != f"chgrp scrivlo {data}"] and
                all(made_in.fullmatch(c) for c in recorded if c.startswith("chgrp scrivlo ") and
                    c != f"chgrp scrivlo {data}"),
                "the new database given to the group scrivlo in a private folder", recorded)
        set_marker(database, 4242)
        again = tool(postinst, "configure", "1.1", env=env)
        s.check(marker(database) == 4242, "the database left as it was", marker(database))
        s.check("adduser" not in again, "the hint printed once, not at every upgrade", again)
        os.rename(database, os.path.join(data, "Scrivlo.MDB"))
        tool(postinst, "configure", "1.1", env=env)
        s.check(sorted(os.listdir(data)) == ["Scrivlo.MDB"], "no second database", sorted(os.listdir(data)))

        s.begin("7. installed on this machine: upgrade from the old layout, reinstall, purge")
        if os.geteuid() != 0:
            print("SKIPPED: installing the package needs root (CI runs as root)", flush=True)
            return
        s.check(seed is not None, "--seed naming the tool that saves through the store", "no --seed")
        system_install(s, tool, folder, deb, program, os.path.join(root, "usr/share/scrivlo/scrivlo-blank.mdb"),
                       control, seed)

    return s.run(body)


TEST_MARK = "/var/lib/.scrivlo-e2e-package-test"
DATA = "/var/lib/scrivlo"
INTERRUPTED_SAVE = b"journal of an interrupted save"
# How many times each kind of run of the maintainer scripts is raced. The
# scripts before this version lost the race to new names in every trial.
RACE_TRIALS = 12


def header_marker(path):
    """PRAGMA user_version, read from the file's header without SQLite, which
    would play back (and so remove) a journal beside it."""
    with open(path, "rb") as f:
        return struct.unpack(">I", f.read(64)[60:64])[0]


def run_as_root(s, args):
    env = {k: v for k, v in os.environ.items() if k != "DPKG_ROOT"}
    result = subprocess.run(args, capture_output=True, text=True, timeout=120, env=env)
    s.check(result.returncode == 0, f"{' '.join(args)} to succeed", result.stdout + result.stderr)
    return result.stdout + result.stderr


def give(path, mode, group="scrivlo"):
    import grp
    os.chown(path, 0, grp.getgrnam(group).gr_gid)
    os.chmod(path, mode)


def race_the_scripts(s, members, racer, roots_own, control, blank):
    """The package's own preinst and postinst (from the .deb), run as dpkg
    runs them on this machine, in the situations where they make something
    new in /var/lib/scrivlo or change the mode of what is there, each
    RACE_TRIALS times while the racer tries to swap every new name there
    (and, where the scripts change the database's mode, the database's own
    name) for a link to root's own file or folder. Afterwards the 1.0 layout
    that step 7a installed is put back."""
    preinst, postinst = os.path.join(control, "preinst"), os.path.join(control, "postinst")
    database = os.path.join(DATA, "scrivlo.mdb")
    old_copy = "/usr/lib/scrivlo/scrivlo.mdb"

    def clear():
        shutil.rmtree(DATA, ignore_errors=True)

    def fresh(n):
        clear()

    def without_database(n):
        clear()
        os.mkdir(DATA)
        give(DATA, 0o2770)

    def old_folder_in_use(n=None):
        """The 1.0 folder and a database in use there (664), the link beside
        the program; the database marked for run n when there is one."""
        clear()
        os.mkdir(DATA)
        give(DATA, 0o2775)
        shutil.copyfile(blank, database)
        if n is not None:
            set_marker(database, 2000 + n)
        give(database, 0o664)
        if os.path.lexists(old_copy):
            os.remove(old_copy)
        os.symlink("../../../var/lib/scrivlo/scrivlo.mdb", old_copy)

    def old_layout_with_journal(n):
        clear()
        os.mkdir(DATA)
        give(DATA, 0o2775)
        shutil.copyfile(blank, database)
        give(database, 0o664)
        if os.path.lexists(old_copy):
            os.remove(old_copy)
        shutil.copyfile(blank, old_copy)
        set_marker(old_copy, 1000 + n)
        with open(old_copy + "-journal", "wb") as f:
            f.write(INTERRUPTED_SAVE)

    def root_owned_database():
        s.check(os.path.isfile(database) and not os.path.islink(database) and
                owner_group_mode(database) == ("root", "scrivlo", "660"),
                "the database a file of root's, group scrivlo, 660",
                owner_group_mode(database) if os.path.lexists(database) else "none")

    def blank_placed(n):
        root_owned_database()
        s.check(sorted(os.listdir(DATA)) == ["scrivlo.mdb"], "only the database in the folder",
                sorted(os.listdir(DATA)))
        with open(database, "rb") as f, open(blank, "rb") as g:
            s.check(f.read() == g.read(), "the blank database", database)

    def tightened(n):
        root_owned_database()
        s.check(sorted(os.listdir(DATA)) == ["scrivlo.mdb"], "only the database in the folder",
                sorted(os.listdir(DATA)))
        s.check(header_marker(database) == 2000 + n, "the database in use kept", header_marker(database))

    def journal_carried(n):
        root_owned_database()
        s.check(sorted(os.listdir(DATA)) == ["scrivlo.mdb", "scrivlo.mdb-journal"],
                "the database and its journal in the folder, nothing else", sorted(os.listdir(DATA)))
        journal = database + "-journal"
        s.check(not os.path.islink(journal) and open(journal, "rb").read() == INTERRUPTED_SAVE,
                "the journal moved with it", journal)
        s.check(owner_group_mode(journal) == ("root", "scrivlo", "660"), "the journal root's, group scrivlo, 660",
                owner_group_mode(journal))
        s.check(header_marker(database) == 1000 + n, "the database from /usr/lib/scrivlo moved in",
                header_marker(database))
        s.check(not os.path.lexists(old_copy), "nothing left in /usr/lib/scrivlo", os.listdir("/usr/lib/scrivlo"))

    def attacked(n):
        # The member may have renamed the database away before the folder
        # became sticky (1.0's folder let it): what stands where is the
        # member's doing; root's own file is what is checked.
        pass

    upgrade_from_10 = [[preinst, "upgrade", "1.0"], [postinst, "configure", "1.0"]]
    # (what, prepare, scripts, the name swapped back and forth, what must be there after)
    kinds = (
        ("a first installation", fresh, [[postinst, "configure"]], None, blank_placed),
        ("an upgrade from 1.1 whose database was removed", without_database,
         [[preinst, "upgrade", "1.1"], [postinst, "configure", "1.1"]], None, blank_placed),
        ("an upgrade from 1.0 with a database and its journal where the link was", old_layout_with_journal,
         upgrade_from_10, None, journal_carried),
        ("an upgrade from 1.0 whose database (664) is in use", old_folder_in_use, upgrade_from_10, None, tightened),
        ("the same, the database's name swapped with a link all the while", old_folder_in_use, upgrade_from_10,
         "scrivlo.mdb", attacked),
    )
    tried_in_all = 0
    for n in range(RACE_TRIALS):
        for what, prepare, scripts, toggled, after in kinds:
            prepare(n)
            race = Racer(s, members, racer, DATA, roots_own, toggled)
            for script in scripts:
                run_as_root(s, script)
            tried, taken = race.stop()
            when = f"after {what} (trial {n + 1})"
            roots_own.check(s, when)
            if toggled:
                s.check(tried >= 1, f"the member to have swapped the database's name {when}", "no swap")
            else:
                s.check(taken == 0, f"no name in the folder taken by the member {when}", f"{taken} taken")
                if after is not tightened:  # nothing new is made there
                    s.check(tried >= 1, f"the member to have tried to take the new names {when}", "no try")
            tried_in_all += tried
            s.check(owner_group_mode(DATA) == ("root", "scrivlo", "3770"), f"the folder root's, scrivlo, 3770 {when}",
                    owner_group_mode(DATA))
            after(n)
    print(f"{RACE_TRIALS * len(kinds)} runs raced, {tried_in_all} names tried by the member, root's own file and "
          "folder unchanged", flush=True)

    # Back to the 1.0 layout as step 7a left it.
    old_folder_in_use()


HALF_SAVE = r'''
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)
c.create_collation("ANSI_NOCASE", lambda a, b: (a.lower() > b.lower()) - (a.lower() < b.lower()))
c.execute("PRAGMA journal_mode = TRUNCATE")
c.execute("PRAGMA cache_size = 10")
c.execute("BEGIN IMMEDIATE")
c.executemany("INSERT INTO Users VALUES (?, ?)",
              (("half-saved-%05d-%s" % (i, "x" * 200), "0" * 32) for i in range(3000)))
print("saving", flush=True)
sys.stdin.read()
'''
JOURNAL_MAGIC = bytes.fromhex("d9d505f920a163d7")


def two_members_share_the_file(s, members, first, second, seed):
    """The first member is killed in the middle of a save (pages already in
    the file, the journal full); the second then opens the file through the
    program's store and saves; neither may delete or rename the database."""
    database = os.path.join(DATA, "scrivlo.mdb")
    journal = database + "-journal"
    backup = tempfile.mkdtemp(prefix="scrivlo-backup-")
    shutil.copy2(database, os.path.join(backup, "scrivlo.mdb"))
    try:
        if os.path.exists(journal):
            os.remove(journal)
        with open(os.path.join(members.tools, "half_save.py"), "w") as f:
            f.write(HALF_SAVE)
        seed_tool = members.tool(seed)
        before = open(database, "rb").read()
        inode = os.stat(database).st_ino
        users_before = Database(database).users()

        saving = members.start(first, [SYSTEM_PYTHON, os.path.join(members.tools, "half_save.py"), database])
        line = saving.stdout.readline()
        s.check(line.strip() == "saving", "the first member's save under way", line + (saving.stderr.read()
                                                                                      if not line else ""))
        with open(journal, "rb") as f:
            head = f.read(8)
        s.check(head == JOURNAL_MAGIC and os.path.getsize(journal) > 0 and
                os.stat(journal).st_uid == members.uid(first),
                "a journal with contents, the first member's own", (head.hex(), owner_group_mode(journal)))
        s.check(open(database, "rb").read() != before, "pages of the save already in the file", "file unchanged")
        saving.kill()
        saving.wait()

        result = members.run(second, [seed_tool, database, "user|Bea|bea's password"])
        s.check(result.returncode == 0, "the second member opens the file and saves after the first one's crash",
                result.stdout + result.stderr)
        s.check(os.path.isfile(journal) and os.path.getsize(journal) == 0 and
                os.stat(journal).st_uid == members.uid(first),
                "the journal played back and kept, empty (still the first member's)",
                owner_group_mode(journal) + (os.path.getsize(journal),))
        names = [u["Username"] for u in Database(database).users()]
        s.check(names == [u["Username"] for u in users_before] + ["Bea"],
                "the half-made save undone whole and the second member's user stored", names)
        # The installed administrator's program, run by the second member,
        # checks the file with the program's own collation.
        result = members.run(second, ["/usr/bin/scrivlo-admin", "check", database])
        s.check(result.returncode == 0 and "integrity: ok" in result.stdout, "the file whole (scrivlo-admin check)",
                result.stdout + result.stderr)
        result = members.run(first, [seed_tool, database, "user|Abe|abe's password"])
        s.check(result.returncode == 0, "the first member saves again", result.stdout + result.stderr)

        for who in (first, second):
            for args in (["rm", "-f", database], ["mv", "-T", database, os.path.join(DATA, "moved.mdb")],
                         ["ln", "-sfT", "/nonexistent", database]):
                result = members.run(who, args)
                s.check(result.returncode != 0, f"{' '.join(args)} refused to a member", result.stdout + result.stderr)
        result = members.run(second, ["rm", "-f", journal])
        s.check(result.returncode != 0, "another member's journal not removable by the second", result.stderr)
        s.check(os.path.isfile(database) and not os.path.islink(database) and os.stat(database).st_ino == inode,
                "the database still in place", sorted(os.listdir(DATA)))
    finally:
        # The file as it was for the next steps; the journal is the first
        # member's, who is about to go.
        shutil.copyfile(os.path.join(backup, "scrivlo.mdb"), database)
        if os.path.lexists(journal):
            os.remove(journal)
        shutil.rmtree(backup, ignore_errors=True)


def system_install(s, tool, folder, deb, program, blank, control, seed):
    """Installs the packages with dpkg on this machine. It refuses to run on a
    machine that has Scrivlo data of its own, and leaves the machine as it found it."""
    installed = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "scrivlo"], capture_output=True, text=True)
    leftover = os.path.exists(TEST_MARK)
    if ("installed" in installed.stdout or os.path.exists("/var/lib/scrivlo") or os.path.exists("/etc/scrivlo")) \
            and not leftover:
        print("SKIPPED: Scrivlo or its data is on this machine already; not touching it", flush=True)
        return
    group_before = subprocess.run(["getent", "group", "scrivlo"], capture_output=True).returncode == 0

    def dpkg(*args):
        # Another apt or dpkg run may hold the lock for a while.
        for attempt in range(60):
            result = subprocess.run(["dpkg", "--force-confdef", "--force-confold", *args], capture_output=True,
                                    text=True, timeout=300, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
            if result.returncode == 0 or "lock" not in result.stderr:
                break
            time.sleep(5)
        s.check(result.returncode == 0, f"dpkg {' '.join(args)} to succeed", result.stdout + result.stderr)
        return result.stdout + result.stderr

    members = None
    roots_own = RootsOwn()

    def raced_dpkg(*args):
        """dpkg while a member races to take the new names in the folder."""
        race = Racer(s, members, "scrivlo-e2e-racer", DATA, roots_own)
        out = dpkg(*args)
        tried, taken = race.stop()
        roots_own.check(s, f"after dpkg {' '.join(args)}")
        s.check(taken == 0, "no name in the folder taken by the member", f"{tried} tried, {taken} taken")
        return out

    def clean():
        subprocess.run(["dpkg", "--purge", "scrivlo"], capture_output=True)
        shutil.rmtree("/var/lib/scrivlo", ignore_errors=True)
        shutil.rmtree("/etc/scrivlo", ignore_errors=True)
        if os.path.exists(TEST_MARK):
            os.remove(TEST_MARK)

    def mode(path):
        return stat.S_IMODE(os.stat(path).st_mode)

    def journal(path, value):
        """A journal with a user and a marker, as an administrator would keep one."""
        make = Database(path)
        make.query(f"PRAGMA user_version = {value}")

    if leftover:
        clean()
    try:
        data = DATA
        database = os.path.join(data, "scrivlo.mdb")
        old = old_layout_package(s, tool, folder, program, blank)

        s.begin("7a. the old layout installed: the link beside the program")
        open(TEST_MARK, "w").close()
        dpkg("-i", old)
        check_link(s, "/usr/lib/scrivlo/scrivlo.mdb", "../../../var/lib/scrivlo/scrivlo.mdb")
        s.check(mode(data) == 0o2775 and mode(database) == 0o664, "the old modes 2775 and 664",
                f"{mode(data):o} {mode(database):o}")

        s.begin(f"7b. a member of the group races the package's maintainer scripts ({RACE_TRIALS} trials of each "
                "run that makes or changes something in /var/lib/scrivlo): root's own file and folder never change")
        members = Members(["scrivlo-e2e-racer", "scrivlo-e2e-ann", "scrivlo-e2e-bob"])
        race_the_scripts(s, members, "scrivlo-e2e-racer", roots_own, control, blank)

        s.begin("7c. a real database put where the link was, upgraded: moved to /var/lib/scrivlo and found")
        os.remove("/usr/lib/scrivlo/scrivlo.mdb")
        shutil.copy2(blank, "/usr/lib/scrivlo/scrivlo.mdb")
        journal("/usr/lib/scrivlo/scrivlo.mdb", 4242)
        out = raced_dpkg("-i", deb)
        s.check("moved to /var/lib/scrivlo/scrivlo.mdb" in out, "the upgrade to say where the journal went", out)
        s.check(journal_places("/usr/lib/scrivlo") == [], "nothing named scrivlo.mdb left in /usr/lib/scrivlo",
                os.listdir("/usr/lib/scrivlo"))
        s.check(marker(database) == 4242, "the journal intact in /var/lib/scrivlo", marker(database))
        s.check(mode(data) == 0o3770 and mode(database) == 0o660, "the modes 3770 (set-group-ID, sticky) and 660",
                f"{mode(data):o} {mode(database):o}")
        s.check(grp_name(os.stat(data).st_gid) == "scrivlo" and grp_name(os.stat(database).st_gid) == "scrivlo",
                "folder and file of the group scrivlo", (os.stat(data).st_gid, os.stat(database).st_gid))
        check_installed_files(s, "/")
        s.check(settings_file_key("/etc/scrivlo/scrivlo.conf") == database, "the settings naming it",
                open("/etc/scrivlo/scrivlo.conf").read())
        s.database = Database(database)
        s.start_desktop()

        s.begin("7d. started by a user outside the group: 'Cannot Open Database' with the group hint, not 'Cannot Find'")
        outsider = as_user(folder, "outsider", "nobody", groups=[])
        p = s.start_program(outsider, "outsider")
        box = s.desktop.wait_for(
            lambda: next((w for w, name in p.windows() if name == "Cannot Open Database"), None),
            "the message 'Cannot Open Database'", timeout=30)
        # The folder cannot even be looked into: without the group hint the
        # program would say "Cannot Find Database". (The message's text is
        # checked by the application tests; its picture is kept here.)
        s.check("Cannot Find Database" not in [name for _, name in p.windows()], "no 'Cannot Find Database'",
                s.desktop.listing())
        s.picture("outsider-message", box)
        p.stop()

        s.begin("7e. started by a member of the group: the moved journal is found and written")
        member = as_user(folder, "member", "nobody", groups=["scrivlo"])
        run_installed_program(s, member, add_a_user=True)
        s.check(marker(database) == 4242 and [u["Username"] for u in s.database.users()] == [ANN],
                "the program found the moved journal and wrote into it", s.database.users())

        s.begin("7f. reinstalled: the journal and the administrator's settings untouched")
        with open("/etc/scrivlo/scrivlo.conf", "a") as f:
            f.write("; kept by the administrator\n")
        raced_dpkg("-i", deb)
        s.check(marker(database) == 4242 and len(s.database.users()) == 1, "the journal intact", marker(database))
        s.check("kept by the administrator" in open("/etc/scrivlo/scrivlo.conf").read(), "the settings kept",
                open("/etc/scrivlo/scrivlo.conf").read())

        s.begin("7g. two members: one killed in the middle of a save, the other then opens the file and saves; "
                "neither can delete or rename the database")
        two_members_share_the_file(s, members, "scrivlo-e2e-ann", "scrivlo-e2e-bob", seed)

        s.begin("7h. purged: the journals and the group stay, and the output says where the journals are")
        out = dpkg("--purge", "scrivlo")
        s.check("/var/lib/scrivlo" in out, "the purge to name /var/lib/scrivlo", out)
        s.check(marker(database) == 4242 and len(s.database.users()) == 1, "the journal kept", marker(database))
        s.check(not os.path.exists("/etc/scrivlo/scrivlo.conf") and not os.path.exists("/usr/lib/scrivlo"),
                "the settings and the program gone", os.path.exists("/etc/scrivlo/scrivlo.conf"))
        s.check(subprocess.run(["getent", "group", "scrivlo"], capture_output=True).returncode == 0,
                "the group scrivlo kept", "no group")

        s.begin("7i. the old layout again, with a journal in /var/lib/scrivlo too: the other one is kept beside it")
        dpkg("-i", old)
        os.remove("/usr/lib/scrivlo/scrivlo.mdb")
        shutil.copy2(blank, "/usr/lib/scrivlo/scrivlo.mdb")
        journal("/usr/lib/scrivlo/scrivlo.mdb", 5151)
        with open("/usr/lib/scrivlo/scrivlo.mdb-journal", "wb") as f:
            f.write(INTERRUPTED_SAVE)
        out = raced_dpkg("-i", deb)
        kept = os.path.join(data, "scrivlo-from-usr-lib.mdb")
        # The rollback journal first: SQLite would act on it when the file is opened.
        s.check(os.path.isfile(kept + "-journal") and open(kept + "-journal", "rb").read() == INTERRUPTED_SAVE,
                "its rollback journal moved with it", sorted(os.listdir(data)))
        s.check(owner_group_mode(kept) == ("root", "scrivlo", "660") and
                owner_group_mode(kept + "-journal") == ("root", "scrivlo", "660"),
                "the kept file and its journal root's, group scrivlo, 660",
                (owner_group_mode(kept), owner_group_mode(kept + "-journal")))
        s.check(marker(database) == 4242, "the journal in use left as it was", marker(database))
        s.check(os.path.isfile(kept) and marker(kept) == 5151, "the other journal kept as " + kept,
                sorted(os.listdir(data)))
        s.check("scrivlo-from-usr-lib.mdb" in out, "the upgrade to name the kept file", out)
        dpkg("--purge", "scrivlo")
    finally:
        clean()
        if members is not None:
            members.close()
        roots_own.close()
        for home in USER_HOMES:
            shutil.rmtree(home, ignore_errors=True)
        if not group_before:
            subprocess.run(["groupdel", "scrivlo"], capture_output=True)


USER_HOMES = []


def as_user(folder, name, user, groups):
    """A script that starts the installed program as `user` with only the
    given supplementary groups, with runtime and settings folders of its own."""
    import grp
    import pwd
    account = pwd.getpwnam(user)
    home = tempfile.mkdtemp(prefix=f"scrivlo-{name}-")
    USER_HOMES.append(home)
    os.chown(home, account.pw_uid, account.pw_gid)
    os.chmod(home, 0o700)
    gids = ",".join(str(grp.getgrnam(g).gr_gid) for g in groups)
    script = os.path.join(folder, f"scrivlo-as-{name}")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n"
                f"export HOME='{home}' XDG_RUNTIME_DIR='{home}' XDG_CONFIG_HOME='{home}' XDG_CACHE_HOME='{home}' XDG_STATE_HOME='{home}'\n"
                f"exec setpriv --reuid={account.pw_uid} --regid={account.pw_gid} "
                + (f"--groups={gids}" if gids else "--clear-groups") + " /usr/bin/scrivlo\n")
    os.chmod(script, 0o755)
    return script


def grp_name(gid):
    import grp
    return grp.getgrgid(gid).gr_name
# -- two computers, one server ---------------------------------------------------

class Server:
    """A throwaway PostgreSQL server on a Unix socket in a folder of its own,
    run as the user postgres when the test runs as root."""

    def __init__(self, pg_bin):
        import pwd
        import tempfile
        self.pg_bin = pg_bin
        self.folder = tempfile.mkdtemp(prefix="scrivlo-e2e-pg-")
        self.run_as = []
        if os.geteuid() == 0:
            user = os.environ.get("SCRIVLO_PG_USER", "postgres")
            entry = pwd.getpwnam(user)
            os.chown(self.folder, entry.pw_uid, entry.pw_gid)
            self.run_as = ["runuser", "-u", user, "--"]
        self._tool("initdb", "-D", self.data, "-U", "postgres", "-E", "UTF8", "--no-locale", "--auth=trust",
                   "--no-sync")
        self.start()

    @property
    def data(self):
        return os.path.join(self.folder, "data")

    def _tool(self, name, *args):
        result = subprocess.run(self.run_as + [os.path.join(self.pg_bin, name), *args], capture_output=True,
                                text=True, timeout=120)
        if result.returncode != 0:
            raise Failure(f"{name} failed: {result.stdout} {result.stderr}")

    def start(self):
        self._tool("pg_ctl", "-D", self.data, "-l", os.path.join(self.folder, "server.log"), "-w", "-o",
                   f"-c listen_addresses='' -k {self.folder} -c fsync=off", "start")

    def stop(self):
        self._tool("pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop")

    def uri(self, database):
        return f"postgresql:///{database}?host={self.folder}&user=postgres"

    def sql(self, database, statement):
        result = subprocess.run([os.path.join(self.pg_bin, "psql"), "-X", "-At", "-v", "ON_ERROR_STOP=1", "-d",
                                 self.uri(database), "-c", statement], capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise Failure(f"psql failed on {statement!r}: {result.stderr.strip()}")
        return result.stdout.splitlines()

    def close(self):
        try:
            self.stop()
        except Exception:
            pass
        shutil.rmtree(self.folder, ignore_errors=True)


class ServerJournal:
    """The journal's rows on the server, for the failure report."""

    def __init__(self, server, database):
        self.server, self.database = server, database

    def users(self):
        return self.server.sql(self.database, 'SELECT "Username" FROM "Users" ORDER BY rowid')

    def entries(self):
        return self.server.sql(self.database, 'SELECT "Username" || \' \' || "Date" FROM "Entry" ORDER BY rowid')

    def subjects(self):
        """The stored subjects as the program reads them: the server's escapes
        (\\0 for code 0, \\\\ for a backslash) undone."""
        rows = self.server.sql(self.database,
                               'SELECT encode(convert_to("Subject", \'UTF8\'), \'hex\') FROM "Entry" ORDER BY rowid')
        out = []
        for row in rows:
            text, plain, i = bytes.fromhex(row).decode("utf-8"), [], 0
            while i < len(text):
                if text[i] == "\\" and i + 1 < len(text):
                    plain.append("\0" if text[i + 1] == "0" else text[i + 1])
                    i += 2
                else:
                    plain.append(text[i])
                    i += 1
            out.append("".join(plain))
        return out

    def dump(self):
        try:
            return f"Users: {self.users()}\nEntry: {self.entries()}"
        except Exception as error:
            return f"(the server could not be read: {error})"


def computer(folder, name, program, uri):
    """A computer of its own: the program in its folder with scrivlo.conf
    naming the server, and its own runtime folder (single-copy lock)."""
    app = os.path.join(folder, name, "app")
    os.makedirs(app)
    executable = os.path.join(app, "scrivlo")
    shutil.copy2(program, executable)
    with open(os.path.join(app, "scrivlo.conf"), "w") as f:
        f.write(f"[database]\nserver={uri}\n")
    runtime = os.path.join(folder, name, "runtime")
    os.makedirs(runtime, mode=0o700)
    return executable, {"XDG_RUNTIME_DIR": runtime}


def start_to_login(s, program_executable, log_name, env_changes):
    """Starts a copy on a journal that has users: splash, then the log-in screen."""
    p = s.start_program(program_executable, log_name, env_changes)
    return p, p.wait_screen("Log In")


def two_computers(program, admin, pg_bin, folder):
    folder = fresh_folder(folder)
    s = Scenario("two_computers", folder)
    server = None

    def body(s):
        nonlocal server
        s.begin("0. a server of the test's own, a database given the tables by scrivlo-admin init")
        server = Server(pg_bin)
        server.sql("postgres", "CREATE DATABASE journal")
        result = subprocess.run([admin, "init", server.uri("journal")], capture_output=True, text=True, timeout=60)
        s.check(result.returncode == 0, "scrivlo-admin init to succeed", result.stdout + result.stderr)
        db = s.database = ServerJournal(server, "journal")
        uri = server.uri("journal")
        exe_a, env_a = computer(folder, "a", program, uri)
        exe_b, env_b = computer(folder, "b", program, uri)
        d = s.start_desktop()

        s.begin("1. computer A starts (no users: the first-run warning) and adds a user")
        a = s.start_program(exe_a, "computer-a", env_a)
        before = a.ids()
        a.answer_box("User Options", before)
        login_a = a.wait_screen("Log In")
        d.click(login_a, *at("login", "cmdUserOptions"))
        add_user(s, a, a.wait_screen("Add User"), ANN_TYPED, ANN_PASSWORD)
        login_a = a.wait_screen("Log In")
        s.check(db.users() == [ANN], f"the user {ANN!r} on the server", db.users())

        s.begin("2. computer B starts at the same time (its own single-copy lock) and signs in as that user")
        b, login_b = start_to_login(s, exe_b, "computer-b", env_b)
        menu_b = sign_in(s, b, login_b, ANN_TYPED.upper(), ANN_PASSWORD)
        s.check(a.running(), "computer A still running", "it ended")

        s.begin("3. both open today's entry and add it; A accepts first, B is refused and keeps its text")
        menu_a = sign_in(s, a, login_a, ANN_TYPED, ANN_PASSWORD)
        d.click(menu_a, *at("menu", "cmdOpenDatabase"))
        entry_a = a.wait_screen(TITLE_ENTRY)
        d.click(menu_b, *at("menu", "cmdOpenDatabase"))
        entry_b = b.wait_screen(TITLE_ENTRY)
        for window, subject in ((entry_a, "From A"), (entry_b, "From B")):
            d.click(window, *at_entry(s, window, "cmdAdd"))
            d.type(window, subject)
            d.key(window, "Tab")
            d.type(window, "typed on " + subject[-1])
        before = a.ids()
        d.click(entry_a, *at_entry(s, entry_a, "cmdAccept"))
        a.answer_box("Add Entry Successful", before)
        s.check(len(db.entries()) == 1, "one entry on the server", db.entries())
        before = b.ids()
        d.click(entry_b, *at_entry(s, entry_b, "cmdAccept"))
        b.answer_box("Database Error", before)
        shown = read_entry_screen(s, entry_b)
        s.check(shown == ("From B", "typed on B"), "B's typed text still in its boxes", shown)
        s.check(len(db.entries()) == 1, "still one entry on the server", db.entries())

        s.begin("4. B cancels and sees A's entry, edits it; the server stops: Accept says so, the text stays")
        d.click(entry_b, *at_entry(s, entry_b, "cmdCancel"))
        d.wait_for(lambda: read_entry_screen(s, entry_b) == ("From A", "typed on A"), "A's entry shown on B")
        d.click(entry_b, *at_entry(s, entry_b, "cmdEdit"))
        d.click(entry_b, *at_entry(s, entry_b, "txtSubject"))
        d.key(entry_b, "End")
        d.type(entry_b, " and B")
        stored_before = db.subjects()
        server.stop()
        before = b.ids()
        d.click(entry_b, *at_entry(s, entry_b, "cmdAccept"))
        b.answer_box("Database Error", before)
        shown = read_entry_screen(s, entry_b)
        s.check(shown == ("From A and B", "typed on A"), "B's typed text kept through the outage", shown)
        s.check(b.running() and a.running(), "both copies still running", "one ended")

        s.begin("5. the server is back: the same Accept stores the edit, without restarting")
        server.start()
        d.click(entry_b, *at_entry(s, entry_b, "cmdAccept"))
        d.wait_for(lambda: db.subjects() != stored_before, "the edited entry stored on the server")
        expect_alone(s, b, entry_b, settle=0.5)
        s.check(len(db.subjects()[0]) == len("From A and B"), "the stored (scrambled) subject as long as the edit",
                db.subjects())

        s.begin("6. A's connection dropped too: its next action (back to the menu, which counts the entries) "
                "says so once, and the one after works")
        before = a.ids()
        d.click(entry_a, *at_entry(s, entry_a, "cmdReturn"))
        a.answer_box("Database Error", before)
        menu_a = a.wait_screen("Scrivlo")
        d.click(menu_a, *at("menu", "cmdOpenDatabase"))
        entry_a = a.wait_screen(TITLE_ENTRY)
        shown = read_entry_screen(s, entry_a)
        s.check(shown == ("From A and B", "typed on A"), "B's edit shown on A", shown)
        d.click(entry_a, *at_entry(s, entry_a, "cmdReturn"))
        menu_a = a.wait_screen("Scrivlo")
        expect_alone(s, a, menu_a, settle=0.5)

        s.begin("7. A exits")
        d.click(menu_a, *at("menu", "cmdExit"))
        s.check(a.wait_exit() == 0, "computer A to end with exit code 0", a.process.returncode)

    try:
        return s.run(body)
    finally:
        if server is not None:
            server.close()


if __name__ == "__main__":
    sys.exit(main_with({"day": day, "second_copy": second_copy, "letter_case": letter_case,
                        "two_computers": two_computers, "install": install, "package": package,
                        "journal": journal, "windows": windows}, common={"places": use_places}))
