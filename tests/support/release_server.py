#!/usr/bin/env python3
"""A local release endpoint for tests (Python standard library only).

Listens on 127.0.0.1 with four listeners on ports chosen by the system:
  http       plain HTTP
  https      HTTPS with a certificate issued by the test authority
  untrusted  HTTPS with a self-signed certificate nobody trusts
  proxy      an HTTP proxy that only tunnels (CONNECT), to 127.0.0.1 only
When they are all up it prints one line and flushes it:
  ready http=PORT https=PORT untrusted=PORT proxy=PORT
and serves until SIGTERM or SIGINT.

The proxy takes one request on each connection. It answers a CONNECT as the
file "proxy" of the --files folder says at the time (PROXY_MODES lists the
words; without the file, "tunnel"), and any other request, or a CONNECT to
another host than 127.0.0.1, with 405 or 403.

--certs FOLDER names the folder of the TLS material; when it holds no ca.pem,
the material is made there first (make_test_certs.py).

--files FOLDER names a folder whose files the route /files/NAME serves as
they are at the time of the request (tests put CRLs and certificates there);
/NAME/runtimeVersions serves its file NAME.runtimeVersions, the runtime
version list of the assets URL /NAME. Beside it, from the same folder:
  /NAME/runtime/CHANNEL   the answers of NAME.channel.CHANNEL, a JSON list of
                          [status, body] pairs: the first request gets the
                          first pair, the next the next, the last repeats
  /NAME/runtime/mac/ARCH/VERSION
                          the runtime archive NAME.runtime.VERSION.zip (any
                          ARCH), "application/zip" with its length
The runtime archive of NAME may be broken on purpose: the file NAME.fault
holds one word (RUNTIME_FAULTS lists them).
  /NAME/api/v1/apps/SEGMENT
                          the app directory /NAME: the file NAME.app.SEGMENT
                          (the segment as sent, percent escapes included)
  /NAME/api/v1/info?manifest=URL
                          the app directory's record of the manifest URL:
                          the last line of the file NAME.info, a JSON object
                          each, whose "manifest" is the URL, answers with its
                          "status" and "body", or sends nothing when its
                          "stall" is true; 404 without one. Each
                          request appends its "manifest" values, as the
                          query splits into them, as one line of
                          NAME.info.requests, tab-separated
  /NAME/api/v1/logs       (POST) the log-manager service: records each
                          upload as one JSON line of NAME.logs.uploads and
                          answers 200 with NAME.logs.answer (a JSON text) or,
                          without that file, {"response":{"id":"log-N"}}
  /desktop-analytics/held/
                          (POST) the analytics ingest, each batch held until
                          the file analytics.open is there
  /to-http/NAME/api/v1/logs
                          (POST) a 307 to the http listener's
                          /NAME/api/v1/logs, query kept
  /tree/PATH              the file PATH below the folder "tree" of the
                          --files folder (no segment may begin with "."),
                          or the hostile answer its file PATH.hostile
                          names, or 404

The file "delay" of the --files folder, when there, holds a number of
milliseconds: every request, on every listener, waits that long before it
is served (a distant endpoint's latency). It is read at each request.

--request-log FILE appends one line per request, before it is served:
  LISTENER TAB METHOD TAB PATH TAB CONNECTION TAB FORM
where PATH is the request target as sent (query included; HOST:PORT for a
CONNECT to the proxy), CONNECTION the number of the connection it came on
(the endpoint's connections, on every listener, are numbered from 1 in the
order they were accepted) and FORM the fields of an
application/x-www-form-urlencoded body, URL-encoded again (empty for any
other body).

Every listener serves the same routes. To add one, write a function
(request, match, query) and register it with @route(pattern, methods);
pattern is a regular expression matched against the whole path, query holds
the query's parameters (the last value of each name), and request is the
Handler with its helpers (reply, send_head, generated_body, base_url, ...).
The request body is read before the function runs (request.request_body),
unless the route is registered with own_body=True: then the function reads
it from request.rfile as it wants.

Generated bodies are not stored: byte i of one is (7 * i + 13) mod 251.
"""

import argparse
import base64
import email.parser
import email.policy
import hashlib
import io
import json
import os
import re
import select
import signal
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_test_certs  # noqa: E402

PATTERN_PERIOD = 251
# A whole number of periods, so blocks can be sent one after another.
GENERATED_BLOCK = bytes((7 * i + 13) % PATTERN_PERIOD for i in range(PATTERN_PERIOD * 256))
STALL_SECONDS = 300
# The receive buffer of every connection, fixed from its start: far below
# what the system would grow it to, so that a body read slowly waits on the
# sender's side, yet a few of the loopback's largest segments, so that the
# sender never waits for a window that cannot open.
RECEIVE_BUFFER = 256 * 1024
DRIP_PAUSE = 0.2
CLOSE_PAUSE = 0.2


class Router:
    """Routes a method and a path to the first registered handler that fits."""

    def __init__(self):
        self._routes = []

    def route(self, pattern, methods=("GET", "HEAD"), own_body=False):
        def register(function):
            function.own_body = own_body
            self._routes.append((re.compile(pattern), frozenset(methods), function))
            return function
        return register

    def find(self, method, path):
        """Returns (function, match), or (None, reason) with reason 404 or 405."""
        path_matched = False
        for pattern, methods, function in self._routes:
            match = pattern.fullmatch(path)
            if match is None:
                continue
            path_matched = True
            if method in methods:
                return function, match
        return None, 405 if path_matched else 404


ROUTES = Router()
route = ROUTES.route


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ReleaseServer/1"
    # Every write goes out at once (TCP_NODELAY): the headers and the body of
    # an answer are written apart, and the body would otherwise wait for the
    # client's delayed acknowledgement of the headers on a kept connection.
    disable_nagle_algorithm = True

    def setup(self):
        super().setup()
        self.connection_number = self.server.endpoint.next_connection()

    def do_GET(self):
        self._dispatch()

    def do_HEAD(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def log_message(self, format, *args):
        if self.server.endpoint.verbose:
            super().log_message(format, *args)

    def _dispatch(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        function, found = ROUTES.find(self.command, url.path)
        length = int(self.headers.get("Content-Length") or 0)
        reads_body = function is None or not function.own_body
        self.request_body = self.rfile.read(length) if length > 0 and reads_body else b""
        if not reads_body:
            self.close_connection = True
        self.server.endpoint.log_request(self)
        self.server.endpoint.delay()
        if function is None:
            self.reply(found, b"no route for %s %s\n" % (self.command.encode(), url.path.encode()))
            return
        function(self, found, query)

    # Helpers for routes.

    def base_url(self, listener):
        """The URL of a listener ("http", "https", "untrusted") without a path."""
        return self.server.endpoint.base_url(listener)

    def send_head(self, status, headers=(), length=None):
        """Sends the status line and headers; Content-Length when length is given."""
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def write_body(self, body):
        if self.command != "HEAD":
            self.wfile.write(body)

    def reply(self, status, body=b"", content_type="text/plain", headers=()):
        """A whole response. 204, 304 and 1xx carry neither body nor length."""
        if status in (204, 304) or status < 200:
            self.send_head(status, headers)
            return
        self.send_head(status, [("Content-Type", content_type), *headers], len(body))
        self.write_body(body)

    def generated_body(self, size, offset=0):
        """Writes size bytes of the generated pattern, starting at offset."""
        if self.command == "HEAD":
            return
        position = offset % PATTERN_PERIOD
        while size > 0:
            chunk = GENERATED_BLOCK[position:position + size]
            self.wfile.write(chunk)
            size -= len(chunk)
            position = 0

    def stall(self):
        """Holds the connection open, sending nothing, until the server stops."""
        self.wfile.flush()
        self.server.endpoint.stopping.wait(STALL_SECONDS)
        self.close_connection = True


@route(r"/status/(\d{3})", methods=("GET", "HEAD", "POST"))
def status(request, match, query):
    code = int(match.group(1))
    request.reply(code, b"status %d\n" % code)


@route(r"/echo", methods=("GET", "HEAD", "POST"))
def echo(request, match, query):
    """The request as read: request line, header lines, a blank line, the body."""
    lines = ["%s %s" % (request.command, request.path)]
    lines += ["%s: %s" % (name, value) for name, value in request.headers.items()]
    body = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + request.request_body
    request.reply(200, body, "application/octet-stream")


@route(r"/head")
def head(request, match, query):
    """?length=N&type=T: a 200 with those headers (each left out when not asked
    for), N sent as given, so it may be any text; a GET gets a generated body
    of N bytes when N is a number and else ends at the connection's close."""
    headers = [("Content-Type", query["type"])] if "type" in query else []
    length = query.get("length")
    size = int(length) if length is not None and length.isdigit() else None
    if size is None:
        request.close_connection = True
    request.send_head(200, headers, length)
    request.generated_body(size or 0)


@route(r"/download/(\d+)")
def download(request, match, query):
    """A generated body of the given size; ?type=T sets its content type;
    ?declared=no leaves out its length: the body ends at the connection's close;
    ?send=M declares the size and sends M generated bytes, then closes;
    ?length=TEXT declares TEXT as the length instead of the size;
    ?chunked=yes sends the body in chunks, beside the length declared."""
    size = int(match.group(1))
    content_type = query.get("type", "application/octet-stream")
    declared = query.get("length", str(size)) if query.get("declared") != "no" else None
    sent = int(query.get("send", str(size)))
    chunked = query.get("chunked") == "yes"
    if not chunked and declared != str(sent):
        request.close_connection = True
    headers = [("Content-Type", content_type)] + ([("Transfer-Encoding", "chunked")] if chunked else [])
    request.send_head(200, headers, declared)
    if not chunked:
        request.generated_body(sent)
        return
    # GENERATED_BLOCK is a whole number of periods: block after block goes on
    # with the pattern.
    send_chunked(request, (GENERATED_BLOCK[:min(len(GENERATED_BLOCK), sent - offset)]
                           for offset in range(0, sent, len(GENERATED_BLOCK))))


def send_chunked(request, parts):
    """Sends the parts, each one chunk, and the last chunk after them."""
    for part in parts:
        request.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
    request.wfile.write(b"0\r\n\r\n")


@route(r"/slow-read", methods=("POST",), own_body=True)
def slow_read(request, match, query):
    """?rate=K: reads the declared body at K KiB a second (default 64), then
    answers 200 with "read N bytes". The connection's receive buffer
    (RECEIVE_BUFFER) keeps the sender close to that pace. ?interim=yes sends
    an interim "100 Continue" first, unasked."""
    if query.get("interim") == "yes":
        request.send_response_only(100)
        request.end_headers()
    rate = int(query.get("rate", "64")) * 1024
    length = int(request.headers.get("Content-Length") or 0)
    step = max(1, rate // 10)
    read = 0
    started = time.monotonic()
    stopping = request.server.endpoint.stopping
    while read < length:
        chunk = request.rfile.read(min(step, length - read))
        if not chunk:
            return
        read += len(chunk)
        pause = started + read / rate - time.monotonic()
        if pause > 0 and stopping.wait(pause):
            return
    request.reply(200, b"read %d bytes" % read)


@route(r"/unread", methods=("POST",), own_body=True)
def unread(request, match, query):
    """Reads nothing of the body and never answers: an upload to it stalls
    once the buffers are full. ?answer=K: answers at once instead, 200
    declaring 32 MiB sent at K KiB a second, still reading nothing."""
    if "answer" not in query:
        request.stall()
        return
    request.close_connection = True
    request.send_head(200, [("Content-Type", "application/octet-stream")], 32 * 1024 * 1024)
    send_paced(request, int(query["answer"]) * 1024)


def send_paced(request, rate):
    """Sends generated bytes at rate bytes a second, in tenths of a second,
    until the client leaves or the server stops."""
    step = max(1, rate // 10)
    stopping = request.server.endpoint.stopping
    sent = 0
    try:
        while not stopping.wait(0.1):
            request.generated_body(step, sent)
            request.wfile.flush()
            sent += step
    except OSError:
        pass


# The bodies of /hostile and of the hostile answers the runtime archives and
# the tree may give.
HOSTILE_BODIES = {
    "declared-huge": "declares HUGE_LENGTH bytes and sends them as fast as they are taken",
    "endless": "declares no length and sends generated bytes as fast as they are taken",
    "trickle": "declares 4 KiB and sends ten bytes a second",
}


def hostile_answer(request, status, body):
    """An answer of the status (a 3xx with a Location to /download/1000 on the
    same listener) with a body of HOSTILE_BODIES, sent until the client
    leaves or the server stops."""
    request.close_connection = True
    headers = [("Content-Type", "application/octet-stream")]
    if 300 <= status < 400:
        headers.append(("Location", "/download/1000"))
    request.send_head(status, headers, {"declared-huge": HUGE_LENGTH, "trickle": 4096}.get(body))
    if request.command == "HEAD":
        return
    if body == "trickle":
        send_paced(request, 10)
        return
    stopping = request.server.endpoint.stopping
    try:
        while not stopping.is_set():
            request.wfile.write(GENERATED_BLOCK)
    except OSError:
        pass


@route(r"/hostile/(\d{3})/(" + "|".join(HOSTILE_BODIES) + ")")
def hostile(request, match, query):
    """/hostile/STATUS/BODY: hostile_answer."""
    hostile_answer(request, int(match.group(1)), match.group(2))


@route(r"/late/(\d+)(/.*)", methods=("GET", "HEAD", "POST"))
def late(request, match, query):
    """/late/MS/PATH: the answer of PATH, after MS milliseconds."""
    if request.server.endpoint.stopping.wait(int(match.group(1)) / 1000):
        return
    function, found = ROUTES.find(request.command, match.group(2))
    if function is None:
        request.reply(found, b"no route for %s\n" % match.group(2).encode())
        return
    function(request, found, query)


@route(r"/redirect", methods=("GET", "HEAD", "POST"))
def redirect(request, match, query):
    """?to=http|https|untrusted&path=P: to that listener's URL for P;
    ?location=L: to L exactly; &code=C chooses the status (default 302);
    &also=M sends a second Location header, M exactly; &body=N sends N
    generated bytes as the body (else "redirect\n"), &chunked=yes in one
    chunk without a length; &closes=yes closes the connection after the
    redirect without saying so (close_when_next_request_begins)."""
    if "location" in query:
        location = query["location"]
    else:
        location = request.base_url(query.get("to", "http")) + query.get("path", "/status/200")
    headers = [("Location", location)] + ([("Location", query["also"])] if "also" in query else [])
    code = int(query.get("code", "302"))
    body = generated_bytes(int(query["body"])) if "body" in query else b"redirect\n"
    if query.get("chunked") == "yes":
        request.send_head(code, [("Content-Type", "text/plain"), *headers, ("Transfer-Encoding", "chunked")])
        send_chunked(request, [body])
    else:
        request.reply(code, body, headers=headers)
    if query.get("closes") == "yes":
        close_when_next_request_begins(request)


def generated_bytes(size):
    """The first size bytes of the generated pattern."""
    return (GENERATED_BLOCK * (size // len(GENERATED_BLOCK) + 1))[:size]


def close_when_next_request_begins(request):
    """Closes the connection after the answer just sent, without having said
    so, as a server does that closes after every answer; but only once the
    next request on it begins (or the client leaves), so that the client,
    which takes a connection closed before it is used for a new one, has
    always chosen it by then. The close is in two steps, CLOSE_PAUSE apart:
    the end of the answers (FIN), then the connection refused (a reset, as
    the request is left unread)."""
    request.wfile.flush()
    stopping = request.server.endpoint.stopping
    while not stopping.is_set() and not select.select([request.connection], [], [], 0.1)[0]:
        pass
    try:
        request.connection.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    stopping.wait(CLOSE_PAUSE)
    request.close_connection = True


@route(r"/redirect-chain/(\d+)", methods=("GET", "HEAD", "POST"))
def redirect_chain(request, match, query):
    """N relative redirects on the same listener, then a 200 with "done";
    ?code=C chooses the redirects' status (default 302) and ?after=MS delays
    every answer by MS milliseconds, both kept from hop to hop."""
    remaining = int(match.group(1))
    if request.server.endpoint.stopping.wait(int(query.get("after", "0")) / 1000):
        return
    if remaining == 0:
        request.reply(200, b"done")
        return
    kept = urllib.parse.urlsplit(request.path).query
    location = "/redirect-chain/%d" % (remaining - 1) + ("?" + kept if kept else "")
    request.reply(int(query.get("code", "302")), b"redirect\n", headers=[("Location", location)])


@route(r"/stall")
def stall(request, match, query):
    """?after=N: headers declaring more, N body bytes, then nothing;
    ?headers=0: nothing at all, not even the status line."""
    if query.get("headers") == "0":
        request.stall()
        return
    after = int(query.get("after", "0"))
    request.send_head(200, [("Content-Type", "application/octet-stream")], after + 1024 * 1024)
    request.generated_body(after)
    request.stall()


@route(r"/drip")
def drip(request, match, query):
    """Headers declaring 1 MiB, then one body byte every DRIP_PAUSE seconds
    until STALL_SECONDS passed or the server stops: never idle, never done."""
    request.send_head(200, [("Content-Type", "application/octet-stream")], 1024 * 1024)
    stopping = request.server.endpoint.stopping
    for index in range(int(STALL_SECONDS / DRIP_PAUSE)):
        request.generated_body(1, index)
        request.wfile.flush()
        if stopping.wait(DRIP_PAUSE):
            break
    request.close_connection = True


@route(r"/stalled/.*")
def stalled_root(request, match, query):
    """A root whose every file is asked for and never answered: reads the
    request and sends nothing, not even the status line."""
    request.stall()


@route(r"/short")
def short(request, match, query):
    """?length=N&send=M: declares N bytes, sends M < N and closes."""
    length = int(query.get("length", "1000"))
    sent = int(query.get("send", str(length // 2)))
    request.send_head(200, [("Content-Type", "application/octet-stream")], length)
    request.generated_body(sent)
    request.close_connection = True


@route(r"/raw")
def raw(request, match, query):
    """/raw?BYTES: BYTES, percent escapes decoded, sent as they are in place of
    an answer, status line and all, then the connection closed: answers no
    other route gives, such as a header block ended by an odd line or cut
    short."""
    request.close_connection = True
    request.wfile.write(urllib.parse.unquote_to_bytes(urllib.parse.urlsplit(request.path).query))


@route(r"/desktop-analytics/", methods=("POST",))
def analytics_ingest(request, match, query):
    """The analytics ingest endpoint: takes a batch (the request log keeps its
    form) and answers 200 with an empty body."""
    request.reply(200)


@route(r"/desktop-analytics/stalled/", methods=("POST",))
def analytics_ingest_stalled(request, match, query):
    """An ingest endpoint that reads the batch and never answers."""
    request.stall()


@route(r"/desktop-analytics/held/", methods=("POST",))
def analytics_ingest_held(request, match, query):
    """An ingest endpoint that holds each batch until the files folder has
    the file analytics.open, then answers 200 as the ingest endpoint does."""
    gate = served_file(request, "analytics.open")
    stopping = request.server.endpoint.stopping
    for _ in range(STALL_SECONDS * 100):
        if gate is None or os.path.exists(gate) or stopping.wait(0.01):
            break
    request.reply(200)


def served_file(request, name):
    """The path of a file of the --files folder, or None without the folder."""
    folder = request.server.endpoint.files
    return os.path.join(folder, name) if folder else None


@route(r"/([A-Za-z0-9_-]+)/runtimeVersions")
def runtime_versions(request, match, query):
    """The runtime version list of the assets URL /NAME: the file
    NAME.runtimeVersions of the --files folder as text, or 404."""
    path = served_file(request, match.group(1) + ".runtimeVersions")
    if path is None or not os.path.isfile(path):
        request.reply(404, b"no such version list\n")
        return
    with open(path, "rb") as file:
        request.reply(200, file.read(), "text/plain")


@route(r"/([A-Za-z0-9_-]+)/api/v1/logs", methods=("POST",))
def log_upload(request, match, query):
    """An application-log upload: the query, the form fields and, for the one
    file part, its field name, file name, SHA-256, size and bytes (Base64)."""
    name = match.group(1)
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + request.headers.get("Content-Type", "").encode("latin-1") + b"\r\n\r\n"
        + request.request_body)
    fields, files = {}, []
    for part in message.iter_parts() if message.is_multipart() else []:
        content = part.get_payload(decode=True) or b""
        if part.get_filename() is None:
            fields[part.get_param("name", header="content-disposition")] = content.decode("utf-8", "replace")
        else:
            files.append({
                "field": part.get_param("name", header="content-disposition"),
                "name": part.get_filename(),
                "sha256": hashlib.sha256(content).hexdigest(),
                "size": len(content),
                "content": base64.b64encode(content).decode("ascii"),
            })
    record = {"path": request.path, "query": urllib.parse.urlsplit(request.path).query, "fields": fields,
              "files": files}
    uploads = served_file(request, name + ".logs.uploads")
    index = request.server.endpoint.next_answer(name + ".logs")
    with request.server.endpoint.request_log_lock, open(uploads, "a", encoding="utf-8") as log:
        log.write(json.dumps(record) + "\n")
    answer = served_file(request, name + ".logs.answer")
    if os.path.isfile(answer):
        with open(answer, "rb") as file:
            body = file.read()
    else:
        body = json.dumps({"response": {"id": "log-%d" % index}}).encode()
    request.reply(200, body, "application/json")


@route(r"/to-http/([A-Za-z0-9_-]+)/api/v1/logs", methods=("POST",))
def log_upload_to_http(request, match, query):
    """A log-manager service that sends every upload on to plain HTTP."""
    target = urllib.parse.urlsplit(request.path)
    location = request.base_url("http") + "/%s/api/v1/logs?%s" % (match.group(1), target.query)
    request.reply(307, b"redirect\n", headers=[("Location", location)])


# The ways a runtime archive of a name can be broken (its file NAME.fault):
RUNTIME_FAULTS = {
    "get-404": "the HEAD answers as for a good archive, the GET 404",
    "short": "the GET declares the whole length and sends half",
    "no-length": "the GET sends the whole archive without a length, then closes",
    "stalled": "the GET declares the whole length, sends half and then nothing",
    "bad-zip": "HEAD and GET serve bytes that are no zip archive",
    "zip-slip": "HEAD and GET serve a zip archive with an entry ../escaped.txt",
    "not-archive": "the HEAD answers a small text/html document",
    "slow": "the GET sends the whole archive in SLOW_PARTS parts, SLOW_PAUSE seconds apart",
    "held": "the GET declares the whole length, sends half, then a byte a second until NAME.runtime.open is there, then the rest",
    "held-short": "as held, but once NAME.runtime.open is there the connection closes without the rest",
    "huge-length": "the GET declares HUGE_LENGTH bytes and sends the archive, then closes",
    "chunked-length": "the GET declares the archive's length beside Transfer-Encoding: chunked and sends it in chunks",
    "trickle": "the GET declares the whole length and sends TRICKLE_BYTES every TRICKLE_PAUSE seconds",
    "get-404-endless": "the GET answers 404 with an endless body (hostile_answer)",
    "get-101-endless": "the GET answers an unasked 101 Switching Protocols and endless bytes (hostile_answer)",
}
HUGE_LENGTH = 5500 * 1000 * 1000
TRICKLE_BYTES = 512
TRICKLE_PAUSE = 0.25
SLOW_PARTS = 8
SLOW_PAUSE = 1.0
BAD_ZIP_SIZE = 64 * 1024
ARCHIVE_CHUNK = 1024 * 1024
NAME = r"/([A-Za-z0-9_-]+)"
# One safe path segment: no leading dot.
SEGMENT = r"([A-Za-z0-9_-][A-Za-z0-9._-]*)"


def zip_slip_archive():
    """A small zip archive with a good bundle entry and one that climbs out."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("Corvane.app/Contents/Info.plist", "<plist/>")
        archive.writestr("../escaped.txt", "outside\n")
    return buffer.getvalue()


@route(NAME + r"/runtime/" + SEGMENT)
def runtime_channel(request, match, query):
    """The next answer of the channel: NAME.channel.CHANNEL, or 404."""
    name, channel = match.group(1), match.group(2)
    path = served_file(request, "%s.channel.%s" % (name, channel))
    if path is None or not os.path.isfile(path):
        request.reply(404, b"no such channel\n")
        return
    with open(path, "r", encoding="utf-8") as file:
        answers = json.load(file)
    if not answers:
        request.reply(404, b"no answers\n")
        return
    index = request.server.endpoint.next_answer((name, channel))
    status_code, body = answers[min(index, len(answers) - 1)]
    request.reply(status_code, body.encode("utf-8"))


@route(NAME + r"/runtime/mac/" + SEGMENT + "/" + SEGMENT)
def runtime_archive(request, match, query):
    """The archive of a version, whole or broken as NAME.fault says."""
    name, version = match.group(1), match.group(3)
    fault_path = served_file(request, name + ".fault")
    fault = None
    if fault_path is not None and os.path.isfile(fault_path):
        with open(fault_path, "r", encoding="utf-8") as file:
            fault = file.read().strip() or None
    if fault is not None and fault not in RUNTIME_FAULTS:
        request.reply(500, b"unknown fault %s\n" % fault.encode())
        return
    if fault == "not-archive":
        request.reply(200, b"<html>not an archive</html>", "text/html")
        return
    if fault == "bad-zip":
        request.send_head(200, [("Content-Type", "application/zip")], BAD_ZIP_SIZE)
        request.generated_body(BAD_ZIP_SIZE)
        return
    if fault == "zip-slip":
        request.reply(200, zip_slip_archive(), "application/zip")
        return
    path = served_file(request, "%s.runtime.%s.zip" % (name, version))
    if path is None or not os.path.isfile(path):
        request.reply(404, b"no such runtime\n")
        return
    size = os.path.getsize(path)
    if request.command == "HEAD" or fault is None:
        request.send_head(200, [("Content-Type", "application/zip")], size)
        send_archive(request, path, size)
    elif fault == "get-404":
        request.reply(404, b"runtime gone\n")
    elif fault == "get-404-endless":
        hostile_answer(request, 404, "endless")
    elif fault == "get-101-endless":
        hostile_answer(request, 101, "endless")
    elif fault == "slow":
        request.send_head(200, [("Content-Type", "application/zip")], size)
        # The whole archive in SLOW_PARTS parts.
        send_archive_in_parts(request, path, max(1, -(-size // SLOW_PARTS)), SLOW_PAUSE)
    elif fault in ("held", "held-short"):
        request.send_head(200, [("Content-Type", "application/zip")], size)
        send_archive_when_open(
            request, path, size, served_file(request, name + ".runtime.open"), fault == "held")
        if fault == "held-short":
            request.close_connection = True
    elif fault == "huge-length":
        request.close_connection = True
        request.send_head(200, [("Content-Type", "application/zip")], HUGE_LENGTH)
        send_archive(request, path, size)
    elif fault == "chunked-length":
        request.send_head(200, [("Content-Type", "application/zip"), ("Transfer-Encoding", "chunked")], size)
        with open(path, "rb") as file:
            send_chunked(request, iter(lambda: file.read(ARCHIVE_CHUNK), b""))
    elif fault == "trickle":
        request.send_head(200, [("Content-Type", "application/zip")], size)
        send_archive_in_parts(request, path, TRICKLE_BYTES, TRICKLE_PAUSE)
        request.close_connection = True
    elif fault == "no-length":
        request.close_connection = True
        request.send_head(200, [("Content-Type", "application/zip")])
        send_archive(request, path, size)
    else:
        request.send_head(200, [("Content-Type", "application/zip")], size)
        send_archive(request, path, size // 2)
        if fault == "stalled":
            request.stall()
        request.close_connection = True


def send_archive(request, path, size):
    """Sends the first size bytes of the file (nothing for a HEAD)."""
    if request.command == "HEAD":
        return
    with open(path, "rb") as file:
        while size > 0:
            chunk = file.read(min(size, ARCHIVE_CHUNK))
            if not chunk:
                return
            request.wfile.write(chunk)
            size -= len(chunk)


def send_archive_in_parts(request, path, part, pause):
    """Sends the file part bytes at a time, pause seconds apart, until it is
    sent or the server stops."""
    stopping = request.server.endpoint.stopping
    with open(path, "rb") as file:
        while True:
            chunk = file.read(part)
            if not chunk:
                return
            request.wfile.write(chunk)
            request.wfile.flush()
            if stopping.wait(pause):
                return


def send_archive_when_open(request, path, size, gate, rest=True):
    """Sends the first half of the file, then one byte a second, so that the
    client never gives up, until the gate file is there (or STALL_SECONDS
    passed, or the server stops), then the rest unless rest is False."""
    with open(path, "rb") as file:
        request.wfile.write(file.read(size // 2))
        request.wfile.flush()
        stopping = request.server.endpoint.stopping
        for _ in range(STALL_SECONDS):
            if os.path.exists(gate) or stopping.wait(1.0):
                break
            request.wfile.write(file.read(1))
            request.wfile.flush()
        if rest:
            request.wfile.write(file.read())


@route(NAME + r"/api/v1/apps/([^/]+)")
def app_directory(request, match, query):
    """The app directory /NAME: the answer for a name (one path segment, as
    sent) is the file NAME.app.SEGMENT of the --files folder, or 404."""
    name, segment = match.group(1), match.group(2)
    path = served_file(request, "%s.app.%s" % (name, segment))
    if path is None or segment.startswith(".") or not os.path.isfile(path):
        request.reply(404, b"no such app\n")
        return
    with open(path, "rb") as file:
        request.reply(200, file.read(), "application/json")


@route(NAME + r"/api/v1/info")
def app_directory_info(request, match, query):
    """The record of the manifest URL in the app directory /NAME."""
    name = match.group(1)
    manifests = urllib.parse.parse_qs(urllib.parse.urlsplit(request.path).query, keep_blank_values=True).get(
        "manifest", [])
    with request.server.endpoint.request_log_lock, open(
            served_file(request, name + ".info.requests"), "a", encoding="utf-8") as log:
        log.write("\t".join(manifests) + "\n")
    record = None
    path = served_file(request, name + ".info")
    if len(manifests) == 1 and path is not None and os.path.isfile(path):
        with open(path, "r", encoding="utf-8") as file:
            for line in file:
                entry = json.loads(line)
                if entry["manifest"] == manifests[0]:
                    record = entry
    if record is None:
        request.reply(404, b"no such record\n")
    elif record.get("stall"):
        request.stall()
    else:
        request.reply(record["status"], record["body"].encode("utf-8"), "application/json")


@route(r"/files/([A-Za-z0-9._-]+)")
def files(request, match, query):
    """A file of the --files folder, or 404."""
    path = served_file(request, match.group(1))
    if path is None or match.group(1).startswith(".") or not os.path.isfile(path):
        request.reply(404, b"no such file\n")
        return
    with open(path, "rb") as file:
        request.reply(200, file.read(), "application/octet-stream")


@route(r"/tree/((?:[A-Za-z0-9_-][A-Za-z0-9._-]*/)*[A-Za-z0-9_-][A-Za-z0-9._-]*)")
def tree(request, match, query):
    """A file below the folder "tree" of the --files folder, or 404; where
    the file PATH.hostile is there instead, the hostile answer it names,
    "STATUS BODY" (hostile_answer)."""
    path = served_file(request, os.path.join("tree", match.group(1)))
    if path is not None and not os.path.isfile(path) and os.path.isfile(path + ".hostile"):
        with open(path + ".hostile", "r", encoding="utf-8") as file:
            status_code, body = file.read().split()
        hostile_answer(request, int(status_code), body)
        return
    if path is None or not os.path.isfile(path):
        request.reply(404, b"no such file\n")
        return
    with open(path, "rb") as file:
        request.reply(200, file.read(), "application/octet-stream")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, endpoint, tls_context=None):
        self.endpoint = endpoint
        self.tls_context = tls_context
        super().__init__(("127.0.0.1", 0), Handler)
        # Accepted connections take the listening socket's buffer size.
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER)

    def get_request(self):
        connection, address = self.socket.accept()
        if self.tls_context is not None:
            # The handshake happens on the handler's thread, so a client that
            # never completes it cannot hold up the listener.
            connection = self.tls_context.wrap_socket(
                connection, server_side=True, do_handshake_on_connect=False)
        return connection, address

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        if isinstance(error, (ssl.SSLError, ConnectionError, socket.timeout)):
            return
        super().handle_error(request, client_address)


# The proxy's answers to a CONNECT: "tunnel" is "200 Connection established",
# then the bytes of both sides relayed until either closes; "refuse" a 403
# with a short body, the connection closed; "close" no answer, the connection
# closed once the request is read.
PROXY_MODES = ("tunnel", "refuse", "close")
PROXY_REFUSAL = b"tunnel refused\n"


class ProxyHandler(socketserver.StreamRequestHandler):
    """The proxy listener's side of one connection (see the module's text)."""

    def handle(self):
        endpoint = self.server.endpoint
        connection_number = endpoint.next_connection()
        request_line = self.rfile.readline(65537).decode("latin-1").split()
        while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
            pass
        if len(request_line) != 3:
            return
        method, target, _ = request_line
        endpoint.log_line("proxy", method, target, connection_number)
        host, _, port = target.rpartition(":")
        mode = endpoint.proxy_mode()
        if mode == "close":
            return
        if method != "CONNECT":
            self._answer(b"405 Method Not Allowed", b"only CONNECT\n")
            return
        if mode == "refuse" or host != "127.0.0.1" or not port.isdigit():
            self._answer(b"403 Forbidden", PROXY_REFUSAL)
            return
        try:
            upstream = socket.create_connection((host, int(port)))
        except OSError:
            self._answer(b"502 Bad Gateway", b"cannot connect\n")
            return
        with upstream:
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self._relay(upstream)

    def _answer(self, status, body):
        self.wfile.write(b"HTTP/1.1 %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n%s" % (status, len(body), body))

    def _relay(self, upstream):
        """Copies bytes both ways until either side closes or the endpoint stops."""
        sides = {self.connection: upstream, upstream: self.connection}
        stopping = self.server.endpoint.stopping
        while not stopping.is_set():
            readable = select.select(list(sides), [], [], 0.5)[0]
            for side in readable:
                try:
                    data = side.recv(65536)
                    if data:
                        sides[side].sendall(data)
                except OSError:
                    data = b""
                if not data:
                    return


class ProxyServer(socketserver.ThreadingTCPServer):
    daemon_threads = True

    def __init__(self, endpoint):
        self.endpoint = endpoint
        super().__init__(("127.0.0.1", 0), ProxyHandler)


class Endpoint:
    def __init__(self, certs, files, verbose, request_log=None):
        self.verbose = verbose
        self.files = files
        self.request_log = request_log
        self.request_log_lock = threading.Lock()
        self.stopping = threading.Event()
        self.answers_lock = threading.Lock()
        self.answers_given = {}
        self.connections = 0
        self.servers = {
            "http": Server(self),
            "https": Server(self, self._tls(certs, "server")),
            "untrusted": Server(self, self._tls(certs, "untrusted")),
            "proxy": ProxyServer(self),
        }

    @staticmethod
    def _tls(certs, name):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(certs, name + ".pem"), os.path.join(certs, name + ".key"))
        return context

    def port(self, listener):
        return self.servers[listener].server_address[1]

    def listener_of(self, server):
        return next(name for name, candidate in self.servers.items() if candidate is server)

    def log_request(self, request):
        form = ""
        if request.headers.get("Content-Type", "").startswith("application/x-www-form-urlencoded"):
            fields = urllib.parse.parse_qsl(request.request_body.decode("utf-8", "replace"), keep_blank_values=True)
            form = urllib.parse.urlencode(fields)
        self.log_line(self.listener_of(request.server), request.command, request.path, request.connection_number,
                      form)

    def log_line(self, listener, method, target, connection_number, form=""):
        if not self.request_log:
            return
        line = "\t".join((listener, method, target, str(connection_number), form)) + "\n"
        with self.request_log_lock, open(self.request_log, "a", encoding="utf-8") as log:
            log.write(line)

    def proxy_mode(self):
        """The proxy's mode: the word in the file "proxy" of the files
        folder, or "tunnel" without one."""
        if not self.files:
            return "tunnel"
        try:
            with open(os.path.join(self.files, "proxy"), encoding="ascii") as file:
                mode = file.read().strip()
        except FileNotFoundError:
            return "tunnel"
        if mode not in PROXY_MODES:
            raise ValueError("unknown proxy mode " + mode)
        return mode

    def delay(self):
        """Waits as long as the file "delay" of the files folder says."""
        if not self.files:
            return
        try:
            with open(os.path.join(self.files, "delay"), encoding="ascii") as file:
                milliseconds = int(file.read().strip() or 0)
        except FileNotFoundError:
            return
        if milliseconds > 0:
            self.stopping.wait(milliseconds / 1000)

    def next_connection(self):
        """The number of a connection just accepted, from 1."""
        with self.answers_lock:
            self.connections += 1
            return self.connections

    def next_answer(self, key):
        """How many answers were given for key before this one."""
        with self.answers_lock:
            index = self.answers_given.get(key, 0)
            self.answers_given[key] = index + 1
            return index

    def base_url(self, listener):
        scheme = "http" if listener == "http" else "https"
        return "%s://127.0.0.1:%d" % (scheme, self.port(listener))

    def serve(self):
        threads = [threading.Thread(target=server.serve_forever, daemon=True) for server in self.servers.values()]
        for thread in threads:
            thread.start()
        print("ready " + " ".join("%s=%d" % (name, self.port(name)) for name in self.servers), flush=True)
        # The serving threads are daemons: they end with the process.
        self.stopping.wait()


def main():
    parser = argparse.ArgumentParser(description="Local release endpoint for tests.")
    parser.add_argument("--certs", required=True, help="folder of the TLS material (made when empty)")
    parser.add_argument("--files", help="folder served under /files/")
    parser.add_argument("--request-log", help="file to which every request is appended")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    arguments = parser.parse_args()

    os.makedirs(arguments.certs, exist_ok=True)
    if not os.path.exists(os.path.join(arguments.certs, "ca.pem")):
        make_test_certs.make_certs(arguments.certs)

    endpoint = Endpoint(arguments.certs, arguments.files, arguments.verbose, arguments.request_log)
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signal_number, lambda *_: endpoint.stopping.set())
    endpoint.serve()
    return 0


if __name__ == "__main__":
    sys.exit(main())
