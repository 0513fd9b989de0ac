"""Commands to the running instance from a deployment script: "perdurix.exe /check" and the
others hand their command to the instance of the same data folder and end, with an exit code
that says what became of it; such a start shows nothing and never becomes the instance."""

import time

from harness import EXIT, SETTLE, E2ETest, history_rows, ini_bytes, reg, shot, snapshot, status_text, wait_until

POLICY_KEY = r"HKCU\SOFTWARE\Policies\TANWICK\Perdurix"


class InstanceCommands(E2ETest):
    def test_check_runs_a_check_in_the_running_instance(self):
        # Auto Check off: nothing is checked until asked, so the check seen is the command's.
        p = self.program({"settings.ini": ini_bytes(AutoCheck="OFF"),
                          "list.csv": b"nothere.exe;C:\\nothere\\nothere.exe;\r\n"})
        p.start()
        p.wait_main()
        time.sleep(SETTLE)
        before = p.dump()
        self.assertEqual(history_rows(before), [], "nothing checked yet")
        self.assertEqual(p.start_again("/check"), 0, "the instance took the command")
        self.assertTrue(wait_until(lambda: history_rows(p.dump()) != [], 10), "the instance ran a check")
        after = p.dump()
        shot("command_check")
        self.assertIn("nothere.exe", [row[1] for row in history_rows(after)])
        self.assertNotEqual(status_text(after), status_text(before))
        self.assertEqual([w["pid"] for w in p.main_windows()], [p.pid], "no window of the command's start")
        self.assertIsNone(p.process.poll(), "the instance keeps running")

    def test_without_an_instance_a_command_ends_with_1_and_a_bad_one_with_2(self):
        p = self.program({"list.csv": b"first.exe;C:\\first.exe;\r\n"})
        before = snapshot(p.folder)
        for args, code in [(("/check",), 1), (("/EXIT",), 1), (("/pause", "30"), 1), (("/resume",), 1),
                           (("/pause",), 2), (("/pause", "0"), 2), (("/pause", "1441"), 2), (("/check", "now"), 2)]:
            with self.subTest(args):
                self.assertEqual(p.start_again(*args), code)
                self.assertEqual(p.main_windows(), [], "the command's start opened no window")
        self.assertEqual(snapshot(p.folder), before, "and wrote nothing")
        # None of them became the instance: the program's own start does, afterwards.
        p.start()
        p.wait_main()

    def test_exit_is_refused_under_disable_exit_and_ends_the_instance_otherwise(self):
        p = self.program()
        p.start()
        p.wait_main()
        time.sleep(SETTLE)
        code, _ = reg("add", POLICY_KEY, "/v", "DisableExit", "/t", "REG_DWORD", "/d", "1", "/f")
        self.assertEqual(code, 0)
        try:
            self.assertEqual(p.start_again("/exit"), 3, "refused")
            time.sleep(2)
            self.assertIsNone(p.process.poll(), "the instance keeps running")
            self.assertEqual(len(p.main_windows()), 1)
        finally:
            reg("delete", POLICY_KEY, "/v", "DisableExit", "/f")
        self.assertEqual(p.start_again("/exit"), 0, "taken once the policy is gone")
        self.assertEqual(p.wait_exit(20), 0, "the instance ended")

    def test_pause_for_the_minutes_asked_and_resume_at_once(self):
        p = self.program({"settings.ini": ini_bytes(AutoCheck="OFF")})
        p.start()
        p.wait_main()
        time.sleep(SETTLE)
        self.assertEqual(p.start_again("/pause", "90"), 0, "the instance took the pause")
        self.assertTrue(wait_until(lambda: status_text(p.dump()).startswith("Watching paused until "), 10),
                        status_text(p.dump()))
        shot("command_pause")
        self.assertEqual(p.start_again("/resume"), 0, "the instance took the resume")
        self.assertTrue(wait_until(lambda: "paused" not in status_text(p.dump()), 10), status_text(p.dump()))
        self.assertEqual(p.start_again("/resume"), 0, "a resume while not paused is taken, and changes nothing")
        self.assertIsNone(p.process.poll(), "the instance keeps running")

    def test_under_disable_exit_neither_exit_nor_the_close_box_ends_the_program(self):
        code, _ = reg("add", POLICY_KEY, "/v", "DisableExit", "/t", "REG_DWORD", "/d", "1", "/f")
        self.assertEqual(code, 0)
        p = self.program()
        # Before the program's own cleanup, which asks it to exit.
        self.addCleanup(reg, "delete", POLICY_KEY, "/v", "DisableExit", "/f")
        p.start()
        p.wait_main()
        time.sleep(SETTLE)
        p.command(EXIT)
        time.sleep(2)
        self.assertIsNone(p.process.poll(), "Exit was refused")
        self.assertTrue(p.window()["visible"])
        self.assertEqual(status_text(p.dump()), "Set by your administrator")
        p.close_window()
        self.assertTrue(wait_until(lambda: not p.window()["visible"], 10), "the close box hides the window")
        time.sleep(1)
        self.assertIsNone(p.process.poll(), "the close box did not end the program")
