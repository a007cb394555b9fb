#!/usr/bin/env python3
"""Serves the page's folder on 127.0.0.1.

--port 0 picks a free port; the address goes to stdout as one line ("serving http://...").
--report FILE: the page's POST to report (its ?report option) is written to FILE, and the
server exits after the first one when --once is given; its POSTs to mark (the start and end of
an unpaced run, for measurements) are appended to FILE.marks, one a line.
"""
import argparse
import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    report_file = None
    once = False
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".dat": "application/octet-stream",
    }

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def do_POST(self):
        path = self.path.split("?")[0]
        if path not in ("/report", "/mark") or not self.report_file:
            self.send_error(404)
            return
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if path == "/mark":
            with open(self.report_file + ".marks", "ab") as f:
                f.write(body.replace(b"\n", b" ") + b"\n")
            self.send_response(204)
            self.end_headers()
            return
        part = self.report_file + ".part"
        with open(part, "wb") as f:
            f.write(body)
        os.replace(part, self.report_file)
        self.send_response(204)
        self.end_headers()
        if self.once:
            self.server.shutdown_requested = True

    def log_message(self, fmt, *args):
        pass


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("directory")
    ap.add_argument("--port", type=int, default=8086)
    ap.add_argument("--report")
    ap.add_argument("--once", action="store_true")
    a = ap.parse_args()
    if not os.path.isdir(a.directory):
        sys.exit(f"serve.py: {a.directory} is not a directory")
    Handler.report_file = a.report
    Handler.once = a.once
    handler = functools.partial(Handler, directory=a.directory)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", a.port), handler)
    except OSError as e:
        sys.exit(f"serve.py: cannot listen on 127.0.0.1:{a.port} ({e.strerror})")
    server.shutdown_requested = False
    print(f"serving http://127.0.0.1:{server.server_address[1]}/ (Ctrl+C stops)", flush=True)
    server.timeout = 0.2
    try:
        while not server.shutdown_requested:
            server.handle_request()
    except KeyboardInterrupt:
        pass
    server.server_close()


if __name__ == "__main__":
    main()
