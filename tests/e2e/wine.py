# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows program under Wine, on the test's own X server.

A private Wine prefix in a temporary folder, made by wineboot before the
program starts and removed, its wine server stopped, at the end. Wine shows a
Windows program's windows as ordinary X11 windows that the window manager
frames: the X window is the Windows client area, its _NET_WM_PID is the pid of
the process started here, so the harness finds and drives them as it does the
Linux program's. Drive Z: is the Linux root.
"""

import os
import shutil
import subprocess
import tempfile

from desktop import Failure

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
# A new prefix is made in about 20 s on a loaded machine.
BOOT_TIMEOUT = 300


class Wine:
    """A private Wine prefix, booted, for the programs of one test."""

    def __init__(self, desktop):
        for tool in (WINE, WINESERVER):
            if not os.access(tool, os.X_OK):
                raise Failure(f"{tool} is missing (Debian's wine64 package)")
        self.desktop = desktop
        self.prefix = tempfile.mkdtemp(prefix="scrivlo-wine-")
        # No Mono or Gecko: wineboot would otherwise offer to download them in
        # a window of its own.
        self.env = {"WINEPREFIX": self.prefix, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
        env = dict(desktop.env, **self.env)
        log = os.path.join(desktop.folder, "wineboot.log")
        with open(log, "w") as out:
            boot = subprocess.run([WINE, "wineboot", "--init"], env=env, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=BOOT_TIMEOUT)
            # The prefix is complete when its wine server has ended.
            subprocess.run([WINESERVER, "--wait"], env=env, stdout=out, stderr=subprocess.STDOUT,
                           timeout=BOOT_TIMEOUT)
        if boot.returncode != 0:
            raise Failure(f"wineboot failed ({boot.returncode}); see {log}")

    @property
    def launcher(self):
        return (WINE,)

    @staticmethod
    def path(linux_path):
        """A Linux path as the Windows program names it: on drive Z:."""
        return "Z:" + os.path.abspath(linux_path).replace("/", "\\")

    def close(self):
        """Stops this prefix's wine server (and every program in it) and
        removes the prefix."""
        subprocess.run([WINESERVER, "--kill"], env=dict(self.desktop.env, **self.env), capture_output=True,
                       timeout=60)
        shutil.rmtree(self.prefix, ignore_errors=True)
