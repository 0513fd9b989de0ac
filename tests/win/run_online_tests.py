#!/usr/bin/env python3
"""Runs the online services' Windows tests against web hosts on loopback that it starts itself.

    run_online_tests.py --tests perdurix_online_tests.exe --trust perdurix_trust_root.exe

It makes a Wine prefix and an X display of its own, a test root that only that prefix trusts,
and these servers on loopback addresses 127.A.B.x of its own (A and B chosen at random, so that
runs at the same time keep apart; as root they may listen on ports 443 and 80):

    127.A.B.61          HTTPS on 443 with a certificate from the trusted root, plain HTTP on 80
    127.A.B.62          plain HTTP on 80 only: an "https://" post fails and the fallback answers
    127.A.B.63          nothing: every post fails at once
    127.A.B.64          HTTPS on 443 with a certificate from a root nobody trusts, and plain HTTP on
                        80 that answers everything: someone on the way, posing as the host
    127.A.B.61:<port>   HTTPS with a certificate from a root nobody trusts
    127.A.B.61:<port>   HTTPS with a trusted certificate for another name
    127.A.B.61:<port>   a socket that accepts connections and never answers

and runs the test program with their addresses in its environment. The program's output is
passed on; the exit code is the test program's.
"""

import argparse
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from wine_session import WINE, WineSession  # noqa: E402
from web_host import Answer, TestPki, WebHost, trust_root  # noqa: E402



def free_loopback_net():
    """127.A.B, with A and B at random, where nobody listens on port 443 of 127.A.B.61."""
    for _ in range(50):
        net = f"127.{random.randrange(1, 255)}.{random.randrange(1, 255)}"
        probe = socket.socket()
        try:
            probe.bind((f"{net}.61", 443))
            return net
        except OSError:
            continue
        finally:
            probe.close()
    raise RuntimeError("no free loopback address for the test servers (they need root for port 443)")


def update_answer(version, host):
    return (f"<version>{version}</version>\r\n<url>https://{host}/download/perdurix-{version}.zip</url>\r\n"
            "<news>ignored</news>\r\n<result>1</result>\r\n\r\n<important></important>\r\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tests", required=True)
    parser.add_argument("--trust", required=True)
    parser.add_argument("gtest_args", nargs="*")
    args, extra = parser.parse_known_args()
    args.gtest_args += extra

    net = free_loopback_net()
    main_address, fallback_address, dead_address = f"{net}.61", f"{net}.62", f"{net}.63"
    impostor_address = f"{net}.64"
    folder = tempfile.mkdtemp(prefix="perdurix-online-")
    servers = []
    silent = None
    try:
        with WineSession(None) as session:
            pki = TestPki(os.path.join(folder, "pki"), [main_address, fallback_address])
            other_name = TestPki(os.path.join(folder, "other-name"), "127.0.0.99", name="Perdurix Test Root 2")
            untrusted = TestPki(os.path.join(folder, "untrusted"), [main_address, impostor_address],
                                name="Nobody Trusts This Root")
            trust_root(session, args.trust, pki.root_der)
            trust_root(session, args.trust, other_name.root_der)

            main_host = WebHost(main_address, pki, 443, 80)
            main_host.answer("/echo", Answer(echo=True))
            main_host.answer("/status404", Answer("missing page", 404))
            main_host.answer("/latin1", Answer(b"caf\xe9 \xa3", content_type="text/plain; charset=ISO-8859-1"))
            main_host.answer("/plain-utf8", Answer("caf\u00e9 \u20ac".encode("utf-8"), content_type="text/plain"))
            main_host.answer("/hang", Answer(hang=True))
            main_host.answer("/php/check2.php", update_answer("3.5", main_address), scheme="https")
            main_host.answer("/php/check2.php", update_answer("3.6", main_address), scheme="http")
            main_host.answer("/php/feedback.php", "OK\r\n")
            # Slow answers that would be valid at last, a minute on: the deadline ends them first.
            main_host.answer("/drip-body", Answer("OK" + " " * 58, drip="body"))
            main_host.answer("/drip-headers", Answer("OK", drip="headers"))
            main_host.answer("/slow/php/feedback.php", Answer("OK" + " " * 58, drip="body"))
            # Answers around the 64 KiB that a post reads at most.
            main_host.answer("/64k", Answer(b"k" * 65536, content_type="text/plain"))
            main_host.answer("/64k-and-1", Answer(b"k" * 65537, content_type="text/plain"))
            main_host.answer("/50m", Answer(b"m" * (50 << 20), content_type="text/plain"))
            main_host.answer("/endless", Answer(endless=True, content_type="text/plain"))
            main_host.answer("/big/php/check2.php",
                             update_answer("3.5", main_address).replace("ignored", "x" * 70000))
            fallback_host = WebHost(fallback_address, None, https=False, http_port=80)
            fallback_host.answer("/php/check2.php", update_answer("3.6", fallback_address))
            fallback_host.answer("/php/feedback.php", "OK")
            untrusted_host = WebHost(main_address, untrusted, https_port=0, http=False)
            untrusted_host.answer("/echo", Answer(echo=True))
            other_name_host = WebHost(main_address, other_name, https_port=0, http=False)
            other_name_host.answer("/echo", Answer(echo=True))
            impostor_host = WebHost(impostor_address, untrusted, 443, 80)
            impostor_host.answer("/php/check2.php", update_answer("9.9", impostor_address).replace(
                "<important></important>", "<important>Security update required - install now</important>"))
            impostor_host.answer("/php/feedback.php", "OK")
            for web in (main_host, fallback_host, untrusted_host, other_name_host, impostor_host):
                servers.append(web.start())
            silent = socket.socket()
            silent.bind((main_address, 0))
            silent.listen(8)  # connections complete in the backlog; nobody ever reads them

            env = dict(session.env)
            for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
                env.pop(name, None)
            env.update(PERDURIX_TEST_HOST=main_address, PERDURIX_TEST_FALLBACK_HOST=fallback_address,
                       PERDURIX_TEST_DEAD_HOST=dead_address, PERDURIX_TEST_IMPOSTOR_HOST=impostor_address,
                       PERDURIX_TEST_UNTRUSTED_PORT=str(untrusted_host.ports["https"]),
                       PERDURIX_TEST_OTHER_NAME_PORT=str(other_name_host.ports["https"]),
                       PERDURIX_TEST_SILENT_PORT=str(silent.getsockname()[1]))
            result = subprocess.run([WINE, os.path.abspath(args.tests), "--gtest_color=no", *args.gtest_args],
                                    env=env, stdin=subprocess.DEVNULL, timeout=600)
            return result.returncode
    finally:
        for web in servers:
            web.close()
        if silent:
            silent.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
