"""Keep Perdurix Running: the guardian started by the option brings back a Perdurix killed from
outside, as it was, and is itself brought back; Exit, Reset to Defaults and the option turned off
end it, and then nothing comes back."""

import os
import signal
import time

from harness import (COMMANDS, E2ETest, RESET_TO_DEFAULTS, SETTLE, history_rows, ini_bytes, linux_processes,
                     shot, wait_until)
from wine_session import windows_path

KEEP_RUNNING = COMMANDS.KeepRunning
BACK_WITHIN = 2  # seconds, from the kill until the new process runs


def our_processes(p):
    """(Linux pid, is a guardian) of every process of this copy of perdurix.exe."""
    needle = windows_path(p.exe).lower().encode()
    found = []
    for pid, cmdline in linux_processes():
        if needle in cmdline.lower() or p.exe.encode() in cmdline:
            found.append((pid, b"/guard\0" in cmdline + b"\0" or b" /guard " in cmdline))
    return found


def guardians(p):
    return [pid for pid, guard in our_processes(p) if guard]


def perdurixes(p):
    return [pid for pid, guard in our_processes(p) if not guard]


class KeepRunning(E2ETest):
    def started_guarded(self, *args, files=None):
        settings = {"KeepRunning": "ON"}
        settings.update(files or {})
        p = self.program({"settings.ini": ini_bytes(**settings)})
        p.start(*args)
        p.wait_main(visible=False)
        self.assertTrue(wait_until(lambda: len(guardians(p)) == 1, 10), "no guardian started")
        return p

    def kill_perdurix(self, p):
        [pid] = perdurixes(p)
        old_window = p.pid
        os.kill(pid, signal.SIGKILL)
        killed_at = time.monotonic()
        self.assertTrue(wait_until(lambda: perdurixes(p) and perdurixes(p) != [pid], BACK_WITHIN + 1, 0.05),
                        "Perdurix did not come back")
        back_after = time.monotonic() - killed_at
        self.assertLess(back_after, BACK_WITHIN, f"Perdurix came back after {back_after:.1f} s")
        return p.wait_main(visible=False, exclude_pid=old_window)

    def test_killed_perdurix_is_back_as_it_was(self):
        cases = {
            # how it was started, its settings, whether its window shows, whether it is minimised
            "window": ((), {}, True),
            "tray": (("/auto",), {"MinimizeToSystemTray": "ON"}, False),
        }
        for name, (args, files, visible) in cases.items():
            with self.subTest(name):
                p = self.started_guarded(*args, files=files)
                time.sleep(SETTLE)
                self.assertEqual(p.window()["visible"], visible)
                w = self.kill_perdurix(p)
                time.sleep(SETTLE)
                w = p.window()
                self.assertEqual(w["visible"], visible, "it is not back as it was")
                rows = history_rows(p.dump())
                self.assertTrue(rows, "the History says nothing")
                self.assertEqual(rows[0][1], "Perdurix")
                self.assertTrue(rows[0][2].startswith("Started again after it ended unexpectedly"), rows[0])
                shot("keep_running_back_" + name)
                # The new instance watches the guardian that started it: still one guardian.
                self.assertEqual(len(guardians(p)), 1)
                p.close()

    def test_killed_guardian_is_back(self):
        p = self.started_guarded()
        [guardian] = guardians(p)
        os.kill(guardian, signal.SIGKILL)
        self.assertTrue(wait_until(lambda: guardians(p) and guardians(p) != [guardian], BACK_WITHIN, 0.05),
                        "the guardian did not come back")
        self.assertEqual(len(perdurixes(p)), 1)

    def test_exit_ends_both_and_nothing_comes_back(self):
        for way in ("Exit", "TrayExit"):
            with self.subTest(way):
                p = self.started_guarded()
                p.command(getattr(COMMANDS, way))
                self.assertEqual(p.wait_exit(20), 0)
                self.assertTrue(wait_until(lambda: not our_processes(p), 10), "the guardian still runs")
                time.sleep(3)
                self.assertEqual(our_processes(p), [], "something came back")
                self.assertEqual(p.main_windows(), [])
                p.close()

    def test_reset_to_defaults_restarts_once(self):
        p = self.started_guarded()
        old = p.pid
        p.command(RESET_TO_DEFAULTS)
        dialog = p.s.wait_window("Confirmation", 20, "--pid", str(p.pid))
        self.assertIsNotNone(dialog)
        d = p.s.probe("dump", "hwnd:" + dialog["hwnd"])
        yes = [c["id"] for c in d["children"] if c["text"] == "Yes"][0]
        p.s.probe("click", "hwnd:" + dialog["hwnd"], str(yes))
        self.assertIsNotNone(p.wait_exit(20))
        p.wait_main(exclude_pid=old)
        time.sleep(3)
        self.assertEqual(len(p.main_windows()), 1, "Reset to Defaults started more than one instance")
        self.assertEqual(len(perdurixes(p)), 1)
        self.assertEqual(guardians(p), [], "the option is off after the reset, and a guardian runs")

    def test_option_off_ends_the_guardian(self):
        p = self.started_guarded()
        p.command(KEEP_RUNNING)
        self.assertTrue(wait_until(lambda: not guardians(p), BACK_WITHIN), "the guardian still runs")
        with open(p.path("settings.ini"), "rb") as f:
            self.assertIn(b"KeepRunning=OFF", f.read())
        [pid] = perdurixes(p)
        os.kill(pid, signal.SIGKILL)
        time.sleep(3)
        self.assertEqual(our_processes(p), [], "Perdurix came back with the option off")
