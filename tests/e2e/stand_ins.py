"""The stand-ins the scenarios run the program against, kept in one place:

- Helper: copies of watched_helper.exe, under image names of their own, that the watchdog keeps
  running, ends and starts again, and that write down every start; also programs planted beside
  perdurix.exe under the names of system tools (net.exe, taskkill.exe) that must never run;
- start_idle: copies of the helper that only sit among the running processes, to be picked;
- web_host: the maker's web host on the loopback address the program was built for (HTTPS with
  a certificate from a test root that only this run's Wine prefix trusts, and plain HTTP), or an
  impostor of it (web_host.py has the server itself);
- FakeBrowser: the browser Wine hands web addresses to, which only writes them down.
"""

import os
import shutil
import tempfile
import time
import unittest

import program_ids
from harness import CONFIG, E2ETest, linux_processes, reg, session, wait_until
from web_host import Answer, TestPki, WebHost, trust_root
from wine_session import windows_path


# Makes the helper's window thread stop reading its messages, so that the system calls it hung.
HELPER_HANG = program_ids.constant("tests/helper/watched_helper.cpp", "kHangCommand")


def copy_helper(path):
    """Puts a copy of watched_helper.exe at `path`."""
    shutil.copy2(CONFIG.helper, path)


class Helper:
    """A copy of watched_helper.exe under an image name of its own, beside the program, that
    records every start (its current folder and command line) in a file."""

    def __init__(self, p, image, title, *arguments):
        self.p, self.image, self.title, self.arguments = p, image, title, arguments
        self.exe = p.path(image)
        copy_helper(self.exe)
        self.record = p.path(image + ".starts.txt")
        self.work = os.path.join(p.folder, "work")
        os.makedirs(self.work, exist_ok=True)
        self.started_here = []

    def start_text(self):
        # The parameters begin after the quote that closes the path.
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


class WatchingTest(E2ETest):
    """A scenario whose program watches copies of the helper."""

    def helper(self, p, image, title, *arguments):
        h = Helper(p, image, title, *arguments)
        # The program goes first, or it would start the killed helper again.
        self.addCleanup(lambda: (p.close(), h.kill()))
        return h


def start_idle(test, exe):
    """Starts a copy of the helper that shows no window and only runs, until the test ends."""
    process = session().start(exe, ["--idle"])
    test.addCleanup(lambda: (process.kill(), process.wait()))
    return process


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


class FakeBrowser:
    r"""Wine hands web addresses to the programs of HKCU\Software\Wine\WineBrowser "Browsers";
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
