"""A private Wine prefix with its own X display, for running Perdurix and its probe from Linux.

Used by the end-to-end tests (run_e2e.py) and the start-up benchmark (bench/startup_bench.py).
Everything a session starts is ended by its own id when the session closes: the prefix's
processes through `wineserver -k` with that prefix, Xvfb by its process id. Nothing is ended
by name.
"""

import json
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
MARLETT = "/usr/share/wine/fonts/marlett.ttf"


def windows_path(linux_path):
    """The path under which a Linux file appears to a Wine program (drive Z: is the root)."""
    return "Z:" + os.path.abspath(linux_path).replace("/", "\\")


def _display_in_use(number):
    return os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock")


def display_numbers(first=100, last=999):
    """The X display numbers a test may take, in the order to try them.

    PERDURIX_TEST_DISPLAYS ("200-239", or one number "205") keeps the tests to the displays a user
    was given; without it they start at a random number of first..last, so that sessions started
    at the same moment seldom try the same one.
    """
    chosen = os.environ.get("PERDURIX_TEST_DISPLAYS", "").strip()
    if chosen:
        low, _, high = chosen.partition("-")
        first, last = int(low), int(high or low)
        if first > last:
            raise ValueError(f"PERDURIX_TEST_DISPLAYS={chosen!r}: the first number is greater than the last")
    numbers = list(range(first, last + 1))
    start = random.randrange(len(numbers))
    return numbers[start:] + numbers[:start]


class Xvfb:
    """An Xvfb server on a display number nobody uses.

    Several test processes may look for a free number at the same moment; Xvfb takes the
    lock file itself and gives up when another server holds it, so a lost race only means
    trying the next number.
    """

    def __init__(self, width=1280, height=1024, max_clients=None):
        self.process = None
        # Each Wine program that shows a window holds two X connections; a crowd of them needs
        # more than Xvfb's default of 256.
        more = ["-maxclients", str(max_clients)] if max_clients else []
        self.display = None
        for number in display_numbers():
            if _display_in_use(number):
                continue
            process = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp", *more],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                if process.poll() is not None:
                    break
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    self.process = process
                    self.display = f":{number}"
                    return
                time.sleep(0.02)
            if process.poll() is None:
                process.kill()
            process.wait()
        raise RuntimeError("no free X display number found")

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


class ProbeError(RuntimeError):
    pass


class WineSession:
    """A fresh WINEPREFIX with its wineserver and services started once, and a display."""

    def __init__(self, probe_exe, display=None):
        self.probe_exe = os.path.abspath(probe_exe) if probe_exe else None
        self.xvfb = None
        self.prefix = None
        self._install_sigterm()
        try:
            if display:
                self.display = display
            else:
                self.xvfb = Xvfb()
                self.display = self.xvfb.display
            self.prefix = tempfile.mkdtemp(prefix="perdurix-wine-")
            # Wine keeps its server's socket in a folder of its own under TMPDIR, which outlives
            # the server: inside the prefix it goes with the prefix.
            server_folder = os.path.join(self.prefix, "tmp")
            os.makedirs(server_folder)
            self.env = dict(os.environ)
            self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", DISPLAY=self.display, TMPDIR=server_folder)
            # Wine's background processes inherit the standard handles of whoever starts
            # them first; start them here with their output sent away, so that they never
            # hold a pipe of the test runner open.
            self._quiet([WINESERVER, "-p"])
            self._quiet([WINE, "wineboot"])
            if self.xvfb:
                # Our Xvfb runs no window manager. Wine, told nothing, waits for one to confirm
                # that a window it hides is hidden, up to 2 s per window, on the thread that hides
                # it: each closed box and dialog froze the program for that long (a feedback
                # window that lingered after "Success", a main window slow after it). Told so,
                # it hides a window at once and draws the frames itself, as Windows does.
                self._quiet([WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N",
                             "/f"])
                # The frames' buttons are letters of Wine's font Marlett, which a new prefix lacks:
                # without it they show as "0 1 r" in every screenshot.
                if os.path.exists(MARLETT):
                    shutil.copy(MARLETT, os.path.join(self.prefix, "drive_c", "windows", "Fonts"))
        except BaseException:
            self.close()
            raise

    @staticmethod
    def _install_sigterm():
        # ctest ends a test that ran out of time with SIGTERM; turn it into an exception so
        # that the cleanup below still runs.
        def handler(signum, frame):
            raise SystemExit(128 + signum)
        try:
            signal.signal(signal.SIGTERM, handler)
        except ValueError:
            pass  # not the main thread

    def _quiet(self, args, timeout=120):
        subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout, check=False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.prefix:
            try:
                subprocess.run([WINESERVER, "-k"], env=self.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
                subprocess.run([WINESERVER, "-w"], env=self.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            except subprocess.TimeoutExpired:
                pass
            shutil.rmtree(self.prefix, ignore_errors=True)
            self.prefix = None
        if self.xvfb:
            self.xvfb.close()
            self.xvfb = None

    # -- paths inside the prefix ---------------------------------------------------------

    def drive_c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    def linux_path_of(self, windows):
        """C:\\x\\y -> <prefix>/drive_c/x/y; Z:\\x -> /x."""
        drive, rest = windows[0].upper(), windows[2:].replace("\\", "/").lstrip("/")
        if drive == "C":
            return os.path.join(self.prefix, "drive_c", rest)
        if drive == "Z":
            return "/" + rest
        raise ValueError(f"no Linux path for {windows}")

    # -- programs ---------------------------------------------------------------------------

    def start(self, program, args=(), cwd=None, log=None, env=None):
        """Starts a Windows program, with `env` over the session's environment when given;
        returns the Popen (its pid is the Linux process's)."""
        out = open(log, "ab") if log else subprocess.DEVNULL
        try:
            return subprocess.Popen([WINE, program, *args], env={**self.env, **(env or {})}, cwd=cwd or "/",
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                    start_new_session=True)
        finally:
            if log:
                out.close()

    def run_windows(self, program, *args, timeout=60):
        """Runs a Windows console program to its end; returns (exit code, stdout, stderr)."""
        result = subprocess.run([WINE, program, *args], env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=timeout)
        return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")

    def probe_raw(self, *args, timeout=60):
        # The probe explains every failure on stderr. Under heavy parallel load Wine now and then
        # fails to start a program at all: it ends at once with an error code and says nothing.
        # Such a start is tried once more, and said so.
        for attempt in (1, 2):
            result = subprocess.run([WINE, self.probe_exe, *args], env=self.env, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=timeout)
            if result.returncode == 0 or result.stdout or result.stderr or attempt == 2:
                break
            print(f"    (Wine did not start the probe: code {result.returncode} without a word; once more)")
        return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")

    def probe(self, *args, timeout=60):
        """Runs the probe; returns its JSON (None when it printed nothing). Raises on errors."""
        code, out, err = self.probe_raw(*args, timeout=timeout)
        if code != 0:
            raise ProbeError(f"probe {' '.join(args)} -> {code}: {err.strip()}")
        return json.loads(out) if out.strip() else None

    def windows(self):
        # Listing changes nothing, so a listing that Wine left hanging under heavy load (seen
        # now and then at a scenario's start) is given up after a while and asked once more.
        try:
            return self.probe("list", timeout=30)
        except subprocess.TimeoutExpired:
            print("    (the window list did not come within 30 s; once more)")
            return self.probe("list")

    def wait_window(self, title, seconds, *filters):
        """Waits for a visible top-level window; returns its description or None."""
        code, out, err = self.probe_raw(*filters, "wait", title, str(seconds), timeout=seconds + 60)
        if code == 0:
            return json.loads(out)
        if code == 1:
            return None
        raise ProbeError(f"probe wait {title} -> {code}: {err.strip()}")

    def wait_gone(self, title, seconds, *filters):
        code, _, err = self.probe_raw(*filters, "gone", title, str(seconds), timeout=seconds + 60)
        if code in (0, 1):
            return code == 0
        raise ProbeError(f"probe gone {title} -> {code}: {err.strip()}")

    def screenshot(self, path):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        subprocess.run(["import", "-window", "root", path], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=False)
        return path

    def xdotool(self, *args, timeout=30):
        return subprocess.run(["xdotool", *args], env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout, text=True)

    # -- the common file dialog and the user's locale -------------------------------------------

    def answer_file_dialog(self, title, path, *filters, seconds=30):
        """Waits for a common file dialog, types `path` into its file-name field and presses its OK button.

        Under Wine 8 the dialog is a "#32770" titled "Save As" or "Open" unless the program gives a
        title of its own. It returns before the program has the answer: the dialog may still ask
        (see answer_overwrite_prompt), and under Wine the call comes back to the program a second or
        two after the dialog has gone. Pass a full path; the default extension is added as usual.
        """
        if not self.wait_window(title, seconds, "--class", "#32770", *filters):
            raise ProbeError(f"no file dialog {title!r} within {seconds} s")
        return self.probe("--class", "#32770", *filters, "filedialog", title, path)

    def answer_overwrite_prompt(self, replace, *filters, seconds=10):
        """Answers the save dialog's question whether to replace an existing file.

        Under Wine 8 it is a message box titled "Error" with the text "File already exists.\\nDo you
        want to replace it?" and the buttons Yes (IDYES, 6) and No (IDNO, 7).
        """
        if not self.wait_window("Error", seconds, "--class", "#32770", *filters):
            raise ProbeError(f"no overwrite prompt within {seconds} s")
        self.probe("--class", "#32770", *filters, "click", "Error", "6" if replace else "7")

    def set_list_separator(self, separator):
        """Gives the prefix's user a list separator of their own (what GetLocaleInfoW LOCALE_SLIST says).

        Programs started afterwards see it; a program that runs already keeps the one it read. Wine
        writes all of the user's locale values anew when a program starts under another Linux locale
        (LANG, LC_ALL) than the prefix last saw, so keep the session's environment as it is.
        """
        self._quiet([WINE, "reg", "add", r"HKCU\Control Panel\International", "/v", "sList", "/d", separator, "/f"])
        if self.probe("info")["list_separator"] != separator:
            raise ProbeError(f"the list separator did not become {separator!r}")
