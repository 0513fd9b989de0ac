#!/usr/bin/env python3
"""End-to-end tests: the real perdurix.exe under Wine and Xvfb, judged from outside.

    run_e2e.py --exe perdurix.exe --probe perdurix_probe.exe [--helper watched_helper.exe]
               [--shots DIR] [--display :N]
               [scenario ...]

Scenarios: fresh_start, list_files, settings, auto_switch, reset, exit, single_instance, data_folder,
about, watchdog, service, hung_restart, long_cycle, modal_restart, exit_long_cycle, restart_at_once,
quick_exits, editing, select_dialog, csv_export, outside_edit, and the online
ones update_popup, update_limits, feedback. The watchdog's scenarios need --helper, the
watched_helper.exe that they keep running; select_dialog runs copies of it as processes to pick.
The online ones need a program built for a web host on a loopback address, named with
--web-host, and --trust perdurix_trust_root.exe; as root they listen on its ports 443 and 80.
All but the online ones run when none is named. Every case runs a copy of perdurix.exe in a
new, empty folder (the program
keeps its data beside itself when that folder is writable). One run of this script makes one
Wine prefix and, unless --display names one, one Xvfb display of its own, so several runs can
go in parallel. The last line of output is "N passed, M failed"; the exit code is non-zero when
anything failed.
"""

import argparse
import csv
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import WINE, ProbeError, WineSession, windows_path  # noqa: E402
from web_host import Answer, TestPki, WebHost, parse_form, trust_root  # noqa: E402
import program_ids  # noqa: E402

TITLE = "TANWICK - Perdurix"
MAIN_CLASS = "TAppForm"
HEADERS = ["Process / Service", "Start Executable", "Start Directory (Optional)"]

# Menu commands and the main window's controls, read from the program's headers. Wine cannot
# read another process's menus, but their commands can be posted to the window.
COMMANDS = program_ids.scope("cmd")
EXIT = COMMANDS.Exit
AUTO_CHECK = COMMANDS.AutoCheck
RESTART_UNRESPONSIVE = COMMANDS.RestartUnresponsiveApplications
# Makes the helper's window thread stop reading its messages, so that the system calls it hung.
HELPER_HANG = program_ids.constant("tests/helper/watched_helper.cpp", "kHangCommand")
RESET_TO_DEFAULTS = COMMANDS.ResetToDefaults
TRAY_EXIT = COMMANDS.TrayExit
CHECK_NOW = COMMANDS.CheckNow
PERIOD_EDIT = COMMANDS.PeriodEdit
PERIOD_SPIN = COMMANDS.PeriodSpin
GRID = COMMANDS.Grid
PAGES = COMMANDS.Pages
PROCESS_EDIT = COMMANDS.ProcessEdit
SELECT_PROCESS = COMMANDS.SelectProcessButton
START_FILE_EDIT = COMMANDS.StartFileEdit
SELECT_START_FILE = COMMANDS.SelectStartFileButton
INSERT_TO_LIST = COMMANDS.InsertToList
STATUS_BAR = COMMANDS.StatusBar

START_TIMEOUT = 40   # first window of a program in a warm prefix takes 1-3 s; be generous
SETTLE = 3           # "a few seconds" after start-up for anything the program would write

CONFIG = argparse.Namespace(exe=None, probe=None, helper=None, shots=None, display=None, web_host=None,
                            trust=None)
_SESSION = None


def session():
    """The Wine prefix and display of this run, made on first use."""
    global _SESSION
    if _SESSION is None:
        _SESSION = WineSession(CONFIG.probe, CONFIG.display)
    return _SESSION


def shot(name):
    if CONFIG.shots:
        session().screenshot(os.path.join(CONFIG.shots, name + ".png"))


def child(dump, control_id, cls=None):
    for c in dump["children"]:
        if c["id"] == control_id and (cls is None or c["class"].lower() == cls.lower()):
            return c
    raise AssertionError(f"no control with id {control_id} ({cls}) in the window; children: "
                         + ", ".join(f"{c['class']}#{c['id']}" for c in dump["children"]))


def grid_items(dump):
    return [tuple(row) for row in child(dump, GRID, "SysListView32")["items"]]


def period_text(dump):
    return child(dump, PERIOD_EDIT)["text"]


def period_row_visible(dump):
    # The row's panel decides; a child of a hidden panel is not visible either.
    return child(dump, PERIOD_EDIT)["visible"]


def read_ini(path):
    """Sections of an INI file as {section: {key: value}}, keys case as written."""
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        text = data.decode("utf-16")
    elif data.startswith(b"\xef\xbb\xbf"):
        text = data[3:].decode("utf-8")
    else:
        text = data.decode("cp1252", "replace")
    sections, current = {}, None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current[key.strip()] = value.strip()
    return sections


def ini_bytes(**keys):
    return ("[Settings]\r\n" + "".join(f"{k}={v}\r\n" for k, v in keys.items())).encode("ascii")


def snapshot(folder):
    """Names, sizes, times and contents of the files in a folder."""
    result = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        st = os.stat(path)
        with open(path, "rb") as f:
            result[name] = (st.st_size, st.st_mtime_ns, f.read())
    return result


def linux_processes(*extra):
    """(pid, command line, *contents) of every Linux process: its raw /proc command line and the
    raw contents of the other /proc files named in `extra` (for example "stat", "environ").
    Processes that end while they are read are left out."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            contents = []
            for name in ("cmdline",) + extra:
                with open(f"/proc/{entry}/{name}", "rb") as f:
                    contents.append(f.read())
        except OSError:
            continue
        yield (int(entry), *contents)


class Perdurix:
    """A copy of perdurix.exe in a fresh empty folder, and the instances started from it."""

    def __init__(self, files=None):
        self.s = session()
        self.folder = tempfile.mkdtemp(prefix="perdurix-e2e-")
        # The program is started from another current folder: the data folder must be the
        # program's own, not the one it was started in.
        self.elsewhere = tempfile.mkdtemp(prefix="perdurix-e2e-cwd-")
        self.exe = os.path.join(self.folder, "perdurix.exe")
        shutil.copy2(CONFIG.exe, self.exe)
        for name, data in (files or {}).items():
            self.write(name, data)
        self.process = None
        self.pid = None  # Windows process id of the instance whose window we look at

    def write(self, name, data):
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def path(self, name):
        return os.path.join(self.folder, name)

    def files(self):
        return sorted(os.listdir(self.folder))

    def start(self, *args, alone=True):
        """Starts the first instance of this copy; alone=False lets other copies' windows be open."""
        assert not alone or not self.main_windows(), "a main window of an earlier instance is still open"
        self.process = self.s.start(self.exe, args, cwd=self.elsewhere)
        return self.process

    def start_again(self, *args, exe=None):
        """Starts one more instance of this copy (by another spelling of its path when given) and
        waits for it to end; returns its exit code, None when it is still running after 30 s."""
        again = self.s.start(exe or self.exe, args, cwd=self.elsewhere)
        try:
            return again.wait(timeout=30)
        except subprocess.TimeoutExpired:
            return None

    def main_windows(self, pid=None):
        return [w for w in self.s.windows()
                if w["class"] == MAIN_CLASS and w["title"] == TITLE and (pid is None or w["pid"] == pid)]

    def wait_main(self, visible=True, exclude_pid=None, timeout=START_TIMEOUT):
        """Waits for the main window (a visible one unless visible=False); remembers its pid."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for w in self.main_windows():
                if w["pid"] != exclude_pid and (w["visible"] or not visible):
                    self.pid = w["pid"]
                    return w
            if self.process and self.process.poll() is not None and exclude_pid is None:
                raise AssertionError(f"perdurix.exe ended with code {self.process.returncode} before "
                                     "showing its window")
            time.sleep(0.2)
        raise AssertionError(f"no {'visible ' if visible else ''}main window within {timeout} s; windows: "
                             + ", ".join(f"{w['class']}:{w['title']!r}" for w in self.s.windows()))

    def window(self):
        found = self.main_windows(self.pid)
        assert found, "the main window is gone"
        return found[0]

    def dump(self):
        return self.s.probe("--class", MAIN_CLASS, "--pid", str(self.pid), "dump", TITLE)

    def command(self, command_id):
        self.s.probe("--class", MAIN_CLASS, "--pid", str(self.pid), "command", TITLE, str(command_id))

    def close_window(self):
        self.s.probe("--class", MAIN_CLASS, "--pid", str(self.pid), "close", TITLE)

    def wait_exit(self, timeout=20):
        try:
            return self.process.wait(timeout=timeout)
        except Exception:
            return None

    def _our_linux_processes(self):
        """Linux ids of the processes running our copy of the program (also ones the program
        itself started, as Reset to Defaults does)."""
        needle = windows_path(self.exe).lower().encode()
        linux = self.exe.encode()
        return [pid for pid, cmdline in linux_processes() if needle in cmdline.lower() or linux in cmdline]

    def close(self):
        # Ask every window of ours to exit; end what is left by its process id.
        for w in self.main_windows():
            try:
                self.s.probe("--pid", str(w["pid"]), "command", TITLE, str(EXIT))
            except ProbeError:
                pass
        deadline = time.monotonic() + 10
        while self._our_linux_processes() and time.monotonic() < deadline:
            time.sleep(0.2)
        for pid in self._our_linux_processes():
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        if self.process:
            self.wait_exit(10)
        deadline = time.monotonic() + 10
        while self.main_windows() and time.monotonic() < deadline:
            time.sleep(0.2)
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.elsewhere, ignore_errors=True)


class E2ETest(unittest.TestCase):
    def program(self, files=None):
        p = Perdurix(files)
        self.addCleanup(p.close)
        return p

    def helper(self, p, image, title, *arguments):
        h = Helper(p, image, title, *arguments)
        # The program goes first, or it would start the killed helper again.
        self.addCleanup(lambda: (p.close(), h.kill()))
        return h


# -------------------------------------------------------------------------------------------------
# a. A fresh start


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
        self.assertEqual([c["text"] for c in grid["columns"]], HEADERS)
        self.assertEqual(grid["column_widths"], [162, 196, 164])
        self.assertEqual(grid_items(d), [("", "", "")], "a fresh list holds only the empty last row")
        self.assertEqual(period_text(d), "60")
        self.assertTrue(period_row_visible(d), "auto check is on by default, so the period row shows")
        self.assertEqual(child(d, PERIOD_SPIN)["range"], [10, 99999999])
        # The countdown is on by default: the button counts down from the period.
        caption = re.fullmatch(r"Check Now \((\d+) seconds\)", child(d, CHECK_NOW)["text"])
        self.assertIsNotNone(caption, child(d, CHECK_NOW)["text"])
        self.assertTrue(60 - SETTLE - 15 <= int(caption.group(1)) <= 60, caption.group(0))
        self.assertEqual(child(d, PAGES)["pages"], ["Add"])
        self.assertEqual([child(d, i)["text"].replace("&", "") for i in (SELECT_PROCESS, SELECT_START_FILE,
                                                                          INSERT_TO_LIST)],
                         ["Select...", "Select...", "Insert to List"])
        for control in (PROCESS_EDIT, START_FILE_EDIT, INSERT_TO_LIST, STATUS_BAR, GRID):
            self.assertTrue(child(d, control)["visible"], f"control {control} is hidden")
        self.assertEqual((win["client_width"], win["client_height"]), (534, 486))
        # Centred on the (1280 x 1024) screen at first show.
        r = win["rect"]
        self.assertLessEqual(abs((r["left"] + r["right"]) / 2 - 640), 2, r)
        self.assertLessEqual(abs((r["top"] + r["bottom"]) / 2 - 512), 2, r)
        # The start writes nothing: no settings, no list, and the writable test left no chk.tmp.
        self.assertEqual(p.files(), ["perdurix.exe"])
        self.assertEqual(os.listdir(p.elsewhere), [])
        self.assertEqual(w["pid"], p.window()["pid"])


# -------------------------------------------------------------------------------------------------
# b. Hand-written list files

LE, BE, U8 = b"\xff\xfe", b"\xfe\xff", b"\xef\xbb\xbf"

LIST_CASES = [
    # name, file bytes (or a function of the ANSI code page), the entries it must show
    ("utf8_bom_semicolons",
     U8 + "notepad.exe;C:\\Windows\\notepad.exe;C:\\Windows\r\n"
          "Spooler;[SERVICE];\r\n"
          "Журнал.exe;\"C:\\Program Files\\Café\\café.exe\" /x;C:\\Program Files\\Café\r\n".encode("utf-8"),
     [("notepad.exe", "C:\\Windows\\notepad.exe", "C:\\Windows"),
      ("Spooler", "[SERVICE]", ""),
      ("Журнал.exe", "\"C:\\Program Files\\Café\\café.exe\" /x", "C:\\Program Files\\Café")]),
    ("utf16le_bom_commas",
     LE + "a.exe,C:\\a\\a.exe,C:\\a\r\nb.exe,C:\\b.exe\r\nΩmega.exe,,D:\\dir\r\n".encode("utf-16-le"),
     [("a.exe", "C:\\a\\a.exe", "C:\\a"), ("b.exe", "C:\\b.exe", ""), ("Ωmega.exe", "", "D:\\dir")]),
    ("utf16be_bom_lf_endings",
     BE + "a.exe;C:\\a.exe;C:\\\nß.exe;C:\\ß.exe\n".encode("utf-16-be"),
     [("a.exe", "C:\\a.exe", "C:\\"), ("ß.exe", "C:\\ß.exe", "")]),
    ("ansi_no_bom_cr_endings_last_line_open",
     lambda acp: "café.exe,C:\\café\\café.exe\rnext.exe,C:\\n.exe,C:\\é\rlast.exe".encode(f"cp{acp}"),
     [("café.exe", "C:\\café\\café.exe", ""), ("next.exe", "C:\\n.exe", "C:\\é"), ("last.exe", "", "")]),
    ("one_semicolon_anywhere_splits_every_line_on_semicolons",
     b"a.exe,C:\\a.exe,C:\\dir\r\nb.exe;C:\\b.exe\r\nc.exe,C:\\x;y\\c.exe\r\n",
     [("a.exe,C:\\a.exe,C:\\dir", "", ""), ("b.exe", "C:\\b.exe", ""), ("c.exe,C:\\x", "y\\c.exe", "")]),
    ("fourth_field_dropped_empty_field_and_bare_name",
     b"p.exe;s.exe;d;extra;more\r\nq.exe\r\nr.exe;;dir\r\n",
     [("p.exe", "s.exe", "d"), ("q.exe", "", ""), ("r.exe", "", "dir")]),
    ("blank_line_kept_and_reading_stops_at_nul",
     b"a.exe,A\r\n\r\nb.exe,B\r\n\x00c.exe,C\r\n",
     [("a.exe", "A", ""), ("", "", ""), ("b.exe", "B", "")]),
    ("utf16le_without_bom",
     "a.exe;C:\\a.exe;C:\\a\r\nЖурнал.exe;C:\\Журнал.exe\r\nSpooler;[SERVICE];\r\n".encode("utf-16-le"),
     [("a.exe", "C:\\a.exe", "C:\\a"), ("Журнал.exe", "C:\\Журнал.exe", ""), ("Spooler", "[SERVICE]", "")]),
    ("utf16be_without_bom",
     "a.exe,C:\\a.exe,\nb.exe,C:\\b.exe,C:\\b\n".encode("utf-16-be"),
     [("a.exe", "C:\\a.exe", ""), ("b.exe", "C:\\b.exe", "C:\\b")]),
    ("empty_file_is_like_no_file", b"", []),
]

# A NUL after the first line ends the reading there: the program shows one entry of three.
LIST_READ_IN_PART = b"a.exe;C:\\a.exe;\r\n\x00b.exe;C:\\b.exe;\r\nc.exe;C:\\c.exe;\r\n"


class ListFiles(E2ETest):
    def test_leftovers_of_a_cut_off_save_are_removed_at_start(self):
        p = self.program({"list.csv": b"a.exe;C:\\a.exe;\r\n",
                          "list.csv.4242.1000.0.tmp": b"x" * 100000,
                          "list.csv.bak": b"a copy the user may need\r\n"})
        p.start()
        p.wait_main()
        self.assertTrue(wait_until(lambda: "list.csv.4242.1000.0.tmp" not in p.files(), 10), p.files())
        self.assertEqual(p.files(), ["list.csv", "list.csv.bak", "perdurix.exe"])
        self.assertEqual(grid_items(p.dump()), [("a.exe", "C:\\a.exe", ""), ("", "", "")])

    def test_list_file_loads(self):
        acp = session().probe("info")["acp"]
        for name, data, entries in LIST_CASES:
            with self.subTest(name):
                if callable(data):
                    try:
                        data = data(acp)
                    except UnicodeEncodeError:
                        self.skipTest(f"code page {acp} cannot hold the fixture")
                p = self.program({"list.csv": data})
                try:
                    p.start()
                    p.wait_main()
                    d = p.dump()
                    shot(f"list_files_{name}")
                    self.assertEqual(grid_items(d), entries + [("", "", "")])
                    time.sleep(1)
                    # Loading is not a change: the file stays as written and nothing else appears.
                    self.assertEqual(p.read("list.csv"), data)
                    self.assertEqual(p.files(), ["list.csv", "perdurix.exe"])
                finally:
                    p.close()

    def test_list_read_in_part_is_kept_before_the_first_insert_replaces_it(self):
        p = self.program({"list.csv": LIST_READ_IN_PART})
        p.start()
        p.wait_main()
        d = p.dump()
        self.assertEqual(grid_items(d), [("a.exe", "C:\\a.exe", ""), ("", "", "")])
        self.assertIn("Only part of the list file " + windows_path(p.path("list.csv")), status_text(d))
        insert_to_list(p, "new.exe", "C:\\new.exe")
        box, texts, buttons = message_box(p, "INFORMATION")
        shot("list_files_read_in_part_kept")
        self.assertIn(windows_path(p.path("list.csv.bak")), " ".join(texts))
        # The copy is there before the list is replaced, and the list only after the box.
        self.assertEqual(p.read("list.csv.bak"), LIST_READ_IN_PART)
        self.assertEqual(p.read("list.csv"), LIST_READ_IN_PART)
        press(p, box, buttons, "OK")
        first = read_when_changed(p, "list.csv", LIST_READ_IN_PART)
        self.assertEqual(first, b"a.exe;C:\\a.exe;\r\nnew.exe;C:\\new.exe;\r\n")
        # Later changes neither copy again nor say it again.
        insert_to_list(p, "newer.exe", "C:\\newer.exe")
        self.assertEqual(read_when_changed(p, "list.csv", first), first + b"newer.exe;C:\\newer.exe;\r\n")
        self.assertIsNone(p.s.wait_window("INFORMATION", 2, "--class", "#32770", "--pid", str(p.pid)))
        self.assertEqual(p.read("list.csv.bak"), LIST_READ_IN_PART)
        self.assertEqual(p.files(), ["list.csv", "list.csv.bak", "perdurix.exe"])

    def test_utf16_without_bom_keeps_every_entry_after_an_insert(self):
        data = "a.exe;C:\\a.exe;C:\\a\r\nb.exe;C:\\b.exe;\r\nSpooler;[SERVICE];\r\n".encode("utf-16-le")
        p = self.program({"list.csv": data})
        p.start()
        p.wait_main()
        insert_to_list(p, "new.exe", "C:\\new.exe")
        self.assertEqual(read_when_changed(p, "list.csv", data),
                         b"a.exe;C:\\a.exe;C:\\a\r\nb.exe;C:\\b.exe;\r\nSpooler;[SERVICE];\r\nnew.exe;C:\\new.exe;\r\n")
        self.assertEqual(p.files(), ["list.csv", "perdurix.exe"], "a list read whole gets no copy")


# -------------------------------------------------------------------------------------------------
# c. Hand-written settings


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
# d. The "/auto" switch and the tray icon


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
# e. Reset to Defaults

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
        self.assertEqual(p.files(), ["perdurix.exe"], "both data files are gone and the new start writes none")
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
# f. Exit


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
# f2. One instance per data folder


class SingleInstance(E2ETest):
    """A second start on the data folder of a running instance brings that one forward and ends;
    with "/auto" it ends without a word. Copies with data folders of their own run side by side."""

    def appdata_folder(self):
        info = session().probe("info")
        return os.path.join(session().linux_path_of(info["appdata"]), "TANWICK", "Perdurix")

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
        data = self.appdata_folder()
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
# g. The data folder


class DataFolder(E2ETest):
    def appdata_folder(self):
        info = session().probe("info")
        return os.path.join(session().linux_path_of(info["appdata"]), "TANWICK", "Perdurix")

    def setUp(self):
        self.data = self.appdata_folder()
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


# -------------------------------------------------------------------------------------------------
# h. The watchdog: programs started and restarted, services started, hung programs restarted


def status_text(dump):
    return child(dump, STATUS_BAR)["parts"][0]


def wait_until(condition, timeout, step=0.25):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


class Helper:
    """A copy of watched_helper.exe under an image name of its own, beside the program, that
    records every start (its current folder and command line) in a file."""

    def __init__(self, p, image, title, *arguments):
        self.p, self.image, self.title, self.arguments = p, image, title, arguments
        self.exe = p.path(image)
        shutil.copy2(CONFIG.helper, self.exe)
        self.record = p.path(image + ".starts.txt")
        self.work = os.path.join(p.folder, "work")
        os.makedirs(self.work, exist_ok=True)
        self.started_here = []

    def start_text(self):
        # No quoted arguments: the parameters begin after the last double quote.
        return f'"{windows_path(self.exe)}" ' + " ".join(self.parameters())

    def parameters(self):
        return ["--title", self.title, "--record", windows_path(self.record), *self.arguments]

    def start_directly(self, seconds=30):
        """Starts a copy as a user would, without Perdurix (nothing Perdurix knows of has started
        it), and waits for its window. Under heavy parallel load Wine now and then fails to start
        a program at all: it ends at once with an error code and writes nothing. Such a start is
        tried once more, and said so."""
        for attempt in (1, 2):
            process = self.p.s.start(self.exe, self.parameters())
            self.started_here.append(process)
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and process.poll() is None:
                if self.p.s.wait_window(self.title, 1):
                    return
            if process.poll() is None or self.starts() or attempt == 2:
                break
            print(f"    (Wine did not start {self.image}: code {process.returncode} without a word; once more)")
        raise AssertionError(f"{self.image} showed no window within {seconds} s")

    def starts(self):
        try:
            with open(self.record, "rb") as f:
                return [line.split("\t", 1) for line in f.read().decode("utf-8").splitlines()]
        except FileNotFoundError:
            return []

    def linux_pids(self):
        # A copy that Wine started shows its Windows path, one started from Linux its Linux path.
        needles = (windows_path(self.exe).lower().encode(), self.exe.lower().encode())
        # An ended copy stays a zombie until Wine reaps it; it no longer runs.
        return [pid for pid, cmdline, stat in linux_processes("stat")
                if any(n in cmdline.lower() for n in needles) and stat.rsplit(b")", 1)[1].split()[0] != b"Z"]

    def kill(self, pids=None):
        """Kills the copies (these ones, when named) and waits until they are gone."""
        pids = self.linux_pids() if pids is None else pids
        for pid in pids:
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        wait_until(lambda: not set(pids) & set(self.linux_pids()), 10, 0.02)
        for process in self.started_here:
            if process.pid in pids:
                process.wait()


class Watchdog(E2ETest):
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
        self.assertLess(time.monotonic() - started, 16, "the first automatic cycle runs about 11 s after start")
        time.sleep(1)
        self.assertEqual(len(h.starts()), 1, "the second entry for the running program started another copy")
        folder, command_line = h.starts()[0]
        self.assertEqual(folder.lower(), windows_path(p.folder).lower(), "started in the executable's folder")
        self.assertIn(f"--record {windows_path(h.record)}", command_line)
        self.assertTrue(p.s.wait_window(h.title, 10), "the helper's window did not show")
        self.assertEqual(status_text(p.dump()), "")
        shot("watchdog_started")

        h.kill()
        self.assertTrue(wait_until(lambda: len(h.starts()) >= 2, 15), "the killed program was not started again")
        time.sleep(1)
        self.assertEqual(len(h.starts()), 2)
        self.assertEqual(len(h.linux_pids()), 1)

    def test_countdown_on_the_button_and_auto_check_off(self):
        p = self.program()
        p.start()
        p.wait_main()
        p.s.probe("--pid", str(p.pid), "click", TITLE, str(CHECK_NOW))
        self.assertTrue(wait_until(lambda: child(p.dump(), CHECK_NOW)["text"] == "Check Now (60 seconds)", 3, 0.05),
                        child(p.dump(), CHECK_NOW)["text"])
        self.assertEqual(status_text(p.dump()), "Empty list!")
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
        shot("service_started")
        self.assertEqual(status_text(p.dump()), "")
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

        p.s.probe("command", h.title, str(HELPER_HANG))
        # Hung after about 5 s; the next cycle ends it with taskkill and starts it a second later.
        self.assertTrue(wait_until(lambda: len(h.starts()) == 2, 35), "the hung helper was not restarted")
        self.assertTrue(wait_until(lambda: h.linux_pids() and first[0] not in h.linux_pids(), 10),
                        "the hung copy was not ended")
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


class LongCycleTest(E2ETest):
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


class RestartAtOnce(E2ETest):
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

        first = keeper.linux_pids()
        killed = time.monotonic()
        keeper.kill(first)
        back = wait_until(lambda: len(keeper.starts()) >= 2, 30, 0.02)
        took = time.monotonic() - killed
        print(f"    back {took:.2f} s after it was killed; the periodic cycle was {next_cycle} s away")
        self.assertTrue(back, "the killed program was not started again")
        self.assertLess(took, min(10, next_cycle / 2), "not started at once")
        self.assertLessEqual(self.countdown(p) or 99, next_cycle, "a check cycle ran meanwhile")
        self.assertEqual(status_text(p.dump()), "", "it had not been started by Perdurix: no wait")
        self.assertIn(f"--record {windows_path(keeper.record)}", keeper.starts()[1][1])
        self.assertTrue(p.s.wait_window(keeper.title, 10))
        self.assertEqual(len(keeper.linux_pids()), 1)

        # Perdurix started this copy a moment ago: ended this soon, it is started after a second.
        # The probe watches the status bar from a thread of ours while the copy is killed.
        watched = {}
        watcher = threading.Thread(target=lambda: watched.update(p.s.probe(
            "--pid", str(p.pid), "--class", MAIN_CLASS, "statuses", TITLE, "0", str(STATUS_BAR), "30", "Waiting",
            timeout=90)))
        watcher.start()
        time.sleep(3)  # for the probe to start under Wine
        second = keeper.linux_pids()
        killed = time.monotonic()
        keeper.kill(second)
        self.assertTrue(wait_until(lambda: len(keeper.starts()) >= 3, 30, 0.02), "not started again")
        took = time.monotonic() - killed
        watcher.join()
        print(f"    killed again right after its start: back {took:.2f} s later")
        self.assertTrue(watched.get("reached"), watched)
        self.assertEqual(watched["texts"][-1]["text"], "Waiting 1 s before starting keeper.exe again")
        self.assertGreaterEqual(took, 1, "started again before its wait was over")
        self.assertTrue(wait_until(lambda: status_text(p.dump()) == "", 10), "the waiting message stayed")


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


class QuickExits(E2ETest):
    def test_a_program_that_ends_at_once_is_started_after_doubling_waits(self):
        p = self.program()
        quitter = self.helper(p, "quitter.exe", "Quitter", "--exit-after", "0")
        p.write("list.csv", f"quitter.exe;{quitter.start_text()};\r\n".encode("ascii"))
        p.write("settings.ini", ini_bytes(Period=60))
        p.start()
        p.wait_main()
        # The probe clicks "Check Now", then writes down every text of the status bar until the
        # wait after the fifth start shows.
        last = f"Waiting {QUITTER_WAITS[-1]} s"
        result = p.s.probe("--pid", str(p.pid), "--class", MAIN_CLASS, "statuses", TITLE, str(CHECK_NOW),
                           str(STATUS_BAR), "50", last, timeout=120)
        waits = [t for t in result["texts"] if t["text"]]
        print("    " + ", ".join(f"{t['ms'] / 1000:.1f} s: {t['text']}" for t in waits))
        self.assertTrue(result["reached"], result["texts"])
        self.assertEqual([t["text"] for t in waits],
                         [f"Waiting {n} s before starting quitter.exe again" for n in QUITTER_WAITS])
        self.assertEqual(len(quitter.starts()), len(QUITTER_WAITS), "one start after each wait")
        for wait, (shown, following) in zip(QUITTER_WAITS, zip(waits, waits[1:])):
            gap = (following["ms"] - shown["ms"]) / 1000
            self.assertGreaterEqual(gap, wait - 0.1, f"started before its wait of {wait} s was over")
            self.assertLess(gap, wait + 5, f"the wait of {wait} s took {gap:.1f} s")


# -------------------------------------------------------------------------------------------------
# i. The about box

ABOUT = COMMANDS.About  # Help > About...
ABOUT_TITLE = "About Perdurix"
ABOUT_BOX = program_ids.scope("TAboutBox")
ABOUT_OK, ABOUT_INFO, ABOUT_LOGO = ABOUT_BOX.kOk, ABOUT_BOX.kInfo, ABOUT_BOX.kLogo
ABOUT_FRONT_PANEL, ABOUT_PICTURE_PANEL = ABOUT_BOX.kFrontPanel, ABOUT_BOX.kPicturePanel
ABOUT_TITLE_LABEL, ABOUT_HOME_LINK = ABOUT_BOX.kTitle, ABOUT_BOX.kHomeLink


def screen_rgb(path):
    """The screenshot's pixels as (width, height, bytes of RGB rows)."""
    import subprocess
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    width, height = (int(v) for v in size.stdout.split())
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return width, height, data


def changed_pixels(first, second):
    """Screen positions of the pixels that differ between two screenshots."""
    width, height, a = screen_rgb(first)
    _, _, b = screen_rgb(second)
    changed = []
    row = width * 3
    for y in range(height):
        ra, rb = a[y * row:(y + 1) * row], b[y * row:(y + 1) * row]
        if ra != rb:
            changed.extend((x, y) for x in range(width) if ra[x * 3:x * 3 + 3] != rb[x * 3:x * 3 + 3])
    return changed


def linux_processes_with(*needles):
    """Command lines of the Linux processes that contain every needle (case ignored)."""
    found = []
    for _, raw in linux_processes():
        cmdline = raw.replace(b"\0", b" ").decode("utf-8", "replace")
        if all(n.lower() in cmdline.lower() for n in needles):
            found.append(cmdline.strip())
    return found


class AboutBox(E2ETest):
    def program(self, files=None):
        # The countdown is off, so that nothing but the about box changes on the screen.
        files = dict(files or {})
        files.setdefault("settings.ini", ini_bytes(DisplayCountdown="OFF"))
        return super().program(files)

    def open_about(self, p):
        p.command(ABOUT)
        box = p.s.wait_window(ABOUT_TITLE, 20, "--class", "TAboutBox", "--pid", str(p.pid))
        self.assertIsNotNone(box, "Help > About... opens \"About Perdurix\"")
        return box, p.s.probe("dump", "hwnd:" + box["hwnd"])

    def choose_from_info_menu(self, p, box, item):
        """Drops the "Info" menu down and clicks its item (0, 1, 2) with the mouse."""
        p.s.probe("click", "hwnd:" + box["hwnd"], str(ABOUT_INFO))
        menu = None
        deadline = time.monotonic() + 10
        while menu is None and time.monotonic() < deadline:
            menus = [w for w in p.s.windows() if w["class"] == "#32768" and w["visible"] and w["pid"] == p.pid]
            menu = menus[0] if menus else None
            time.sleep(0.1)
        self.assertIsNotNone(menu, "\"Info\" drops its menu down")
        shot("about_info_menu")
        r = menu["rect"]
        info = child(p.s.probe("dump", "hwnd:" + box["hwnd"]), ABOUT_INFO)
        ox, oy = box["client_origin"]
        self.assertLessEqual(abs(r["top"] - (oy + info["rect"]["bottom"])), 2, "the menu hangs below the button")
        self.assertLessEqual(abs(r["left"] - (ox + info["rect"]["left"])), 2)
        x = (r["left"] + r["right"]) // 2
        y = r["top"] + (r["bottom"] - r["top"]) * (2 * item + 1) // 6
        p.s.xdotool("mousemove", str(x), str(y))
        time.sleep(0.3)
        p.s.xdotool("click", "1")

    def test_opens_animates_closes_and_opens_fresh(self):
        p = self.program()
        p.start()
        p.wait_main()
        box, d = self.open_about(p)
        win = d["window"]
        self.assertEqual((win["title"], win["client_width"], win["client_height"]), (ABOUT_TITLE, 446, 374))
        self.assertEqual(child(d, ABOUT_TITLE_LABEL)["text"], "Perdurix 3.4")
        self.assertEqual(child(d, ABOUT_OK)["text"], "OK")
        self.assertEqual(child(d, ABOUT_INFO)["text"], "Info")
        self.assertEqual(child(d, ABOUT_HOME_LINK)["text"], CONFIG.web_host, "the web host the program was built for")
        self.assertFalse(p.window()["enabled"], "the main window waits while the box is open")

        time.sleep(1)
        first = os.path.join(CONFIG.shots or tempfile.gettempdir(), "about_animation_1.png")
        second = os.path.join(CONFIG.shots or tempfile.gettempdir(), "about_animation_2.png")
        p.s.screenshot(first)
        time.sleep(1)
        p.s.screenshot(second)
        ox, oy = win["client_origin"]
        panel = child(d, ABOUT_FRONT_PANEL)["rect"]
        in_panel = in_rain = elsewhere = 0
        for x, y in changed_pixels(first, second):
            if ox + panel["left"] <= x < ox + panel["right"] and oy + panel["top"] <= y < oy + panel["bottom"]:
                in_panel += 1
            elif ox <= x < ox + 446 and oy <= y < oy + 374:
                in_rain += 1
            else:
                elsewhere += 1
        self.assertGreater(in_rain, 200, "the falling characters move")
        self.assertEqual(in_panel, 0, "the centre panel holds still")
        self.assertEqual(elsewhere, 0, "nothing else on the screen changes")

        p.s.xdotool("key", "Escape")
        self.assertTrue(p.s.wait_gone(ABOUT_TITLE, 10, "--pid", str(p.pid)), "Escape closes the box")
        time.sleep(0.5)
        self.assertTrue(p.window()["enabled"], "and the main window answers again")

        again, d = self.open_about(p)
        self.assertNotEqual(again["hwnd"], box["hwnd"], "a new box at each opening")
        self.assertEqual(child(d, ABOUT_TITLE_LABEL)["text"], "Perdurix 3.4")
        self.assertEqual(child(d, ABOUT_FRONT_PANEL)["rect"], panel)
        time.sleep(0.5)
        shot("about_opened_again")
        # Tab moves to "Info"; Escape there closes the box as well.
        p.s.xdotool("key", "Tab")
        time.sleep(0.3)
        p.s.xdotool("key", "Escape")
        self.assertTrue(p.s.wait_gone(ABOUT_TITLE, 10, "--pid", str(p.pid)), "Escape on \"Info\" closes the box")

        third, _ = self.open_about(p)
        p.s.probe("click", "hwnd:" + third["hwnd"], str(ABOUT_OK))
        self.assertTrue(p.s.wait_gone(ABOUT_TITLE, 10, "--pid", str(p.pid)), "OK closes the box")
        time.sleep(0.5)
        self.assertTrue(p.window()["enabled"])

    def test_hidden_picture_and_dragging(self):
        p = self.program()
        p.start()
        p.wait_main()
        box, d = self.open_about(p)
        ox, oy = box["client_origin"]
        icon = child(d, ABOUT_LOGO)["rect"]
        p.s.xdotool("mousemove", str(ox + (icon["left"] + icon["right"]) // 2),
                    str(oy + (icon["top"] + icon["bottom"]) // 2))
        time.sleep(0.3)
        p.s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and child(p.s.probe("dump", "hwnd:" + box["hwnd"]),
                                                    ABOUT_FRONT_PANEL)["rect"]["left"] <= 446:
            time.sleep(0.2)
        d = p.s.probe("dump", "hwnd:" + box["hwnd"])
        self.assertGreater(child(d, ABOUT_FRONT_PANEL)["rect"]["left"], 446, "the panel slid out at the right")
        self.assertEqual(child(d, ABOUT_FRONT_PANEL)["rect"]["top"], 42)
        egg = child(d, ABOUT_PICTURE_PANEL)
        self.assertTrue(egg["visible"], "and uncovered the hidden picture")
        self.assertEqual(egg["rect"], {"left": 61, "top": 77, "right": 385, "bottom": 297})
        time.sleep(0.3)
        shot("about_hidden_picture")

        # Dragging by the picture moves the window; the right button does not.
        start = box["rect"]
        x, y = ox + 223, oy + 187
        for button, moves in (("1", True), ("3", False)):
            with self.subTest(button=button):
                before = p.s.probe("dump", "hwnd:" + box["hwnd"])["window"]["rect"]
                p.s.xdotool("mousemove", str(x), str(y))
                p.s.xdotool("mousedown", button)
                time.sleep(0.2)
                p.s.xdotool("mousemove", str(x - 100), str(y - 60))
                time.sleep(0.3)
                p.s.xdotool("mouseup", button)
                time.sleep(0.5)
                after = p.s.probe("dump", "hwnd:" + box["hwnd"])["window"]["rect"]
                shift = (after["left"] - before["left"], after["top"] - before["top"])
                self.assertEqual(shift, (-100, -60) if moves else (0, 0))
                self.assertEqual(after["right"] - after["left"], start["right"] - start["left"])
                if moves:
                    x, y = x - 100, y - 60
                    shot("about_dragged")

        # A double-click on the picture puts the panel back, centred at its old top.
        p.s.xdotool("mousemove", str(x), str(y))
        time.sleep(0.3)
        p.s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(0.5)
        d = p.s.probe("dump", "hwnd:" + box["hwnd"])
        self.assertEqual(child(d, ABOUT_FRONT_PANEL)["rect"], {"left": 48, "top": 42, "right": 398, "bottom": 333})
        self.assertFalse(child(d, ABOUT_PICTURE_PANEL)["visible"])

    def test_license_opens_in_notepad(self):
        licence = os.path.join(os.path.dirname(CONFIG.exe), "license.txt")
        self.assertTrue(os.path.isfile(licence), "the build puts license.txt beside perdurix.exe")
        with open(licence, "rb") as f:
            text = f.read()
        p = self.program()
        # A program folder with a space in its name: Notepad gets the path as it is.
        folder = os.path.join(p.folder, "Perdurix 3")
        os.makedirs(folder)
        p.exe = os.path.join(folder, "perdurix.exe")
        shutil.copy2(CONFIG.exe, p.exe)
        shutil.copy2(licence, os.path.join(folder, "license.txt"))
        shutil.copy2(os.path.join(p.folder, "settings.ini"), folder)
        p.start()
        p.wait_main()
        box, _ = self.open_about(p)
        self.choose_from_info_menu(p, box, 2)

        wanted = windows_path(os.path.join(folder, "license.txt"))
        notepad = None
        deadline = time.monotonic() + 30
        while notepad is None and time.monotonic() < deadline:
            notepad = next((w for w in p.s.windows() if w["visible"] and w["title"].endswith("Notepad")
                            and "license" in w["title"].lower()), None)
            time.sleep(0.2)
        self.assertIsNotNone(notepad, "Notepad opens the licence")
        self.assertTrue(linux_processes_with("notepad", wanted), f"notepad runs on {wanted}")
        time.sleep(0.5)
        shot("about_license_notepad")
        edit = [c for c in p.s.probe("dump", "hwnd:" + notepad["hwnd"])["children"] if c["class"].lower() == "edit"]
        self.assertEqual(edit[0]["text"].replace("\r\n", "\n"), text.decode("ascii").replace("\r\n", "\n"))
        p.s.probe("close", "hwnd:" + notepad["hwnd"])
        self.assertIsNotNone(p.s.wait_window(ABOUT_TITLE, 5, "--pid", str(p.pid)), "the box stays open")

    def test_missing_license_says_file_not_found(self):
        p = self.program()
        p.start()
        p.wait_main()
        box, _ = self.open_about(p)
        self.choose_from_info_menu(p, box, 2)
        message = p.s.wait_window("License", 20, "--pid", str(p.pid))
        self.assertIsNotNone(message, "a message box titled \"License\"")
        d = p.s.probe("dump", "hwnd:" + message["hwnd"])
        self.assertIn("File not found!", [c["text"] for c in d["children"] if c["visible"]])
        self.assertEqual(message["owner"], box["hwnd"], "it stands in front of the about box")
        time.sleep(0.5)
        shot("about_license_not_found")
        self.assertEqual(linux_processes_with("notepad", "license.txt"), [])
        ok = [c["id"] for c in d["children"] if c["class"].lower() == "button" and c["text"] == "OK"]
        self.assertEqual(len(ok), 1, "one OK button")
        p.s.probe("click", "hwnd:" + message["hwnd"], str(ok[0]))
        self.assertTrue(p.s.wait_gone("License", 10, "--pid", str(p.pid)))
        self.assertIsNotNone(p.s.wait_window(ABOUT_TITLE, 5, "--pid", str(p.pid)), "the box stays open")


# -------------------------------------------------------------------------------------------------
# j. Online services: the update check, its popup and the feedback window, against a stand-in web
#    host on the loopback address the program was built for (--web-host). Its HTTPS certificate
#    comes from a test root that only this run's Wine prefix trusts.

SEND_FEEDBACK, UPDATE_NOTIFICATIONS = COMMANDS.SendFeedback, COMMANDS.UpdateNotifications
UPDATE_KEY = r"HKCU\Software\TANWICK\Perdurix\Settings"
POPUP_CLASS, FEEDBACK_CLASS = "TNewVer", "TFeedbackForm"
# The feedback window's controls.
FEEDBACK_FORM = program_ids.scope("TFeedbackForm")
LIKE_PANEL, MEMO = FEEDBACK_FORM.kLike, FEEDBACK_FORM.kMessage
ADDRESS, SEND = FEEDBACK_FORM.kAddress, FEEDBACK_FORM.kSend
_PKI = None
_IMPOSTOR_PKI = None


def web_host(impostor=False, **answers):
    """Starts the stand-in web host (HTTPS on 443, HTTP on 80) with answers per path. An
    impostor's HTTPS has a certificate from a root that nobody trusts (someone on the way posing
    as the host), while its plain HTTP answers as the host would."""
    global _PKI, _IMPOSTOR_PKI
    if CONFIG.web_host is None:
        raise unittest.SkipTest("this program was not built for a web host on loopback")
    if _PKI is None:
        _PKI = TestPki(tempfile.mkdtemp(prefix="perdurix-e2e-pki-"), CONFIG.web_host)
        trust_root(session(), CONFIG.trust, _PKI.root_der)
    if impostor and _IMPOSTOR_PKI is None:
        _IMPOSTOR_PKI = TestPki(tempfile.mkdtemp(prefix="perdurix-e2e-impostor-"), CONFIG.web_host,
                                name="Nobody Trusts This Root")
    web = WebHost(CONFIG.web_host, _IMPOSTOR_PKI if impostor else _PKI)
    for path, answer in answers.items():
        web.answer(path, answer)
    return web.start()


def dripping(body):
    """An answer of `body` that comes one byte a second after its headers."""
    return Answer(body, drip="body")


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


def reg(*args):
    code, out, err = session().run_windows("reg", *args)
    return code, out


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


class FakeBrowser:
    """Wine hands web addresses to the programs of HKCU\Software\Wine\WineBrowser "Browsers";
    this one only writes down what it was given."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="perdurix-e2e-browser-")
        self.log = os.path.join(self.folder, "opened.txt")
        script = os.path.join(self.folder, "browser.sh")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{self.log}'\n")
        os.chmod(script, 0o755)
        code, out = reg("add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d", script, "/f")
        assert code == 0, out

    def opened(self):
        try:
            with open(self.log) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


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


# -------------------------------------------------------------------------------------------------
# k. Editing the watch list: the page "Add", the edit dialog, Delete; the select dialog; the CSV
#    export. Everything is done as a user would do it (fields typed, buttons clicked, keys pressed)
#    and judged by what the windows show and what the files hold.

MENU_SELECT_PROCESS, MENU_EXPORT_TO_FILE = COMMANDS.SelectProcess, COMMANDS.ExportToFile
MENU_EDIT, MENU_DELETE = COMMANDS.Edit, COMMANDS.Delete
EDIT_CLASS, SELECT_CLASS = "TEditForm", "TFormList"
# The edit dialog's controls; OK and Cancel are the dialog keys' own.
EDIT_FORM = program_ids.scope("TEditForm")
EDIT_PROCESS, EDIT_START, EDIT_DIRECTORY = EDIT_FORM.kProcessEdit, EDIT_FORM.kStartEdit, EDIT_FORM.kDirectoryEdit
EDIT_PROCESS_LABEL, EDIT_START_LABEL, EDIT_DIRECTORY_LABEL = (EDIT_FORM.kProcessLabel, EDIT_FORM.kStartLabel,
                                                              EDIT_FORM.kDirectoryLabel)
EDIT_OK, EDIT_CANCEL = EDIT_FORM.kOk, EDIT_FORM.kCancel
# The select dialog's controls; OK and Cancel are the dialog keys' own.
FORM_LIST = program_ids.scope("TFormList")
PROCESS_LIST, SERVICE_LIST = FORM_LIST.kProcessListButton, FORM_LIST.kServiceListButton
SELECT_LINES, SELECT_REFRESH, SELECT_EXPORT = FORM_LIST.kList, FORM_LIST.kRefresh, FORM_LIST.kExport
SELECT_OK, SELECT_CANCEL = FORM_LIST.kOk, FORM_LIST.kCancel
# Windows' own numbers: the buttons of message boxes, and keys.
IDOK = program_ids.WINDOWS["IDOK"]
VK_RETURN, VK_ESCAPE, VK_DELETE = 13, 27, 46
NOTHING_TO_INSERT = "No \"Search Process\" or \"Start File\" selected!"
ENTRY_DELETED = ("This entry is no longer in the watch list: it was deleted while the dialog was open.\r\n"
                 "Nothing was changed.")


def main_probe(p, command, *args):
    return p.s.probe("--class", MAIN_CLASS, "--pid", str(p.pid), command, TITLE, *map(str, args))


def add_fields(p):
    d = p.dump()
    return child(d, PROCESS_EDIT)["text"], child(d, START_FILE_EDIT)["text"]


def insert_to_list(p, process, start_file):
    main_probe(p, "settext", PROCESS_EDIT, process)
    main_probe(p, "settext", START_FILE_EDIT, start_file)
    main_probe(p, "click", INSERT_TO_LIST)


def read_when_changed(p, name, before, timeout=10):
    """The file's bytes once they differ from `before` (None: the file did not exist), or the
    bytes as they are when the time is up."""
    def changed():
        try:
            data = p.read(name)
        except FileNotFoundError:
            return None
        return data if data != before else None
    found = wait_until(changed, timeout, 0.1)
    if found is not None:
        return found
    try:
        return p.read(name)
    except FileNotFoundError:
        return None


def message_box(p, title, seconds=15):
    """A message box or question of the program: (window, its texts, {button caption: id})."""
    box = p.s.wait_window(title, seconds, "--class", "#32770", "--pid", str(p.pid))
    assert box is not None, f"no box titled {title!r}"
    d = p.s.probe("dump", "hwnd:" + box["hwnd"])
    texts = [c["text"] for c in d["children"] if c["visible"] and c["class"].lower() == "static" and c["text"]]
    buttons = {c["text"].replace("&", ""): c["id"] for c in d["children"]
               if c["visible"] and c["class"].lower() == "button"}
    return box, texts, buttons


def press(p, box, buttons, caption):
    p.s.probe("click", "hwnd:" + box["hwnd"], str(buttons[caption]))
    assert p.s.wait_gone("hwnd:" + box["hwnd"], 10), f"the box stayed open after {caption!r}"


def windows_of_class(p, cls):
    return [w for w in p.s.windows() if w["class"] == cls and w["pid"] == p.pid and w["visible"]]


class WatchListTest(E2ETest):
    def started(self, files=None):
        p = self.program(files)
        p.start()
        p.wait_main()
        return p

    def open_edit_dialog(self, p, item):
        """Double-clicks grid item `item` and returns the edit dialog that this opened."""
        before = {w["hwnd"] for w in windows_of_class(p, EDIT_CLASS)}
        main_probe(p, "dblclick", GRID, item)
        found = wait_until(lambda: [w for w in windows_of_class(p, EDIT_CLASS) if w["hwnd"] not in before], 10)
        self.assertEqual(len(found), 1, f"a double click on item {item} opened {len(found)} edit dialogs")
        return found[0]

    def edit_texts(self, p, dialog):
        d = p.s.probe("dump", "hwnd:" + dialog["hwnd"])
        return tuple(child(d, i)["text"] for i in (EDIT_PROCESS, EDIT_START, EDIT_DIRECTORY))

    def type_into(self, p, dialog, process=None, start=None, directory=None):
        for control, text in ((EDIT_PROCESS, process), (EDIT_START, start), (EDIT_DIRECTORY, directory)):
            if text is not None:
                p.s.probe("settext", "hwnd:" + dialog["hwnd"], str(control), text)

    def delete_with_key(self, p, item, answer):
        """Selects grid item `item`, presses Delete and answers the question."""
        main_probe(p, "select", GRID, item)
        main_probe(p, "key", GRID, VK_DELETE)
        box, texts, buttons = message_box(p, "Confirmation")
        self.assertEqual(texts, ["Are you sure to delete item?"])
        self.assertEqual(sorted(buttons), ["No", "Yes"])
        press(p, box, buttons, answer)


class Editing(WatchListTest):
    def test_insert_to_list(self):
        p = self.started()
        insert_to_list(p, "keeper.exe", "C:\\Tools\\keeper.exe")
        first = read_when_changed(p, "list.csv", None)
        self.assertEqual(first, b"keeper.exe,C:\\Tools\\keeper.exe,\r\n", "list.csv holds the one entry")
        self.assertEqual(grid_items(p.dump()), [("keeper.exe", "C:\\Tools\\keeper.exe", ""), ("", "", "")],
                         "the entry goes into row 1, the empty last row below it")
        self.assertEqual(add_fields(p), ("", ""), "both fields are emptied")

        # No duplicate check, and fields of spaces count as filled: stored as typed.
        insert_to_list(p, "keeper.exe", "C:\\Tools\\keeper.exe")
        second = read_when_changed(p, "list.csv", first)
        insert_to_list(p, "  ", "   ")
        third = read_when_changed(p, "list.csv", second)
        self.assertEqual(third, b"keeper.exe,C:\\Tools\\keeper.exe,\r\n" * 2 + b"  ,   ,\r\n")
        self.assertEqual(grid_items(p.dump()), [("keeper.exe", "C:\\Tools\\keeper.exe", "")] * 2
                         + [("  ", "   ", ""), ("", "", "")])

        # An empty field: a warning, and nothing changes; the other field keeps its text.
        for process, start in (("lonely.exe", ""), ("", "C:\\lonely.exe")):
            with self.subTest(process=process, start=start):
                insert_to_list(p, process, start)
                box, texts, buttons = message_box(p, "WARNING")
                self.assertEqual(texts, [NOTHING_TO_INSERT])
                press(p, box, buttons, "OK")
                self.assertEqual(add_fields(p), (process, start))
                self.assertEqual(len(grid_items(p.dump())), 4)
                self.assertEqual(p.read("list.csv"), third)

    def test_edit_dialog_checks_trimmed_texts_and_writes_them_untrimmed(self):
        original = b"a.exe,C:\\a.exe,C:\\\r\nb.exe,C:\\b.exe,\r\n"
        p = self.started({"list.csv": original})
        dialog = self.open_edit_dialog(p, 1)
        self.assertEqual(self.edit_texts(p, dialog), ("b.exe", "C:\\b.exe", ""))
        self.assertTrue(p.window()["enabled"], "the edit dialog is modeless: the main window stays usable")
        d = p.s.probe("dump", "hwnd:" + dialog["hwnd"])
        self.assertEqual((d["window"]["client_width"], d["window"]["client_height"]), (396, 118))
        self.assertEqual([child(d, i)["text"] for i in (EDIT_PROCESS_LABEL, EDIT_START_LABEL, EDIT_DIRECTORY_LABEL,
                                                        EDIT_OK, EDIT_CANCEL)],
                         ["Process:", "Start:", "Start Dir:", "OK", "Cancel"])
        time.sleep(0.5)
        shot("editing_edit_dialog")

        # Fields of spaces and control characters are refused; the dialog stays with what was typed.
        for field, blank, warning in ((EDIT_START, "  \t ", "Start field is empty!"),
                                      (EDIT_PROCESS, " \t", "Process field is empty!")):
            with self.subTest(warning=warning):
                p.s.probe("settext", "hwnd:" + dialog["hwnd"], str(field), blank)
                p.s.probe("click", "hwnd:" + dialog["hwnd"], str(EDIT_OK))
                box, texts, buttons = message_box(p, "WARNING")
                self.assertEqual(texts, [warning])
                shot("editing_" + warning.split()[0].lower() + "_field_empty")
                press(p, box, buttons, "OK")
                self.assertIsNotNone(p.s.wait_window("hwnd:" + dialog["hwnd"], 1), "the dialog stays open")
                self.assertEqual(p.read("list.csv"), original)

        # Enter presses OK: the texts go back as typed, spaces included, and the list is saved.
        self.type_into(p, dialog, " c.exe ", " C:\\c dir\\c.exe ", " C:\\c dir ")
        p.s.probe("key", "hwnd:" + dialog["hwnd"], str(EDIT_DIRECTORY), str(VK_RETURN))
        self.assertTrue(p.s.wait_gone("hwnd:" + dialog["hwnd"], 10), "OK closes the dialog")
        saved = read_when_changed(p, "list.csv", original)
        self.assertEqual(saved, b"a.exe,C:\\a.exe,C:\\\r\n c.exe , C:\\c dir\\c.exe , C:\\c dir \r\n")
        self.assertEqual(grid_items(p.dump()), [("a.exe", "C:\\a.exe", "C:\\"),
                                                (" c.exe ", " C:\\c dir\\c.exe ", " C:\\c dir "), ("", "", "")])

        # Esc, Cancel and the close box close the dialog and write nothing.
        ways = {"escape": lambda w: p.s.probe("key", "hwnd:" + w["hwnd"], str(EDIT_PROCESS), str(VK_ESCAPE)),
                "cancel": lambda w: p.s.probe("click", "hwnd:" + w["hwnd"], str(EDIT_CANCEL)),
                "close_box": lambda w: p.s.probe("close", "hwnd:" + w["hwnd"])}
        for way, close in ways.items():
            with self.subTest(way=way):
                dialog = self.open_edit_dialog(p, 0)
                self.type_into(p, dialog, "changed.exe", "C:\\changed.exe", "")
                close(dialog)
                self.assertTrue(p.s.wait_gone("hwnd:" + dialog["hwnd"], 10))
                time.sleep(0.5)
                self.assertEqual(p.read("list.csv"), saved)
                self.assertEqual(grid_items(p.dump())[0], ("a.exe", "C:\\a.exe", "C:\\"))

    def test_no_dialog_on_the_empty_last_row_or_a_blank_row(self):
        p = self.started({"list.csv": b"a.exe,C:\\a.exe,\r\n,,\r\nc.exe,C:\\c.exe,\r\n"})
        self.assertEqual(len(grid_items(p.dump())), 4)
        for item in (1, 3):
            with self.subTest(item=item):
                main_probe(p, "dblclick", GRID, item)
                main_probe(p, "select", GRID, item)
                p.command(MENU_EDIT)
                time.sleep(1.5)
                self.assertEqual(windows_of_class(p, EDIT_CLASS), [])
        # On an entry both open one: the double click, and "Edit..." on the selected row.
        self.assertEqual(self.edit_texts(p, self.open_edit_dialog(p, 2)), ("c.exe", "C:\\c.exe", ""))
        main_probe(p, "select", GRID, 0)
        p.command(MENU_EDIT)
        opened = wait_until(lambda: len(windows_of_class(p, EDIT_CLASS)) == 2, 10)
        self.assertTrue(opened, "\"Edit...\" opened no second dialog")
        texts = sorted(self.edit_texts(p, w) for w in windows_of_class(p, EDIT_CLASS))
        self.assertEqual(texts, [("a.exe", "C:\\a.exe", ""), ("c.exe", "C:\\c.exe", "")])

    def test_each_dialog_writes_its_own_entry_after_rows_above_were_deleted(self):
        original = b"a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\nc.exe,C:\\c.exe,\r\nd.exe,C:\\d.exe,\r\n"
        p = self.started({"list.csv": original})
        for_b = self.open_edit_dialog(p, 1)
        for_d = self.open_edit_dialog(p, 3)
        self.assertNotEqual(for_b["hwnd"], for_d["hwnd"])
        self.assertEqual(self.edit_texts(p, for_b)[0], "b.exe")
        self.assertEqual(self.edit_texts(p, for_d)[0], "d.exe")
        time.sleep(0.3)
        shot("editing_two_edit_dialogs")

        self.delete_with_key(p, 0, "Yes")  # a.exe: both entries move up one row
        after_delete = read_when_changed(p, "list.csv", original)
        self.assertEqual(after_delete, b"b.exe,C:\\b.exe,\r\nc.exe,C:\\c.exe,\r\nd.exe,C:\\d.exe,\r\n")

        self.type_into(p, for_d, "d2.exe", "C:\\d2.exe", "C:\\")
        p.s.probe("click", "hwnd:" + for_d["hwnd"], str(EDIT_OK))
        self.assertTrue(p.s.wait_gone("hwnd:" + for_d["hwnd"], 10))
        after_d = read_when_changed(p, "list.csv", after_delete)
        self.type_into(p, for_b, "b2.exe", "C:\\b2.exe")
        p.s.probe("click", "hwnd:" + for_b["hwnd"], str(EDIT_OK))
        self.assertTrue(p.s.wait_gone("hwnd:" + for_b["hwnd"], 10))
        after_b = read_when_changed(p, "list.csv", after_d)
        self.assertEqual(after_b, b"b2.exe,C:\\b2.exe,\r\nc.exe,C:\\c.exe,\r\nd2.exe,C:\\d2.exe,C:\\\r\n")
        self.assertEqual(grid_items(p.dump()), [("b2.exe", "C:\\b2.exe", ""), ("c.exe", "C:\\c.exe", ""),
                                                ("d2.exe", "C:\\d2.exe", "C:\\"), ("", "", "")])

        # A dialog whose own entry was deleted says so and changes nothing; it stays open.
        for_c = self.open_edit_dialog(p, 1)
        self.delete_with_key(p, 1, "Yes")
        after_delete = read_when_changed(p, "list.csv", after_b)
        self.assertEqual(after_delete, b"b2.exe,C:\\b2.exe,\r\nd2.exe,C:\\d2.exe,C:\\\r\n")
        self.type_into(p, for_c, "c3.exe", "C:\\c3.exe")
        p.s.probe("click", "hwnd:" + for_c["hwnd"], str(EDIT_OK))
        box, texts, buttons = message_box(p, "WARNING")
        self.assertEqual(texts, [ENTRY_DELETED])
        shot("editing_entry_deleted_warning")
        press(p, box, buttons, "OK")
        time.sleep(0.5)
        self.assertEqual(p.read("list.csv"), after_delete)
        self.assertEqual(grid_items(p.dump()), [("b2.exe", "C:\\b2.exe", ""), ("d2.exe", "C:\\d2.exe", "C:\\"),
                                                ("", "", "")])
        self.assertEqual(self.edit_texts(p, for_c)[0], "c3.exe", "the dialog keeps what was typed")

    def test_delete(self):
        # Saved by another editor with a byte order mark: every rewrite is the program's own,
        # in the ANSI code page without the mark.
        original = U8 + b"a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n"
        rewritten = b"a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n"
        p = self.started({"list.csv": original})

        # The menu's "Delete" on the empty last row: the question, then nothing removed, but saved.
        main_probe(p, "select", GRID, 2)
        p.command(MENU_DELETE)
        box, texts, buttons = message_box(p, "Confirmation")
        self.assertEqual(texts, ["Are you sure to delete item?"])
        shot("editing_delete_confirmation")
        press(p, box, buttons, "Yes")
        self.assertEqual(read_when_changed(p, "list.csv", original), rewritten)
        self.assertEqual(len(grid_items(p.dump())), 3)

        # The Delete key asks the same question; No changes nothing, Yes removes the row.
        self.delete_with_key(p, 0, "No")
        time.sleep(1)
        self.assertEqual(p.read("list.csv"), rewritten)
        self.assertEqual(len(grid_items(p.dump())), 3)
        self.delete_with_key(p, 0, "Yes")
        self.assertEqual(read_when_changed(p, "list.csv", rewritten), b"b.exe;C:\\b.exe;\r\n")
        self.assertEqual(grid_items(p.dump()), [("b.exe", "C:\\b.exe", ""), ("", "", "")])

        # The last entry deleted: the list file holds one line of two delimiters.
        self.delete_with_key(p, 0, "Yes")
        self.assertEqual(read_when_changed(p, "list.csv", b"b.exe;C:\\b.exe;\r\n"), b";;\r\n")
        self.assertEqual(grid_items(p.dump()), [("", "", "")])

        # Other keys in the grid ask nothing.
        main_probe(p, "key", GRID, 0x41)
        self.assertIsNone(p.s.wait_window("Confirmation", 1.5, "--pid", str(p.pid)))



class OutsideEdit(WatchListTest):
    def test_another_programs_edit_is_read_back_and_kept(self):
        original = b"a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n"
        p = self.started({"list.csv": original})
        dialog = self.open_edit_dialog(p, 1)  # on b.exe
        # Another program (an editor, a sync tool) drops a.exe and adds c.exe while Perdurix runs.
        changed = b"b.exe;C:\\b.exe;\r\nc.exe;C:\\c.exe;\r\n"
        started = time.monotonic()
        p.write("list.csv", changed)
        expected = [("b.exe", "C:\\b.exe", ""), ("c.exe", "C:\\c.exe", ""), ("", "", "")]
        shown = wait_until(lambda: grid_items(p.dump()) == expected, 10, 0.1)
        print(f"    read back after {time.monotonic() - started:.1f} s")
        self.assertTrue(shown, grid_items(p.dump()))
        self.assertEqual(p.read("list.csv"), changed, "reading it back wrote nothing")
        self.assertIn("changed by another program", status_text(p.dump()))
        # The open dialog still writes to b.exe, now the first row; the next save keeps c.exe.
        self.type_into(p, dialog, start="C:\\b2.exe")
        p.s.probe("key", "hwnd:" + dialog["hwnd"], str(EDIT_DIRECTORY), str(VK_RETURN))
        self.assertTrue(p.s.wait_gone("hwnd:" + dialog["hwnd"], 10))
        self.assertEqual(read_when_changed(p, "list.csv", changed), b"b.exe;C:\\b2.exe;\r\nc.exe;C:\\c.exe;\r\n")
        insert_to_list(p, "d.exe", "C:\\d.exe")
        self.assertEqual(read_when_changed(p, "list.csv", b"b.exe;C:\\b2.exe;\r\nc.exe;C:\\c.exe;\r\n"),
                         b"b.exe;C:\\b2.exe;\r\nc.exe;C:\\c.exe;\r\nd.exe;C:\\d.exe;\r\n")


class SelectDialog(WatchListTest):
    def open_select(self, p, how="menu"):
        """Opens the select dialog with File > Select Process... or the "Select..." button."""
        if how == "menu":
            p.command(MENU_SELECT_PROCESS)
        else:
            main_probe(p, "click", SELECT_PROCESS)
        dialog = p.s.wait_window("Select", 20, "--class", SELECT_CLASS, "--pid", str(p.pid))
        self.assertIsNotNone(dialog, "no select dialog")
        self.assertFalse(p.window()["enabled"], "the select dialog is modal: the main window waits")
        return dialog

    def lines(self, p, dialog):
        return child(p.s.probe("dump", "hwnd:" + dialog["hwnd"]), SELECT_LINES, "ListBox")["items"]

    def refreshed_until(self, p, dialog, wanted, seconds=20):
        """Presses "Refresh" until `wanted(lines)` holds; returns the lines."""
        def look():
            lines = self.lines(p, dialog)
            if wanted(lines):
                return lines
            p.s.probe("click", "hwnd:" + dialog["hwnd"], str(SELECT_REFRESH))
            return None
        return wait_until(look, seconds, 0.5) or self.lines(p, dialog)

    def choose(self, p, dialog, line):
        index = self.lines(p, dialog).index(line)
        p.s.probe("select", "hwnd:" + dialog["hwnd"], str(SELECT_LINES), str(index))
        return index

    def closed(self, p, dialog):
        self.assertTrue(p.s.wait_gone("hwnd:" + dialog["hwnd"], 10), "the select dialog stayed open")
        self.assertTrue(wait_until(lambda: p.window()["enabled"], 5), "the main window answers again")

    def assert_sorted_and_distinct(self, lines):
        folded = [line.casefold() for line in lines]
        self.assertEqual(folded, sorted(folded), "sorted without regard to case")
        self.assertEqual(len(set(folded)), len(folded), "each line once")

    def start_idle(self, exe):
        process = session().start(exe, ["--idle"])
        self.addCleanup(lambda: (process.kill(), process.wait()))
        return process

    def test_process_list_fills_the_page_add(self):
        p = self.started()
        tools = os.path.join(p.folder, "Keeper Tools")
        os.makedirs(tools)
        keeper = os.path.join(tools, "keeper.exe")
        shutil.copy2(CONFIG.helper, keeper)
        for _ in range(2):  # two processes of one executable give one line
            self.start_idle(keeper)
        keeper_line = windows_path(keeper)
        dialog = self.open_select(p, "button")
        d = p.s.probe("dump", "hwnd:" + dialog["hwnd"])
        self.assertEqual((d["window"]["client_width"], d["window"]["client_height"]), (454, 486))
        self.assertEqual([child(d, i)["text"] for i in (PROCESS_LIST, SERVICE_LIST, SELECT_REFRESH, SELECT_EXPORT,
                                                        SELECT_OK, SELECT_CANCEL)],
                         ["Running Process List", "Running Service List", "Refresh", "Export", "OK", "Cancel"])
        lines = self.refreshed_until(p, dialog, lambda lines: keeper_line in lines)
        self.assertEqual([line.lower() for line in lines].count(keeper_line.lower()), 1, lines)
        self.assertIn(windows_path(p.exe), lines, "the program itself runs")
        self.assertIn("C:\\windows\\system32\\services.exe", lines)
        self.assert_sorted_and_distinct(lines)

        # OK with no line selected only beeps: the dialog stays and the fields stay empty.
        p.s.probe("click", "hwnd:" + dialog["hwnd"], str(SELECT_OK))
        time.sleep(1.5)
        self.assertIsNotNone(p.s.wait_window("hwnd:" + dialog["hwnd"], 1), "OK without a line closed the dialog")
        self.assertIsNone(p.s.wait_window("WARNING", 0.5, "--pid", str(p.pid)))

        self.choose(p, dialog, keeper_line)
        time.sleep(0.3)
        shot("select_dialog_processes")
        p.s.probe("click", "hwnd:" + dialog["hwnd"], str(SELECT_OK))
        self.closed(p, dialog)
        self.assertEqual(add_fields(p), ("keeper.exe", keeper_line), "the file name and the full path")
        time.sleep(0.3)
        shot("select_dialog_page_add_after_ok")
        main_probe(p, "click", INSERT_TO_LIST)
        self.assertEqual(read_when_changed(p, "list.csv", None), f"keeper.exe,{keeper_line},\r\n".encode("ascii"))

        # A line whose file is gone is taken as a bare name: the whole line, and no start file.
        # A double click on the line does what OK does.
        vanishing = os.path.join(tools, "vanishing.exe")
        shutil.copy2(CONFIG.helper, vanishing)
        self.start_idle(vanishing)
        dialog = self.open_select(p, "menu")
        self.refreshed_until(p, dialog, lambda lines: windows_path(vanishing) in lines)
        os.remove(vanishing)
        p.s.probe("dblclick", "hwnd:" + dialog["hwnd"], str(SELECT_LINES),
                  str(self.lines(p, dialog).index(windows_path(vanishing))))
        self.closed(p, dialog)
        self.assertEqual(add_fields(p), (windows_path(vanishing), ""))

        # Esc cancels: the fields keep their texts.
        dialog = self.open_select(p)
        self.choose(p, dialog, keeper_line)
        p.s.probe("key", "hwnd:" + dialog["hwnd"], str(SELECT_LINES), str(VK_ESCAPE))
        self.closed(p, dialog)
        self.assertEqual(add_fields(p), (windows_path(vanishing), ""))

    def test_export_writes_the_lines_as_utf8_with_crlf(self):
        p = self.started()
        dialog = self.open_select(p)
        p.s.probe("click", "hwnd:" + dialog["hwnd"], str(SELECT_EXPORT))
        p.s.answer_file_dialog("Save As", windows_path(p.path("processes")), "--pid", str(p.pid))
        data = read_when_changed(p, "processes.txt", None)
        self.assertIsNotNone(data, "no processes.txt (the default extension is txt)")
        lines = self.lines(p, dialog)
        self.assertEqual(data, U8 + "".join(line + "\r\n" for line in lines).encode("utf-8"))
        self.assertIsNotNone(p.s.wait_window("hwnd:" + dialog["hwnd"], 1), "the dialog stays open after Export")
        p.s.probe("click", "hwnd:" + dialog["hwnd"], str(SELECT_CANCEL))
        self.closed(p, dialog)
        self.assertEqual(add_fields(p), ("", ""))

    def test_service_list_and_the_mode_kept_for_the_next_opening(self):
        s = session()
        subprocess.run([WINE, "net", "stop", "Spooler"], env=s.env, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=60)
        p = self.started()
        dialog = self.open_select(p)
        self.assertTrue(any(line.lower().endswith(".exe") for line in self.lines(p, dialog)),
                        "the first opening lists the processes")
        p.s.probe("click", "hwnd:" + dialog["hwnd"], str(SERVICE_LIST))
        services = wait_until(lambda: (lambda lines: lines if "PlugPlay" in lines else None)(self.lines(p, dialog)),
                              10)
        self.assertTrue(services, "as administrator the running services are listed")
        self.assert_sorted_and_distinct(services)
        self.assertNotIn("Spooler", services, "a stopped service is not listed")
        self.assertFalse([line for line in services if "\\" in line], services)
        time.sleep(0.3)
        shot("select_dialog_services")
        subprocess.run([WINE, "net", "start", "Spooler"], env=s.env, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=60)
        services = self.refreshed_until(p, dialog, lambda lines: "Spooler" in lines)
        self.assertIn("Spooler", services, "Refresh shows the service that was started")
        self.assert_sorted_and_distinct(services)

        # Enter presses OK: the service name and the service marker.
        self.choose(p, dialog, "PlugPlay")
        p.s.probe("key", "hwnd:" + dialog["hwnd"], str(SELECT_LINES), str(VK_RETURN))
        self.closed(p, dialog)
        self.assertEqual(add_fields(p), ("PlugPlay", "[SERVICE]"))

        # The next opening starts with the services; after "Running Process List" the one after
        # that starts with the processes.
        dialog = self.open_select(p, "button")
        self.assertIn("Spooler", self.lines(p, dialog))
        self.assertFalse([line for line in self.lines(p, dialog) if "\\" in line])
        p.s.probe("click", "hwnd:" + dialog["hwnd"], str(PROCESS_LIST))
        self.assertTrue(wait_until(lambda: windows_path(p.exe) in self.lines(p, dialog), 10))
        p.s.probe("close", "hwnd:" + dialog["hwnd"])
        self.closed(p, dialog)
        dialog = self.open_select(p)
        self.assertIn(windows_path(p.exe), self.lines(p, dialog))
        p.s.probe("click", "hwnd:" + dialog["hwnd"], str(SELECT_CANCEL))
        self.closed(p, dialog)
        self.assertEqual(add_fields(p), ("PlugPlay", "[SERVICE]"), "closing without OK leaves the fields")


class CsvExport(WatchListTest):
    def export_to(self, p, name):
        p.command(MENU_EXPORT_TO_FILE)
        p.s.answer_file_dialog("Save As", windows_path(p.path(name)), "--pid", str(p.pid))

    def user_separator(self, separator):
        session().set_list_separator(separator)
        self.addCleanup(session().set_list_separator, ",")

    def test_empty_list_gives_the_byte_order_mark_alone(self):
        p = self.started()
        self.export_to(p, "empty")
        self.assertEqual(read_when_changed(p, "empty.csv", None), U8, "csv is added to a name without extension")
        time.sleep(0.5)
        self.assertEqual(p.files(), ["empty.csv", "perdurix.exe"], "the export writes no list file")

    def test_the_users_separator_for_the_export_and_the_later_saves(self):
        acp = session().probe("info")["acp"]
        try:
            cafe = "café.exe".encode(f"cp{acp}")
        except UnicodeEncodeError:
            self.skipTest(f"code page {acp} cannot hold the fixture")
        self.user_separator(";")
        original = b"a.exe,C:\\a.exe,C:\\\r\n,,\r\n" + cafe + b",C:\\b c\\" + cafe + b",\r\n"
        p = self.started({"list.csv": original})
        # Until the export the list file keeps the delimiter it was read with.
        insert_to_list(p, "x.exe", "C:\\x.exe")
        before_export = read_when_changed(p, "list.csv", original)
        self.assertEqual(before_export, original + b"x.exe,C:\\x.exe,\r\n")

        p.write("out.csv", b"an older file, to be replaced\r\n" * 3)
        self.export_to(p, "out.csv")
        p.s.answer_overwrite_prompt(True, "--pid", str(p.pid))
        exported = read_when_changed(p, "out.csv", b"an older file, to be replaced\r\n" * 3)
        self.assertEqual(exported, U8 + "a.exe;C:\\a.exe;C:\\\r\n;;\r\ncafé.exe;C:\\b c\\café.exe;\r\n"
                                        "x.exe;C:\\x.exe;\r\n".encode("utf-8"))
        self.assertEqual(p.read("list.csv"), before_export, "the export does not touch the list file")

        # The next save of the list file uses ";" as well.
        self.delete_with_key(p, 3, "Yes")
        self.assertEqual(read_when_changed(p, "list.csv", before_export),
                         b"a.exe;C:\\a.exe;C:\\\r\n;;\r\n" + cafe + b";C:\\b c\\" + cafe + b";\r\n")

    def test_a_csv_reader_gets_every_entry_back_as_it_stands(self):
        # The usual start texts, quoted for a path with spaces and with quoted arguments, and a
        # directory holding the separator; a CSV reader, as spreadsheets have, reads them back whole.
        rows = [("q.exe", '"C:\\Program Files\\q.exe" /a "b c"', ""),
                ("r.exe", "C:\\Tools\\r.exe -x", "C:\\Work, old"),
                ("Spooler", "[SERVICE]", "")]
        original = "".join(";".join(row) + "\r\n" for row in rows).encode("ascii")
        p = self.started({"list.csv": original})
        self.export_to(p, "out.csv")
        exported = read_when_changed(p, "out.csv", None)
        self.assertTrue(exported.startswith(U8))
        text = exported[len(U8):].decode("utf-8")
        self.assertEqual(list(csv.reader(io.StringIO(text, newline=""))), [list(row) for row in rows])
        # Cells with nothing a reader would change stay bare.
        self.assertIn("\r\nSpooler,[SERVICE],\r\n", text)
        self.assertIn("r.exe,C:\\Tools\\r.exe -x,", text)

    def test_cancelled_export_writes_nothing_but_switches_the_separator(self):
        self.user_separator(";")
        original = b"a.exe,C:\\a.exe,\r\n"
        p = self.started({"list.csv": original})
        p.command(MENU_EXPORT_TO_FILE)
        box = p.s.wait_window("Save As", 20, "--class", "#32770", "--pid", str(p.pid))
        self.assertIsNotNone(box, "no save dialog")
        time.sleep(0.5)
        shot("csv_export_save_dialog")
        p.s.probe("close", "hwnd:" + box["hwnd"])
        self.assertTrue(p.s.wait_gone("hwnd:" + box["hwnd"], 10))
        insert_to_list(p, "x.exe", "C:\\x.exe")
        self.assertEqual(read_when_changed(p, "list.csv", original), b"a.exe;C:\\a.exe;\r\nx.exe;C:\\x.exe;\r\n")
        self.assertEqual(p.files(), ["list.csv", "perdurix.exe"])


SCENARIOS = {
    "fresh_start": FreshStart,
    "list_files": ListFiles,
    "settings": Settings,
    "auto_switch": AutoSwitch,
    "reset": ResetToDefaults,
    "exit": Exit,
    "single_instance": SingleInstance,
    "data_folder": DataFolder,
    "watchdog": Watchdog,
    "service": Service,
    "hung_restart": HungRestart,
    "long_cycle": LongCycle,
    "modal_restart": ModalWindowsWhileWatching,
    "exit_long_cycle": ExitDuringCycle,
    "restart_at_once": RestartAtOnce,
    "quick_exits": QuickExits,
    "about": AboutBox,
    "update_popup": UpdatePopup,
    "update_limits": UpdateLimits,
    "feedback": Feedback,
    "editing": Editing,
    "select_dialog": SelectDialog,
    "csv_export": CsvExport,
    "outside_edit": OutsideEdit,
}

NEEDS_HELPER = {"watchdog", "service", "hung_restart", "long_cycle", "modal_restart", "exit_long_cycle",
                "restart_at_once", "quick_exits", "select_dialog"}


ONLINE_SCENARIOS = ("update_popup", "update_limits", "feedback")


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
    parser.add_argument("--exe", required=True, help="perdurix.exe")
    parser.add_argument("--probe", required=True, help="perdurix_probe.exe")
    parser.add_argument("--helper", help="watched_helper.exe, for the watchdog's scenarios")
    parser.add_argument("--shots", help="folder for screenshots")
    parser.add_argument("--display", help="an X display to use instead of starting Xvfb")
    parser.add_argument("--web-host", help="the web host the program was built for (for the online scenarios, a "
                        "loopback address)")
    parser.add_argument("--trust", help="perdurix_trust_root.exe (online scenarios)")
    parser.add_argument("scenarios", nargs="*", metavar="scenario", help=", ".join(SCENARIOS))
    args = parser.parse_args()
    unknown = [name for name in args.scenarios if name not in SCENARIOS]
    if unknown:
        parser.error(f"unknown scenario {', '.join(unknown)}; choose from {', '.join(SCENARIOS)}")
    for key in ("exe", "probe", "helper", "shots", "display", "web_host", "trust"):
        setattr(CONFIG, key, getattr(args, key))
    CONFIG.exe = os.path.abspath(CONFIG.exe)
    if CONFIG.web_host:  # a build may name its host with a scheme; the program shows the name alone
        CONFIG.web_host = re.sub(r"^https?://", "", CONFIG.web_host, flags=re.IGNORECASE).rstrip("/")
    if CONFIG.helper is None and NEEDS_HELPER & set(args.scenarios or SCENARIOS):
        parser.error("the watchdog's scenarios need --helper")
    for path in (CONFIG.exe, CONFIG.probe) + ((CONFIG.helper,) if CONFIG.helper else ()):
        if not os.path.isfile(path):
            print(f"not found: {path}", file=sys.stderr)
            print("0 passed, 1 failed")
            return 1
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    for name in args.scenarios or [n for n in SCENARIOS if n not in ONLINE_SCENARIOS]:
        suite.addTests(loader.loadTestsFromTestCase(SCENARIOS[name]))
    runner = unittest.TextTestRunner(stream=sys.stdout, verbosity=2, resultclass=CountingResult)
    try:
        result = runner.run(suite)
        passed, failed = result.passed, result.failed
    except BaseException as error:  # the Wine session could not be made, or SIGTERM
        print(f"aborted: {error!r}")
        passed, failed = 0, 1
    finally:
        if _SESSION is not None:
            _SESSION.close()
    sys.stdout.flush()
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
