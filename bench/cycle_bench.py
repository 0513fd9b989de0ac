#!/usr/bin/env python3
"""Check-cycle benchmark under Wine: runs cycle_bench.exe in a fresh Wine prefix and display.

    cycle_bench.py --bench build/windows/bin/cycle_bench.exe [--idle 200] [--runs 15]

cycle_bench.exe (beside watched_helper.exe) starts the idle processes itself and prints its
figures as a table; see bench/cycle_bench.cpp. The prefix is made for this run and removed at
its end. Benchmarks are not tests: this is not part of ctest.
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from wine_session import WINE, WineSession  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--idle", type=int, default=200)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--entries", type=int, default=20)
    parser.add_argument("--display")
    args = parser.parse_args()
    session = WineSession(None, args.display)
    try:
        result = subprocess.run([WINE, os.path.abspath(args.bench), "--idle", str(args.idle), "--runs",
                                 str(args.runs), "--entries", str(args.entries)],
                                env=session.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=1800)
        sys.stdout.write(result.stdout.decode("utf-8", "replace"))
        if result.returncode not in (0, 2):
            sys.stderr.write(result.stderr.decode("utf-8", "replace"))
        if result.returncode == 2:
            print("a target was missed")
        return result.returncode
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
