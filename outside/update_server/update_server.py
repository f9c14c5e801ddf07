#!/usr/bin/env python3
"""A stand-in for the update and statistics servers of the window program, for tests.

Serves on 127.0.0.1 only, on a free port it writes to --port-file. Everything it answers
comes from --root, so a test sets up a server by writing files:

  root/endpoint.txt     the update endpoint's reply ("/?type=2&os=N"); "{port}" is replaced by
                        the server's port. Without the file the reply names this server,
                        folder "upd" and index "updindex.dat".
  root/files/...        the download folder: "/upd/<path>" ("\\" in a path is read as "/").
                        Range requests get 206 and their slice.
  root/short.txt        paths (one a line) whose whole-file answers stop half-way, so the
                        client has to fetch the rest in ranges.
  root/no-range.txt     paths whose ranged answers are the whole file with 200.
  root/slow.txt         paths whose whole-file answers wait --slow seconds first.
  root/stat-replies.txt one body per statistics request, in order (then "OK").
Further paths: "/redirect/N" redirects N times before answering "arrived"; "/cookie/set" sets
a cookie and "/cookie/check" answers "OK" when it comes back; "/slow" waits --slow seconds
before its body; "/auth/..." wants basic authentication --user; with --proxy-user every
request must carry that proxy authorization (the client then uses this server as its proxy).
Every request line, with its Range and Proxy-Authorization headers, is appended to
root/requests.log.
"""
import argparse
import base64
import http.server
import os
import threading
import time
import urllib.parse


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as handle:
            return [line.rstrip("\n") for line in handle if line.strip()]
    except FileNotFoundError:
        return []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "UpdateStandIn/1.0"

    def log_message(self, *args):
        pass

    def _log(self):
        with self.server.lock, open(os.path.join(self.server.root, "requests.log"), "a") as log:
            log.write("%s %s range=%s proxy=%s\n" % (
                self.command, self.path, self.headers.get("Range", "-"),
                self.headers.get("Proxy-Authorization", "-")))

    def _send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _basic(self, header, expected):
        value = self.headers.get(header, "")
        return value == "Basic " + base64.b64encode(expected.encode()).decode()

    def do_GET(self):
        self._log()
        if self.server.proxy_user and not self._basic("Proxy-Authorization", self.server.proxy_user):
            self._send(407, b"proxy", [("Proxy-Authenticate", 'Basic realm="proxy"')])
            return
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        if path.startswith("/auth/"):
            if not self._basic("Authorization", self.server.user):
                self._send(401, b"who", [("WWW-Authenticate", 'Basic realm="updates"')])
                return
            path = path[len("/auth"):]
        if path == "/" and url.query.startswith("type="):
            self._endpoint()
        elif path.startswith("/upd/"):
            self._file(path[len("/upd/"):].replace("\\", "/"))
        elif path.startswith("/redirect/"):
            count = int(path[len("/redirect/"):])
            if count == 0:
                self._send(200, b"arrived")
            else:
                self._send(302, b"", [("Location", "/redirect/%d" % (count - 1))])
        elif path == "/cookie/set":
            self._send(200, b"set", [("Set-Cookie", "session=abc123; Path=/")])
        elif path == "/cookie/check":
            ok = "session=abc123" in self.headers.get("Cookie", "")
            self._send(200, b"OK" if ok else b"NO")
        elif path == "/slow":
            time.sleep(self.server.slow)
            self._send(200, b"late")
        elif path == "/virusreport.php":
            self._statistics(url.query)
        else:
            self._send(404, b"not here")

    def _endpoint(self):
        lines = read_lines(os.path.join(self.server.root, "endpoint.txt"))
        if lines:
            body = "\r\n".join(lines).replace("{port}", str(self.server.server_port))
        else:
            body = "SERVER=127.0.0.1\r\nPORT=%d\r\nFOLDER=upd\r\nINDEXNAME=updindex.dat\r\n" % (
                self.server.server_port)
        self._send(200, body.encode())

    def _file(self, relative):
        base = os.path.realpath(os.path.join(self.server.root, "files"))
        full = os.path.realpath(os.path.join(base, relative))
        if not full.startswith(base + os.sep) or not os.path.isfile(full):
            self._send(404, b"no such file")
            return
        with open(full, "rb") as handle:
            data = handle.read()
        wanted = self.headers.get("Range")
        no_range = relative in read_lines(os.path.join(self.server.root, "no-range.txt"))
        if wanted and wanted.startswith("bytes=") and not no_range:
            first, _, last = wanted[len("bytes="):].partition("-")
            start = int(first)
            end = min(int(last) if last else len(data) - 1, len(data) - 1)
            if start >= len(data):
                self._send(416, b"", [("Content-Range", "bytes */%d" % len(data))])
                return
            self._send(206, data[start:end + 1],
                       [("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))])
            return
        if relative in read_lines(os.path.join(self.server.root, "slow.txt")):
            time.sleep(self.server.slow)
        if relative in read_lines(os.path.join(self.server.root, "short.txt")):
            data = data[: len(data) // 2]
        self._send(200, data)

    def _statistics(self, query):
        with self.server.lock:
            with open(os.path.join(self.server.root, "statistics.log"), "a") as log:
                log.write(query + "\n")
            replies = read_lines(os.path.join(self.server.root, "stat-replies.txt"))
            index = self.server.stat_count
            self.server.stat_count += 1
        reply = replies[index] if index < len(replies) else "OK"
        self._send(200, b"" if reply == "<empty>" else reply.encode() + b"\r\nmore\r\n")


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that hangs up (a stopped download, a refused redirect) is not an error here.
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--user", default="updater:secret")
    parser.add_argument("--proxy-user", default="")
    parser.add_argument("--slow", type=float, default=5.0)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.user = args.user
    server.proxy_user = args.proxy_user
    server.slow = args.slow
    server.lock = threading.Lock()
    server.stat_count = 0
    temporary = args.port_file + ".part"
    with open(temporary, "w") as handle:
        handle.write(str(server.server_port))
    os.replace(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
