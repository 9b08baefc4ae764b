#!/usr/bin/env python3
"""A misbehaving radio server on 127.0.0.1 for the fault tests of the player.

usage: badserver.py UPSTREAM_MP3_URL      prints "PORT <n>" and "TLSPORT <n>" once it listens.

The same paths are served over HTTPS on TLSPORT with a self-signed certificate that no client
trusts (made with openssl at start).

  /404           404 Not Found
  /drop          real MP3 from upstream for 3 s, then a connection reset
  /close         real MP3 from upstream for 3 s, then a clean close
  /stall         real MP3 from upstream for 3 s, then silence with the socket open
  /garbage       200 audio/mpeg with random bytes
  /typed-list    a .pls body at an address without a playlist name (audio/x-scpls)
  /plain-list    an .m3u body served as text/plain

Bodies that would fill a client's memory, made as they are sent (the server holds none of them);
any path below them works too (/huge-404/list.pls):
  /huge-404      404 text/html with a 1 GiB body
  /endless-404   404 text/html whose body trickles, a line every 0.1 s, until the client goes
  /huge          200 text/plain with a 1 GiB body that is no playlist
  /endless       200 text/plain trickling as /endless-404 does
  /sent          {"bytes": n, "open": n}: the body bytes the four above wrote to their clients
                 since the last /sent-reset, and how many of them are still being served
"""
import http.server
import json
import os
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

UPSTREAM = sys.argv[1]
GIB = 1 << 30
lock = threading.Lock()
sent = {"bytes": 0, "open": 0}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def _head(self, status, ctype, length=None):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def _relay(self, seconds):
        with urllib.request.urlopen(UPSTREAM, timeout=5) as up:
            end = time.time() + seconds
            while time.time() < end:
                chunk = up.read(4096)
                if not chunk:
                    break
                self.wfile.write(chunk)
                self.wfile.flush()

    def _flood(self, status, ctype, total, pause):
        """A body of `total` bytes (None: endless), a chunk at a time; every byte the socket took
        is counted, so the count stops where the client closed."""
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if total is not None:
            self.send_header("Content-Length", str(total))
        self.end_headers()
        chunk = b"<p>not a playlist</p>\n" * (2978 if pause == 0 else 1)
        left = total
        with lock:
            sent["open"] += 1
        try:
            while left is None or left > 0:
                part = chunk if left is None or left >= len(chunk) else chunk[:left]
                self.wfile.write(part)
                self.wfile.flush()
                with lock:
                    sent["bytes"] += len(part)
                if left is not None:
                    left -= len(part)
                if pause:
                    time.sleep(pause)
        finally:
            with lock:
                sent["open"] -= 1

    def do_GET(self):
        path = self.path.split("?")[0]
        first = "/" + path.split("/")[1]
        try:
            if path == "/sent":
                with lock:
                    body = json.dumps(sent).encode()
                self._head(200, "application/json", len(body))
                self.wfile.write(body)
            elif path == "/sent-reset":
                with lock:
                    sent["bytes"] = 0
                self._head(200, "text/plain", 0)
            elif first == "/huge-404":
                self._flood(404, "text/html", GIB, 0)
            elif first == "/endless-404":
                self._flood(404, "text/html", None, 0.1)
            elif first == "/huge":
                self._flood(200, "text/plain", GIB, 0)
            elif first == "/endless":
                self._flood(200, "text/plain", None, 0.1)
            elif path == "/404":
                body = b"not here"
                self._head(404, "text/plain", len(body))
                self.wfile.write(body)
            elif path in ("/drop", "/close", "/stall"):
                self._head(200, "audio/mpeg")
                self._relay(3)
                if path == "/drop":
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                               struct.pack("ii", 1, 0))
                    self.connection.close()
                elif path == "/stall":
                    time.sleep(60)
            elif path == "/garbage":
                self._head(200, "audio/mpeg")
                for _ in range(300):
                    self.wfile.write(os.urandom(4096))
                    time.sleep(0.05)
            elif path == "/typed-list":
                body = ("[playlist]\nNumberOfEntries=1\nFile1=%s\n" % UPSTREAM).encode()
                self._head(200, "audio/x-scpls", len(body))
                self.wfile.write(body)
            elif path == "/plain-list":
                body = ("#EXTM3U\n%s\n" % UPSTREAM).encode()
                self._head(200, "text/plain", len(body))
                self.wfile.write(body)
            else:
                self._head(404, "text/plain", 0)
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
tls_server = Server(("127.0.0.1", 0), Handler)
folder = tempfile.mkdtemp()
key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
# An EC key: made at once, where an RSA key's primes can take many seconds on a busy machine.
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
                "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
tls_server.socket = context.wrap_socket(tls_server.socket, server_side=True)
threading.Thread(target=tls_server.serve_forever, daemon=True).start()
print("PORT %d" % server.server_address[1], flush=True)
print("TLSPORT %d" % tls_server.server_address[1], flush=True)
server.serve_forever()
