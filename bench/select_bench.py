#!/usr/bin/env python3
"""Select-dialog benchmark under Wine: runs select_bench.exe in a fresh Wine prefix and display,
once for each number of idle processes.

    select_bench.py --bench build/windows/bin/select_bench.exe [--idle 200,1000] [--windows 200]
                    [--runs 15] [--cpus N]

select_bench.exe (beside watched_helper.exe) starts the crowd of helpers itself, opens the
dialog "Select" hidden and prints the time of its process list beside one process snapshot;
see bench/select_bench.cpp. Each run gets a prefix and display of its own, removed at its end,
and by default runs on the least busy CPU, as cycle_bench.py explains. Benchmarks are not tests:
this is not part of ctest. Exit code 2 when a target was missed.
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
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--cpus", default="auto")
    args = parser.parse_args()
    cpus = pin_to_cpus(args.cpus)
    print(f"CPUs: {','.join(map(str, cpus)) if args.cpus else 'any'}")
    worst = 0
    for idle in [int(n) for n in args.idle.split(",")]:
        print(f"\n## {idle} idle processes, {args.windows} windows\n", flush=True)
        command = [WINE, os.path.abspath(args.bench), "--idle", str(idle), "--windows", str(args.windows),
                   "--runs", str(args.runs)]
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
