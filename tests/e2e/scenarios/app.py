"""The program as a whole: a fresh start, the settings file, the "/auto" switch and the tray icon,
Reset to Defaults, Start with Windows, Exit, one instance per data folder, and where the data is kept."""

import os
import re
import shutil
import subprocess
import time

from harness import (AUTO_CHECK, CHECK_NOW, EXIT, GRID, HEADERS, INSERT_TO_LIST, MAIN_CLASS, PAGES, PERIOD_SPIN,
                     PROCESS_EDIT, RESET_TO_DEFAULTS, SELECT_PROCESS, SELECT_START_FILE, SETTLE, START_FILE_EDIT,
                     START_WITH_WINDOWS, STATUS_BAR, TITLE, TRAY_EXIT, E2ETest, appdata_folder, child, grid_items,
                     ini_bytes, insert_to_list, message_box, period_row_visible, period_text, press, read_ini,
                     read_when_changed, reg, session, shot, snapshot, status_text, wait_until, windows_of_class)
from wine_session import windows_path


# -------------------------------------------------------------------------------------------------
# A fresh start


class FreshStart(E2ETest):
    def test_window_shows_empty_list_and_writes_nothing(self):
        p = self.program()
        p.start()
        w = p.wait_main()
        time.sleep(SETTLE)
        d = p.dump()
        shot("fresh_start")
        win = d["window"]
        self.assertEqual((win["class"], win["title"]), (MAIN_CLASS, TITLE))
        self.assertTrue(win["visible"])
        self.assertFalse(win["iconic"])
        grid = child(d, GRID, "SysListView32")
        # The three stored columns, and the state and restarts of each entry, which only the window
        # shows.
        self.assertEqual([c["text"] for c in grid["columns"]], HEADERS + ["State", "Restarts"])
        self.assertEqual(grid["column_widths"], [162, 196, 164, 130, 70])
        self.assertEqual(grid_items(d), [("", "", "")], "a fresh list holds only the empty last row")
        self.assertEqual(period_text(d), "60")
        self.assertTrue(period_row_visible(d), "auto check is on by default, so the period row shows")
        self.assertEqual(child(d, PERIOD_SPIN)["range"], [10, 99999999])
        # The countdown is on by default: the button counts down from the period.
        caption = re.fullmatch(r"Check Now \((\d+) seconds\)", child(d, CHECK_NOW)["text"])
        self.assertIsNotNone(caption, child(d, CHECK_NOW)["text"])
        self.assertTrue(60 - SETTLE - 15 <= int(caption.group(1)) <= 60, caption.group(0))
        self.assertEqual(child(d, PAGES)["pages"], ["Add", "History"])
        self.assertEqual([child(d, i)["text"].replace("&", "") for i in (SELECT_PROCESS, SELECT_START_FILE,
                                                                          INSERT_TO_LIST)],
                         ["Select...", "Select...", "Insert to List"])
        for control in (PROCESS_EDIT, START_FILE_EDIT, INSERT_TO_LIST, STATUS_BAR, GRID):
            self.assertTrue(child(d, control)["visible"], f"control {control} is hidden")
        self.assertEqual((win["client_width"], win["client_height"]), (742, 486))
        # Centred on the (1280 x 1024) screen at first show.
        r = win["rect"]
        self.assertLessEqual(abs((r["left"] + r["right"]) / 2 - 640), 2, r)
        self.assertLessEqual(abs((r["top"] + r["bottom"]) / 2 - 512), 2, r)
        # The start writes nothing: no settings, no list, and the writable test left no chk.tmp.
        self.assertEqual(p.files(), ["perdurix.exe"])
        self.assertEqual(os.listdir(p.elsewhere), [])
        self.assertEqual(w["pid"], p.window()["pid"])


# -------------------------------------------------------------------------------------------------
# Hand-written settings


def tray_icons(s):
    """The notification-area icons Wine shows. With no XEMBED tray manager on the display, Wine's
    X11 driver puts them into a window of its own, "Wine System Tray" (class
    __winex11_standalone_tray, owned by explorer.exe), one child window per icon."""
    icons = []
    for w in s.windows():
        if w["class"] == "__winex11_standalone_tray" and w["visible"]:
            d = s.probe("dump", "hwnd:" + w["hwnd"])
            for c in d["children"]:
                if c["class"] == "__winex11_tray_icon" and c["visible"]:
                    ox, oy = w["client_origin"]
                    r = c["rect"]
                    icons.append({"hwnd": c["hwnd"], "tray": w["hwnd"],
                                  "center": (ox + (r["left"] + r["right"]) // 2, oy + (r["top"] + r["bottom"]) // 2)})
    return icons


PERIOD_CASES = [
    # stored Period, shown text, what the file holds afterwards (None: the file is not touched)
    ("5", "10", "10"),
    ("0x3C", "60", None),
    ("0X1e", "30", "30"),
    ("$64", "100", "100"),
    ("abc", "60", None),
    ("123456789", "99999999", "99999999"),
    ("-7", "10", "10"),
    ("", "60", None),
]

AUTO_CHECK_CASES = [
    # stored AutoCheck (None: key absent), period row visible
    (None, True),
    ("ON", True),
    ("off", True),
    ("Off ", True),
    ("OFF", False),
]


class Settings(E2ETest):
    def test_period_is_read_brought_into_range_and_written_back(self):
        for stored, shown, written in PERIOD_CASES:
            with self.subTest(period=stored):
                original = ini_bytes(Period=stored)
                p = self.program({"settings.ini": original})
                try:
                    p.start()
                    p.wait_main()
                    time.sleep(1)
                    self.assertEqual(period_text(p.dump()), shown)
                    if written is None:
                        self.assertEqual(p.read("settings.ini"), original, "a period of 60 is not written back")
                    else:
                        self.assertEqual(read_ini(p.path("settings.ini")).get("Settings", {}).get("Period"), written)
                    self.assertEqual(p.files(), ["perdurix.exe", "settings.ini"])
                finally:
                    p.close()

    def test_auto_check_off_only_when_exactly_OFF(self):
        for stored, visible in AUTO_CHECK_CASES:
            with self.subTest(auto_check=stored):
                files = {"settings.ini": ini_bytes(AutoCheck=stored)} if stored is not None else {}
                p = self.program(files)
                try:
                    p.start()
                    p.wait_main()
                    time.sleep(1)
                    d = p.dump()
                    self.assertEqual(period_row_visible(d), visible)
                    # The grid fills what the two 35-pixel rows above it leave: a hidden period
                    # row gives its place to the grid.
                    self.assertEqual(child(d, GRID)["rect"]["top"], 70 if visible else 35)
                    if stored == "OFF":
                        shot("settings_auto_check_OFF")
                finally:
                    p.close()

    def test_tray_option_only_when_exactly_ON(self):
        for stored, to_tray in (("on", False), ("On", False), ("ON", True)):
            with self.subTest(minimize_to_tray=stored):
                p = self.program({"settings.ini": ini_bytes(MinimizeToSystemTray=stored)})
                try:
                    before = {i["hwnd"] for i in tray_icons(p.s)}
                    p.start("/auto")
                    p.wait_main(visible=False)
                    time.sleep(SETTLE)
                    w = p.window()
                    new_icons = [i for i in tray_icons(p.s) if i["hwnd"] not in before]
                    if to_tray:
                        self.assertFalse(w["visible"], "with the tray option the window is hidden")
                        self.assertEqual(len(new_icons), 1, "one tray icon appears")
                    else:
                        self.assertTrue(w["visible"], "without the tray option the window stays on the taskbar")
                        self.assertTrue(w["iconic"], "/auto minimises the window")
                        self.assertEqual(new_icons, [])
                finally:
                    p.close()


# -------------------------------------------------------------------------------------------------
# The "/auto" switch and the tray icon


class AutoSwitch(E2ETest):
    def test_auto_with_tray_option_hides_window_and_icon_click_restores_it(self):
        p = self.program({"settings.ini": ini_bytes(MinimizeToSystemTray="ON")})
        before = {i["hwnd"] for i in tray_icons(p.s)}
        p.start("/auto")
        p.wait_main(visible=False)
        time.sleep(SETTLE)
        self.assertFalse(p.window()["visible"], "no visible main window in the tray state")
        icons = [i for i in tray_icons(p.s) if i["hwnd"] not in before]
        self.assertEqual(len(icons), 1, "exactly one new tray icon")
        x, y = icons[0]["center"]
        # The icon's hint is the window caption: hover and read the tooltip Wine shows.
        p.s.xdotool("mousemove", str(x), str(y))
        tips = []
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not tips:
            time.sleep(0.5)
            tips = [p.s.probe("dump", "hwnd:" + w["hwnd"])["text"] for w in p.s.windows()
                    if w["class"] == "tooltips_class32" and w["visible"] and w["owner"] == icons[0]["tray"]]
        shot("auto_switch_tray_icon")
        self.assertEqual(tips, [TITLE], "the tray icon's hint")
        p.s.xdotool("click", "1")  # a real click on the icon's window
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not p.window()["visible"]:
            time.sleep(0.2)
        time.sleep(1)
        w = p.window()
        shot("auto_switch_restored_from_tray")
        self.assertTrue(w["visible"], "a click on the tray icon shows the window")
        self.assertFalse(w["iconic"], "and restores it to its normal size")
        self.assertNotIn(icons[0]["hwnd"], {i["hwnd"] for i in tray_icons(p.s)}, "the icon is hidden again")
        self.assertEqual(period_text(p.dump()), "60")

    def test_auto_without_tray_option_minimises_to_taskbar(self):
        p = self.program()
        before = {i["hwnd"] for i in tray_icons(p.s)}
        p.start("/auto")
        p.wait_main(visible=False)
        time.sleep(SETTLE)
        w = p.window()
        self.assertTrue(w["visible"])
        self.assertTrue(w["iconic"])
        self.assertEqual([i for i in tray_icons(p.s) if i["hwnd"] not in before], [])
        self.assertEqual(p.files(), ["perdurix.exe"])

    def test_switch_is_exact_and_only_the_first_argument(self):
        for args in (["/AUTO"], ["/Auto"], ["-auto"], ["x", "/auto"], ["/auto "]):
            with self.subTest(args=args):
                p = self.program({"settings.ini": ini_bytes(MinimizeToSystemTray="ON")})
                try:
                    p.start(*args)
                    p.wait_main()
                    time.sleep(SETTLE)
                    w = p.window()
                    self.assertTrue(w["visible"])
                    self.assertFalse(w["iconic"])
                finally:
                    p.close()


# -------------------------------------------------------------------------------------------------
# Reset to Defaults

RESET_FILES = {
    "settings.ini": ini_bytes(Period=30, AutoCheck="OFF", MinimizeToSystemTray="ON"),
    "list.csv": b"notepad.exe;C:\\Windows\\notepad.exe;\r\nSpooler;[SERVICE];\r\n",
}


class ResetToDefaults(E2ETest):
    def confirmation(self, p):
        """Posts Reset to Defaults and returns the confirmation dialog of that instance."""
        p.command(RESET_TO_DEFAULTS)
        dialog = p.s.wait_window("Confirmation", 20, "--pid", str(p.pid))
        self.assertIsNotNone(dialog, "no window titled \"Confirmation\" appeared")
        d = p.s.probe("dump", "hwnd:" + dialog["hwnd"])
        texts = [c["text"] for c in d["children"] if c["visible"]]
        self.assertTrue(any(t.strip() == "Restart Application?" for t in texts), texts)
        buttons = {c["text"]: c["id"] for c in d["children"] if c["class"].lower() == "button" and c["visible"]}
        self.assertEqual(sorted(buttons), ["No", "Yes"])
        return dialog, buttons

    def test_yes_deletes_files_and_restarts_with_defaults(self):
        p = self.program(RESET_FILES)
        p.start()
        p.wait_main()
        d = p.dump()
        self.assertEqual(len(grid_items(d)), 3)
        self.assertFalse(period_row_visible(d))
        old_pid = p.pid
        dialog, buttons = self.confirmation(p)
        shot("reset_confirmation")
        p.s.probe("click", "hwnd:" + dialog["hwnd"], str(buttons["Yes"]))
        self.assertIsNotNone(p.wait_exit(20), "the old instance ends")
        w = p.wait_main(exclude_pid=old_pid)
        self.assertNotEqual(w["pid"], old_pid)
        time.sleep(SETTLE)
        d = p.dump()
        shot("reset_restarted")
        self.assertEqual(grid_items(d), [("", "", "")])
        self.assertEqual(period_text(d), "60")
        self.assertTrue(period_row_visible(d))
        self.assertFalse(d["window"]["iconic"])
        # The list is kept aside before it goes, and the new instance says where.
        self.assertEqual(p.files(), ["list.csv.reset.bak", "perdurix.exe"],
                         "both data files are gone and the new start writes none")
        with open(p.path("list.csv.reset.bak"), "rb") as kept:
            self.assertEqual(kept.read(), RESET_FILES["list.csv"])
        self.assertEqual(status_text(d), "Reset to Defaults kept your list in " + windows_path(p.path("list.csv.reset.bak")))
        self.assertEqual(len(p.main_windows()), 1, "only the new instance runs")

    def test_no_changes_nothing(self):
        p = self.program(RESET_FILES)
        p.start()
        p.wait_main()
        before = snapshot(p.folder)
        dialog, buttons = self.confirmation(p)
        p.s.probe("click", "hwnd:" + dialog["hwnd"], str(buttons["No"]))
        self.assertTrue(p.s.wait_gone("Confirmation", 10, "--pid", str(p.pid)))
        time.sleep(SETTLE)
        self.assertIsNone(p.process.poll(), "the program keeps running")
        self.assertEqual([w["pid"] for w in p.main_windows()], [p.pid], "no second instance")
        d = p.dump()
        self.assertEqual(len(grid_items(d)), 3)
        self.assertEqual(period_text(d), "30")
        self.assertEqual(snapshot(p.folder), before)


# -------------------------------------------------------------------------------------------------
# Start with Windows

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def run_value():
    """The text of the Run key's value "Perdurix" as Windows' own reg.exe reads it, None when there is none."""
    code, out = reg("query", RUN_KEY, "/v", "Perdurix")
    if code != 0:
        return None
    found = re.search(r"^\s*Perdurix\s+REG_SZ\s+(.*?)\s*$", out, re.M)
    assert found, f"reg query gave {out!r}"
    return found.group(1)


class StartWithWindows(E2ETest):
    """The item writes the value "Perdurix" to the current user's Run key and removes it again,
    read back with reg.exe in the program's prefix; Reset to Defaults removes it too."""

    def setUp(self):
        reg("delete", RUN_KEY, "/v", "Perdurix", "/f")
        self.addCleanup(reg, "delete", RUN_KEY, "/v", "Perdurix", "/f")

    def written(self, p):
        return f'"{windows_path(p.exe)}" /auto'

    def test_the_item_writes_and_removes_the_value(self):
        p = self.started()
        time.sleep(1)
        self.assertIsNone(run_value())
        p.command(START_WITH_WINDOWS)
        self.assertEqual(wait_until(lambda: run_value() == self.written(p), 10) and run_value(), self.written(p))
        p.command(START_WITH_WINDOWS)
        self.assertTrue(wait_until(lambda: run_value() is None, 10), f"the value stayed: {run_value()!r}")
        self.assertEqual(p.files(), ["perdurix.exe"], "the choice is not kept in settings.ini")
        self.assertEqual(windows_of_class(p, "#32770"), [], "no message box")

    def test_a_value_written_elsewhere_is_what_the_item_shows_and_acts_on(self):
        p = self.started()
        # This program, spelt as another tool might have written it: no quotes, other case.
        code, out = reg("add", RUN_KEY, "/v", "Perdurix", "/t", "REG_SZ", "/d", windows_path(p.exe).upper(), "/f")
        self.assertEqual(code, 0, out)
        # Open the menu "Options" with the mouse, as a user does: it reads the key as it opens.
        win = p.window()
        x, y = win["client_origin"]
        p.s.xdotool("mousemove", str(x + 50), str(y - 10), "click", "1")
        self.assertTrue(wait_until(lambda: [w for w in p.s.windows() if w["class"] == "#32768" and w["visible"]], 10),
                        "the menu did not open")
        time.sleep(0.5)
        shot("start_with_windows_checked_after_a_change_elsewhere")
        p.s.xdotool("key", "Escape")
        p.command(START_WITH_WINDOWS)
        self.assertTrue(wait_until(lambda: run_value() is None, 10), f"the value stayed: {run_value()!r}")
        # A value that starts another copy is not this program's: a click puts this one in its place.
        reg("add", RUN_KEY, "/v", "Perdurix", "/t", "REG_SZ", "/d", r'"C:\Other\perdurix.exe" /auto', "/f")
        p.command(START_WITH_WINDOWS)
        self.assertEqual(wait_until(lambda: run_value() == self.written(p), 10) and run_value(), self.written(p))

    def test_reset_to_defaults_removes_the_value(self):
        p = self.started()
        p.command(START_WITH_WINDOWS)
        self.assertTrue(wait_until(lambda: run_value() == self.written(p), 10), run_value())
        old_pid = p.pid
        p.command(RESET_TO_DEFAULTS)
        box, texts, buttons = message_box(p, "Confirmation")
        press(p, box, buttons, "Yes")
        self.assertIsNotNone(p.wait_exit(20), "the old instance ends")
        p.wait_main(exclude_pid=old_pid)
        self.assertIsNone(run_value(), "Reset to Defaults removed the value")


# -------------------------------------------------------------------------------------------------
# Exit


class Exit(E2ETest):
    def test_exit_ends_the_program_and_writes_nothing(self):
        fixtures = {
            "empty_folder": {},
            "with_data_files": {"settings.ini": ini_bytes(Period=30, DisplayCountdown="OFF"),
                                "list.csv": b"notepad.exe,C:\\Windows\\notepad.exe,\r\n"},
        }
        ways = {"file_exit": lambda p: p.command(EXIT), "close_window": lambda p: p.close_window()}
        for fixture, files in fixtures.items():
            for way, end in ways.items():
                with self.subTest(fixture=fixture, way=way):
                    p = self.program(files)
                    try:
                        p.start()
                        p.wait_main()
                        time.sleep(1)
                        before = snapshot(p.folder)
                        end(p)
                        self.assertEqual(p.wait_exit(20), 0, "the process ends normally")
                        self.assertEqual(p.main_windows(), [])
                        self.assertEqual(snapshot(p.folder), before)
                    finally:
                        p.close()

    def test_tray_menu_exit_from_tray_state(self):
        p = self.program({"settings.ini": ini_bytes(MinimizeToSystemTray="ON")})
        p.start("/auto")
        p.wait_main(visible=False)
        time.sleep(SETTLE)
        self.assertFalse(p.window()["visible"])
        before = snapshot(p.folder)
        p.command(TRAY_EXIT)
        self.assertEqual(p.wait_exit(20), 0)
        self.assertEqual(snapshot(p.folder), before)


# -------------------------------------------------------------------------------------------------
# One instance per data folder


class SingleInstance(E2ETest):
    """A second start on the data folder of a running instance brings that one forward and ends;
    with "/auto" it ends without a word. Copies with data folders of their own run side by side."""

    def assert_handed_over(self, p, code, before, others=()):
        self.assertEqual(code, 0, "the second start ends normally")
        self.assertEqual(sorted(w["pid"] for w in p.main_windows()), sorted([p.pid, *(o.pid for o in others)]),
                         "no main window of the second start: only the first instance's")
        self.assertIsNone(p.process.poll(), "the first instance keeps running")
        self.assertEqual(snapshot(p.folder), before, "the second start wrote nothing")

    def test_second_start_brings_the_running_window_forward_and_ends(self):
        states = [
            # the first instance's state, its settings, its arguments
            ("shown", {}, ()),
            ("minimised_to_the_taskbar", {}, ("/auto",)),
            ("in_the_tray", {"settings.ini": ini_bytes(MinimizeToSystemTray="ON")}, ("/auto",)),
        ]
        for state, files, args in states:
            with self.subTest(state):
                p = self.program(dict(files, **{"list.csv": b"first.exe;C:\\first.exe;\r\n"}))
                try:
                    icons_before = {i["hwnd"] for i in tray_icons(p.s)}
                    p.start(*args)
                    p.wait_main(visible=not args)
                    time.sleep(SETTLE)
                    # Another program's window in front: a copy with a data folder of its own.
                    other = self.program()
                    other.start(alone=False)
                    other.wait_main(exclude_pid=p.pid)
                    time.sleep(1)
                    w = p.window()
                    icons = [i for i in tray_icons(p.s) if i["hwnd"] not in icons_before]
                    self.assertEqual((w["visible"], w["iconic"], w["foreground"], len(icons)),
                                     {"shown": (True, False, False, 0),
                                      "minimised_to_the_taskbar": (True, True, False, 0),
                                      "in_the_tray": (False, True, False, 1)}[state])
                    before = snapshot(p.folder)
                    self.assert_handed_over(p, p.start_again(), before, [other])
                    wait_until(lambda: p.window()["visible"] and not p.window()["iconic"], 10)
                    time.sleep(1)  # for the screen to show it too
                    w = p.window()
                    shot(f"single_instance_forward_from_{state}")
                    self.assertTrue(w["visible"], "the first instance's window is shown")
                    self.assertFalse(w["iconic"], "at its normal size")
                    self.assertTrue(w["foreground"], "the active window")
                    # The probe lists the top-level windows in their order on the screen, topmost first.
                    mains = [x["pid"] for x in p.s.windows() if x["class"] == MAIN_CLASS]
                    self.assertLess(mains.index(p.pid), mains.index(other.pid), "above the other window")
                    self.assertEqual([i for i in tray_icons(p.s) if i["hwnd"] not in icons_before], [],
                                     "and its tray icon is gone")
                    self.assertEqual(grid_items(p.dump()), [("first.exe", "C:\\first.exe", ""), ("", "", "")])
                finally:
                    p.close()

    def test_second_start_with_auto_ends_quietly(self):
        states = [
            ("minimised_to_the_taskbar", {}),
            ("in_the_tray", {"settings.ini": ini_bytes(MinimizeToSystemTray="ON")}),
        ]
        for state, files in states:
            with self.subTest(state):
                p = self.program(files)
                try:
                    icons_before = {i["hwnd"] for i in tray_icons(p.s)}
                    p.start("/auto")
                    p.wait_main(visible=False)
                    time.sleep(SETTLE)
                    first = p.window()
                    icons = [i["hwnd"] for i in tray_icons(p.s) if i["hwnd"] not in icons_before]
                    before = snapshot(p.folder)
                    self.assert_handed_over(p, p.start_again("/auto"), before)
                    time.sleep(SETTLE)
                    w = p.window()
                    self.assertEqual((w["visible"], w["iconic"]), (first["visible"], True), "the window stays put")
                    self.assertEqual([i["hwnd"] for i in tray_icons(p.s) if i["hwnd"] not in icons_before], icons,
                                     "the tray icon stays as it was")
                finally:
                    p.close()

    def test_another_spelling_of_the_program_path_is_the_same_folder(self):
        p = self.program()
        p.start()
        p.wait_main()
        before = snapshot(p.folder)
        self.assert_handed_over(p, p.start_again(exe=windows_path(p.exe).upper()), before)

    def test_two_starts_at_once_leave_one_instance(self):
        p = self.program()
        starts = [p.s.start(p.exe, (), cwd=p.elsewhere) for _ in range(2)]
        p.wait_main()
        time.sleep(SETTLE)
        codes = [s.poll() for s in starts]
        self.assertEqual(sorted(codes, key=lambda c: c is None), [0, None], "one ended, one runs")
        self.assertEqual(len(p.main_windows()), 1)
        p.process = starts[codes.index(None)]

    def test_copies_in_other_folders_run_side_by_side(self):
        p = self.program({"list.csv": b"first.exe;C:\\first.exe;\r\n"})
        q = self.program({"list.csv": b"second.exe;C:\\second.exe;\r\n"})
        p.start()
        p.wait_main()
        q.start(alone=False)
        q.wait_main(exclude_pid=p.pid)
        time.sleep(SETTLE)
        shot("single_instance_side_by_side")
        self.assertIsNone(q.process.poll(), "the copy in another folder keeps running")
        self.assertEqual(sorted(w["pid"] for w in p.main_windows()), sorted([p.pid, q.pid]))
        self.assertEqual(grid_items(p.dump())[0], ("first.exe", "C:\\first.exe", ""))
        self.assertEqual(grid_items(q.dump())[0], ("second.exe", "C:\\second.exe", ""))

    def test_copies_that_share_the_per_user_folder_are_one_instance(self):
        # Program folders that hold a "chk.tmp" both keep their data in the same per-user folder.
        data = appdata_folder()
        shutil.rmtree(os.path.dirname(data), ignore_errors=True)
        self.addCleanup(shutil.rmtree, os.path.dirname(data), True)
        p = self.program({"chk.tmp": b""})
        q = self.program({"chk.tmp": b""})
        p.start()
        p.wait_main()
        time.sleep(SETTLE)
        before = snapshot(p.folder)
        self.assert_handed_over(p, q.start_again(), before)
        self.assertEqual(q.files(), ["chk.tmp", "perdurix.exe"])


# -------------------------------------------------------------------------------------------------
# The data folder


class DataFolder(E2ETest):
    def setUp(self):
        self.data = appdata_folder()
        shutil.rmtree(os.path.dirname(self.data), ignore_errors=True)
        self.addCleanup(shutil.rmtree, os.path.dirname(self.data), True)

    def test_chk_tmp_in_program_folder_sends_data_to_appdata(self):
        p = self.program({"chk.tmp": b"left here by someone else\r\n"})
        before = os.stat(p.path("chk.tmp"))
        p.start()
        p.wait_main()
        self.assertTrue(os.path.isdir(self.data), "TANWICK\\Perdurix is created in the application-data folder")
        self.assertTrue(period_row_visible(p.dump()))
        p.command(AUTO_CHECK)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not os.path.exists(os.path.join(self.data, "settings.ini")):
            time.sleep(0.2)
        self.assertEqual(read_ini(os.path.join(self.data, "settings.ini")).get("Settings", {}).get("AutoCheck"), "OFF")
        self.assertFalse(period_row_visible(p.dump()), "turning auto check off hides the period row")
        self.assertEqual(p.files(), ["chk.tmp", "perdurix.exe"], "nothing is written beside the program")
        self.assertEqual(p.read("chk.tmp"), b"left here by someone else\r\n")
        self.assertEqual(os.stat(p.path("chk.tmp")).st_mtime_ns, before.st_mtime_ns)

    def test_chk_tmp_loads_the_list_from_appdata(self):
        os.makedirs(self.data)
        with open(os.path.join(self.data, "list.csv"), "wb") as f:
            f.write(b"from_appdata.exe,C:\\a.exe,\r\n")
        p = self.program({"chk.tmp": b"", "list.csv": b"beside_program.exe,C:\\b.exe,\r\n"})
        p.start()
        p.wait_main()
        self.assertEqual(grid_items(p.dump()), [("from_appdata.exe", "C:\\a.exe", ""), ("", "", "")])

    def make_read_only(self, p):
        """Makes the program's folder one that the program cannot write: a read-only bind mount
        (root ignores permission bits), or, where mounting is not allowed, a "chk.tmp" left in it,
        which the program's writable test takes for the same."""
        mounted = subprocess.run(["mount", "--bind", p.folder, p.folder], capture_output=True).returncode == 0
        if mounted:
            self.addCleanup(subprocess.run, ["umount", "-l", p.folder], capture_output=True)
            mounted = subprocess.run(["mount", "-o", "remount,ro,bind", p.folder],
                                     capture_output=True).returncode == 0
        if not mounted:
            p.write("chk.tmp", b"")

    def test_read_only_program_folder_starts_from_a_copy_of_the_lists_beside_it(self):
        beside_list = b"beside.exe,C:\\beside.exe,\r\nSpooler,[SERVICE],\r\n"
        beside_settings = ini_bytes(Period="30", AutoCheck="ON")
        p = self.program({"list.csv": beside_list, "settings.ini": beside_settings})
        self.make_read_only(p)
        before = snapshot(p.folder)
        p.start()
        p.wait_main()
        d = p.dump()
        self.assertEqual(grid_items(d), [("beside.exe", "C:\\beside.exe", ""), ("Spooler", "[SERVICE]", ""),
                                         ("", "", "")])
        self.assertEqual(period_text(d), "30", "the settings came along")
        box, texts, buttons = message_box(p, "INFORMATION")
        shot("data_folder_lists_copied")
        info = session().probe("info")
        self.assertIn(info["appdata"] + "\\TANWICK\\Perdurix\\", " ".join(texts), "says where the lists now live")
        press(p, box, buttons, "OK")
        with open(os.path.join(self.data, "list.csv"), "rb") as f:
            self.assertEqual(f.read(), beside_list)
        with open(os.path.join(self.data, "settings.ini"), "rb") as f:
            self.assertEqual(f.read(), beside_settings)
        # A change goes to the new folder; the files beside the program stay as they were.
        insert_to_list(p, "x.exe", "C:\\x.exe")
        self.assertEqual(read_when_changed(p, os.path.join(self.data, "list.csv"), beside_list),
                         beside_list + b"x.exe,C:\\x.exe,\r\n")
        p.close_window()
        self.assertEqual(p.wait_exit(20), 0)
        self.assertEqual(snapshot(p.folder), before)

        # Said once: the next start uses the copy and says nothing.
        p.start()
        p.wait_main()
        self.assertEqual(len(grid_items(p.dump())), 4)
        self.assertIsNone(p.s.wait_window("INFORMATION", 3, "--class", "#32770", "--pid", str(p.pid)))

    def test_writable_program_folder_keeps_data_beside_the_program(self):
        p = self.program()
        p.start()
        p.wait_main()
        p.command(AUTO_CHECK)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not os.path.exists(p.path("settings.ini")):
            time.sleep(0.2)
        self.assertEqual(read_ini(p.path("settings.ini")).get("Settings", {}).get("AutoCheck"), "OFF")
        self.assertEqual(p.files(), ["perdurix.exe", "settings.ini"])
        self.assertFalse(os.path.exists(os.path.dirname(self.data)), "nothing goes to the application-data folder")


class Diagnostics(E2ETest):
    def test_start_and_cycles_reach_the_debuggers_output(self):
        # Wine prints what a program hands to OutputDebugString, as a debugger or DebugView would
        # show it on Windows: Wine 8 in its channel "seh" ("warn:seh:OutputDebugStringA"), later
        # ones in "debugstr".
        p = self.program({"list.csv": b"notepad.exe,C:\\windows\\notepad.exe,\r\nSpooler,[SERVICE],\r\n"})
        log = os.path.join(p.elsewhere, "debug.log")
        p.start(log=log, env={"WINEDEBUG": "-all,+debugstr,warn+seh"})
        p.wait_main()

        def lines():
            with open(log, "rb") as f:
                return [line for line in f.read().decode("utf-8", "replace").splitlines() if "OutputDebugString" in line and "Perdurix: " in line]

        folder = windows_path(p.folder).rstrip("\\") + "\\"
        start = re.compile(r"Perdurix: start: Perdurix \d+\.\d+, data folder (.*), 2 entries")
        self.assertTrue(wait_until(lambda: any(start.search(line) for line in lines()), 10), lines())
        found = next(start.search(line) for line in lines() if start.search(line))
        # Wine doubles the backslashes of what it prints.
        self.assertEqual(found.group(1).replace("\\\\", "\\").lower(), folder.lower())
        p.command(CHECK_NOW)
        cycle = re.compile(r"Perdurix: check cycle: 2 entries in \d+ ms")
        self.assertTrue(wait_until(lambda: any(cycle.search(line) for line in lines()), 20), lines())
