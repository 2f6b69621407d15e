# SPDX-License-Identifier: GPL-3.0-or-later
"""Real-window harness for Scrivlo's end-to-end tests.

Starts a private X server (Xvfb, display number chosen by the server itself)
with a window manager (openbox, so that windows have frames and can be
activated as on a desktop), starts the built program in it on Qt's xcb
platform, and drives it only through real keyboard and mouse input (xdotool).
It reads the database file from outside with the sqlite3 command-line
program, and the text of a box by copying it to the clipboard (xclip).

Every wait polls with a timeout. A failed check raises Failure; the scenario
runner then prints the step, what was expected and what was seen (the windows
on the screen, the database's rows, the program's output) and saves a
screenshot into the test's folder.
"""

import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

# Generous for a loaded machine and for the sanitizer build; waits end as soon
# as the condition holds.
TIMEOUT = 25.0
POLL = 0.1


class Failure(Exception):
    """A check of the scenario failed."""


def _die_with_test():
    # Children (the X server, the window manager, the program) end with the
    # test process, even when CTest kills it on a timeout.
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def md5_upper(text):
    """The password digest as the program stores it: md5sum, upper case."""
    out = subprocess.run(["md5sum"], input=text.encode("cp1252"), capture_output=True, check=True).stdout
    return out.decode().split()[0].upper()


class Database:
    """The database file, read from outside with the sqlite3 program."""

    def __init__(self, path):
        self.path = path

    def query(self, sql):
        result = subprocess.run(["sqlite3", "-json", "-cmd", ".timeout 5000", self.path, sql],
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise Failure(f"sqlite3 failed on {sql!r}: {result.stderr.strip()}")
        out = result.stdout.strip()
        return json.loads(out) if out else []

    def users(self):
        return self.query("SELECT Username, Password FROM Users")

    def entries(self):
        return self.query("SELECT Username, Date, Subject, Entry, hex(Subject) AS SubjectHex, "
                          "hex(Entry) AS EntryHex FROM Entry")

    def dump(self):
        """The rows as text, for failure reports."""
        try:
            lines = ["Users (Username | Password):"]
            lines += [f"  {u['Username']!r} | {u['Password']}" for u in self.users()]
            lines.append("Entry (Username | Date | hex(Subject) | hex(Entry)):")
            lines += [f"  {e['Username']!r} | {e['Date']} | {e['SubjectHex']} | {e['EntryHex']}"
                      for e in self.entries()]
            return "\n".join(lines)
        except Exception as error:  # the report must not hide the first failure
            return f"(the database could not be read: {error})"


class Desktop:
    """A private X server with a window manager, and the input tools."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER"):
            self.env.pop(name, None)
        self.env["XDG_CONFIG_HOME"] = self._make_dir("config")
        self.env["XDG_CACHE_HOME"] = self._make_dir("cache")
        # Drafts of typed text: each desktop keeps its own.
        self.env["XDG_STATE_HOME"] = self._make_dir("state")
        # The single-copy lock lives in the runtime folder: each test has its
        # own, so that tests running side by side, or a copy of Scrivlo that
        # someone is using, do not meet.
        runtime = self._make_dir("runtime")
        os.chmod(runtime, 0o700)
        self.env["XDG_RUNTIME_DIR"] = runtime
        self.env["NO_AT_BRIDGE"] = "1"
        self._start_server()
        self._start_window_manager()

    def _make_dir(self, name):
        path = os.path.join(self.folder, name)
        os.makedirs(path, exist_ok=True)
        return path

    def _start_server(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.folder, "xvfb.log"), "w")
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=log, stderr=log, preexec_fn=_die_with_test)
        self.processes.append(server)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + TIMEOUT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            raise Failure(f"Xvfb did not report a display number (got {number!r}); see {log.name}")
        self.display = ":" + number.strip().decode()
        self.env["DISPLAY"] = self.display

    def _start_window_manager(self):
        if shutil.which("openbox") is None:
            raise Failure("openbox is not installed (scripts/packages.txt lists it)")
        log = open(os.path.join(self.folder, "openbox.log"), "w")
        self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=log,
                                               stderr=log, preexec_fn=_die_with_test)
        self.processes.append(self.window_manager)
        self.wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False), "the window manager to start")

    def stop_window_manager(self):
        """Ends the window manager: the windows lose their frames."""
        self.window_manager.terminate()
        self.window_manager.wait(timeout=TIMEOUT)
        # The ended manager leaves its mark on the root window; the next
        # start waits for a new one.
        self.run(["xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"])

    def start_window_manager(self):
        """Starts the window manager again; it frames the windows already on
        the screen, with no change to their client areas."""
        self._start_window_manager()

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    pass

    # -- tools ---------------------------------------------------------------

    def run(self, args, check=True, timeout=15, input=None):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=timeout, input=input)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.strip()}")
        return result.stdout

    def xdotool(self, *args, check=True):
        return self.run(["xdotool", *map(str, args)], check=check)

    def wait_for(self, condition, what, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
            time.sleep(POLL)

    # -- windows -------------------------------------------------------------

    def windows(self, pid=None, visible=True):
        """[(id, title)] of the named windows, of one process if pid is given."""
        args = ["search"]
        if visible:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--all", "--pid", pid]
        # Any name, the empty one included: the splash window's WM_NAME is
        # empty, its title is only in _NET_WM_NAME.
        args += ["--name", ".*"]
        ids = self.xdotool(*args, check=False).split()
        found = []
        for window in ids:
            name = self.xdotool("getwindowname", window, check=False).rstrip("\n")
            if name:
                found.append((int(window), name))
        return found

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", window, check=False)
        match = re.search(r"Geometry: (\d+)x(\d+)", out)
        return (int(match.group(1)), int(match.group(2))) if match else None

    def frame_extents(self, window):
        """(left, right, top, bottom): the frame the window manager put around
        the window (_NET_FRAME_EXTENTS), or None while it has set none."""
        out = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check=False)
        match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in match.groups()) if match else None

    def client_geometry(self, window):
        """(x, y, width, height) of the client area on the screen (xwininfo)."""
        out = self.run(["xwininfo", "-id", str(window)], check=False)
        values = {}
        for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"), ("width", "Width"),
                          ("height", "Height")):
            match = re.search(name + r":\s*(-?\d+)", out)
            if not match:
                return None
            values[key] = int(match.group(1))
        return values["x"], values["y"], values["width"], values["height"]

    def outer_geometry(self, window):
        """(x, y, width, height) of the whole window, frame included, as the
        window manager reports its frame; None while the frame is not known."""
        extents = self.frame_extents(window)
        client = self.client_geometry(window)
        if extents is None or client is None:
            return None
        left, right, top, bottom = extents
        x, y, width, height = client
        return x - left, y - top, width + left + right, height + top + bottom

    def screen_size(self):
        out = self.run(["xwininfo", "-root"])
        return (int(re.search(r"Width:\s*(\d+)", out).group(1)), int(re.search(r"Height:\s*(\d+)", out).group(1)))

    def pixels(self, window):
        """The client area's picture as rows of (r, g, b), read with `import`."""
        data = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], env=self.env, capture_output=True,
                              timeout=30).stdout
        fields = []
        pos = 0
        while len(fields) < 4:  # magic, width, height, maximum
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        pos += 1
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure(f"import gave no 8-bit picture of window {window}")
        width, height = int(fields[1]), int(fields[2])
        raw = data[pos:pos + width * height * 3]
        return [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                for y in range(height)]

    def listing(self):
        """Every named window, as `xdotool search --name` finds it, for reports."""
        lines = []
        visible = {w for w, _ in self.windows()}
        for window, name in self.windows(visible=False):
            pid = self.xdotool("getwindowpid", window, check=False).strip() or "?"
            size = self.geometry(window)
            shown = "visible" if window in visible else "hidden"
            lines.append(f"  {window} {name!r} pid={pid} {shown} " + (f"{size[0]}x{size[1]}" if size else "?"))
        return "\n".join(lines) or "  (no named window)"

    def focus(self, window):
        """Makes the window the active one, as a click on its title would."""
        def focused():
            self.xdotool("windowactivate", "--sync", window, check=False)
            return self.xdotool("getwindowfocus", check=False).strip() == str(window)
        self.wait_for(focused, f"window {window} to take the keyboard focus", timeout=10)

    def type(self, window, text):
        self.focus(window)
        self.xdotool("type", "--delay", 20, text)

    def key(self, window, *keys):
        self.focus(window)
        self.xdotool("key", "--delay", 30, *keys)

    def click(self, window, x, y, activate=True):
        """Clicks at (x, y) in the window's client area, after making it the
        active window (which needs a window manager: activate=False without
        one)."""
        if activate:
            self.focus(window)
        # --sync waits for the pointer to move: when it already stands on the
        # spot (the same place in another program's window), it would wait
        # forever. Move it off first.
        self.xdotool("mousemove", "--sync", 0, 0, check=False)
        self.xdotool("mousemove", "--window", window, "--sync", x, y)
        self.xdotool("click", 1)

    def report(self, shot):
        """Prints the windows on the screen and saves a screenshot to `shot`,
        for a failure's report; neither may hide the failure itself."""
        try:
            print("Windows (xdotool search --name, named ones):\n" + self.listing())
        except Exception as error:
            print(f"(windows could not be listed: {error})")
        try:
            self.screenshot(shot)
            print(f"Screenshot: {shot}")
        except Exception as error:
            print(f"(no screenshot: {error})")

    def screenshot(self, path, window=None):
        args = ["import", "-window", "root", path] if window is None else ["import", "-frame", "-window",
                                                                           str(window), path]
        self.run(args, check=False, timeout=30)

    # -- clipboard -----------------------------------------------------------

    def clipboard(self):
        return self.run(["xclip", "-o", "-selection", "clipboard"], check=False, timeout=10)

    def set_clipboard(self, text):
        # xclip stays in the background as the owner until another program
        # takes the clipboard, or the X server ends.
        subprocess.Popen(["xclip", "-i", "-selection", "clipboard"], env=self.env, stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).communicate(text.encode(), timeout=10)

    def copy_text(self, window, x, y, select_all="ctrl+a"):
        """The whole text of the box at (x, y): click it, select all, copy."""
        sentinel = f"<nothing copied {time.monotonic()}>"
        self.set_clipboard(sentinel)
        self.click(window, x, y)
        self.key(window, select_all, "ctrl+c")

        def copied():
            text = self.clipboard()
            return None if text == sentinel else (text,)
        return self.wait_for(copied, "the box's text on the clipboard", timeout=10)[0]


class Program:
    """One running copy of the program, started from its own folder."""

    def __init__(self, desktop, executable, log_name="program", env_changes=None, launcher=()):
        self.desktop = desktop
        self.executable = executable
        env = dict(desktop.env)
        # Qt's X11 platform for a Linux program; a Windows program run by a
        # launcher (wine) uses its own platform and is given none.
        if not launcher:
            env["QT_QPA_PLATFORM"] = "xcb"
        env.update(env_changes or {})
        self.log_path = os.path.join(desktop.folder, f"{log_name}.log")
        self.log = open(self.log_path, "w")
        self.started = time.monotonic()
        self.process = subprocess.Popen([*launcher, executable], cwd=os.path.dirname(executable), env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT, preexec_fn=_die_with_test)
        desktop.processes.append(self.process)
        self.pid = self.process.pid

    def output(self):
        self.log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read().strip() or "(nothing)"

    def running(self):
        return self.process.poll() is None

    def windows(self):
        return self.desktop.windows(pid=self.pid)

    def ids(self):
        return {w for w, _ in self.desktop.windows(pid=self.pid, visible=False)}

    def wait_screen(self, title, timeout=TIMEOUT):
        """Waits until the program shows exactly one window, titled `title`."""
        def shown():
            if not self.running():
                raise Failure(f"the program ended (exit code {self.process.returncode}) "
                              f"while {title!r} was expected")
            current = self.windows()
            if len(current) == 1 and current[0][1] == title:
                return current[0][0]
            return None
        return self.desktop.wait_for(shown, f"the program to show only the window {title!r}", timeout)

    def wait_new_window(self, title, before, timeout=TIMEOUT):
        """Waits for a visible window titled `title` that was not among `before`."""
        def appeared():
            if not self.running():
                raise Failure(f"the program ended (exit code {self.process.returncode}) "
                              f"while a new window {title!r} was expected")
            for window, name in self.windows():
                if name == title and window not in before:
                    return window
            return None
        return self.desktop.wait_for(appeared, f"a new window titled {title!r}", timeout)

    def answer_box(self, title, before, key="Return"):
        """Waits for a message box titled `title` that appeared since `before`,
        presses `key` in it and waits for it to go."""
        box = self.wait_new_window(title, before)
        self.desktop.key(box, key)
        self.desktop.wait_for(lambda: box not in {w for w, _ in self.windows()}, f"the box {title!r} to close")
        return box

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout:.0f} s")

    def stop(self):
        if self.running():
            self.process.kill()
            self.process.wait(timeout=10)


class Scenario:
    """Runs numbered steps and reports a failure with everything seen."""

    def __init__(self, name, folder):
        self.name = name
        self.folder = folder
        self.step = "setting up"
        self.started = time.monotonic()
        self.desktop = None
        self.programs = []
        self.database = None

    def begin(self, step):
        self.step = step
        print(f"[{time.monotonic() - self.started:6.1f} s] {step}", flush=True)

    def picture(self, name, window):
        """With SCRIVLO_E2E_PICTURES set to a folder, saves the window with its
        frame there as <name>.png (the README's pictures of real windows)."""
        folder = os.environ.get("SCRIVLO_E2E_PICTURES")
        if folder:
            os.makedirs(folder, exist_ok=True)
            time.sleep(0.3)  # let the window finish drawing
            self.desktop.screenshot(os.path.join(folder, name + ".png"), window)

    def check(self, condition, expected, seen):
        if not condition:
            raise Failure(f"expected {expected}\n  saw: {seen}")

    def report(self, failure):
        print(f"\nFAILED at step: {self.step}\n  {failure}", flush=True)
        if self.desktop is not None:
            self.desktop.report(os.path.join(self.folder, "failure.png"))
        if self.database is not None:
            print("Database rows (sqlite3):\n" + self.database.dump())
        for program in self.programs:
            print(f"Output of the program (pid {program.pid}):\n{program.output()}")

    def run(self, body):
        code = 0
        try:
            body(self)
            print(f"PASSED in {time.monotonic() - self.started:.1f} s", flush=True)
        except Failure as failure:
            self.report(failure)
            code = 1
        except Exception as error:
            self.report(f"{type(error).__name__}: {error}")
            code = 1
        finally:
            for program in self.programs:
                program.stop()
            if self.desktop is not None:
                self.desktop.close()
        return code

    def start_desktop(self):
        self.desktop = Desktop(self.folder)
        return self.desktop

    def start_program(self, executable, log_name="program", env_changes=None, launcher=()):
        program = Program(self.desktop, executable, log_name, env_changes, launcher)
        self.programs.append(program)
        return program


def fresh_folder(path):
    """Empties (or makes) the test's own folder."""
    if os.path.isdir(path):
        shutil.rmtree(path)
    os.makedirs(path)
    return path


def make_blank_database(make_blank_db, schema, target):
    result = subprocess.run([make_blank_db, schema, target], capture_output=True, text=True)
    if result.returncode != 0 or not os.path.isfile(target):
        raise Failure(f"{make_blank_db} did not make {target}: {result.stdout} {result.stderr}")


def main_with(scenarios, common=None):
    """Command line: <scenario> followed by --name value options. An option
    named in common goes to its handler there, before the scenario runs."""
    if len(sys.argv) < 2 or sys.argv[1] not in scenarios:
        print(f"usage: {sys.argv[0]} {{{'|'.join(scenarios)}}} --option value ...", file=sys.stderr)
        return 2
    options = {}
    rest = sys.argv[2:]
    for i in range(0, len(rest), 2):
        options[rest[i].lstrip("-").replace("-", "_")] = rest[i + 1]
    for name, handler in (common or {}).items():
        if name in options:
            handler(options.pop(name))
    return scenarios[sys.argv[1]](**options)
