"""Every end-to-end scenario, listed once, here: its name (ctest runs it as e2e.<name>), the module
of this package and the test case that hold it, and what it needs beside the program and the
probe. run_e2e.py runs them; CMake asks `run_e2e.py --list` for them when it configures, so a
scenario added here becomes a ctest test of its own.

The modules follow the program's parts: app (start, settings, tray, Start with Windows,
instances, data folder), watchlist (list files, editing, export), sysinfo (the select dialog),
watchdog (the watch thread), history (the History page, the "State" column and the tray's
balloons), window_place (the main window's place, kept), fleet (the event log and the metrics file), about (the about box) online (update check and feedback) and keep_running (the guardian
of "Keep Perdurix Running").
"""

import importlib
from typing import NamedTuple

HELPER = "helper"  # watched_helper.exe (--helper): copies of it are watched, ended and picked
WEB_HOST = "web-host"  # a program built for a stand-in web host on loopback (--web-host, --trust)


class Scenario(NamedTuple):
    name: str
    module: str
    case: str
    needs: tuple = ()

    def test_case(self):
        return getattr(importlib.import_module(f"{__name__}.{self.module}"), self.case)


SCENARIOS = [
    Scenario("fresh_start", "app", "FreshStart"),
    Scenario("diagnostics", "app", "Diagnostics"),
    Scenario("settings", "app", "Settings"),
    Scenario("auto_switch", "app", "AutoSwitch"),
    Scenario("reset", "app", "ResetToDefaults"),
    Scenario("start_with_windows", "app", "StartWithWindows"),
    Scenario("exit", "app", "Exit"),
    Scenario("single_instance", "app", "SingleInstance"),
    Scenario("keep_running", "keep_running", "KeepRunning"),
    Scenario("instance_commands", "commands", "InstanceCommands"),
    Scenario("data_folder", "app", "DataFolder"),
    Scenario("window_place", "window_place", "WindowPlace"),
    Scenario("list_files", "watchlist", "ListFiles"),
    Scenario("editing", "watchlist", "Editing"),
    Scenario("outside_edit", "watchlist", "OutsideEdit"),
    Scenario("csv_export", "watchlist", "CsvExport"),
    Scenario("select_dialog", "sysinfo", "SelectDialog", (HELPER,)),
    Scenario("whole_captions", "sysinfo", "WholeCaptions"),
    Scenario("watchdog", "watchdog", "Watchdog", (HELPER,)),
    Scenario("service", "watchdog", "Service", (HELPER,)),
    Scenario("hung_restart", "watchdog", "HungRestart", (HELPER,)),
    Scenario("long_cycle", "watchdog", "LongCycle", (HELPER,)),
    Scenario("modal_restart", "watchdog", "ModalWindowsWhileWatching", (HELPER,)),
    Scenario("exit_long_cycle", "watchdog", "ExitDuringCycle", (HELPER,)),
    Scenario("restart_at_once", "watchdog", "RestartAtOnce", (HELPER,)),
    Scenario("quick_exits", "watchdog", "QuickExits", (HELPER,)),
    Scenario("crash_restart", "watchdog", "CrashRestart", (HELPER,)),
    Scenario("history", "history", "History", (HELPER,)),
    Scenario("failed_start", "history", "FailedStart"),
    Scenario("history_layout", "history", "Layout", (HELPER,)),
    Scenario("pause_watching", "watchdog", "PauseWatching", (HELPER,)),
    Scenario("event_log", "fleet", "EventLog", (HELPER,)),
    Scenario("metrics_file", "fleet", "MetricsFile", (HELPER,)),
    Scenario("about", "about", "AboutBox"),
    Scenario("update_popup", "online", "UpdatePopup", (WEB_HOST,)),
    Scenario("update_limits", "online", "UpdateLimits", (WEB_HOST,)),
    Scenario("feedback", "online", "Feedback", (WEB_HOST,)),
]

BY_NAME = {s.name: s for s in SCENARIOS}
