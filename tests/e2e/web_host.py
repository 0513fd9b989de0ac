"""A stand-in for the maker's web host on a loopback address, for the tests of the online services.

    pki = TestPki(folder, host)            a test root and a server certificate for `host`
    web = WebHost(host, pki, https_port=443, http_port=80)
    web.answer("/php/check2.php", body)    what a path answers (both schemes)
    web.start(); ...; web.requests; web.close()

An answer can also come slowly (Answer(drip="body") sends the headers, then one byte a second;
drip="headers" sends the whole answer that way) or without end (Answer(endless=True): a body of
no announced length that goes on until the client stops reading). web.abandoned records when
the client gave such an answer up and how much of it had been sent.

The HTTPS server uses a certificate issued by a root that only the test's own Wine prefix trusts
(see trust_root). The program validates certificates as it always does; the tests make the
prefix trust the test root instead, the way an administrator adds a company root.

Wine 8 facts this rests on (seen on these machines):
- A root added to the local machine's "Root" store (CertAddEncodedCertificateToStore, which
  writes HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates) by a separate process
  before the program starts is trusted by WinHTTP's chain check, in every process started after
  that.
- Wine's SSL policy compares the host name with the certificate's DNS names only, not with IP
  address entries: with the address only as an IP entry (and as common name) the chain is
  trusted but the post fails with ERROR_WINHTTP_SECURE_CERT_CN_INVALID (12038). A certificate
  for an address therefore carries it both as IP and as DNS name (Windows itself matches the IP
  entry).
- The root is given the usual CA extensions, though a root without any extensions was trusted
  as well.

Uses the openssl command-line tool to make the certificates and only the Python standard
library otherwise.
"""

import http.server
import os
import socket
import socketserver
import ssl
import subprocess
import threading
import time
import urllib.parse


class TestPki:
    """A self-made root and a server certificate for one host, made in `folder`."""

    def __init__(self, folder, hosts, name="Perdurix Test Root"):
        hosts = [hosts] if isinstance(hosts, str) else list(hosts)
        host = hosts[0]
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.host = host
        self.config = config = os.path.join(folder, "openssl.cnf")
        self.root_pem = os.path.join(folder, "root.pem")
        self.root_der = os.path.join(folder, "root.der")
        self.root_key = os.path.join(folder, "root.key")
        self.server_pem = os.path.join(folder, "server.pem")
        self.server_key = os.path.join(folder, "server.key")
        with open(config, "w") as f:
            f.write(
                "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = placeholder\n"
                "[root]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
                "subjectKeyIdentifier = hash\n"
                "[server]\nbasicConstraints = critical, CA:FALSE\n"
                "keyUsage = critical, digitalSignature, keyEncipherment\nextendedKeyUsage = serverAuth\n"
                f"subjectAltName = {', '.join(self._alt_names(h) for h in hosts)}\n"
                "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n")
        self._openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.root_key, "-out",
                      self.root_pem, "-days", "7", "-subj", f"/CN={name}", "-config", config, "-extensions", "root")
        self._openssl("x509", "-in", self.root_pem, "-outform", "der", "-out", self.root_der)
        request = os.path.join(folder, "server.csr")
        self._openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.server_key, "-out", request,
                      "-subj", f"/CN={host}", "-config", config)
        self._openssl("x509", "-req", "-in", request, "-CA", self.root_pem, "-CAkey", self.root_key,
                      "-CAcreateserial", "-out", self.server_pem, "-days", "7", "-extfile", config,
                      "-extensions", "server")

    @staticmethod
    def _alt_names(host):
        try:
            socket.inet_aton(host)
            return f"IP:{host}, DNS:{host}"
        except OSError:
            return f"DNS:{host}"

    @staticmethod
    def _openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)


def trust_root(session, trust_exe, root_der):
    """Makes the session's Wine prefix trust the root, before any program that checks it starts."""
    from wine_session import windows_path  # noqa: E402 (same folder)
    code, out, err = session.run_windows(trust_exe, windows_path(root_der))
    if code != 0:
        raise RuntimeError(f"could not add the test root to the prefix: {out} {err}")


def parse_form(body):
    """The fields of a URL-encoded body, in order, as (name, value) pairs."""
    return urllib.parse.parse_qsl(body.decode("ascii"), keep_blank_values=True, strict_parsing=False)


class Request:
    def __init__(self, scheme, method, path, headers, body):
        self.scheme = scheme
        self.method = method
        self.path = path
        self.headers = headers  # list of (name, value) in the order received
        self.body = body        # raw bytes
        self.time = time.monotonic()

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    @property
    def fields(self):
        return parse_form(self.body)

    def echo(self):
        """The request as lines, for a test program to read: scheme, method and path, then the
        Content-Type and Connection headers (empty when absent), then the body."""
        return "\r\n".join([self.scheme, f"{self.method} {self.path}", self.header("Content-Type") or "",
                             self.header("Connection") or "", self.body.decode("latin-1")]).encode("latin-1")

    def __repr__(self):
        return f"<{self.scheme} {self.method} {self.path} {self.body[:80]!r}>"


class Answer:
    """What a path answers: status, body bytes, content type; `hang` never answers; `echo`
    answers with the request itself (see Request.echo); `drip` ("body" or "headers") sends one
    byte every `interval` seconds; `endless` sends body bytes until the client stops reading."""

    def __init__(self, body=b"", status=200, content_type="text/html; charset=UTF-8", hang=False, echo=False,
                 drip=None, interval=1.0, endless=False):
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.status = status
        self.content_type = content_type
        self.hang = hang
        self.echo = echo
        self.drip = drip
        self.interval = interval
        self.endless = endless


class Abandoned:
    """A slow or endless answer that the client stopped reading."""

    def __init__(self, path, started, sent):
        self.path = path
        self.started = started       # when the request arrived (time.monotonic())
        self.after = time.monotonic() - started  # seconds until the client went away
        self.sent = sent             # bytes of the answer written until then (None: not counted)


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class WebHost:
    """Plain HTTP and HTTPS servers on one address that record every request."""

    def __init__(self, host, pki=None, https_port=443, http_port=80, https=True, http=True):
        self.host = host
        self.pki = pki
        self.requests = []
        self.answers = {}
        self.lock = threading.Lock()
        self.arrived = threading.Condition(self.lock)
        self.servers = []
        self.abandoned = []
        self.hanging = threading.Event()
        self._plan = []
        if https:
            self._plan.append(("https", https_port))
        if http:
            self._plan.append(("http", http_port))
        self.ports = {}

    def answer(self, path, answer, scheme=None):
        """Sets the answer of a path, for both schemes or for one ("https" or "http")."""
        if not isinstance(answer, Answer):
            answer = Answer(answer)
        with self.lock:
            for s in ([scheme] if scheme else ["https", "http"]):
                self.answers[(s, path)] = answer

    def _handler(self, scheme):
        web = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass  # nothing of a request is written anywhere

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                if not self._requests_query():
                    self._record(body)

            def do_GET(self):
                if not self._requests_query():
                    self._record(b"")

            def _requests_query(self):
                """/requests?path=P answers with the last request to P, as Request.echo has it,
                so that a test program can see what arrived. Not recorded itself."""
                if not self.path.startswith("/requests?path="):
                    return False
                wanted = urllib.parse.unquote(self.path.split("=", 1)[1])
                with web.lock:
                    found = [r for r in web.requests if r.path == wanted]
                self._send(Answer(found[-1].echo() if found else b"", 200 if found else 404,
                                  "text/plain; charset=iso-8859-1"))
                return True

            def _record(self, body):
                path = self.path
                request = Request(scheme, self.command, path, list(self.headers.items()), body)
                with web.lock:
                    web.requests.append(request)
                    web.arrived.notify_all()
                    answer = web.answers.get((scheme, path.split("?")[0]), Answer(b"not found", 404))
                if answer.hang:
                    web.hanging.wait(60)
                    return
                if answer.echo:
                    answer = Answer(request.echo(), answer.status, "text/plain; charset=iso-8859-1")
                if answer.drip or answer.endless:
                    self._send_slowly(answer, request)
                else:
                    self._send(answer, request)

            def _head(self, answer, length):
                head = f"HTTP/1.1 {answer.status} Answer\r\nContent-Type: {answer.content_type}\r\n"
                if length is not None:
                    head += f"Content-Length: {length}\r\n"
                return (head + "Connection: close\r\n\r\n").encode("latin-1")

            def _send_slowly(self, answer, request):
                """Drips or streams the answer; stops when the client has gone or the host closes."""
                self.close_connection = True
                sent = 0
                try:
                    if answer.endless:
                        self.wfile.write(self._head(answer, None))
                        chunk = b"x" * 65536
                        while not web.hanging.is_set():
                            self.wfile.write(chunk)
                            sent += len(chunk)
                        return
                    head = self._head(answer, len(answer.body))
                    if answer.drip == "body":
                        self.wfile.write(head)
                        slow = answer.body
                    else:
                        slow = head + answer.body
                    for i in range(len(slow)):
                        self.wfile.write(slow[i:i + 1])
                        self.wfile.flush()
                        sent += 1
                        if web.hanging.wait(answer.interval):
                            return
                except OSError:  # the client closed the connection
                    with web.lock:
                        web.abandoned.append(Abandoned(request.path, request.time, sent))

            def _send(self, answer, request=None):
                self.send_response(answer.status)
                self.send_header("Content-Type", answer.content_type)
                self.send_header("Content-Length", str(len(answer.body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                try:
                    self.wfile.write(answer.body)
                except OSError:  # the client stopped reading (a body longer than it takes)
                    if request is not None:
                        with web.lock:
                            web.abandoned.append(Abandoned(request.path, request.time, None))

        return Handler

    def start(self):
        for scheme, port in self._plan:
            server = _Server((self.host, port), self._handler(scheme))
            if scheme == "https":
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(self.pki.server_pem, self.pki.server_key)
                server.socket = context.wrap_socket(server.socket, server_side=True)
            self.ports[scheme] = server.server_address[1]
            thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
            thread.start()
            self.servers.append(server)
        return self

    def wait_requests(self, count, timeout):
        """Waits until at least `count` requests have arrived; returns the requests so far."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while len(self.requests) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.arrived.wait(left)
            return list(self.requests)

    def clear(self):
        with self.lock:
            self.requests.clear()

    def close(self):
        self.hanging.set()
        for server in self.servers:
            server.shutdown()
            server.server_close()
        self.servers = []

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()
