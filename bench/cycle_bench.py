#!/usr/bin/env python3
"""Check-cycle benchmark under Wine: runs cycle_bench.exe in a fresh Wine prefix and display,
once for each number of idle processes.

    cycle_bench.py --bench build/windows/bin/cycle_bench.exe [--idle 200,1000] [--windows 200]
                   [--runs 7] [--sizes 1,100,1000,10000] [--cpus N] [--profile] [--restarts 10]

cycle_bench.exe (beside watched_helper.exe) starts the crowd of helpers itself and prints its
figures as tables; see bench/cycle_bench.cpp. Each run gets a prefix and display of its own,
removed at its end. By default the whole session runs on one CPU (the least busy one at the
start, --cpus auto), because Wine server round trips between CPUs vary tenfold on a virtual
machine (see bench_session.py); --cpus 3 names one, --cpus "" lets the scheduler choose. Benchmarks are not tests: this is not
part of ctest. Exit code 2 when a target was missed.
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_session import WINE, BenchSession, pin_to_cpus  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--idle", default="200,1000", help="numbers of idle processes, one run each")
    parser.add_argument("--windows", type=int, default=200)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--sizes", default="1,100,1000,10000")
    parser.add_argument("--cpus", default="auto")
    parser.add_argument("--profile", action="store_true", help="show the calls of every size, not only of misses")
    parser.add_argument("--restarts", type=int, default=10,
                        help="then end a watched program this many times and show where its restart spends")
    args = parser.parse_args()
    cpus = pin_to_cpus(args.cpus)
    print(f"CPUs: {','.join(map(str, cpus)) if args.cpus else 'any'}")
    worst = 0
    for idle in [int(n) for n in args.idle.split(",")]:
        print(f"\n## {idle} idle processes, {args.windows} windows\n", flush=True)
        command = [WINE, os.path.abspath(args.bench), "--idle", str(idle), "--windows", str(args.windows),
                   "--runs", str(args.runs), "--sizes", args.sizes]
        if args.profile:
            command.append("--profile")
        if args.restarts:
            command += ["--restarts", str(args.restarts)]
        with BenchSession() as session:
            result = subprocess.run(command, env=session.env, stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=3600)
        sys.stdout.write(result.stdout.decode("utf-8", "replace"))
        sys.stderr.write(result.stderr.decode("utf-8", "replace"))
        worst = max(worst, result.returncode)
    if worst == 2:
        print("\na target was missed")
    return worst


if __name__ == "__main__":
    sys.exit(main())
