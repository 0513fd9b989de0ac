#!/usr/bin/env python3
"""End-to-end tests: the real perdurix.exe under Wine and Xvfb, judged from outside.

    run_e2e.py --exe perdurix.exe --probe perdurix_probe.exe [--helper watched_helper.exe]
               [--web-host HOST] [--trust perdurix_trust_root.exe] [--shots DIR] [--display :N]
               [scenario ...]
    run_e2e.py --list

The scenarios are listed in scenarios/__init__.py, with what each needs; --list prints them, one
a line: the name, then its needs. Those that need the helper (the watchdog's, and select_dialog,
which runs copies of it as processes to pick) take --helper, the watched_helper.exe that they keep
running. Those that need a web host take a program built for a web host on a loopback address,
named with --web-host, and --trust perdurix_trust_root.exe; as root they listen on its ports 443
and 80. All but those run when none is named. Every case runs a copy of perdurix.exe in a new,
empty folder (the program keeps its data beside itself when that folder is writable). One run of
this script makes one Wine prefix and, unless --display names one, one Xvfb display of its own,
so several runs can go in parallel. The last line of output is "N passed, M failed"; the exit
code is non-zero when anything failed.

The ids the tests post and look for are read from the program's headers (program_ids.py); what
the scenarios share is in harness.py, and the stand-in programs and servers in stand_ins.py.
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
import traceback
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scenarios import BY_NAME, HELPER, SCENARIOS, WEB_HOST  # noqa: E402


class CountingResult(unittest.TextTestResult):
    """Counts every case of a table as one result, and a test without a table as one."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.passed = 0
        self.failed = 0
        self._with_cases = set()

    def addSubTest(self, test, subtest, outcome):
        super().addSubTest(test, subtest, outcome)
        self._with_cases.add(test.id())
        if outcome is None:
            self.passed += 1
        elif not issubclass(outcome[0], unittest.SkipTest):
            self.failed += 1

    def addSuccess(self, test):
        super().addSuccess(test)
        if test.id() not in self._with_cases:
            self.passed += 1

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.failed += 1

    def addError(self, test, err):
        super().addError(test, err)
        self.failed += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the scenarios and what each needs, and end")
    parser.add_argument("--exe", help="perdurix.exe")
    parser.add_argument("--probe", help="perdurix_probe.exe")
    parser.add_argument("--helper", help="watched_helper.exe, for the watchdog's scenarios")
    parser.add_argument("--shots", help="folder for screenshots")
    parser.add_argument("--display", help="an X display to use instead of starting Xvfb")
    parser.add_argument("--web-host", help="the web host the program was built for (for the online scenarios, a "
                        "loopback address)")
    parser.add_argument("--trust", help="perdurix_trust_root.exe (online scenarios)")
    parser.add_argument("scenarios", nargs="*", metavar="scenario", help=", ".join(BY_NAME))
    args = parser.parse_args()
    if args.list:
        for s in SCENARIOS:
            print(" ".join((s.name,) + s.needs))
        return 0
    for name in ("exe", "probe"):
        if getattr(args, name) is None:
            parser.error(f"--{name} is needed to run scenarios")
    unknown = [name for name in args.scenarios if name not in BY_NAME]
    if unknown:
        parser.error(f"unknown scenario {', '.join(unknown)}; choose from {', '.join(BY_NAME)}")
    chosen = [BY_NAME[name] for name in args.scenarios] or [s for s in SCENARIOS if WEB_HOST not in s.needs]
    if args.helper is None and any(HELPER in s.needs for s in chosen):
        parser.error("the watchdog's scenarios need --helper")

    import harness  # after the listing: it reads the program's ids from its headers
    config = harness.CONFIG
    for key in ("exe", "probe", "helper", "shots", "display", "web_host", "trust"):
        setattr(config, key, getattr(args, key))
    config.exe = os.path.abspath(config.exe)
    if config.web_host:  # a build may name its host with a scheme; the program shows the name alone
        config.web_host = re.sub(r"^https?://", "", config.web_host, flags=re.IGNORECASE).rstrip("/")
    for path in (config.exe, config.probe) + ((config.helper,) if config.helper else ()):
        if not os.path.isfile(path):
            print(f"not found: {path}", file=sys.stderr)
            print("0 passed, 1 failed")
            return 1
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    try:
        for s in chosen:
            suite.addTests(loader.loadTestsFromTestCase(s.test_case()))
    except Exception:  # for one, an id that the program's headers no longer hold
        traceback.print_exc(file=sys.stdout)
        print("0 passed, 1 failed")
        return 1
    runner = unittest.TextTestRunner(stream=sys.stdout, verbosity=2, resultclass=CountingResult)
    # Everything the run makes for itself (the Wine prefix, the program's copies, the test roots'
    # private keys) goes into one folder, removed at the end whether the run passed or not.
    run_folder = tempfile.mkdtemp(prefix="perdurix-e2e-run-")
    tempfile.tempdir = run_folder
    try:
        result = runner.run(suite)
        passed, failed = result.passed, result.failed
    except BaseException as error:  # the Wine session could not be made, or SIGTERM
        print(f"aborted: {error!r}")
        passed, failed = 0, 1
    finally:
        harness.close_session()
        tempfile.tempdir = None
        shutil.rmtree(run_folder, ignore_errors=True)
    sys.stdout.flush()
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
