#!/usr/bin/env python3
"""The guardian at rest beside the Perdurix it guards, under Wine and Xvfb.

    guardian_bench.py --exe build/windows/bin/perdurix.exe --probe build/windows/bin/perdurix_probe.exe
                      [--seconds 60] [--settle 5] [--display :N]

In one fresh Wine prefix (made by this run and removed at its end), a copy of perdurix.exe in
an empty folder of its own starts as a user starts it; once its window shows, the same copy
starts as its guardian (`/guard <Perdurix's process id> <data folder>`, as "Keep Perdurix
Running" starts it). After --settle seconds, for each of the two Linux processes that run them:

- private memory: RssAnon + VmSwap from /proc/<pid>/status (the pages of the process alone:
  its heap, stacks and written data, not the shared libraries);
- wake-ups: the context switches (voluntary and not) of all its threads over --seconds, from
  /proc/<pid>/task/*/status. A guardian that waits on its two handles sleeps in one wait of the
  Wine server and should switch not at all.

Targets: the guardian's private memory at most a tenth of Perdurix's, and no more than one
wake-up of its own a minute (Wine's own threads may stir once). Exit code 2 when one is missed.
Benchmarks are not tests: this is not part of ctest.
"""

import argparse
import glob
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from wine_session import WineSession, windows_path  # noqa: E402

TITLE = "TANWICK - Perdurix"
MEMORY_RATIO_TARGET = 0.10
WAKEUPS_PER_MINUTE_TARGET = 1


def status_fields(path):
    fields = {}
    with open(path) as f:
        for line in f:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def private_kib(pid):
    fields = status_fields(f"/proc/{pid}/status")
    return sum(int(fields.get(name, "0 kB").split()[0]) for name in ("RssAnon", "VmSwap"))


def context_switches(pid):
    total = 0
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            fields = status_fields(status)
        except FileNotFoundError:
            continue  # a thread that ended meanwhile
        total += int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])
    return total


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_bin = os.path.join(here, "..", "build", "windows", "bin")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", default=os.path.join(default_bin, "perdurix.exe"))
    parser.add_argument("--probe", default=os.path.join(default_bin, "perdurix_probe.exe"))
    parser.add_argument("--seconds", type=float, default=60.0, help="how long the wake-ups are counted")
    parser.add_argument("--settle", type=float, default=5.0, help="seconds from the guardian's start to the first reading")
    parser.add_argument("--display", help="an X display to use instead of starting Xvfb")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="perdurix-bench-")
    try:
        with WineSession(args.probe, args.display) as session:
            exe = os.path.join(folder, "perdurix.exe")
            shutil.copy2(args.exe, exe)
            perdurix = session.start(exe, cwd=folder)
            window = session.wait_window(TITLE, 60)
            if window is None:
                raise RuntimeError("perdurix.exe showed no window within 60 s")
            guardian = session.start(exe, ["/guard", str(window["pid"]), windows_path(folder)], cwd=folder)
            time.sleep(args.settle)
            if guardian.poll() is not None:
                raise RuntimeError(f"the guardian ended with code {guardian.returncode}")
            processes = {"perdurix.exe": perdurix.pid, "perdurix.exe /guard": guardian.pid}
            memory = {name: private_kib(pid) for name, pid in processes.items()}
            before = {name: context_switches(pid) for name, pid in processes.items()}
            time.sleep(args.seconds)
            switches = {name: context_switches(pid) - before[name] for name, pid in processes.items()}
            memory_after = {name: private_kib(pid) for name, pid in processes.items()}
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print(f"The guardian at rest beside Perdurix under Wine and Xvfb; private memory (RssAnon + VmSwap) "
          f"{args.settle:g} s after the guardian started and {args.seconds:g} s later, context switches "
          f"of all threads over those {args.seconds:g} s")
    print()
    header = ("process", "private memory", "after", "context switches", "per minute")
    rows = [(name, f"{memory[name] / 1024:.1f} MiB", f"{memory_after[name] / 1024:.1f} MiB", str(switches[name]),
             f"{switches[name] * 60 / args.seconds:.1f}") for name in processes]
    widths = [max(len(r[i]) for r in [header] + rows) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))))

    memory_ratio = memory_after["perdurix.exe /guard"] / max(memory_after["perdurix.exe"], 1)
    guardian_per_minute = switches["perdurix.exe /guard"] * 60 / args.seconds
    switch_ratio = switches["perdurix.exe /guard"] / max(switches["perdurix.exe"], 1)
    print()
    print(f"guardian / Perdurix, private memory: {memory_ratio:.3f} (target at most {MEMORY_RATIO_TARGET:.2f})")
    print(f"guardian / Perdurix, context switches: {switch_ratio:.4f}; the guardian's per minute: "
          f"{guardian_per_minute:.1f} (target at most {WAKEUPS_PER_MINUTE_TARGET})")
    missed = memory_ratio > MEMORY_RATIO_TARGET or guardian_per_minute > WAKEUPS_PER_MINUTE_TARGET
    if missed:
        print("target missed")
    return 2 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
