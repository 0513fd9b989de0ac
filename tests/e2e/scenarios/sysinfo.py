"""The select dialog: the running processes and services, picked for the page "Add", and exported."""

import os
import subprocess
import time

import program_ids
from harness import (INSERT_TO_LIST, MENU_SELECT_PROCESS, SELECT_CLASS, SELECT_PROCESS, U8, VK_ESCAPE, VK_RETURN,
                     E2ETest, add_fields, child, main_probe, read_when_changed, reg, session, shot, wait_until)
from stand_ins import copy_helper, start_idle
from wine_session import WINE, windows_path

# The select dialog's controls; OK and Cancel are the dialog keys' own.
FORM_LIST = program_ids.scope("TFormList")
PROCESS_LIST, SERVICE_LIST = FORM_LIST.kProcessListButton, FORM_LIST.kServiceListButton
SELECT_LINES, SELECT_REFRESH, SELECT_EXPORT = FORM_LIST.kList, FORM_LIST.kRefresh, FORM_LIST.kExport
SELECT_OK, SELECT_CANCEL = FORM_LIST.kOk, FORM_LIST.kCancel


class SelectDialog(E2ETest):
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

    def test_process_list_fills_the_page_add(self):
        p = self.started()
        tools = os.path.join(p.folder, "Keeper Tools")
        os.makedirs(tools)
        keeper = os.path.join(tools, "keeper.exe")
        copy_helper(keeper)
        for _ in range(2):  # two processes of one executable give one line
            start_idle(self, keeper)
        keeper_line = windows_path(keeper)
        dialog = self.open_select(p, "button")
        d = p.s.probe("dump", "hwnd:" + dialog["hwnd"])
        self.assertEqual((d["window"]["client_width"], d["window"]["client_height"]), (454, 486))
        self.assertEqual([child(d, i)["text"].replace("&", "") for i in (PROCESS_LIST, SERVICE_LIST, SELECT_REFRESH,
                                                                          SELECT_EXPORT, SELECT_OK, SELECT_CANCEL)],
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
        copy_helper(vanishing)
        start_idle(self, vanishing)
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


DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"


class WholeCaptions(E2ETest):
    """The select dialog at its smallest and the main window's menus, at 100 % and 150 %: every
    caption whole. The screenshots are for a person to look at; what a test can measure from
    outside, the button's place in the smallest dialog, it asserts."""

    def test_the_smallest_select_dialog_and_the_menus_show_their_captions_whole(self):
        for dpi in (96, 144):
            with self.subTest(dpi=dpi):
                if dpi != 96:
                    reg("add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
                    self.addCleanup(reg, "delete", DESKTOP_KEY, "/v", "LogPixels", "/f")
                p = self.started()
                p.s.xdotool("key", "alt+f")
                time.sleep(1)
                shot(f"captions_{dpi}_file_menu")
                p.s.xdotool("key", "Escape", "Escape")
                time.sleep(0.5)

                dialog = SelectDialog.open_select(self, p)
                # Asked for far less than it can be, the dialog keeps its smallest size.
                p.s.probe("size", "hwnd:" + dialog["hwnd"], "50", "50")
                time.sleep(1)
                d = p.s.probe("dump", "hwnd:" + dialog["hwnd"])
                button = child(d, SERVICE_LIST, "Button")["rect"]
                self.assertLessEqual(button["right"], d["window"]["client_width"],
                                     "\"Running Service List\" reaches outside the smallest dialog")
                shot(f"captions_{dpi}_select_dialog_smallest")
                p.s.probe("click", "hwnd:" + dialog["hwnd"], str(SELECT_CANCEL))
                SelectDialog.closed(self, p, dialog)
                p.close()
