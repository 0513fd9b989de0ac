"""What every end-to-end scenario uses: the run's Wine session, the program under test (a copy of
perdurix.exe in a folder of its own) and its main window's ids, the probe calls that look at it,
and small helpers for files and waiting.

The ids are the program's own, read from its headers by program_ids; the window classes, the
caption and the column headers are written out, because the tests check them.
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import program_ids
from wine_session import ProbeError, WineSession, windows_path

TITLE = "TANWICK - Perdurix"
HEADERS = ["Process / Service", "Start Executable", "Start Directory (Optional)"]
# The program's window classes.
MAIN_CLASS, EDIT_CLASS, SELECT_CLASS = "TAppForm", "TEditForm", "TFormList"

# Menu commands and the main window's controls. Wine cannot read another process's menus, but
# their commands can be posted to the window.
COMMANDS = program_ids.scope("cmd")
EXIT = COMMANDS.Exit
AUTO_CHECK = COMMANDS.AutoCheck
RESTART_UNRESPONSIVE = COMMANDS.RestartUnresponsiveApplications
RESET_TO_DEFAULTS = COMMANDS.ResetToDefaults
START_WITH_WINDOWS = COMMANDS.StartWithWindows
TRAY_EXIT = COMMANDS.TrayExit
MENU_SELECT_PROCESS = COMMANDS.SelectProcess
MENU_EXPORT_TO_FILE = COMMANDS.ExportToFile
MENU_EDIT = COMMANDS.Edit
MENU_DELETE = COMMANDS.Delete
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
HISTORY_LIST = COMMANDS.HistoryList
EXPORT_HISTORY = COMMANDS.ExportHistory
NOTIFY_FROM_TRAY = COMMANDS.NotifyFromTray

# Windows' own numbers: the buttons of message boxes, and keys.
IDOK = program_ids.WINDOWS["IDOK"]
VK_RETURN, VK_ESCAPE, VK_DELETE = 13, 27, 46

# Byte order marks.
LE, BE, U8 = b"\xff\xfe", b"\xfe\xff", b"\xef\xbb\xbf"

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


def close_session():
    global _SESSION
    if _SESSION is not None:
        _SESSION.close()
        _SESSION = None


def appdata_folder():
    """Where copies whose own folder cannot hold their data keep it: TANWICK\\Perdurix in the
    user's application-data folder."""
    info = session().probe("info")
    return os.path.join(session().linux_path_of(info["appdata"]), "TANWICK", "Perdurix")


def reg(*args):
    """Runs Wine's reg.exe in this run's prefix; returns (exit code, output)."""
    code, out, err = session().run_windows("reg", *args)
    return code, out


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
    """The grid's rows as the list holds them: the three stored cells of each."""
    return [tuple(row[:3]) for row in child(dump, GRID, "SysListView32")["items"]]


def grid_states(dump):
    """The "State" cell of each row of the grid, which only the window shows."""
    return [row[3] for row in child(dump, GRID, "SysListView32")["items"]]


def history_rows(dump):
    """The History page's rows, newest first, as (time, entry, event)."""
    return [tuple(row) for row in child(dump, HISTORY_LIST, "SysListView32")["items"]]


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

    def start(self, *args, alone=True, log=None, env=None):
        """Starts the first instance of this copy; alone=False lets other copies' windows be open.
        Its output goes to `log` when given, and `env` is added to its environment."""
        assert not alone or not self.main_windows(), "a main window of an earlier instance is still open"
        self.process = self.s.start(self.exe, args, cwd=self.elsewhere, log=log, env=env)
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

    def started(self, files=None):
        p = self.program(files)
        p.start()
        p.wait_main()
        return p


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
