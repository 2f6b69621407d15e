# SPDX-License-Identifier: GPL-3.0-or-later
"""Members of the group scrivlo against the shared folder /var/lib/scrivlo, as
root on this machine (the package scenario's system steps use it).

- Members: unprivileged users that the test makes, puts into the group
  scrivlo and removes afterwards. What they run gets copies of what it needs
  in a folder they can reach, never the build tree (which may sit in a
  folder other users cannot enter).
- The racer: a member that watches the data folder (and /var/lib for the
  folder itself) with inotify and, the moment a new name appears in it,
  tries to rename whatever stands there out of the way and to put a
  symbolic link to a root-owned file (or, for a folder, a root-owned folder)
  in its place. Root's maintainer scripts then acting on that name would
  change the owner, group or mode of root's file, or write into root's
  folder. Told to, it also swaps an existing name (the database) back and
  forth between the real file and such a link, as fast as it can, so that
  a script that checks the name and then changes it by name acts on root's
  file.
- Root's own things that the racer aims at: a file (0600) and a folder
  (0700) in a folder of root's alone; nothing about them may change.
"""

import grp
import os
import pwd
import select
import shutil
import signal
import stat
import subprocess
import tempfile

SYSTEM_PYTHON = "/usr/bin/python3"
MEMBER_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"

RACER = r'''
import ctypes, os, select, signal, stat, struct, sys

data, target_file, target_folder = sys.argv[1:4]
toggled = sys.argv[4] if len(sys.argv) > 4 else None
parent, base = os.path.split(data)
IN_ATTRIB, IN_MOVED_TO, IN_CREATE, IN_IGNORED = 0x4, 0x80, 0x100, 0x8000
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
parent_watch = libc.inotify_add_watch(fd, parent.encode(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO)
folder_watch = -1
tried = taken = 0
stop = False


def on_term(*_):
    global stop
    stop = True


signal.signal(signal.SIGTERM, on_term)


def attack(name):
    """Renames the new entry away and puts a link to root's file in its place."""
    global tried, taken
    if name.startswith(".taken-") or name == toggled:
        return
    path = os.path.join(data, name)
    try:
        st = os.lstat(path)
    except OSError:
        return
    if stat.S_ISLNK(st.st_mode) or st.st_uid == os.getuid():
        return
    tried += 1
    try:
        os.rename(path, os.path.join(data, ".taken-%d-%d" % (os.getpid(), tried)))
    except OSError:
        return
    try:
        os.symlink(target_folder if stat.S_ISDIR(st.st_mode) else target_file, path)
        taken += 1
    except OSError:
        pass


def watch_folder(catch_up):
    """Watches the data folder once this member may; a folder that appeared
    after the start is new with everything in it."""
    global folder_watch
    if folder_watch >= 0:
        return
    w = libc.inotify_add_watch(fd, data.encode(), IN_CREATE | IN_MOVED_TO)
    if w < 0:
        return
    folder_watch = w
    if catch_up:
        try:
            names = os.listdir(data)
        except OSError:
            return
        for name in names:
            attack(name)


def toggle():
    """The existing name: a link to root's file for a moment, then the real
    file again."""
    global tried, taken
    path, aside = os.path.join(data, toggled), os.path.join(data, ".taken-toggled")
    try:
        os.rename(path, aside)
    except OSError:
        return
    tried += 1
    try:
        os.symlink(target_file, path)
        taken += 1
        os.unlink(path)
    except OSError:
        pass
    try:
        os.rename(aside, path)
    except OSError:
        pass


watch_folder(catch_up=False)
print("ready", flush=True)
while not stop:
    if toggled:
        for _ in range(50):
            toggle()
    try:
        ready, _, _ = select.select([fd], [], [], 0 if toggled else 0.05 if folder_watch >= 0 else 0.001)
    except InterruptedError:
        continue
    if folder_watch < 0:
        watch_folder(catch_up=True)
    if not ready:
        continue
    try:
        buf = os.read(fd, 65536)
    except BlockingIOError:
        continue
    offset = 0
    while offset < len(buf):
        wd, mask, _, length = struct.unpack_from("iIII", buf, offset)
        name = buf[offset + 16:offset + 16 + length].rstrip(b"\0").decode(errors="replace")
        offset += 16 + length
        if wd == folder_watch and mask & IN_IGNORED:
            folder_watch = -1
        elif wd == folder_watch and mask & (IN_CREATE | IN_MOVED_TO):
            attack(name)
        elif wd == parent_watch and name == base:
            watch_folder(catch_up=True)
print("tried %d taken %d" % (tried, taken), flush=True)
'''


class Members:
    """Unprivileged users in the group scrivlo, made for the test and removed
    by close(), with a folder of tools they can reach."""

    def __init__(self, names):
        self.names = []
        self.processes = []
        self.tools = tempfile.mkdtemp(prefix="scrivlo-members-")
        os.chmod(self.tools, 0o755)
        with open(os.path.join(self.tools, "racer.py"), "w") as f:
            f.write(RACER)
        for name in names:
            if subprocess.run(["getent", "passwd", name], capture_output=True).returncode == 0:
                subprocess.run(["userdel", name], capture_output=True)  # left by an interrupted run
            subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                            "--shell", "/usr/sbin/nologin", "--groups", "scrivlo", name],
                           check=True, capture_output=True)
            self.names.append(name)

    def tool(self, path):
        """A copy of a program in the members' tool folder."""
        copy = os.path.join(self.tools, os.path.basename(path))
        shutil.copy(path, copy)
        os.chmod(copy, 0o755)
        return copy

    def command(self, name, args):
        account = pwd.getpwnam(name)
        return ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}", "--init-groups", *args]

    def env(self):
        return {"PATH": MEMBER_PATH, "LANG": "C.UTF-8", "HOME": self.tools}

    def run(self, name, args, **kwargs):
        return subprocess.run(self.command(name, args), capture_output=True, text=True, timeout=60,
                              env=self.env(), cwd=self.tools, **kwargs)

    def start(self, name, args):
        process = subprocess.Popen(self.command(name, args), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=self.env(), cwd=self.tools)
        self.processes.append(process)
        return process

    def uid(self, name):
        return pwd.getpwnam(name).pw_uid

    def close(self):
        # A member's process still running (a step failed) would keep its
        # user from being removed.
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        for name in self.names:
            subprocess.run(["userdel", name], capture_output=True)
        self.names = []
        shutil.rmtree(self.tools, ignore_errors=True)


class RootsOwn:
    """A root-owned file (0600) and folder (0700) in a folder of root's alone:
    what the racer's links point to."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="scrivlo-roots-own-")
        self.file = os.path.join(self.home, "secret")
        self.folder = os.path.join(self.home, "vault")
        with open(self.file, "wb") as f:
            f.write(b"root's own, not the group's\n")
        os.chmod(self.file, 0o600)
        os.mkdir(self.folder, 0o700)
        self.before = self.state()

    def state(self):
        def own(path):
            st = os.lstat(path)
            return (st.st_uid, st.st_gid, f"{stat.S_IMODE(st.st_mode):o}")
        with open(self.file, "rb") as f:
            content = f.read()
        return {"file": own(self.file), "content": content, "folder": own(self.folder),
                "in the folder": sorted(os.listdir(self.folder))}

    def check(self, s, when):
        now = self.state()
        s.check(now == self.before, f"root's own file and folder unchanged {when}",
                f"before {self.before}, now {now}")

    def close(self):
        shutil.rmtree(self.home, ignore_errors=True)


class Racer:
    """The racer as a member, from start() to stop(), which returns how many
    names it tried to take and how many it took (a toggled name counts each
    time it stood as a link)."""

    def __init__(self, s, members, name, data, roots_own, toggled=None):
        self.s = s
        self.process = members.start(name, [SYSTEM_PYTHON, os.path.join(members.tools, "racer.py"), data,
                                            roots_own.file, roots_own.folder] + ([toggled] if toggled else []))
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        line = self.process.stdout.readline() if ready else ""
        if line.strip() != "ready":
            self.process.kill()
            s.check(False, "the racer to start", line + self.process.stderr.read())

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            out, err = self.process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
        words = out.split()
        self.s.check(len(words) == 4 and words[0] == "tried", "the racer's count", out + err)
        return int(words[1]), int(words[3])


def owner_group_mode(path):
    st = os.lstat(path)
    return (pwd.getpwuid(st.st_uid).pw_name, grp.getgrgid(st.st_gid).gr_name, f"{stat.S_IMODE(st.st_mode):o}")
