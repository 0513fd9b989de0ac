"""A Wine prefix and an X display for the benchmarks that crowd the machine with programs.

Each Wine program that shows a window holds two X connections, so Xvfb's default of 256
clients ends at about 125 windows: the display here is started with room for 1,024.

Under Wine every call that needs the Wine server is a round trip to another Linux process. On
a virtual machine such a round trip costs about 7 us when both run on one CPU, and 10 times
as much, now and then for seconds at a time, when the scheduler puts them on different CPUs;
so the benchmarks can pin the whole session (the server, the programs and their crowd) to
CPUs of one's choice, which makes repeated runs agree.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from wine_session import WINE, WineSession, Xvfb, windows_path  # noqa: E402,F401


def least_busy_cpu(seconds=1.0):
    """The CPU, of those this process may use, that was busiest least over the next `seconds`."""
    def busy_times():
        times = {}
        with open("/proc/stat") as f:
            for line in f:
                name, *fields = line.split()
                if name.startswith("cpu") and name != "cpu":
                    values = [int(v) for v in fields]
                    times[int(name[3:])] = sum(values) - values[3] - values[4]  # less idle and iowait
        return times
    before = busy_times()
    time.sleep(seconds)
    after = busy_times()
    return min(os.sched_getaffinity(0), key=lambda cpu: after.get(cpu, 0) - before.get(cpu, 0))


def pin_to_cpus(text):
    """Pins this process, and so everything it starts from now on, to the CPUs listed ("3" or
    "2,3"), or to the least busy one ("auto"); "" leaves the scheduler free. Returns the CPUs
    now in use."""
    if text == "auto":
        text = str(least_busy_cpu())
    if text:
        os.sched_setaffinity(0, {int(c) for c in text.split(",")})
    return sorted(os.sched_getaffinity(0))


class BenchSession:
    """A fresh Wine prefix on a crowded display; closing it ends both (by their own ids)."""

    def __init__(self):
        self.display = Xvfb(max_clients=1024)
        try:
            self.wine = WineSession(None, self.display.display)
        except BaseException:
            self.display.close()
            raise
        self.env = self.wine.env

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        try:
            self.wine.close()
        finally:
            self.display.close()

    def wineserver_pid(self):
        """The Linux process id of this prefix's Wine server (read, never signalled)."""
        wanted = ("WINEPREFIX=" + self.env["WINEPREFIX"]).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    command = f.read().split(b"\0")[0]
                if not command.endswith(b"wineserver") and not command.endswith(b"wineserver64"):
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if wanted in f.read().split(b"\0"):
                        return int(entry)
            except OSError:
                continue
        return None


def cpu_seconds(pid):
    """User and system CPU time of a Linux process (all its threads), in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks
