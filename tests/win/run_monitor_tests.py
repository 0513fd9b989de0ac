#!/usr/bin/env python3
"""Runs the two-screen window tests in a Wine prefix and on an X display of their own.

    run_monitor_tests.py --tests perdurix_monitor_tests.exe

The display is an Xvfb server with two screens joined by Xinerama (and without RandR, so that
Wine takes its screens from Xinerama): the primary one 1024 x 768 and a second one 1600 x 1200.
Xvfb puts both at the same origin, so the second screen reaches beyond the primary one to the
right and below, and a window there lies on the second screen only. The test program's output is
passed on; the exit code is the test program's. Everything started here is ended by its own id.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from wine_session import display_numbers  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
SCREENS = ("1024x768x24", "1600x1200x24")


def start_xvfb():
    """An Xvfb on a free display number; returns (process, display)."""
    for number in display_numbers(300, 399):
        if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        args = ["Xvfb", f":{number}", "+xinerama", "-extension", "RANDR", "-nolisten", "tcp"]
        for index, screen in enumerate(SCREENS):
            args += ["-screen", str(index), screen]
        process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and process.poll() is None:
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return process, f":{number}"
            time.sleep(0.05)
        if process.poll() is None:  # another server took the number meanwhile
            process.kill()
        process.wait()
    raise RuntimeError("no free X display number found")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tests", required=True, help="perdurix_monitor_tests.exe")
    args = parser.parse_args()

    xvfb, display = start_xvfb()
    prefix = tempfile.mkdtemp(prefix="perdurix-monitors-")
    # Wine's server folder (under TMPDIR) outlives the server; inside the prefix it goes with it.
    os.makedirs(os.path.join(prefix, "tmp"))
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY=display,
               WINEDLLOVERRIDES="mscoree,mshtml=", TMPDIR=os.path.join(prefix, "tmp"))
    quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Wine's background processes keep the standard handles of whoever starts them first.
        subprocess.run([WINESERVER, "-p"], timeout=60, **quiet)
        subprocess.run([WINE, "wineboot"], timeout=300, **quiet)
        result = subprocess.run([WINE, args.tests], env=env, stdin=subprocess.DEVNULL, timeout=300)
        return result.returncode
    finally:
        subprocess.run([WINESERVER, "-k"], timeout=60, **quiet)
        subprocess.run([WINESERVER, "-w"], timeout=60, **quiet)
        shutil.rmtree(prefix, ignore_errors=True)
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()


if __name__ == "__main__":
    sys.exit(main())
