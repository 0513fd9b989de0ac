#!/usr/bin/env python3
"""Tests the event log and the metrics file as the collectors of a fleet meet them.

    run_fleet_tests.py --probe perdurix_fleet_probe.exe --program perdurix.exe

In a Wine prefix of its own:
  - the probe reports events through the event log adapter; Wine prints each ReportEventW call
    (WINEDEBUG=...+eventlog), and the type, ID and insertion strings are read from that;
  - the probe prints the program's message table (FormatMessageW on perdurix.exe loaded as a
    data file): every ID is there and shows each of its insertion strings;
  - perdurix.exe /register-eventlog writes the source's key (read back with reg.exe query), and
    /unregister-eventlog removes it;
  - the probe writes perdurix.prom through the metrics file adapter; promtool (Debian's
    "prometheus") accepts it and node_exporter (Debian's "prometheus-node-exporter") serves it.
Without those two tools the metrics part is skipped (exit code 77) when they cannot be
installed (not root); as root they are expected, as scripts/test.sh installs them.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from wine_session import WINE, WineSession, windows_path  # noqa: E402

SKIPPED = 77
EVENTLOG_DEBUG = "fixme+advapi,warn+eventlog,err+eventlog,trace+eventlog"
SOURCE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Perdurix"
# The event types as ReportEventW takes them, and the channel Wine prints their strings on.
TYPES = {1: ("error", "err"), 2: ("warning", "warn"), 4: ("information", "trace")}
# Each message ID of the table and how many insertion strings it shows.
MESSAGES = {100: 5, 101: 1, 102: 2, 110: 3, 111: 3, 112: 3, 113: 2, 114: 2, 115: 2, 120: 1, 121: 3, 122: 2,
            123: 1, 130: 1, 131: 2, 132: 2, 140: 2, 141: 1, 150: 2, 160: 3}

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)
    return condition


def wine_string(quoted):
    """The text of Wine's debugstr_w: L"..." with \\xxxx for characters beyond ASCII."""
    body = quoted[2:-1]
    out, i = [], 0
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body):
            nxt = body[i + 1]
            if re.match(r"[0-9a-fA-F]{4}", body[i + 1:i + 5]):
                out.append(chr(int(body[i + 1:i + 5], 16)))
                i += 5
                continue
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(nxt, nxt))
            i += 2
            continue
        out.append(body[i])
        i += 1
    return "".join(out)


def reported_events(trace):
    """[(type, id, [strings], channel of the strings)] from Wine's trace of ReportEventW."""
    events = []
    for line in trace.splitlines():
        call = re.search(r"fixme:advapi:ReportEventW \([0-9A-Fa-f]+,0x([0-9a-f]{4}),0x[0-9a-f]{4},0x([0-9a-f]{8}),", line)
        if call:
            events.append([int(call.group(1), 16), int(call.group(2), 16), [], set()])
            continue
        string = re.search(r":(err|warn|trace):eventlog:ReportEventW (L\".*\")$", line)
        if string and events:
            events[-1][2].append(wine_string(string.group(2)))
            events[-1][3].add(string.group(1))
    return events


def test_reports(session, probe):
    result = subprocess.run([WINE, probe, "report"], env={**session.env, "WINEDEBUG": EVENTLOG_DEBUG},
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    check(result.returncode == 0, f"the probe reported its events (exit code {result.returncode})")
    events = reported_events(result.stderr.decode("utf-8", "replace"))
    expected = [
        (4, 100, ["Perdurix", "3.4.0.0", "Z:\\tmp\\data", "2", "60"]),
        (4, 110, ["Grüße.exe", "C:\\Tools\\Grüße.exe /quiet", "4242"]),
        (1, 132, ["Spooler", "Access is denied"]),
        # The end of entry 1 came within its 10 s: left out, and told by the flush.
        (2, 160, ["Grüße.exe", "1", "10"]),
        (4, 101, ["Perdurix"]),
    ]
    got = [(kind, event_id, strings) for kind, event_id, strings, _ in events]
    check(got == expected, f"the events reach ReportEventW in order with their types, IDs and strings: {got}")
    for kind, event_id, strings, channels in events:
        check(channels == {TYPES.get(kind, ("?", "?"))[1]},
              f"event {event_id} is an event of type {TYPES.get(kind, ('?',))[0]} as Wine prints it")


def test_messages(session, probe, program):
    code, out, err = session.run_windows(probe, "messages", windows_path(program))
    check(code == 0, f"the probe read the message table of perdurix.exe ({err.strip()})")
    texts = {}
    for line in out.splitlines():
        if "\t" in line:
            event_id, text = line.split("\t", 1)
            texts[int(event_id)] = text.strip()
    check(sorted(texts) == sorted(MESSAGES), f"the table holds exactly the IDs {sorted(MESSAGES)}: {sorted(texts)}")
    for event_id, count in MESSAGES.items():
        text = texts.get(event_id, "")
        shown = [n for n in range(1, 10) if f"<{n}>" in text]
        check(shown == list(range(1, count + 1)), f"message {event_id} shows its {count} insertion strings: {text!r}")


def reg_query(session):
    return subprocess.run([WINE, "reg", "query", SOURCE_KEY], env=session.env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)


def test_registration(session, program):
    result = subprocess.run([WINE, program, "/register-eventlog"], env=session.env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=60)
    check(result.returncode == 0, f"/register-eventlog ends with exit code 0 ({result.returncode})")
    query = reg_query(session)
    listing = query.stdout.decode("utf-8", "replace")
    check(query.returncode == 0, "the source's key is there")
    message_file = re.search(r"EventMessageFile\s+REG_EXPAND_SZ\s+(.+?)\s*$", listing, re.M)
    check(bool(message_file) and message_file.group(1).lower() == windows_path(program).lower(),
          f"EventMessageFile names the program's full path: {listing.strip()!r}")
    check(re.search(r"TypesSupported\s+REG_DWORD\s+0x7\b", listing) is not None, "TypesSupported is 7")
    for attempt in ("removes the key", "ends with exit code 0 also when the key is gone"):
        result = subprocess.run([WINE, program, "/unregister-eventlog"], env=session.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        check(result.returncode == 0 and reg_query(session).returncode != 0, f"/unregister-eventlog {attempt}")


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def test_metrics(session, probe, folder):
    leftover = os.path.join(folder, "perdurix.prom.4.5.6.tmp")
    with open(leftover, "w") as stale:
        stale.write("half a file")
    code, out, err = session.run_windows(probe, "metrics", windows_path(folder))
    check(code == 0, f"the probe wrote the metrics file ({err.strip()})")
    check(sorted(os.listdir(folder)) == ["perdurix.prom"],
          f"only perdurix.prom is left in the folder, the leftover temporary removed: {os.listdir(folder)}")
    path = os.path.join(folder, "perdurix.prom")
    with open(path, "rb") as metrics:
        data = metrics.read()
    text = data.decode("utf-8")
    check(not data.startswith(b"\xef\xbb\xbf") and b"\r" not in data and data.endswith(b"\n"),
          "UTF-8 without BOM, \\n line ends and a final line end")
    escaped = 'entry="say \\"hi\\" C:\\\\x\\nGrüße",kind="program"'
    check(f"perdurix_entry_restarts_total{{{escaped},reason=\"ended\"}} 1\n" in text,
          "the newest text was written, its label values escaped")
    check(f"perdurix_entry_last_exit_code{{{escaped}}} 3221225477\n" in text, "the last exit code is there")

    promtool, exporter = shutil.which("promtool"), shutil.which("prometheus-node-exporter")
    if not promtool or not exporter:
        message = "promtool or prometheus-node-exporter is missing (Debian: prometheus, prometheus-node-exporter)"
        if os.geteuid() == 0:
            check(False, message + "; scripts/test.sh installs them")
            return True
        print("SKIP  " + message + ", and they cannot be installed without root")
        return False
    lint = subprocess.run([promtool, "check", "metrics"], input=data, capture_output=True, timeout=60)
    check(lint.returncode == 0, "promtool check metrics accepts the file: "
          + (lint.stdout + lint.stderr).decode("utf-8", "replace").strip())

    port = free_port()
    server = subprocess.Popen([exporter, "--collector.disable-defaults", "--collector.textfile",
                               f"--collector.textfile.directory={folder}", f"--web.listen-address=127.0.0.1:{port}"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    served = ""
    try:
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not served:
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=5) as answer:
                    served = answer.read().decode("utf-8")
            except OSError:
                time.sleep(0.2)
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    check("\nperdurix_up 1\n" in served, "node_exporter serves perdurix_up")
    check('perdurix_entry_state{entry="Spooler",kind="service",state="service_stopped"} 1\n' in served,
          "node_exporter serves the entries' series")
    check(f"perdurix_entry_starts_total{{{escaped}}} 2\n" in served, "node_exporter serves the escaped labels as written")
    check(re.search(r"\nnode_textfile_scrape_error 0\n", served) is not None, "node_exporter read the file without error")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="perdurix-fleet-")
    complete = True
    try:
        with WineSession(None) as session:
            test_reports(session, args.probe)
            test_messages(session, args.probe, args.program)
            test_registration(session, args.program)
            complete = test_metrics(session, args.probe, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    return 0 if complete else SKIPPED


if __name__ == "__main__":
    sys.exit(main())
