#!/usr/bin/env python3
"""A small HTTP server for the updater's tests: serves a folder on 127.0.0.1 and can misbehave.

    update_server.py ROOT [--fault PATH=MODE ...]

Prints "PORT <n>" once it listens, then serves until killed. Fault modes for a path:
  404, 500          answer with that status and a short page
  cut               announce the whole length, send half of the body, close
  long              announce half of the body's length, send all of it
  slow              send the body 1 KiB at a time, 0.2 s apart
  trickle           send the body 10 bytes a second
  stall             send the headers and 1 KiB, then nothing for 10 minutes
  silent            send nothing at all for 10 minutes
  redirect:TARGET   answer 302 with Location TARGET (a path on this server)
"""
import argparse
import http.server
import os
import socketserver
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    faults = {}

    def log_message(self, fmt, *args):
        sys.stderr.write("server: " + (fmt % args) + "\n")

    def send_page(self, status, text):
        body = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        mode = self.faults.get(path, "")
        if mode == "silent":
            time.sleep(600)
            return
        if mode in ("404", "500"):
            self.send_page(int(mode), "<html><body>%s</body></html>" % mode)
            return
        if mode.startswith("redirect:"):
            self.send_response(302)
            self.send_header("Location", mode[len("redirect:"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        local = os.path.normpath(os.path.join(self.root, path.lstrip("/")))
        if not local.startswith(os.path.abspath(self.root)) or not os.path.isfile(local):
            self.send_page(404, "<html><body>not found</body></html>")
            return
        with open(local, "rb") as f:
            body = f.read()
        announced = len(body)
        if mode == "long":
            announced = len(body) // 2
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(announced))
        self.end_headers()
        if mode == "cut":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if mode == "trickle":
            for i in range(0, len(body), 10):
                self.wfile.write(body[i : i + 10])
                self.wfile.flush()
                time.sleep(1)
            return
        if mode in ("slow", "stall"):
            for i in range(0, len(body), 1024):
                self.wfile.write(body[i : i + 1024])
                self.wfile.flush()
                time.sleep(600 if mode == "stall" else 0.2)
            return
        self.wfile.write(body)
        if mode == "long":
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--fault", action="append", default=[])
    args = parser.parse_args()
    Handler.root = os.path.abspath(args.root)
    Handler.faults = dict(f.split("=", 1) for f in args.fault)
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
