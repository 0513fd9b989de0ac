#!/usr/bin/env python3
"""Start-up benchmark: perdurix.exe against Wine's own notepad.exe, under Wine and Xvfb.

    startup_bench.py --exe build/windows/bin/perdurix.exe --probe build/windows/bin/perdurix_probe.exe
                     [--runs 7] [--settle 5] [--display :N]

For each program, in one fresh Wine prefix (made by this run and removed at its end):

- start-up time: from starting the Linux process (`wine64 program`) to the moment its main
  window is mapped on the X display, found by polling `xdotool search --onlyvisible --name`
  every 5 ms. xdotool talks only to the X server, so the polling does not compete with the
  program for the Wine server, which a start-up keeps busy. Median, minimum and maximum of
  --runs warm runs; one cold run per program before them (the first start in a new prefix,
  which also fills the file cache) is reported on its own and not in the median.
- file size of the program file: perdurix.exe as built; notepad.exe as installed in the
  prefix (C:\\windows\\system32\\notepad.exe).
- memory at rest: --settle seconds after the window showed, the resident set size (Rss) and
  the proportional set size (Pss, which shares each page among the processes that map it,
  so Wine's shared libraries count only in part) of the Linux process that runs the program,
  and its private pages (Private_Clean + Private_Dirty: the pages no other process maps, the
  program's own memory), from /proc/<pid>/smaps_rollup; median of the warm runs. The target is
  perdurix.exe's private pages at most 1.4 times notepad's; exit code 2 when it is missed.

The programs are started in turn (perdurix, notepad, perdurix, ...) so that a drift of the
machine's load affects both alike. Benchmarks are not tests: this is not part of ctest.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from wine_session import WineSession  # noqa: E402

POLL = 0.005
PRIVATE_TARGET = 1.4


def smaps_rollup(pid):
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            m = re.match(r"(\w+):\s+(\d+) kB", line)
            if m:
                values[m.group(1)] = int(m.group(2))
    return values


class Program:
    def __init__(self, name, path, title, size_path):
        self.name, self.path, self.title, self.size_path = name, path, title, size_path
        self.cold = None
        self.size = 0
        self.times, self.rss, self.pss, self.private = [], [], [], []


def visible_window(session, title):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$"],
                            env=session.env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.strip() != ""


def one_run(session, program, settle, timeout=60):
    assert not visible_window(session, program.title), f"a window {program.title!r} is already open"
    start = time.monotonic()
    process = session.start(program.path, cwd=tempfile.gettempdir())
    while not visible_window(session, program.title):
        if time.monotonic() - start > timeout:
            process.kill()
            raise RuntimeError(f"{program.name}: no visible window within {timeout} s")
        if process.poll() is not None:
            raise RuntimeError(f"{program.name} ended with code {process.returncode} before showing a window")
        time.sleep(POLL)
    elapsed = time.monotonic() - start
    time.sleep(settle)
    memory = smaps_rollup(process.pid)
    # Close it the way a user would, so the next start finds a clean desktop.
    session.probe("close", program.title)
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    deadline = time.monotonic() + 10
    while visible_window(session, program.title) and time.monotonic() < deadline:
        time.sleep(0.05)
    return elapsed, memory


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_bin = os.path.join(here, "..", "build", "windows", "bin")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", default=os.path.join(default_bin, "perdurix.exe"))
    parser.add_argument("--probe", default=os.path.join(default_bin, "perdurix_probe.exe"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--settle", type=float, default=5.0, help="seconds from the window to the memory reading")
    parser.add_argument("--display", help="an X display to use instead of starting Xvfb")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="perdurix-bench-")
    try:
        with WineSession(args.probe, args.display) as session:
            # A copy in an empty folder of its own, as a user would unpack it.
            exe = os.path.join(folder, "perdurix.exe")
            shutil.copy2(args.exe, exe)
            notepad = session.drive_c("windows", "system32", "notepad.exe")
            programs = [
                Program("perdurix.exe", exe, "TANWICK - Perdurix", args.exe),
                Program("notepad.exe (Wine)", "C:\\windows\\system32\\notepad.exe", "Untitled - Notepad", notepad),
            ]
            for p in programs:
                # Read now: the prefix that holds notepad.exe goes with the session.
                p.size = os.path.getsize(p.size_path)
                p.cold, _ = one_run(session, p, 0.5)
            for _ in range(args.runs):
                for p in programs:
                    elapsed, memory = one_run(session, p, args.settle)
                    p.times.append(elapsed)
                    p.rss.append(memory["Rss"])
                    p.pss.append(memory["Pss"])
                    p.private.append(memory["Private_Clean"] + memory["Private_Dirty"])
            leftovers = os.listdir(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print(f"Start-up under Wine {wine_version()} and Xvfb; {args.runs} warm runs each, memory {args.settle:g} s "
          "after the window showed (Linux process, /proc/<pid>/smaps_rollup)")
    print()
    header = ("program", "to visible window, median", "min", "max", "cold", "file size", "Rss", "Pss", "private")
    rows = []
    for p in programs:
        rows.append((p.name,
                     f"{statistics.median(p.times) * 1000:.0f} ms",
                     f"{min(p.times) * 1000:.0f} ms",
                     f"{max(p.times) * 1000:.0f} ms",
                     f"{p.cold * 1000:.0f} ms",
                     f"{p.size / 1024:.0f} KiB",
                     f"{statistics.median(p.rss) / 1024:.1f} MiB",
                     f"{statistics.median(p.pss) / 1024:.1f} MiB",
                     f"{statistics.median(p.private) / 1024:.1f} MiB"))
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(str(c).ljust(w) if i == 0 else str(c).rjust(w) for i, (c, w) in enumerate(zip(r, widths))))
    if leftovers != ["perdurix.exe"]:
        print(f"\nnote: files beside perdurix.exe after the runs: {leftovers}")
    ratio = statistics.median(programs[0].private) / statistics.median(programs[1].private)
    met = ratio <= PRIVATE_TARGET
    print(f"\nprivate pages, perdurix.exe against notepad.exe: {ratio:.2f} "
          f"({'met' if met else 'MISSED'}, target <= {PRIVATE_TARGET})")
    return 0 if met else 2


def wine_version():
    try:
        return subprocess.run([sys.modules["wine_session"].WINE, "--version"], capture_output=True, text=True,
                              timeout=30).stdout.strip()
    except Exception:
        return "?"


if __name__ == "__main__":
    sys.exit(main())
