#!/usr/bin/env python3
"""A stand-in for the station directory on 127.0.0.1, over HTTPS.

Answers /json/stations/search from a small fixture, /json/url/<uuid> and /json/servers like the
directory does. The search name picks a bad answer: notjson, html, big (declared length over
2 MB), bigstream (over 2 MB without a declared length), missing, wrongtype, error500, stall
(trickles a byte every half second and never ends). A name "many<N><word>" (e.g. many5000a)
gets N made-up stations in compact JSON, whatever the limit asked, different for each word, as
a server that ignores `limit` would. With --fail every request gets a 500.
Every request is logged as one JSON line: path, query (lists of values), User-Agent and every
header as sent ([name, value] pairs in order).
Prints its port on the first line of stdout once it listens.
"""
import argparse
import json
import os
import re
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit, unquote

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--fixture", required=True)
parser.add_argument("--fail", action="store_true")
args = parser.parse_args()

with open(args.fixture, encoding="utf-8") as f:
    text = f.read().replace("{ICECAST}", os.environ.get("ZUNO_TEST_ICECAST", "http://127.0.0.1:9"))
STATIONS = json.loads(text)
LOCK = threading.Lock()


def station(**changes):
    s = dict(STATIONS[0])
    s.update(changes)
    return s


COUNTRIES = ["The United Kingdom Of Great Britain And Northern Ireland", "China", "Germany",
             "The United States Of America", ""]


def made_up(count, word):
    """Compact JSON of `count` stations, votes falling with the index (about 260 bytes each)."""
    stations = [{"stationuuid": "%08x-%s-4000-8000-%012d" % (i, word[:4].ljust(4, "0"), i),
                 "name": "%s 电台 %05d Radio" % (word, i),
                 "url": "http://127.0.0.1:9/%s/%d" % (word, i),
                 "url_resolved": "http://127.0.0.1:9/%s/%d.mp3" % (word, i),
                 "country": COUNTRIES[i % len(COUNTRIES)], "countrycode": "GB",
                 "language": "english", "tags": "pop,rock,news", "codec": "MP3",
                 "bitrate": 128, "votes": 100000 - i}
                for i in range(count)]
    return json.dumps(stations, ensure_ascii=False, separators=(",", ":")).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def send(self, status, body, ctype="application/json", length=True):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        with LOCK, open(args.log, "a", encoding="utf-8") as log:
            log.write(json.dumps({"path": url.path, "query": query,
                                  "agent": self.headers.get("User-Agent", ""),
                                  "headers": list(self.headers.items())}) + "\n")
        if args.fail:
            return self.send(500, b"down")
        if url.path == "/json/servers":
            return self.send(200, json.dumps([{"ip": "127.0.0.1", "name": "a.example"}]).encode())
        if url.path.startswith("/json/url/"):
            uuid = unquote(url.path[len("/json/url/"):])
            found = [s for s in STATIONS if s["stationuuid"] == uuid]
            body = {"ok": bool(found), "message": "retrieved station url",
                    "stationuuid": uuid, "name": found[0]["name"] if found else "",
                    "url": found[0]["url"] if found else ""}
            return self.send(200, json.dumps(body).encode())
        if url.path != "/json/stations/search":
            return self.send(404, b"[]")
        name = query.get("name", [""])[0]
        many = re.fullmatch(r"many(\d+)([a-z]*)", name)
        if many:
            return self.send(200, made_up(int(many.group(1)), many.group(2)))
        if name == "notjson":
            return self.send(200, b"this is not json {")
        if name == "html":
            return self.send(200, b"<!DOCTYPE html><html><body>Bad Gateway</body></html>", "text/html")
        if name in ("big", "bigstream"):
            filler = json.dumps([station(name="x" * 1000, stationuuid=str(i)) for i in range(2500)])
            return self.send(200, filler.encode(), length=(name == "big"))
        if name == "missing":
            s = station()
            del s["url"]
            return self.send(200, json.dumps([s]).encode())
        if name == "wrongtype":
            return self.send(200, json.dumps([station(votes="12")]).encode())
        if name == "error500":
            return self.send(500, b"Internal Server Error", "text/plain")
        if name == "stall":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(120):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass
            return

        def matches(s, field, param):
            wanted = query.get(param, [""])[0].lower()
            return wanted in s.get(field, "").lower()
        found = [s for s in STATIONS
                 if matches(s, "name", "name") and matches(s, "country", "country")
                 and matches(s, "language", "language") and matches(s, "tags", "tag")]
        self.send(200, json.dumps(found, ensure_ascii=False).encode())


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)


def end_with_the_test():
    # The test holds our stdin: when it ends, however it ends, so does this server.
    sys.stdin.buffer.read()
    os._exit(0)


threading.Thread(target=end_with_the_test, daemon=True).start()
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
