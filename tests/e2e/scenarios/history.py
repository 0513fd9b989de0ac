"""What the watchdog tells of its work: the History page beside "Add", the grid's "State" column,
the export of the history, and the tray icon's balloons; and the main window's layout with the
fourth column, at 100 % and 150 %."""

import csv
import io
import time

from harness import (EXPORT_HISTORY, GRID, HISTORY_LIST, PAGES, U8, E2ETest, child, grid_states, history_rows,
                     ini_bytes, reg, session, shot, wait_until)
from stand_ins import WatchingTest
from wine_session import windows_path

DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"


def events_of(p, entry):
    return [event for _, name, event in history_rows(p.dump()) if name == entry]


def show_history_page(p, scale=1.0):
    """Clicks the tab "History", as a user does (the tab lies right of "Add")."""
    pages = child(p.dump(), PAGES)["rect"]
    ox, oy = p.window()["client_origin"]
    p.s.xdotool("mousemove", str(ox + pages["left"] + int(75 * scale)), str(oy + pages["top"] + int(10 * scale)))
    p.s.xdotool("click", "1")
    time.sleep(0.5)


class History(WatchingTest):
    def test_a_killed_program_is_told_ended_and_started_again_and_its_state_is_running(self):
        p = self.program()
        h = self.helper(p, "keeper.exe", "Keeper")
        p.write("list.csv", f"keeper.exe;{h.start_text()};\r\nlost.exe;C:\\missing\\lost.exe;\r\n".encode("ascii"))
        p.write("settings.ini", ini_bytes(Period=10))
        h.start_directly()
        p.start()
        p.wait_main()
        self.assertTrue(wait_until(lambda: grid_states(p.dump())[:2] == ["Running", "File not found"], 25),
                        grid_states(p.dump()))
        self.assertEqual(grid_states(p.dump())[2], "", "the empty last row has no state")
        self.assertEqual(events_of(p, "keeper.exe"), [], "a program found running is no event")

        h.kill()
        self.assertTrue(wait_until(lambda: len(events_of(p, "keeper.exe")) >= 2, 15), history_rows(p.dump()))
        ended, started = events_of(p, "keeper.exe")[1], events_of(p, "keeper.exe")[0]
        self.assertTrue(ended.startswith("Ended"), ended)
        self.assertEqual(started, "Started again: " + h.start_text())
        # Times in the user's short date and time format.
        self.assertRegex(history_rows(p.dump())[0][0], r"\d.*\d:\d\d:\d\d")
        self.assertTrue(grid_states(p.dump())[0].startswith("Started "), grid_states(p.dump()))
        # The next look finds it running.
        self.assertTrue(wait_until(lambda: grid_states(p.dump())[0] == "Running", 20), grid_states(p.dump()))
        show_history_page(p)
        self.assertTrue(child(p.dump(), HISTORY_LIST)["visible"], "the tab shows the History page")
        shot("history_page")


BROKEN = "brökenß.exe"  # not a program at all: its start fails with the system's reason


class FailedStart(E2ETest):
    def broken_program(self, settings):
        p = self.program()
        p.write(BROKEN, b"this is no program\r\n" * 10)
        start = windows_path(p.path(BROKEN))
        p.write("list.csv", U8 + f"{BROKEN};{start};\r\n".encode("utf-8"))
        p.write("settings.ini", settings)
        return p

    def test_a_failing_start_shows_its_reason_and_the_export_gives_back_every_row(self):
        # The user's separator, as the export takes it (read by the program at its start).
        session().set_list_separator(";")
        self.addCleanup(session().set_list_separator, ",")
        p = self.broken_program(ini_bytes(Period=10))
        p.start()
        p.wait_main()
        self.assertTrue(wait_until(lambda: events_of(p, BROKEN), 25), history_rows(p.dump()))
        failed = events_of(p, BROKEN)[0]
        self.assertTrue(failed.startswith("Start failed: "), failed)
        self.assertGreater(len(failed), len("Start failed: ") + 3, "the system's reason is told")
        self.assertEqual(grid_states(p.dump())[0], "Start failed")

        shown = history_rows(p.dump())
        p.command(EXPORT_HISTORY)
        p.s.answer_file_dialog("Save As", windows_path(p.path("history.csv")), "--pid", str(p.pid))
        self.assertTrue(wait_until(lambda: "history.csv" in p.files(), 10), p.files())
        time.sleep(0.5)
        exported = p.read("history.csv")
        self.assertTrue(exported.startswith(U8))
        rows = list(csv.reader(io.StringIO(exported[len(U8):].decode("utf-8"), newline=""), delimiter=";"))
        # The rows shown then (later ones may have come since, on top).
        self.assertEqual([tuple(r) for r in rows][-len(shown):], shown)
        self.assertIn(BROKEN, exported.decode("utf-8"))

    def test_a_balloon_from_the_tray_tells_of_the_failed_start(self):
        p = self.broken_program(ini_bytes(Period=10, MinimizeToSystemTray="ON"))
        p.start("/auto")
        p.wait_main(visible=False)

        def balloons():
            return [w for w in p.s.windows() if w["class"] == "tooltips_class32" and w["visible"]
                    and "could not be started" in p.s.probe("dump", "hwnd:" + w["hwnd"])["text"]]
        found = wait_until(balloons, 40, 0.5)
        shot("tray_balloon")
        self.assertTrue(found, "no balloon showed")
        self.assertIn(BROKEN, p.s.probe("dump", "hwnd:" + found[0]["hwnd"])["text"])


class Layout(WatchingTest):
    def test_the_five_columns_stay_readable_at_100_and_150_percent(self):
        for dpi, scale in ((96, 1.0), (144, 1.5)):
            with self.subTest(dpi=dpi):
                if dpi != 96:
                    reg("add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
                    self.addCleanup(reg, "delete", DESKTOP_KEY, "/v", "LogPixels", "/f")
                p = self.program()
                h = self.helper(p, "keeper.exe", "Keeper")
                p.write("list.csv", (f"keeper.exe;{h.start_text()};C:\\Work\r\n"
                                     "Spooler;[SERVICE];\r\nlost.exe;C:\\missing\\lost.exe;\r\n").encode("ascii"))
                p.write("settings.ini", ini_bytes(Period=10))
                p.start()
                p.wait_main()
                self.assertTrue(wait_until(lambda: all(grid_states(p.dump())[:3]), 25), grid_states(p.dump()))
                d = p.dump()
                grid = child(d, GRID, "SysListView32")
                widths = grid["column_widths"]
                self.assertEqual(len(widths), 5)
                # "Restarts": the keeper's starts today, as many as the History tells (none when
                # it still ran from the round before); the service and the lost program none, the
                # empty last row says nothing.
                starts = sum(1 for _, entry, event in history_rows(d)
                             if entry == "keeper.exe" and event.startswith("Started"))
                self.assertEqual([row[4] for row in grid["items"]], [str(starts), "0", "0", ""])
                # Every column fits beside the others in the window.
                self.assertLessEqual(sum(widths), d["window"]["client_width"])
                shot(f"layout_{dpi}")
                show_history_page(p, scale)
                shot(f"layout_{dpi}_history")
                p.close()
