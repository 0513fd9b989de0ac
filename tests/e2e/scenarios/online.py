"""The online services: the update check, its popup and the feedback window, against a stand-in
web host on the loopback address the program was built for (--web-host). Its HTTPS certificate
comes from a test root that only this run's Wine prefix trusts."""

import time

import program_ids
from harness import (AUTO_CHECK, COMMANDS, CONFIG, EXIT, E2ETest, child, linux_processes, period_row_visible, reg,
                     session, shot)
from stand_ins import FakeBrowser, dripping, web_host
from web_host import Answer

SEND_FEEDBACK, UPDATE_NOTIFICATIONS = COMMANDS.SendFeedback, COMMANDS.UpdateNotifications
UPDATE_KEY = r"HKCU\Software\TANWICK\Perdurix\Settings"
POPUP_CLASS, FEEDBACK_CLASS = "TNewVer", "TFeedbackForm"
# The feedback window's controls.
FEEDBACK_FORM = program_ids.scope("TFeedbackForm")
LIKE_PANEL, MEMO = FEEDBACK_FORM.kLike, FEEDBACK_FORM.kMessage
ADDRESS, SEND = FEEDBACK_FORM.kAddress, FEEDBACK_FORM.kSend


def answers_while(p, until, seconds):
    """Asks the main window for its text every half second until `until()` holds; returns how
    long that took and the slowest answer (a window that does not answer within 3 s fails the
    probe)."""
    start = time.monotonic()
    slowest = 0.0
    while time.monotonic() - start < seconds and not until():
        asked = time.monotonic()
        p.dump()
        slowest = max(slowest, time.monotonic() - asked)
        time.sleep(0.5)
    return time.monotonic() - start, slowest


def update_answer(version="3.5", url=None, notice=""):
    url = f"https://{CONFIG.web_host}/download/perdurix-{version}.zip" if url is None else url
    return (f"<version>{version}</version>\r\n<url>{url}</url>\r\n<news>ignored</news>\r\n<result>1</result>\r\n"
            f"\r\n<important>{notice}</important>\r\n")


def stored(name):
    """A value of the update check's registry key, or None."""
    code, out = reg("query", UPDATE_KEY, "/v", name)
    if code != 0:
        return None
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) >= 2 and parts[0] == name and parts[1] == "REG_SZ":
            return parts[2] if len(parts) == 3 else ""
    return None


def store(name, value):
    code, out = reg("add", UPDATE_KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f")
    assert code == 0, out


def forget_update_state():
    reg("delete", r"HKCU\Software\TANWICK\Perdurix", "/f")


def check_requests(web):
    return [r for r in web.requests if r.path == "/php/check2.php"]


def popup(p, seconds):
    return p.s.wait_window("UPDATE AVAILABLE", seconds, "--class", POPUP_CLASS, "--pid", str(p.pid))


def programs_running(name):
    """Processes of this run's Wine prefix whose command line names a Windows program (Wine
    shows its path); other tests on the machine may run the same program in their prefixes."""
    ours = f"WINEPREFIX={session().prefix}".encode()
    return [pid for pid, cmdline, environ in linux_processes("environ")
            if name.encode() in cmdline.lower() and ours in environ.split(b"\0")]


class OnlineTest(E2ETest):
    def setUp(self):
        forget_update_state()
        self.addCleanup(forget_update_state)

    def web(self, impostor=False, **answers):
        web = web_host(impostor, **answers)
        self.addCleanup(web.close)
        return web


class UpdatePopup(OnlineTest):
    def test_newer_version_shows_the_popup_top_right_for_about_eleven_seconds(self):
        web = self.web(**{"/php/check2.php": update_answer("3.5")})
        p = self.program()
        p.start()
        p.wait_main()
        shown_from = time.monotonic()
        w = popup(p, 15)
        appeared = time.monotonic()
        self.assertIsNotNone(w, "no popup")
        shot("update_popup")
        self.assertLess(appeared - shown_from, 5, "the check starts about a second after the start")
        r = w["rect"]
        self.assertEqual((r["top"], 1280 - r["right"]), (5, 5), r)
        self.assertEqual((r["right"] - r["left"], r["bottom"] - r["top"]), (320, 68))
        requests = check_requests(web)
        self.assertEqual([q.scheme for q in requests], ["https"])
        fields = requests[0].fields
        self.assertEqual([k for k, _ in fields], ["cmd", "appname", "version", "os", "local", "guid"])
        self.assertEqual(fields[:3], [("cmd", "check"), ("appname", "TANWICK - Perdurix"), ("version", "3.4")])
        self.assertRegex(dict(fields)["os"], r"^.+ \(Version \d+\.\d+, Build \d+, 64-bit Edition\)$")
        self.assertRegex(dict(fields)["local"], r"^[a-z]{2,3}-[A-Z]{2}$")
        self.assertTrue(p.s.wait_gone("UPDATE AVAILABLE", 20, "--class", POPUP_CLASS, "--pid", str(p.pid)))
        gone = time.monotonic()
        shot("update_popup_gone")
        self.assertTrue(8 <= gone - appeared <= 14, f"the popup stayed {gone - appeared:.1f} s")
        self.assertEqual(stored("LastUpdateCheckCount"), "1")
        self.assertNotIn("perdurix-3.5.zip", stored("CurrentURL") or "", "the address is stored scrambled")

    def test_server_notice_comes_first_and_the_popup_waits_for_it(self):
        notice = "Version 3.5 fixes an important problem."
        web = self.web(**{"/php/check2.php": update_answer("3.5", notice=notice)})
        p = self.program()
        p.start()
        p.wait_main()
        box = p.s.wait_window("IMPORTANT", 15, "--pid", str(p.pid))
        self.assertIsNotNone(box, "no notice box")
        d = p.s.probe("dump", "hwnd:" + box["hwnd"])
        self.assertIn(notice, [c["text"] for c in d["children"] if c["visible"]])
        shot("update_notice")
        self.assertIsNone(popup(p, 3), "the popup waits until the notice is closed")
        # The main window stays usable while the worker waits for the box.
        p.command(AUTO_CHECK)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and period_row_visible(p.dump()):
            time.sleep(0.2)
        self.assertFalse(period_row_visible(p.dump()))
        ok = [c for c in d["children"] if c["class"].lower() == "button" and c["visible"]]
        p.s.probe("click", "hwnd:" + box["hwnd"], str(ok[0]["id"]))
        self.assertIsNotNone(popup(p, 10), "the popup follows the notice")
        self.assertEqual(len(check_requests(web)), 1)

    def test_someone_posing_as_the_host_learns_nothing_and_shows_nothing(self):
        # A certificate from another root on the HTTPS port and a plain-HTTP answer beside it.
        notice = "Security update required - install now"
        web = self.web(impostor=True, **{"/php/check2.php": update_answer(
            "9.9", f"http://{CONFIG.web_host}/setup.exe", notice)})
        p = self.program()
        p.start()
        p.wait_main()
        self.assertIsNone(p.s.wait_window("IMPORTANT", 8, "--pid", str(p.pid)), "a notice from the impostor")
        self.assertIsNone(popup(p, 1), "a popup from the impostor")
        shot("update_impostor")
        self.assertEqual([r for r in web.requests if r.scheme == "http"], [],
                         "the machine's identifier, system and locale went out in clear text")
        self.assertEqual(stored("LastUpdateCheckCount"), "1", "the request was made (over HTTPS) and counted")
        self.assertIn(stored("CurrentURL"), (None, ""), "no address was taken from the impostor")

    def test_a_long_notice_shows_its_first_two_thousand_characters(self):
        notice = "".join(f"Line {i} of a long notice. " for i in range(500))  # about 13,000 characters
        self.web(**{"/php/check2.php": update_answer("3.4", notice=notice)})
        p = self.program()
        p.start()
        p.wait_main()
        box = p.s.wait_window("IMPORTANT", 15, "--pid", str(p.pid))
        self.assertIsNotNone(box, "no notice box")
        shot("update_notice_long")
        d = p.s.probe("dump", "hwnd:" + box["hwnd"])
        texts = [c["text"] for c in d["children"] if c["visible"] and c["text"].startswith("Line 0 ")]
        self.assertEqual(len(texts), 1, d)
        self.assertEqual(len(texts[0]), 2000)
        self.assertEqual(texts[0], notice[:1999] + "\u2026")
        r = box["rect"]
        self.assertLessEqual(r["bottom"] - r["top"], 1024, "the box fits on the screen")

    def test_a_check_that_trickles_gives_up_at_thirty_seconds(self):
        # A valid answer, a byte a second: it would be complete, and the popup due, after about
        # three minutes.
        web = self.web(**{"/php/check2.php": dripping(update_answer("3.5"))})
        p = self.program()
        p.start()
        p.wait_main()
        took, slowest = answers_while(p, lambda: web.abandoned, 45)
        print(f"    abandoned after {took:.1f} s of watching; slowest answer {slowest:.2f} s")
        self.assertEqual(len(web.abandoned), 1, "the program kept reading the trickle")
        self.assertTrue(27 <= web.abandoned[0].after <= 34, f"given up after {web.abandoned[0].after:.1f} s")
        self.assertLess(slowest, 2, "the main window answered throughout")
        self.assertIsNone(popup(p, 2))

    def test_exit_does_not_wait_for_a_check_that_hangs(self):
        web = self.web(**{"/php/check2.php": Answer(hang=True)})
        p = self.program()
        p.start()
        p.wait_main()
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not check_requests(web):
            time.sleep(0.1)
        self.assertEqual(len(check_requests(web)), 1, "the check is waiting for its answer")
        ended_from = time.monotonic()
        p.command(EXIT)
        self.assertEqual(p.wait_exit(20), 0, "the program ends normally")
        self.assertLess(time.monotonic() - ended_from, 8, "nothing waits for the worker's ten-second time-out")

    def test_link_opens_only_web_addresses(self):
        home = f"https://{CONFIG.web_host}/"
        cases = [
            ("https", f"https://{CONFIG.web_host}/download/perdurix-3.5.zip",
             f"https://{CONFIG.web_host}/download/perdurix-3.5.zip"),
            ("windows_program", "C:\\windows\\system32\\notepad.exe", home),
            ("file_url", "file:///C:/windows/system32/notepad.exe", home),
        ]
        for name, url, opened in cases:
            with self.subTest(name):
                forget_update_state()
                browser = FakeBrowser()
                web = web_host(**{"/php/check2.php": update_answer("3.5", url)})
                p = self.program()
                try:
                    p.start()
                    p.wait_main()
                    w = popup(p, 15)
                    self.assertIsNotNone(w, "no popup")
                    r = w["rect"]
                    # The link fills the middle of the popup, below its title.
                    p.s.xdotool("mousemove", str((r["left"] + r["right"]) // 2), str(r["top"] + 44))
                    time.sleep(0.5)
                    if name == "https":
                        shot("update_popup_link_highlighted")
                    p.s.xdotool("click", "1")
                    self.assertTrue(p.s.wait_gone("UPDATE AVAILABLE", 5, "--class", POPUP_CLASS))
                    deadline = time.monotonic() + 10
                    while time.monotonic() < deadline and not browser.opened():
                        time.sleep(0.2)
                    time.sleep(1)
                    self.assertEqual(browser.opened(), [opened])
                    self.assertEqual(programs_running("notepad.exe"), [], "the announced program was started")
                finally:
                    p.close()
                    web.close()
                    browser.close()


class UpdateLimits(OnlineTest):
    def start_and_watch(self, web, p, expect_request):
        before = len(check_requests(web))
        p.start()
        p.wait_main()
        if expect_request:
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and len(check_requests(web)) == before:
                time.sleep(0.1)
        w = popup(p, 4)
        p.close_window()
        p.wait_exit(20)
        time.sleep(0.5)
        return len(check_requests(web)) - before, w is not None

    def test_requests_per_day_and_the_popup_on_the_first_three(self):
        web = self.web(**{"/php/check2.php": update_answer("3.5")})
        p = self.program()
        made, shown = self.start_and_watch(web, p, True)
        self.assertEqual((made, shown), (1, True), "first start of the day")
        self.assertEqual(stored("LastUpdateCheckCount"), "1")
        today = stored("LastUpdateCheck")
        self.assertTrue(today, "the day is stored")
        store("LastUpdateCheckCount", "3")
        for start, count in ((4, "4"), (5, "5")):
            made, shown = self.start_and_watch(web, p, True)
            self.assertEqual((made, shown), (1, False), f"start {start} of the day")
            self.assertEqual(stored("LastUpdateCheckCount"), count)
        made, shown = self.start_and_watch(web, p, False)
        self.assertEqual((made, shown), (0, False), "start 6 of the day makes no request")
        self.assertEqual(stored("LastUpdateCheckCount"), "5")
        self.assertEqual(stored("LastUpdateCheck"), today)

    def test_notifications_off_makes_no_request_and_leaves_the_item_unchecked(self):
        web = self.web(**{"/php/check2.php": update_answer("3.5")})
        store("ShowUpdate", "0")
        p = self.program()
        p.start()
        p.wait_main()
        time.sleep(4)
        self.assertEqual(check_requests(web), [])
        self.assertIsNone(popup(p, 1))
        self.assertIsNone(stored("LastUpdateCheckCount"), "nothing is stored")
        # The menu cannot be read from outside under Wine; its command can be posted. It acts
        # only once the check is done (the item is enabled then) and flips the check mark: from
        # unchecked it stores 1.
        p.s.xdotool("key", "alt+h")
        time.sleep(1)
        shot("update_notifications_off_menu")
        p.s.xdotool("key", "Escape")
        p.s.xdotool("key", "Escape")
        p.command(UPDATE_NOTIFICATIONS)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and stored("ShowUpdate") != "1":
            time.sleep(0.2)
        self.assertEqual(stored("ShowUpdate"), "1")


class Feedback(OnlineTest):
    def open_feedback(self, p):
        p.command(SEND_FEEDBACK)
        w = p.s.wait_window("Perdurix feedback", 15, "--class", FEEDBACK_CLASS, "--pid", str(p.pid))
        self.assertIsNotNone(w, "no feedback window")
        return w

    def message_box(self, p, title):
        box = p.s.wait_window(title, 15, "--pid", str(p.pid))
        self.assertIsNotNone(box, f"no \"{title}\" box")
        d = p.s.probe("dump", "hwnd:" + box["hwnd"])
        texts = [c["text"] for c in d["children"] if c["visible"] and c["class"].lower() == "static" and c["text"]]
        buttons = [c for c in d["children"] if c["class"].lower() == "button" and c["visible"]]
        return box, texts, buttons

    def test_feedback_reaches_the_server_with_the_fields_in_order(self):
        web = self.web(**{"/php/feedback.php": "OK\r\n", "/php/check2.php": update_answer("3.4")})
        p = self.program()
        p.start()
        p.wait_main()
        w = self.open_feedback(p)
        d = p.s.probe("dump", "hwnd:" + w["hwnd"])
        like = child(d, LIKE_PANEL)["rect"]
        ox, oy = w["client_origin"]
        p.s.xdotool("mousemove", str(ox + (like["left"] + like["right"]) // 2), str(oy + (like["top"] + like["bottom"]) // 2))
        p.s.xdotool("click", "1")
        p.s.probe("settext", "hwnd:" + w["hwnd"], str(MEMO), "Keeps my tools running.\r\nThank you & bye")
        p.s.probe("settext", "hwnd:" + w["hwnd"], str(ADDRESS), "  tester+perdurix@example.com ")
        time.sleep(0.5)
        shot("feedback_window")
        p.s.probe("click", "hwnd:" + w["hwnd"], str(SEND))
        box, texts, buttons = self.message_box(p, "Success")
        shot("feedback_success")
        self.assertEqual(texts, ["Your feedback is received.\r\rThank you!"])
        posts = [r for r in web.requests if r.path == "/php/feedback.php"]
        self.assertEqual([r.scheme for r in posts], ["https"])
        self.assertEqual(posts[0].header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8")
        self.assertEqual(posts[0].body.decode("ascii"),
                         "cmd=feedback&appname=TANWICK+-+Perdurix&version=3.4"
                         "&feedback=I+like+it%21%0DKeeps+my+tools+running.%0D%0AThank+you+%26+bye"
                         "&email=tester%2Bperdurix%40example.com")
        p.s.probe("click", "hwnd:" + box["hwnd"], str(buttons[0]["id"]))
        self.assertTrue(p.s.wait_gone("Perdurix feedback", 10, "--class", FEEDBACK_CLASS))

    def test_after_success_the_window_closes_and_the_main_window_answers_at_once(self):
        web = self.web(**{"/php/feedback.php": "OK", "/php/check2.php": update_answer("3.4")})
        p = self.program()
        p.start()
        p.wait_main()
        w = self.open_feedback(p)
        self.write_and_send(p, w, "Quick")
        box, texts, buttons = self.message_box(p, "Success")
        time.sleep(1)
        # The box is answered as a user would: Enter on its OK button.
        pressed = time.monotonic()
        p.s.probe("key", "hwnd:" + box["hwnd"], str(buttons[0]["id"]), "13")
        gone = p.s.wait_gone("hwnd:" + w["hwnd"], 10)
        closed_after = time.monotonic() - pressed
        asked = time.monotonic()
        p.dump()
        answered_after = time.monotonic() - asked
        print(f"    closed after {closed_after:.2f} s; the main window answered in {answered_after:.2f} s")
        self.assertTrue(gone, "the feedback window stayed open")
        self.assertLess(closed_after, 1.0, "the feedback window lingered after \"Success\"")
        self.assertLess(answered_after, 1.0, "the main window was slow to answer")

    def write_and_send(self, p, w, message):
        p.s.probe("settext", "hwnd:" + w["hwnd"], str(MEMO), message)
        p.s.probe("settext", "hwnd:" + w["hwnd"], str(ADDRESS), "me@example.com")
        p.s.probe("click", "hwnd:" + w["hwnd"], str(SEND))
        return time.monotonic()

    def test_a_send_that_trickles_fails_at_ten_seconds_and_nothing_waits_for_it(self):
        # "OK" a byte a second, and blanks after it: it would count as received after a minute.
        web = self.web(**{"/php/feedback.php": dripping("OK" + " " * 58), "/php/check2.php": update_answer("3.4")})
        p = self.program()
        p.start()
        p.wait_main()
        w = self.open_feedback(p)
        sent = self.write_and_send(p, w, "Slow servers")
        time.sleep(1)
        shot("feedback_sending")
        send = child(p.s.probe("dump", "hwnd:" + w["hwnd"]), SEND)
        self.assertEqual((send["text"], send["enabled"]), ("Sending...", False))
        # Both windows answer while the request waits for the network.
        boxes = []
        took, slowest = answers_while(
            p, lambda: boxes.append(p.s.wait_window("Failure", 0, "--pid", str(p.pid))) or boxes[-1], 20)
        failed_after = time.monotonic() - sent
        self.assertIsNotNone(boxes[-1], "no \"Failure\" box")
        print(f"    failed after {failed_after:.1f} s; slowest answer of the main window {slowest:.2f} s")
        self.assertTrue(9 <= failed_after <= 14, f"the send lasted {failed_after:.1f} s")
        self.assertLess(slowest, 2, "the main window answered throughout")
        box, texts, buttons = self.message_box(p, "Failure")
        shot("feedback_trickle_failure")
        self.assertEqual(texts, ["Something went wrong. Your feedback could not be delivered.\r\rPlease try again later."])
        p.s.probe("click", "hwnd:" + box["hwnd"], str(buttons[0]["id"]))
        self.assertTrue(p.s.wait_gone("Failure", 10, "--pid", str(p.pid)))
        d = p.s.probe("dump", "hwnd:" + w["hwnd"])
        self.assertEqual(child(d, MEMO)["text"], "Slow servers", "the message is kept")
        self.assertEqual((child(d, SEND)["text"], child(d, SEND)["enabled"]), ("Send", True))
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not web.abandoned:
            time.sleep(0.2)
        self.assertEqual([a.path for a in web.abandoned], ["/php/feedback.php"], "the request was given up")

    def test_closing_while_sending_abandons_the_send(self):
        web = self.web(**{"/php/feedback.php": dripping("OK" + " " * 58), "/php/check2.php": update_answer("3.4")})
        p = self.program()
        p.start()
        p.wait_main()
        w = self.open_feedback(p)
        self.write_and_send(p, w, "Never mind")
        time.sleep(1)
        p.s.probe("key", "hwnd:" + w["hwnd"], str(MEMO), "27")  # Escape
        self.assertTrue(p.s.wait_gone("Perdurix feedback", 5, "--class", FEEDBACK_CLASS))
        # The worker gives up at its deadline with nobody left to tell.
        answers_while(p, lambda: False, 13)
        self.assertIsNone(p.s.wait_window("Failure", 1, "--pid", str(p.pid)))
        self.assertIsNone(p.s.wait_window("Success", 0, "--pid", str(p.pid)))
        self.assertEqual(len(web.abandoned), 1)
        # A fresh window sends as usual.
        web.answer("/php/feedback.php", "OK")
        w = self.open_feedback(p)
        self.write_and_send(p, w, "Second try")
        box, texts, buttons = self.message_box(p, "Success")
        p.s.probe("click", "hwnd:" + box["hwnd"], str(buttons[0]["id"]))

    def test_someone_posing_as_the_host_never_gets_the_feedback(self):
        web = self.web(impostor=True, **{"/php/feedback.php": "OK", "/php/check2.php": update_answer("3.4")})
        p = self.program()
        p.start()
        p.wait_main()
        w = self.open_feedback(p)
        self.write_and_send(p, w, "Private words")
        box, texts, buttons = self.message_box(p, "Failure")
        self.assertEqual(texts, ["Something went wrong. Your feedback could not be delivered.\r\rPlease try again later."])
        self.assertEqual([r.path for r in web.requests if r.scheme == "http"], [],
                         "the message and the address went out in clear text")
        p.s.probe("click", "hwnd:" + box["hwnd"], str(buttons[0]["id"]))
        self.assertTrue(p.s.wait_gone("Failure", 10, "--pid", str(p.pid)))
        self.assertEqual(child(p.s.probe("dump", "hwnd:" + w["hwnd"]), MEMO)["text"], "Private words")

    def test_empty_message_sends_nothing_and_a_bad_address_says_so(self):
        web = self.web(**{"/php/feedback.php": "OK", "/php/check2.php": update_answer("3.4")})
        p = self.program()
        p.start()
        p.wait_main()
        w = self.open_feedback(p)
        p.s.probe("settext", "hwnd:" + w["hwnd"], str(MEMO), "  \r\n\r\n  ")
        p.s.probe("click", "hwnd:" + w["hwnd"], str(SEND))
        time.sleep(2)
        self.assertIsNone(p.s.wait_window("Failure", 1, "--pid", str(p.pid)))
        self.assertIsNone(p.s.wait_window("Success", 1, "--pid", str(p.pid)))
        p.s.probe("settext", "hwnd:" + w["hwnd"], str(MEMO), "Hello")
        p.s.probe("settext", "hwnd:" + w["hwnd"], str(ADDRESS), "me@example")
        p.s.probe("click", "hwnd:" + w["hwnd"], str(SEND))
        box, texts, buttons = self.message_box(p, "Failure")
        shot("feedback_invalid_address")
        self.assertEqual(texts, ["Invalid e-mail address!"])
        p.s.probe("click", "hwnd:" + box["hwnd"], str(buttons[0]["id"]))
        self.assertTrue(p.s.wait_gone("Failure", 10, "--pid", str(p.pid)))
        self.assertEqual([r for r in web.requests if r.path == "/php/feedback.php"], [])
        self.assertIsNotNone(p.s.wait_window("Perdurix feedback", 1, "--class", FEEDBACK_CLASS))
