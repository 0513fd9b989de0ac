"""What a fleet's collectors get from the real program: the Application log's events (Wine writes
no log to disk, but prints every ReportEventW call with its type, ID and insertion strings when
asked to: WINEDEBUG=fixme+advapi,...+eventlog) for a kill, its restart and a failed start, and
the program's own start and end; and the metrics file, which promtool accepts and node_exporter's
textfile collector serves."""

import os
import shutil
import subprocess
import sys
import time
import urllib.request

from harness import EXIT, U8, ini_bytes, wait_until
from stand_ins import WatchingTest
from wine_session import windows_path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "win"))
from run_fleet_tests import EVENTLOG_DEBUG, free_port, reported_events  # noqa: E402

ERROR, WARNING, INFORMATION = 1, 2, 4
BROKEN = "broken.exe"  # not a program at all: its start fails with the system's reason
WINDOW = 10  # seconds: one event per entry in each


class EventLog(WatchingTest):
    def events(self, log):
        with open(log, "rb") as f:
            return [(kind, event_id, strings) for kind, event_id, strings, _ in
                    reported_events(f.read().decode("utf-8", "replace"))]

    def test_a_kill_its_restart_and_a_failed_start_reach_the_log_between_the_start_and_the_end(self):
        p = self.program()
        h = self.helper(p, "keeper.exe", "Keeper")
        p.write(BROKEN, b"this is no program\r\n" * 10)
        p.write("list.csv", U8 + (f"keeper.exe;{h.start_text()};\r\n"
                                  f"{BROKEN};{windows_path(p.path(BROKEN))};\r\n").encode("utf-8"))
        p.write("settings.ini", ini_bytes(Period=10))
        log = p.path("wine.log")
        p.start(log=log, env={"WINEDEBUG": EVENTLOG_DEBUG})
        p.wait_main()
        self.assertTrue(wait_until(lambda: len(h.starts()) >= 1, 25), "the first cycle started nothing")
        # The kill comes after the window of the first start, so that its end is written.
        time.sleep(WINDOW + 1)
        h.kill()
        self.assertTrue(wait_until(lambda: len(h.starts()) >= 2, 15), "the killed program was not started again")
        # Its start again fell in the window of its end: a cycle after the window tells of it.
        self.assertTrue(wait_until(lambda: any(e[1] == 160 and e[2][0] == "keeper.exe" for e in self.events(log)),
                                   2 * WINDOW + 15), self.events(log))
        p.command(EXIT)
        self.assertEqual(p.wait_exit(), 0)
        events = self.events(log)
        print("    " + "\n    ".join(f"{kind} {event_id} {strings}" for kind, event_id, strings in events))

        self.assertEqual(events[0][:2], (INFORMATION, 100))
        self.assertEqual(events[0][2][0], "Perdurix")
        self.assertEqual(events[0][2][2].rstrip("\\").lower(), windows_path(p.folder).lower(), "the data folder")
        self.assertEqual(events[0][2][3:], ["2", "10"], "the entries and the period")
        self.assertEqual(events[-1], (INFORMATION, 101, ["Perdurix"]))
        self.assertEqual([e for e in events if e[1] == 100 or e[1] == 101], [events[0], events[-1]])

        keeper = [e for e in events if e[2] and e[2][0] == "keeper.exe"]
        ids = [event_id for _, event_id, _ in keeper]
        self.assertEqual(ids[:3], [110, 111, 160], keeper)
        self.assertEqual(keeper[1][0], WARNING, "a program that ended is a warning")
        self.assertEqual(keeper[2][2][1], "1", "the start again was left out, and counted")

        broken = [e for e in events if e[2] and e[2][0] == BROKEN]
        self.assertTrue(broken, events)
        self.assertEqual(broken[0][:2], (ERROR, 114))
        self.assertGreater(len(broken[0][2][1]), 3, "the system's reason is told")


def served_by_node_exporter(folder):
    """What node_exporter's textfile collector serves of the folder."""
    port = free_port()
    server = subprocess.Popen(["prometheus-node-exporter", "--collector.disable-defaults", "--collector.textfile",
                               f"--collector.textfile.directory={folder}", f"--web.listen-address=127.0.0.1:{port}"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=5) as answer:
                    return answer.read().decode("utf-8")
            except OSError:
                time.sleep(0.2)
        return ""
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


class MetricsFile(WatchingTest):
    def test_the_file_follows_each_cycle_and_each_restart_and_the_collectors_take_it(self):
        for tool in ("promtool", "prometheus-node-exporter"):
            self.assertIsNotNone(shutil.which(tool), f"{tool} is missing (scripts/test.sh installs it)")
        p = self.program()
        h = self.helper(p, "keeper.exe", "Keeper")
        folder = p.path("metrics")
        os.mkdir(folder)
        prom = os.path.join(folder, "perdurix.prom")
        p.write("list.csv", U8 + f"keeper.exe;{h.start_text()};\r\n".encode("utf-8"))
        # A period longer than the test: what follows the kill is the at-once check's.
        p.write("settings.ini", ini_bytes(Period=600, MetricsFolder=windows_path(folder)))
        p.start()
        p.wait_main()
        self.assertTrue(wait_until(lambda: len(h.starts()) >= 1, 25), "the first cycle started nothing")

        def text():
            try:
                with open(prom, "rb") as f:
                    return f.read().decode("utf-8")
            except OSError:
                return ""
        starts = 'perdurix_entry_starts_total{entry="keeper.exe",kind="program"} '
        self.assertTrue(wait_until(lambda: starts + "1\n" in text(), 15), text())
        self.assertIn('perdurix_entry_state{entry="keeper.exe",kind="program",state="started"} 1\n', text())
        h.kill()
        self.assertTrue(wait_until(lambda: len(h.starts()) >= 2, 15), "the killed program was not started again")
        self.assertTrue(wait_until(lambda: starts + "2\n" in text(), 15), text())
        self.assertIn('perdurix_entry_restarts_total{entry="keeper.exe",kind="program",reason="ended"} 1\n', text())
        self.assertEqual(sorted(os.listdir(folder)), ["perdurix.prom"], "no temporary is left beside it")

        with open(prom, "rb") as f:
            data = f.read()
        lint = subprocess.run(["promtool", "check", "metrics"], input=data, capture_output=True, timeout=60)
        self.assertEqual(lint.returncode, 0, (lint.stdout + lint.stderr).decode("utf-8", "replace"))
        served = served_by_node_exporter(folder)
        self.assertIn("\nperdurix_up 1\n", served)
        self.assertIn(starts + "2\n", served)
        self.assertRegex(served, r"\nnode_textfile_scrape_error 0\n")
