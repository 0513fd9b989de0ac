#!/usr/bin/env python3
"""The running perdurix.exe measured from outside, under Wine and Xvfb, against references that
run in the same session: the main window's answers during a long check cycle, the time from a
watched program's end to its restart, and the CPU time it uses at rest in the tray.

    watch_bench.py --exe build/windows/bin/perdurix.exe --meter build/windows/bin/watch_meter.exe
                   [--idle 200,1000] [--windows 200] [--only roundtrip,restarts,idle]
                   [--entries 10000] [--cycles 10] [--kills 10] [--gap-min 31] [--gap-max 91]
                   [--idle-seconds 300] [--cpus LIST]

For each number of idle processes, in a fresh Wine prefix on a display of its own (see
bench_session.py), watch_meter.exe starts the crowd: that many idle processes and --windows
windowed ones, each under a name of its own. Then, each with a copy of perdurix.exe in a
folder of its own beside its list.csv and settings.ini:

- roundtrip: a list of --entries entries that name the crowd's programs in turn (windowed ones
  first), all running, and a last one whose start file is missing, so that the cycle ends by
  showing "File not found: ..."; the program's default options (Period 60, Auto Check, Restart
  at Once, Restart Unresponsive Applications). watch_meter clicks "Check Now" --cycles times
  and sends WM_NULL with SendMessageTimeout every 50 ms until each cycle has ended. Target: no
  round trip longer than 20 ms.
- restarts: 20 entries, a windowed program of its own first (restart_perdurix.exe, started by
  Perdurix after one "Check Now") and 19 windowed programs of the crowd; Period 60, started
  with /auto into the tray. Beside it the event-driven keeper (watch_meter keeper) keeps
  restart_keeper.exe running. watch_meter ends each program --kills times, at random moments
  --gap-min to --gap-max seconds apart, and times each from TerminateProcess to the new window.
  The gaps start above 30 s because Perdurix waits on purpose before it starts again a program
  that ended within 30 s of its own start (a program that cannot run must not turn into a storm
  of starts). Target: median within 4 times the keeper's, worst at most 0.5 s.
- idle: 20 entries, the crowd's first 20 windowed programs; Period 10, started with /auto into
  the tray. After 20 s of settling, the CPU time (user and system, all threads, from
  /proc/<pid>/stat) of perdurix.exe over --idle-seconds, and the number of check cycles in it
  (read from the countdown on "Check Now" every 5 s); then watch_meter runs the bare
  one-snapshot cycle (TBareCycle) over the same list that many times (10 rounds of it, for a
  finer reading of Linux's 10 ms clock ticks), and its CPU time is read the same way. Target:
  within 5 times. The Wine server's CPU time over both is shown as well (under Wine it does
  much of the work that Windows' kernel would), less what it spends per second on the crowd
  and the desktop alone, measured for up to 60 s before Perdurix starts.

Benchmarks are not tests: this is not part of ctest. Exit code 2 when a target was missed.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_session import WINE, BenchSession, cpu_seconds, pin_to_cpus, windows_path  # noqa: E402

SETTLE_SECONDS = 20
REFERENCE_ROUNDS = 10


def ini_bytes(**keys):
    return ("[Settings]\r\n" + "".join(f"{k}={v}\r\n" for k, v in keys.items())).encode("ascii")


def list_bytes(rows):
    return "".join(f"{name};{start};{directory}\r\n" for name, start, directory in rows).encode("utf-8")


class Meter:
    """watch_meter.exe, started in the session; JSON lines back."""

    def __init__(self, session, exe):
        self.session, self.exe = session, exe

    def start(self, *args, stdin=subprocess.PIPE):
        return subprocess.Popen([WINE, self.exe, *args], env=self.session.env, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=None, start_new_session=True)

    def run(self, *args, timeout=3600):
        result = subprocess.run([WINE, self.exe, *args], env=self.session.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, timeout=timeout)
        if result.returncode != 0:
            raise RuntimeError(f"watch_meter {' '.join(args)} ended with {result.returncode}")
        return [json.loads(line) for line in result.stdout.decode("utf-8").splitlines() if line.strip()]


def read_json_line(process):
    line = process.stdout.readline()
    if not line:
        raise RuntimeError("watch_meter ended early")
    return json.loads(line)


class Program:
    """A copy of perdurix.exe in a folder of its own, with its data files."""

    def __init__(self, session, work, name, exe, files):
        self.session = session
        self.folder = os.path.join(work, name)
        os.makedirs(self.folder)
        self.exe = os.path.join(self.folder, "perdurix.exe")
        shutil.copy2(exe, self.exe)
        for file_name, data in files.items():
            with open(os.path.join(self.folder, file_name), "wb") as f:
                f.write(data)
        self.process = None

    def start(self, *args):
        self.process = self.session.wine.start(self.exe, args, cwd=self.folder)
        return self.process

    def stop(self, meter):
        if self.process and self.process.poll() is None:
            try:
                meter.run("close", timeout=60)
                self.process.wait(timeout=30)
            except (RuntimeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


# --- the three benchmarks -------------------------------------------------------------------

def round_trip(session, meter, work, exe, crowd, args):
    rows = [(p["name"], p["path"], "") for p in (crowd[i % len(crowd)] for i in range(args.entries - 1))]
    missing = windows_path(os.path.join(work, "absent", "absent.exe"))
    rows.append(("absent.exe", missing, ""))
    program = Program(session, work, "roundtrip", exe, {
        "list.csv": list_bytes(rows),
        "settings.ini": ini_bytes(Period=60, AutoCheck="ON", RestartAtOnce="ON",
                                  RestartUnresponsiveApplications="ON", MinimizeToSystemTray="OFF")})
    program.start()
    try:
        results = meter.run("roundtrip", "--cycles", str(args.cycles), "--interval", "50", timeout=3600)
    finally:
        program.stop(meter)
    at_rest = results[0]["at_rest"]
    cycles = results[1:]
    times = [t for c in cycles for t in c["times"]]
    return {"entries": len(rows), "at_rest": at_rest, "cycles": cycles, "longest": max(times),
            "median": statistics.median(times), "samples": len(times), "status": cycles[-1]["status"]}


def restarts(session, meter, work, exe, crowd, args):
    helper = os.path.join(os.path.dirname(args.meter), "watched_helper.exe")
    targets = os.path.join(work, "targets")
    os.makedirs(targets)
    perdurix_target = os.path.join(targets, "restart_perdurix.exe")
    keeper_target = os.path.join(targets, "restart_keeper.exe")
    shutil.copy2(helper, perdurix_target)
    shutil.copy2(helper, keeper_target)
    # The parameters of a start text are what follows its last quote: a title without spaces.
    perdurix_title, keeper_title = "RestartTargetPerdurix", "RestartTargetKeeper"
    windowed = [p for p in crowd if p["title"]]
    rows = [("restart_perdurix.exe", f'"{windows_path(perdurix_target)}" --title {perdurix_title}', "")]
    rows += [(p["name"], p["path"], "") for p in windowed[:19]]
    program = Program(session, work, "restarts", exe, {
        "list.csv": list_bytes(rows),
        "settings.ini": ini_bytes(Period=60, AutoCheck="ON", RestartAtOnce="ON",
                                  RestartUnresponsiveApplications="ON", MinimizeToSystemTray="ON")})
    program.start("/auto")
    keeper = meter.start("keeper", "--program", windows_path(keeper_target), "--title", keeper_title)
    try:
        time.sleep(5)
        meter.run("click")  # the first cycle starts Perdurix's program, and watching begins
        kills = meter.run("restarts", "--perdurix-title", perdurix_title, "--keeper-title", keeper_title,
                          "--kills", str(args.kills), "--gap-min", str(args.gap_min), "--gap-max",
                          str(args.gap_max), "--seed", str(args.seed), timeout=7200)
    finally:
        keeper.stdin.close()
        try:
            keeper.wait(timeout=30)
        except subprocess.TimeoutExpired:
            keeper.kill()
            keeper.wait()
        program.stop(meter)
        meter.run("kill", "--title", perdurix_title)
    return kills


def idle(session, meter, work, exe, crowd, args):
    windowed = [p for p in crowd if p["title"]]
    rows = [(p["name"], p["path"], "") for p in windowed[:20]]
    program = Program(session, work, "idle", exe, {
        "list.csv": list_bytes(rows),
        "settings.ini": ini_bytes(Period=10, AutoCheck="ON", RestartAtOnce="ON",
                                  RestartUnresponsiveApplications="ON", MinimizeToSystemTray="ON",
                                  DisplayCountdown="ON")})
    server = session.wineserver_pid()
    if server is None:
        raise RuntimeError("the Wine server of this session was not found")
    # What the Wine server spends on the crowd and the desktop alone, per second.
    baseline_seconds = min(60, args.idle_seconds)
    before = cpu_seconds(server)
    time.sleep(baseline_seconds)
    server_rate = (cpu_seconds(server) - before) / baseline_seconds
    process = program.start("/auto")
    try:
        time.sleep(SETTLE_SECONDS)
        watcher = meter.start("idle", "--seconds", str(args.idle_seconds), "--every", "5",
                              stdin=subprocess.DEVNULL)
        read_json_line(watcher)  # "begin"
        cpu_before, server_before = cpu_seconds(process.pid), cpu_seconds(server)
        end = read_json_line(watcher)
        cpu, server_cpu = cpu_seconds(process.pid) - cpu_before, cpu_seconds(server) - server_before
        watcher.wait(timeout=60)
    finally:
        program.stop(meter)
    # The same number of cycles, REFERENCE_ROUNDS times over, for a finer reading of Linux's
    # 10 ms clock ticks; the figures are per round.
    reference = meter.start("reference", "--list", windows_path(os.path.join(program.folder, "list.csv")),
                            "--cycles", str(max(1, end["cycles"]) * REFERENCE_ROUNDS), stdin=subprocess.DEVNULL)
    read_json_line(reference)  # "begin"
    ref_before, ref_server_before = cpu_seconds(reference.pid), cpu_seconds(server)
    ref_end = read_json_line(reference)
    ref_cpu = (cpu_seconds(reference.pid) - ref_before) / REFERENCE_ROUNDS
    ref_server = (cpu_seconds(server) - ref_server_before) / REFERENCE_ROUNDS
    reference.wait(timeout=60)
    for key in ("cpu_ms", "wall_ms"):
        ref_end[key] /= REFERENCE_ROUNDS
    return {"seconds": end["seconds"], "cycles": end["cycles"], "cpu_s": cpu,
            "server_s": max(0.0, server_cpu - server_rate * end["seconds"]), "server_rate": server_rate,
            "ref_cpu_s": ref_cpu, "ref_cpu_own_ms": ref_end["cpu_ms"], "ref_server_s": ref_server,
            "ref_wall_ms": ref_end["wall_ms"], "ref_running": ref_end["running"], "countdowns": end["countdowns"]}


# --- the report -------------------------------------------------------------------------------

def report(idle_count, windows, results):
    missed = False
    print(f"\n## {idle_count} idle processes and {windows} windowed ones\n")
    if "roundtrip" in results:
        r = results["roundtrip"]
        ok = r["longest"] <= 20
        missed |= not ok
        print(f"Main window's round trip (WM_NULL every 50 ms) during check cycles over {r['entries']} entries; "
              f"at rest: median {r['at_rest']['median']:.2f} ms, longest {r['at_rest']['max']:.2f} ms\n")
        print("| cycle | cycle ms | round trips | median ms | longest ms |\n|---|---|---|---|---|")
        for i, c in enumerate(r["cycles"], 1):
            print(f"| {i} | {c['cycle_ms']:.0f} | {c['samples']} | {c['median']:.2f} | {c['max']:.2f} |")
        print(f"\nlongest round trip {r['longest']:.2f} ms: {'met' if ok else 'MISSED'} (target <= 20 ms); "
              f"status at the end: \"{r['status']}\"")
    if "restarts" in results:
        kills = results["restarts"]
        keeper = [k["restart_ms"] for k in kills if k["who"] == "keeper"]
        perdurix = [k["restart_ms"] for k in kills if k["who"] == "perdurix"]
        print("\nExit to restart (TerminateProcess to the new window), ms:\n")
        print("| kill | at s | keeper | perdurix |\n|---|---|---|---|")
        for i in range(max(len(keeper), len(perdurix))):
            at = next(k["at_s"] for k in kills if k["who"] == "perdurix" and k["kill"] == i + 1)
            kept = keeper[i] if i < len(keeper) else None
            perd = perdurix[i] if i < len(perdurix) else None
            print(f"| {i + 1} | {at:.0f} | {fmt(kept)} | {fmt(perd)} |")
        if None in perdurix or None in keeper or not perdurix:
            print("\nsome program was not started again within 120 s: MISSED")
            missed = True
        else:
            ratio = statistics.median(perdurix) / statistics.median(keeper)
            ok = ratio <= 4 and max(perdurix) <= 500
            missed |= not ok
            print(f"\nmedian: keeper {statistics.median(keeper):.0f} ms, perdurix {statistics.median(perdurix):.0f} "
                  f"ms, ratio {ratio:.2f} (target <= 4); worst: keeper {max(keeper):.0f} ms, perdurix "
                  f"{max(perdurix):.0f} ms (target <= 500): {'met' if ok else 'MISSED'}")
    if "idle" in results:
        r = results["idle"]
        ratio = r["cpu_s"] / r["ref_cpu_s"] if r["ref_cpu_s"] > 0 else float("inf")
        ok = ratio <= 5
        missed |= not ok
        print(f"\nAt rest in the tray, 20 watched entries, Period 10, {r['seconds']:.0f} s: {r['cycles']} cycles "
              f"(countdowns read: {r['countdowns']})\n")
        print("| what | CPU ms | Wine server CPU ms |\n|---|---|---|")
        print(f"| perdurix.exe over {r['seconds']:.0f} s | {r['cpu_s'] * 1000:.0f} | {r['server_s'] * 1000:.0f} "
              f"(less {r['server_rate'] * 1000:.2f} ms/s without it) |")
        print(f"| the bare cycle, {r['cycles']} times in {r['ref_wall_ms']:.0f} ms | {r['ref_cpu_s'] * 1000:.0f} "
              f"(GetProcessTimes: {r['ref_cpu_own_ms']:.0f}) | {r['ref_server_s'] * 1000:.0f} |")
        both = r["ref_cpu_s"] + r["ref_server_s"]
        server_ratio = (r["cpu_s"] + r["server_s"]) / both if both > 0 else float("inf")
        print(f"\nCPU time of perdurix.exe / the bare cycle's: {ratio:.2f}: {'met' if ok else 'MISSED'} (target <= 5); "
              f"with the Wine server's time added to both: {server_ratio:.2f}; entries the reference found "
              f"running: {r['ref_running']}")
    return missed


def fmt(value):
    return "timed out" if value is None else f"{value:.0f}"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_bin = os.path.join(here, "..", "build", "windows", "bin")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", default=os.path.join(default_bin, "perdurix.exe"))
    parser.add_argument("--meter", default=os.path.join(default_bin, "watch_meter.exe"))
    parser.add_argument("--idle", default="200,1000")
    parser.add_argument("--windows", type=int, default=200)
    parser.add_argument("--only", default="roundtrip,restarts,idle")
    parser.add_argument("--entries", type=int, default=10000)
    parser.add_argument("--cycles", type=int, default=10)
    parser.add_argument("--kills", type=int, default=10)
    parser.add_argument("--gap-min", type=int, default=31)
    parser.add_argument("--gap-max", type=int, default=91)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--idle-seconds", type=int, default=300)
    parser.add_argument("--cpus", default="", help='CPUs to pin the session to, e.g. "2,3", or "auto" for the '
                        'least busy one; default: any')
    args = parser.parse_args()
    args.exe, args.meter = os.path.abspath(args.exe), os.path.abspath(args.meter)
    cpus = pin_to_cpus(args.cpus)
    wanted = args.only.split(",")
    print(f"perdurix.exe under Wine and Xvfb; CPUs: {','.join(map(str, cpus)) if args.cpus else 'any'}")
    missed = False
    for idle_count in [int(n) for n in args.idle.split(",")]:
        work = tempfile.mkdtemp(prefix="perdurix-watch-bench-")
        try:
            with BenchSession() as session:
                meter = Meter(session, args.meter)
                started = time.monotonic()
                crowd_process = meter.start("crowd", "--folder", windows_path(os.path.join(work, "crowd")),
                                            "--idle", str(idle_count), "--windows", str(args.windows))
                crowd = []
                while (line := read_json_line(crowd_process)) != "ready":
                    crowd.append(line)
                print(f"\ncrowd of {idle_count} idle and {args.windows} windowed programs ready in "
                      f"{time.monotonic() - started:.0f} s", flush=True)
                results = {}
                try:
                    for name, run in (("roundtrip", round_trip), ("restarts", restarts), ("idle", idle)):
                        if name in wanted:
                            results[name] = run(session, meter, work, args.exe, crowd, args)
                            print(f"{name} done", flush=True)
                finally:
                    crowd_process.stdin.close()
                    crowd_process.wait(timeout=300)
            missed |= report(idle_count, args.windows, results)
            sys.stdout.flush()
        finally:
            shutil.rmtree(work, ignore_errors=True)
    if missed:
        print("\na target was missed")
    return 2 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
