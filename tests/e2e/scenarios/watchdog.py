"""The watchdog: programs started and started again, services started, hung programs ended and
started again; and the watch thread: a cycle that takes seconds for real, windows that wait for
the user meanwhile, programs started again as soon as they end, and Exit in the middle of it all."""

import datetime
import re
import subprocess
import threading
import time

import program_ids
from harness import (AUTO_CHECK, CHECK_NOW, COMMANDS, EXIT, IDOK, INSERT_TO_LIST, MAIN_CLASS, MENU_SELECT_PROCESS,
                     RESTART_UNRESPONSIVE, SELECT_CLASS, STATUS_BAR, TITLE, E2ETest, child, grid_states, ini_bytes,
                     insert_to_list, main_probe, period_row_visible, read_when_changed, reg, session, shot, status_text,
                     wait_until)
from stand_ins import HELPER_HANG, Helper, WatchingTest
from wine_session import WINE, windows_path

from .app import tray_icons

SELECT_CANCEL = program_ids.scope("TFormList").kCancel
EMPTY_LIST_HINT = "Add a program to watch on the page Add below: type its name or pick it with Select..."
PAUSE_WATCHING = COMMANDS.PauseWatching


class Watchdog(WatchingTest):
    def test_missing_program_is_started_and_started_again_after_it_was_killed(self):
        p = self.program()
        h = self.helper(p, "keeper.exe", "Keeper")
        # Two entries for the same program; the second finds it running and starts nothing.
        row = f"keeper.exe;{h.start_text()};\r\n"
        p.write("list.csv", (row + row).encode("ascii"))
        p.write("settings.ini", ini_bytes(Period=10))
        p.start()
        p.wait_main()
        started = time.monotonic()
        self.assertTrue(wait_until(lambda: len(h.starts()) >= 1, 25), "the first automatic cycle started nothing")
        self.assertLess(time.monotonic() - started, 16, "the first automatic cycle runs at start")
        time.sleep(1)
        self.assertEqual(len(h.starts()), 1, "the second entry for the running program started another copy")
        folder, command_line = h.starts()[0]
        self.assertEqual(folder.lower(), windows_path(p.folder).lower(), "started in the executable's folder")
        self.assertIn(f"--record {windows_path(h.record)}", command_line)
        self.assertTrue(p.s.wait_window(h.title, 10), "the helper's window did not show")
        self.assertRegex(status_text(p.dump()), r"^Checked \S.*: 2 running$")
        shot("watchdog_started")

        h.kill()
        self.assertTrue(wait_until(lambda: len(h.starts()) >= 2, 15), "the killed program was not started again")
        time.sleep(1)
        self.assertEqual(len(h.starts()), 2)
        self.assertEqual(len(h.linux_pids()), 1)

    def test_a_missing_program_is_started_at_start_not_a_period_later(self):
        p = self.program()
        h = self.helper(p, "keeper.exe", "Keeper")
        running = self.helper(p, "runner.exe", "Runner")
        p.write("list.csv", f"keeper.exe;{h.start_text()};\r\nrunner.exe;{running.start_text()};\r\n".encode("ascii"))
        p.write("settings.ini", ini_bytes(Period=60))
        running.start_directly()
        started = time.monotonic()
        p.start()
        p.wait_main()
        self.assertTrue(wait_until(lambda: len(h.starts()) >= 1, 30), "the missing program was not started")
        took = time.monotonic() - started
        print(f"    started {took:.1f} s after Perdurix, with a period of 60 s")
        self.assertLess(took, 20, "not started at start")
        self.assertEqual(len(running.starts()), 1, "the running program was started again")
        self.assertTrue(p.s.wait_window(h.title, 10), "the helper's window did not show")
        self.assertTrue(wait_until(lambda: re.fullmatch(r"Checked \S.*: 2 running", status_text(p.dump())), 5),
                        status_text(p.dump()))
        print(f"    {status_text(p.dump())}")
        time.sleep(0.5)
        shot("status_bar_summary")

    def test_countdown_on_the_button_and_auto_check_off(self):
        p = self.program()
        p.start()
        p.wait_main()
        p.s.probe("--pid", str(p.pid), "click", TITLE, str(CHECK_NOW))
        self.assertTrue(wait_until(lambda: child(p.dump(), CHECK_NOW)["text"] == "Check Now (60 seconds)", 3, 0.05),
                        child(p.dump(), CHECK_NOW)["text"])
        self.assertEqual(status_text(p.dump()), EMPTY_LIST_HINT)
        self.assertTrue(wait_until(lambda: child(p.dump(), CHECK_NOW)["text"] == "Check Now (58 seconds)", 4, 0.1))
        shot("watchdog_countdown")
        p.command(AUTO_CHECK)
        d = wait_until(lambda: (lambda d: d if child(d, CHECK_NOW)["text"] == "Check Now" else None)(p.dump()), 2)
        self.assertTrue(d, "turning auto check off restores the caption")
        self.assertFalse(period_row_visible(d))
        time.sleep(2)
        self.assertEqual(child(p.dump(), CHECK_NOW)["text"], "Check Now", "the countdown stopped")

    def test_status_texts_keep_the_last_failing_row(self):
        p = self.program()
        gone = "C:\\no such folder\\gone.exe"
        p.write("list.csv", ("a.exe;\"C:\\first missing\\a.exe\" /x;\r\n"
                             f"b.exe;{gone};\r\n").encode("ascii"))
        p.write("settings.ini", ini_bytes(AutoCheck="OFF"))
        p.start()
        p.wait_main()
        p.s.probe("--pid", str(p.pid), "click", TITLE, str(CHECK_NOW))
        self.assertTrue(wait_until(lambda: status_text(p.dump()) == "File not found: " + gone, 5),
                        status_text(p.dump()))
        shot("watchdog_status")


class Service(E2ETest):
    def service_state(self, name):
        out = subprocess.run([WINE, "sc", "query", name], env=session().env, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=60).stdout.decode("utf-8", "replace")
        found = re.search(r"STATE\s*:\s*(\d+)", out)
        return int(found.group(1)) if found else None

    def test_stopped_service_is_started_with_net_start(self):
        subprocess.run([WINE, "sc", "stop", "Spooler"], env=session().env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60)
        self.assertTrue(wait_until(lambda: self.service_state("Spooler") == 1, 15), "Spooler did not stop")
        p = self.program({"list.csv": b"Spooler;[SERVICE];\r\n", "settings.ini": ini_bytes(Period=10)})
        # Another program named net.exe beside perdurix.exe, where a bare "net" is looked for
        # first: the system's own net must start the service, and this one never run.
        planted = Helper(p, "net.exe", "PlantedNet")
        self.addCleanup(planted.kill)
        p.start()
        p.wait_main()
        self.assertTrue(wait_until(lambda: self.service_state("Spooler") == 4, 30),
                        f"Spooler is in state {self.service_state('Spooler')}")
        # The service is looked at again a few seconds after its start: the State follows it
        # before the next cycle, ten seconds later, would.
        self.assertTrue(wait_until(lambda: grid_states(p.dump())[0] == "Service running", 5), grid_states(p.dump()))
        shot("service_started")
        self.assertRegex(status_text(p.dump()), r"^Checked \S.*: 1 (running|service stopped)$")
        self.assertEqual(planted.linux_pids(), [], "the net.exe beside the program was run")


class HungRestart(E2ETest):
    def test_hung_program_is_ended_and_started_again_only_with_the_option(self):
        p = self.program()
        h = Helper(p, "hanger.exe", "Hanger")
        self.addCleanup(h.kill)
        # Another program named taskkill.exe beside perdurix.exe, where a bare "taskkill" is
        # looked for first: the system's own taskkill must end the hung copy, and this one never run.
        planted = Helper(p, "taskkill.exe", "PlantedTaskkill")
        self.addCleanup(planted.kill)
        p.write("list.csv", f"hanger.exe;{h.start_text()};{windows_path(h.work)}\r\n".encode("ascii"))
        p.write("settings.ini", ini_bytes(Period=10))
        p.start()
        p.wait_main()
        self.assertTrue(wait_until(lambda: len(h.starts()) == 1, 25), "the helper was not started")
        self.assertTrue(p.s.wait_window(h.title, 10))
        first = h.linux_pids()
        self.assertEqual(len(first), 1)
        # A healthy instance of the same program, started by the user, must keep running.
        h.started_here.append(p.s.start(h.exe, ["--title", "HealthyHanger"]))
        self.assertTrue(p.s.wait_window("HealthyHanger", 20), "the healthy instance showed no window")
        healthy = [pid for pid in h.linux_pids() if pid not in first]
        self.assertEqual(len(healthy), 1)

        p.s.probe("command", h.title, str(HELPER_HANG))
        # Hung after about 5 s; the next cycle finds it hung, looks again 5 s later, ends that
        # process alone with taskkill and starts the program again once it has ended.
        self.assertTrue(wait_until(lambda: len(h.starts()) == 2, 45), "the hung helper was not restarted")
        self.assertNotIn(first[0], h.linux_pids(), "the new copy was started before the hung one had ended")
        self.assertTrue(wait_until(lambda: len(h.linux_pids()) == 2, 10), h.linux_pids())
        self.assertIn(healthy[0], h.linux_pids(), "the healthy instance was ended too")
        self.assertTrue(p.s.wait_window("HealthyHanger", 1))
        self.assertEqual(h.starts()[1], h.starts()[0], "started again with the same directory and command line")
        self.assertEqual(h.starts()[1][0].lower(), windows_path(h.work).lower())
        self.assertTrue(p.s.wait_window(h.title, 10))
        shot("hung_restarted")
        self.assertEqual(planted.linux_pids(), [], "the taskkill.exe beside the program was run")

        # With the option off a hung program is left as it is.
        p.command(RESTART_UNRESPONSIVE)
        second = h.linux_pids()
        p.s.probe("command", h.title, str(HELPER_HANG))
        time.sleep(30)
        self.assertEqual(len(h.starts()), 2)
        self.assertEqual(h.linux_pids(), second)


# The watch thread: a cycle that takes seconds for real, windows that wait for the user meanwhile,
# programs started again as soon as they end, and Exit in the middle of it all.

HUNG_ROWS = 6
LAST_ROW_MISSING = "File not found: C:\\missing\\last.exe"


class LongCycleTest(WatchingTest):
    def long_cycle_program(self):
        """Perdurix watching a keeper and HUNG_ROWS programs whose windows have stopped answering,
        so that its next check cycle takes several seconds of its own doing: with "Restart
        Unresponsive Applications" on (as by default) it ends each of them and waits a second
        before it starts it again, row after row, on the watch thread.

        The programs are started first as a user would; a first cycle finds them running, after
        which Perdurix waits on each of them; then the windows stop answering, and the system calls
        them hung about 5 s later. The last row's start file is missing, so the status bar tells
        when a cycle has run to its end. Returns (program, keeper, hangers)."""
        p = self.program()
        keeper = self.helper(p, "keeper.exe", "Keeper")
        hangers = [self.helper(p, f"hanger{i}.exe", f"Hanger{i}") for i in range(1, HUNG_ROWS + 1)]
        rows = "".join(f"{h.image};{h.start_text()};\r\n" for h in [keeper] + hangers)
        p.write("list.csv", (rows + "last.exe;C:\\missing\\last.exe;\r\n").encode("ascii"))
        p.write("settings.ini", ini_bytes(Period=60))
        for h in [keeper] + hangers:
            h.start_directly()
        p.start()
        p.wait_main()
        main_probe(p, "click", CHECK_NOW)
        self.assertTrue(wait_until(lambda: status_text(p.dump()) == LAST_ROW_MISSING, 20), status_text(p.dump()))
        self.assertEqual([len(h.starts()) for h in [keeper] + hangers], [1] * (HUNG_ROWS + 1),
                         "the first cycle found everything running and started nothing")
        for h in hangers:
            p.s.probe("command", h.title, str(HELPER_HANG))
        def all_hung():
            return {w["title"] for w in p.s.windows() if w["hung"]} >= {h.title for h in hangers}
        self.assertTrue(wait_until(all_hung, 30, 0.5), "the system did not call the helpers' windows hung")
        return p, keeper, hangers

    @staticmethod
    def restarted(hangers):
        """The hung programs that the cycle has started again so far."""
        return [h for h in hangers if len(h.starts()) >= 2]


class LongCycle(LongCycleTest):
    def test_window_keeps_answering_through_a_long_cycle(self):
        p, _, hangers = self.long_cycle_program()
        # The probe clicks "Check Now", then keeps asking the window for an answer until the
        # cycle's last message shows.
        answers = p.s.probe("--pid", str(p.pid), "--class", MAIN_CLASS, "answers", TITLE, "120", str(CHECK_NOW),
                            str(STATUS_BAR), timeout=200)
        print(f"    {answers}")
        self.assertEqual(answers["status"], LAST_ROW_MISSING, answers)
        cycle_ms = answers["finished_ms"] - answers["began_ms"]
        self.assertGreaterEqual(cycle_ms, (HUNG_ROWS - 1) * 1000, "the cycle was too short to tell anything")
        # The last one writes down its start a moment after the cycle has ended.
        self.assertTrue(wait_until(lambda: len(self.restarted(hangers)) == HUNG_ROWS, 10),
                        "the cycle did not start every hung program again")
        self.assertEqual(answers["answered"], answers["sent"], answers)
        self.assertEqual(answers["hung"], 0, answers)
        self.assertLess(answers["slowest_ms"], 1000, answers)


class ModalWindowsWhileWatching(LongCycleTest):
    def check_watching_goes_on_behind(self, open_window, title, cls, close_button, shot_name=None):
        """Opens a modal window of the program during a long cycle, kills a watched program and
        waits for it to be started again, with the window open all the time."""
        p, keeper, hangers = self.long_cycle_program()
        main_probe(p, "click", CHECK_NOW)
        open_window(p)
        window = p.s.wait_window(title, 20, "--class", cls, "--pid", str(p.pid))
        self.assertIsNotNone(window, f"no {title!r} window")
        self.assertFalse(p.window()["enabled"], "the window is modal: the main window waits")
        self.assertLess(len(self.restarted(hangers)), HUNG_ROWS, "the cycle ended before the window opened")
        first = keeper.linux_pids()
        keeper.kill(first)
        self.assertTrue(wait_until(lambda: len(keeper.starts()) >= 2, 40), "the killed program was not started again")
        self.assertTrue(wait_until(lambda: keeper.linux_pids() and not set(first) & set(keeper.linux_pids()), 10))
        self.assertIn(f"--record {windows_path(keeper.record)}", keeper.starts()[1][1])
        self.assertTrue(p.s.wait_window(keeper.title, 10), "the keeper's window did not show")
        self.assertIsNotNone(p.s.wait_window("hwnd:" + window["hwnd"], 1), "the modal window closed meanwhile")
        self.assertTrue(wait_until(lambda: len(self.restarted(hangers)) == HUNG_ROWS, 30),
                        "the cycle did not get through the hung programs")
        self.assertTrue(wait_until(lambda: status_text(p.dump()) == LAST_ROW_MISSING, 10), status_text(p.dump()))
        if shot_name:
            time.sleep(0.5)
            shot(shot_name)
        p.s.probe("click", "hwnd:" + window["hwnd"], str(close_button))
        self.assertTrue(p.s.wait_gone("hwnd:" + window["hwnd"], 10))
        self.assertTrue(wait_until(lambda: p.window()["enabled"], 5), "the main window answers again")

    def test_select_dialog(self):
        self.check_watching_goes_on_behind(lambda p: p.command(MENU_SELECT_PROCESS), "Select", SELECT_CLASS,
                                           SELECT_CANCEL, "modal_restart_select_dialog")

    def test_message_box(self):
        # "Insert to List" with both fields empty warns in a message box.
        self.check_watching_goes_on_behind(lambda p: main_probe(p, "click", INSERT_TO_LIST), "WARNING", "#32770",
                                           IDOK, "modal_restart_message_box")


class ExitDuringCycle(LongCycleTest):
    def test_exit_ends_the_program_in_the_middle_of_a_long_cycle(self):
        p, _, hangers = self.long_cycle_program()
        main_probe(p, "click", CHECK_NOW)
        self.assertTrue(wait_until(lambda: self.restarted(hangers), 20, 0.05), "the cycle started nothing again")
        p.command(EXIT)
        posted = time.monotonic()
        code = p.wait_exit(20)
        took = time.monotonic() - posted
        done = len(self.restarted(hangers))
        print(f"    Exit after {done} of {HUNG_ROWS} hung programs: the program was gone {took:.2f} s later")
        self.assertEqual(code, 0, "the program ends normally")
        # Within a second on Windows. Under Wine on Xvfb every program that has shown a window
        # takes about 2 s to end, with its own work done or not.
        self.assertLess(took, 3, "Exit waited for the cycle")
        self.assertLess(done, HUNG_ROWS, "the cycle ran to its end before the program did")


class RestartAtOnce(WatchingTest):
    def countdown(self, p):
        caption = child(p.dump(), CHECK_NOW)["text"]
        found = re.fullmatch(r"Check Now \((\d+) seconds\)", caption)
        return int(found.group(1)) if found else None

    def check_once(self, p):
        """One cycle, which finds the program running: from then on Perdurix waits on it. The
        countdown starts over when the cycle has ended."""
        self.assertTrue(wait_until(lambda: (self.countdown(p) or 99) <= 56, 15), child(p.dump(), CHECK_NOW)["text"])
        main_probe(p, "click", CHECK_NOW)
        self.assertTrue(wait_until(lambda: (self.countdown(p) or 0) >= 58, 10, 0.1), "the countdown did not start over")

    def watching_a_running_keeper(self, start_text=None, p=None):
        """Perdurix (Period 60) with one entry for a keeper that the user started."""
        p = p or self.program()
        keeper = self.helper(p, "keeper.exe", "Keeper")
        p.write("list.csv", f"keeper.exe;{start_text or keeper.start_text()};\r\n".encode("ascii"))
        p.write("settings.ini", ini_bytes(Period=60))
        keeper.start_directly()
        p.start()
        p.wait_main()
        self.check_once(p)
        return p, keeper

    def test_killed_program_is_back_at_once_with_period_60(self):
        p, keeper = self.watching_a_running_keeper()
        self.assertEqual(len(keeper.starts()), 1, "the cycle found it running")
        next_cycle = self.countdown(p)

        # The probe watches the status bar from a thread of ours, from before the first kill: each
        # copy that Perdurix starts is to be killed within 10 s of its start, to count as quick.
        watched = {}
        watcher = threading.Thread(target=lambda: watched.update(p.s.probe(
            "--pid", str(p.pid), "--class", MAIN_CLASS, "statuses", TITLE, "0", str(STATUS_BAR), "30", "Waiting",
            timeout=90)))
        watcher.start()
        time.sleep(3)  # for the probe to start under Wine

        first = keeper.linux_pids()
        killed = time.monotonic()
        keeper.kill(first)
        back = wait_until(lambda: len(keeper.starts()) >= 2, 30, 0.02)
        took = time.monotonic() - killed
        print(f"    back {took:.2f} s after it was killed; the periodic cycle was {next_cycle} s away")
        self.assertTrue(back, "the killed program was not started again")
        self.assertLess(took, min(10, next_cycle / 2), "not started at once")
        self.assertLessEqual(self.countdown(p) or 99, next_cycle, "a check cycle ran meanwhile")
        self.assertRegex(status_text(p.dump()), r"^Checked \S.*: 1 running$", "it had not been started by Perdurix: no wait")
        self.assertIn(f"--record {windows_path(keeper.record)}", keeper.starts()[1][1])
        self.assertTrue(p.s.wait_window(keeper.title, 10))
        self.assertEqual(len(keeper.linux_pids()), 1)

        # Perdurix started this copy a moment ago: its first quick end is started again at once.
        keeper.kill(keeper.linux_pids())
        self.assertTrue(wait_until(lambda: len(keeper.starts()) >= 3, 30, 0.02), "not started again at once")
        self.assertNotIn("Waiting", status_text(p.dump()), "the first quick end waited")
        self.assertTrue(p.s.wait_window(keeper.title, 10))

        # Ended this soon again, it is started after a second.
        second = keeper.linux_pids()
        killed = time.monotonic()
        keeper.kill(second)
        self.assertTrue(wait_until(lambda: len(keeper.starts()) >= 4, 30, 0.02), "not started again")
        took = time.monotonic() - killed
        watcher.join()
        print(f"    killed again right after its start: back {took:.2f} s later")
        self.assertTrue(watched.get("reached"), watched)
        self.assertEqual(watched["texts"][-1]["text"], "Waiting 1 s before starting keeper.exe again")
        self.assertGreaterEqual(took, 1, "started again before its wait was over")
        self.assertTrue(wait_until(lambda: status_text(p.dump()).startswith("Checked "), 10), "the waiting message stayed")


    def test_a_start_the_shell_refuses_is_told_in_the_status_bar_and_opens_no_box(self):
        # A file that is no program, under the name of one.
        p = self.program()
        p.write("broken.exe", b"this is no program\r\n")
        refused = p.path("broken.exe")
        start = f'"{windows_path(refused)}" --again'
        p, keeper = self.watching_a_running_keeper(start, p)
        shown = {w["hwnd"] for w in p.s.windows() if w["visible"]}
        keeper.kill()
        wanted = f"Error: {start} ("
        self.assertTrue(wait_until(lambda: status_text(p.dump()).startswith(wanted), 15), status_text(p.dump()))
        reason = status_text(p.dump())[len(wanted):]
        print(f"    {status_text(p.dump())}")
        self.assertTrue(reason.endswith(")") and len(reason) > 1, reason)
        self.assertIn(windows_path(refused), reason, "the system's reason, with the file named in it")
        self.assertNotIn("%", reason)
        time.sleep(2)
        shot("restart_at_once_start_refused")
        self.assertEqual([(w["class"], w["title"]) for w in p.s.windows() if w["visible"] and w["hwnd"] not in shown],
                         [], "a window opened")
        self.assertTrue(p.window()["enabled"], "nothing waits for an answer")


QUITTER_WAITS = [1, 2, 4, 8, 16]


class QuickExits(WatchingTest):
    def test_a_program_that_ends_at_once_is_started_after_doubling_waits(self):
        p = self.program()
        quitter = self.helper(p, "quitter.exe", "Quitter", "--exit-after", "0")
        p.write("settings.ini", ini_bytes(Period=60))
        p.start()
        p.wait_main()
        # Added once Perdurix runs, so that the first start is the click's, not the start-up's.
        insert_to_list(p, "quitter.exe", quitter.start_text())
        self.assertTrue(wait_until(lambda: b"quitter.exe" in (read_when_changed(p, "list.csv", None) or b""), 10),
                        "the entry was not added")
        # The probe clicks "Check Now", then writes down every text of the status bar until the
        # wait after the fifth start shows.
        last = f"Waiting {QUITTER_WAITS[-1]} s"
        result = p.s.probe("--pid", str(p.pid), "--class", MAIN_CLASS, "statuses", TITLE, str(CHECK_NOW),
                           str(STATUS_BAR), "50", last, timeout=120)
        # Between the waits the status sums up the check: "Checked ...: 1 running".
        waits = [t for t in result["texts"] if t["text"] and not t["text"].startswith("Checked ")]
        print("    " + ", ".join(f"{t['ms'] / 1000:.1f} s: {t['text']}" for t in waits))
        self.assertTrue(result["reached"], result["texts"])
        self.assertEqual([t["text"] for t in waits],
                         [f"Waiting {n} s before starting quitter.exe again" for n in QUITTER_WAITS])
        # The cycle's start, the start again at once after the first quick end, then one after
        # each wait.
        self.assertEqual(len(quitter.starts()), len(QUITTER_WAITS) + 1, "one start after each wait")
        for wait, (shown, following) in zip(QUITTER_WAITS, zip(waits, waits[1:])):
            gap = (following["ms"] - shown["ms"]) / 1000
            self.assertGreaterEqual(gap, wait - 0.1, f"started before its wait of {wait} s was over")
            self.assertLess(gap, wait + 5, f"the wait of {wait} s took {gap:.1f} s")


WINEDBG_KEY = r"HKCU\Software\Wine\WineDbg"
CRASH_WINDOWS = ("Program Error", "Wine Debugger")


class CrashRestart(WatchingTest):
    def test_a_program_that_crashes_is_started_again_and_again_and_no_crash_window_stays(self):
        # Perdurix starts its programs in the error mode without the "has stopped working"
        # window, behind which Windows keeps a crashed process alive. Wine 8 does not honour that
        # mode and shows its own crash windows, behind which the process lives on as well: here
        # they are switched off, as the error mode does it on Windows.
        code, out = reg("add", WINEDBG_KEY, "/v", "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f")
        self.assertEqual(code, 0, out)
        self.addCleanup(lambda: reg("delete", WINEDBG_KEY, "/v", "ShowCrashDialog", "/f"))
        p = self.program()
        crasher = self.helper(p, "crasher.exe", "Crasher")
        # The record file has a blank in its name: its quoted path is an argument after the
        # quoted program path, and reaches the program whole.
        crasher.record = p.path("crasher starts.txt")
        start_text = (f'"{windows_path(crasher.exe)}" --record "{windows_path(crasher.record)}" '
                      "--crash-after 1000")
        p.write("list.csv", f"crasher.exe;{start_text};\r\n".encode("ascii"))
        p.write("settings.ini", ini_bytes(Period=60))
        p.start()
        p.wait_main()
        main_probe(p, "click", CHECK_NOW)

        seen = []

        def count_starts_and_look():
            seen.extend(title for title in CRASH_WINDOWS
                        if p.s.xdotool("search", "--onlyvisible", "--name", title).stdout.split())
            return len(crasher.starts()) >= 4

        # Each crash is a quick exit: started again at once, then after waits of 1 and 2 s, a crash
        # a second after each.
        self.assertTrue(wait_until(count_starts_and_look, 45, 0.5),
                        f"started {len(crasher.starts())} times; crash windows seen: {sorted(set(seen))}")
        # Wine's debugger writes its report of each crash in a console of its own, which closes
        # when it is done; the crash dialog that waits for a click must never show.
        print(f"    seen while it crashed: {sorted(set(seen)) or 'no crash window'}")
        self.assertNotIn("Program Error", seen)
        time.sleep(2)  # the last copy crashes a second after its start
        for title in CRASH_WINDOWS:
            self.assertTrue(p.s.wait_gone(title, 10), f"a window \"{title}\" stays on screen")
        shot("crash_restart")
        self.assertLessEqual(len(crasher.linux_pids()), 1, "crashed copies live on")
        _, command_line = crasher.starts()[-1]
        self.assertIn(f'--record "{windows_path(crasher.record)}" --crash-after 1000', command_line)


class PauseWatching(WatchingTest):
    def paused_until(self, p):
        """The time of day the status bar names after "Watching paused until ", as (hour, minute)."""
        found = re.fullmatch(r"Watching paused until (\d{1,2}):(\d{2})(?::\d{2})?(?:\s*([AP]M))?", status_text(p.dump()))
        if not found:
            return None
        hour, minute, half = int(found.group(1)), int(found.group(2)), found.group(3)
        if half:
            hour = hour % 12 + (12 if half == "PM" else 0)
        return hour, minute

    def test_nothing_is_started_while_paused_and_watching_resumes_when_it_is_turned_off(self):
        p = self.program()
        keeper = self.helper(p, "keeper.exe", "Keeper")
        p.write("list.csv", f"keeper.exe;{keeper.start_text()};\r\n".encode("ascii"))
        p.write("settings.ini", ini_bytes(Period=10, MinimizeToSystemTray="ON"))
        keeper.start_directly()
        icons_before = {i["hwnd"] for i in tray_icons(p.s)}
        # In the notification area, where the program waits most of the time.
        p.start("/auto")
        p.wait_main(visible=False)
        p.command(PAUSE_WATCHING)
        self.assertTrue(wait_until(lambda: self.paused_until(p), 10), status_text(p.dump()))
        print(f"    {status_text(p.dump())}")
        # Fifteen minutes from now, in the user's own time format (the minute may turn meanwhile).
        soon = datetime.datetime.now() + datetime.timedelta(minutes=15)
        wanted = {((soon + datetime.timedelta(minutes=d)).hour, (soon + datetime.timedelta(minutes=d)).minute)
                  for d in (-1, 0)}
        self.assertIn(self.paused_until(p), wanted)

        # Ended during the pause, and an automatic cycle (every 10 s) comes and goes: nothing is
        # started, and the status bar keeps saying until when.
        keeper.kill()
        time.sleep(14)
        self.assertEqual(len(keeper.starts()), 1, "a program was started while watching was paused")
        self.assertEqual(keeper.linux_pids(), [])
        self.assertTrue(self.paused_until(p), status_text(p.dump()))

        # The tray menu shows the item checked.
        icons = [i for i in tray_icons(p.s) if i["hwnd"] not in icons_before]
        self.assertEqual(len(icons), 1, "the program's tray icon")
        x, y = icons[0]["center"]
        p.s.xdotool("mousemove", str(x), str(y))
        p.s.xdotool("click", "3")
        time.sleep(1.5)
        shot("pause_watching_tray_menu")
        p.s.xdotool("key", "Escape")

        # Clicked again: watching resumes at once, and the ended program is started again.
        p.command(PAUSE_WATCHING)
        self.assertTrue(wait_until(lambda: len(keeper.starts()) >= 2, 15), "watching did not resume")
        self.assertTrue(wait_until(lambda: status_text(p.dump()).startswith("Checked "), 10), status_text(p.dump()))
        self.assertTrue(p.s.wait_window(keeper.title, 10))
        self.assertEqual(len(keeper.linux_pids()), 1)
