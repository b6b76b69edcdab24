#!/usr/bin/env python3
"""Serves the browser game's site on this computer, as ./web --serve does.

Each file goes out in the smallest form the browser accepts of those the build
made beside it (FILE.br, FILE.gz), with its type and encoding named, and is
checked again by the browser on every visit (its copy is used while unchanged),
so that a new build is seen at once. Every answer is logged on standard error
with the bytes of its body: `GET /tarvo.wasm 200 br 181234`.

Usage: serve.py SITE-DIRECTORY [--port PORT] (0: any free port; the address is
printed on standard output once the server listens).
"""
import argparse
import email.utils
import http.server
import os
import sys
import urllib.parse

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".webmanifest": "application/manifest+json",
    ".png": "image/png",
    ".json": "application/json",
}
# Preferred first.
ENCODINGS = [("br", ".br"), ("gzip", ".gz")]


def accepted(header):
    """The encodings an Accept-Encoding header allows (q=0 refuses one)."""
    allowed = set()
    for part in (header or "").split(","):
        name, _, params = part.strip().partition(";")
        q = params.strip()
        if q.startswith("q=") and float(q[2:] or 0) == 0:
            continue
        allowed.add(name.strip().lower())
    return allowed


class Handler(http.server.BaseHTTPRequestHandler):
    site = "."
    protocol_version = "HTTP/1.1"

    def do_HEAD(self):
        self.answer(body=False)

    def do_GET(self):
        self.answer(body=True)

    def answer(self, body):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if path.endswith("/"):
            path += "index.html"
        name = os.path.normpath(path.lstrip("/"))
        file = os.path.join(self.site, name)
        if name.startswith("..") or os.path.isabs(name) or not os.path.isfile(file) \
                or name.endswith((".gz", ".br")):
            self.finish_answer(404, {"Content-Type": "text/plain; charset=utf-8"},
                               b"Not found: " + path.encode() + b"\n", body, "-")
            return
        encoding, sent = "identity", file
        allowed = accepted(self.headers.get("Accept-Encoding"))
        for coding, suffix in ENCODINGS:
            if coding in allowed and os.path.isfile(file + suffix):
                encoding, sent = coding, file + suffix
                break
        stat = os.stat(file)
        modified = email.utils.formatdate(stat.st_mtime, usegmt=True)
        headers = {
            "Content-Type": TYPES.get(os.path.splitext(file)[1], "application/octet-stream"),
            "Last-Modified": modified,
            "Cache-Control": "no-cache",
            "Vary": "Accept-Encoding",
        }
        if encoding != "identity":
            headers["Content-Encoding"] = encoding
        since = self.headers.get("If-Modified-Since")
        if since:
            try:
                unchanged = email.utils.parsedate_to_datetime(since).timestamp() >= int(stat.st_mtime)
            except (TypeError, ValueError):
                unchanged = False
            if unchanged:
                self.finish_answer(304, headers, b"", False, encoding)
                return
        with open(sent, "rb") as f:
            data = f.read()
        self.finish_answer(200, headers, data, body, encoding)

    def finish_answer(self, status, headers, data, body, encoding):
        self.send_response_only(status)
        self.send_header("Date", self.date_time_string())
        for key, value in headers.items():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if body:
            self.wfile.write(data)
        sys.stderr.write(f"{self.command} {self.path} {status} {encoding} {len(data) if body else 0}\n")
        sys.stderr.flush()

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description="Serves the browser game's site.")
    parser.add_argument("site")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--bind", default="127.0.0.1")
    args = parser.parse_args()
    Handler.site = os.path.abspath(args.site)
    server = http.server.ThreadingHTTPServer((args.bind, args.port), Handler)
    server.daemon_threads = True
    print(f"Serving the game at http://{args.bind}:{server.server_address[1]}/ (Ctrl+C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
