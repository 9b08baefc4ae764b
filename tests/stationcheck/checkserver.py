#!/usr/bin/env python3
"""Stations of every kind on 127.0.0.1 for the station check, and a count of its connections.

usage: checkserver.py LIVE_MP3_URL DEAD_URL
prints "PORT <n>", "TLSPORT <n>" and "RTSPPORT <n>" once it listens.

HTTP (HTTP/1.0: every answer closes its connection):
  /hold          reads the request and never answers (until the client goes)
  /html /text    a web page, plain text
  /404           404 Not Found
  /garbage       200 audio/mpeg with 64 KiB of noise
  /empty         200 audio/mpeg with nothing in it
  /aac /opus /flac /id3.mp3   a second of a tone in that format (made with ffmpeg at start)
  /icy           as an old Shoutcast server answers: a browser (User-Agent with "Mozilla") gets
                 its status page, a player "ICY 200 OK" and the MP3 second
  /lyrics.mp3    3 s of MP3 read from the middle of a frame, whose first bytes read like LRC
                 lyrics lines, as audio/mpeg
  /lyrics-icy    the same after "ICY 200 OK" and icy-name, with no Content-Type
  /live.pls      a playlist naming DEAD_URL first, then LIVE_MP3_URL
  /dead.m3u      a playlist naming DEAD_URL only
  /page.m3u      a web page at a playlist's address
  /listed        an .m3u naming LIVE_MP3_URL, served as text/plain at a stream's address
  /stats         {"open": n, "max": n, "total": n} of the requests above; /reset zeroes them
The same over HTTPS on TLSPORT, with a self-signed certificate no client trusts.
RTSP: DESCRIBE of /live answers an SDP with MPEG audio; any other path 404.
"""
import http.server
import json
import os
import random
import select
import ssl
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import tone  # noqa: E402

LIVE, DEAD = sys.argv[1], sys.argv[2]
FILES = {}
lock = threading.Lock()
stats = {"max": 0, "total": 0}
clients = set()  # the connections of the requests being served


def sweep():
    """Forgets connections the client has closed already (under the lock). A client that closes
    one connection and opens the next sends the first one's FIN before the second's SYN; the
    thread holding the first may notice it only later."""
    for conn in list(clients):
        try:
            readable, _, _ = select.select([conn], [], [], 0)
            gone = bool(readable) and conn.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            gone = True
        if gone:
            clients.discard(conn)


def make_files(folder):
    formats = {
        "/aac": (["-c:a", "aac", "-f", "adts"], "audio/aac"),
        "/opus": (["-c:a", "libopus", "-f", "ogg"], "audio/ogg"),
        "/flac": (["-c:a", "flac", "-f", "flac"], "audio/flac"),
        "/id3.mp3": (["-c:a", "libmp3lame", "-metadata", "title=测试", "-f", "mp3"],
                     "audio/mpeg"),
    }
    for path, (args, ctype) in formats.items():
        out = os.path.join(folder, path.strip("/").replace(".", "_"))
        FILES[path] = (tone.make(out, 1, args, sample_rate=48000), ctype)
    # A stream joined mid-frame: the frame's audio data happens to look like lyrics lines.
    out = os.path.join(folder, "raw.mp3")
    mp3 = tone.make(out, 3)
    lines = b"[00:12.34]la la la\n[00:15.00]oh oh\n"
    FILES["/lyrics.mp3"] = (lines + mp3[200 + len(lines):], "audio/mpeg")


def client_gone(conn, seconds):
    """Waits up to `seconds` for the client to close; true when it did."""
    try:
        r, _, _ = select.select([conn], [], [], seconds)
        return bool(r) and conn.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, status, ctype, body):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/stats":
            with lock:
                sweep()
                body = json.dumps(dict(stats, open=len(clients))).encode()
            return self.answer(200, "application/json", body)
        if path == "/reset":
            with lock:
                sweep()
                stats.update(max=len(clients), total=0)
            return self.answer(200, "text/plain", b"ok")
        with lock:
            sweep()
            clients.add(self.connection)
            stats["total"] += 1
            stats["max"] = max(stats["max"], len(clients))
        try:
            self.serve(path)
        except OSError:
            pass
        finally:
            with lock:
                clients.discard(self.connection)

    def serve(self, path):
        if path == "/hold":
            for _ in range(600):
                if client_gone(self.connection, 0.1):
                    return
        elif path == "/html":
            self.answer(200, "text/html; charset=utf-8",
                        "<!DOCTYPE html><html><head><title>电台</title></head><body>"
                        "<h1>本台已停播</h1></body></html>".encode())
        elif path == "/text":
            self.answer(200, "text/plain", "本台已停播。\n".encode() * 40)
        elif path == "/404":
            self.answer(404, "text/html", b"<html><body>not here</body></html>")
        elif path == "/empty":
            self.answer(200, "audio/mpeg", b"")
        elif path == "/garbage":
            self.answer(200, "audio/mpeg", random.Random(7).randbytes(64 * 1024))
        elif path == "/icy" and "Mozilla" in self.headers.get("User-Agent", ""):
            self.answer(200, "text/html", b"<html><body>SHOUTcast D.N.A.S. Status</body></html>")
        elif path == "/icy":
            self.wfile.write(b"ICY 200 OK\r\nicy-name:tone\r\ncontent-type:audio/mpeg\r\n"
                             b"icy-br:128\r\n\r\n" + FILES["/id3.mp3"][0])
        elif path == "/lyrics-icy":
            self.wfile.write(b"ICY 200 OK\r\nicy-name:tone\r\nicy-br:128\r\n\r\n" +
                             FILES["/lyrics.mp3"][0])
        elif path in FILES:
            self.answer(200, FILES[path][1], FILES[path][0])
        elif path == "/live.pls":
            self.answer(200, "audio/x-scpls",
                        ("[playlist]\nNumberOfEntries=2\nFile1=%s\nFile2=%s\n"
                         % (DEAD, LIVE)).encode())
        elif path == "/dead.m3u":
            self.answer(200, "audio/x-mpegurl", ("#EXTM3U\n%s\n" % DEAD).encode())
        elif path == "/page.m3u":
            self.answer(200, "text/html", b"<html><body>moved</body></html>")
        elif path == "/listed":
            self.answer(200, "text/plain", ("%s\n" % LIVE).encode())
        else:
            self.answer(404, "text/plain", b"no such path")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def rtsp_client(conn):
    with conn:
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                return
            data += chunk
        line = data.split(b"\r\n")[0].split()
        path = line[1].split(b"/", 3)[-1] if len(line) > 1 else b""
        if path == b"live":
            sdp = (b"v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=tone\r\nt=0 0\r\n"
                   b"m=audio 0 RTP/AVP 14\r\na=rtpmap:14 MPA/90000\r\n")
            conn.sendall(b"RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Type: application/sdp\r\n"
                         b"Content-Length: %d\r\n\r\n" % len(sdp) + sdp)
        else:
            conn.sendall(b"RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n")


def rtsp_serve(listener):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=rtsp_client, args=(conn,), daemon=True).start()


def main():
    with tempfile.TemporaryDirectory() as folder:
        make_files(folder)
        server = Server(("127.0.0.1", 0), Handler)
        tls = Server(("127.0.0.1", 0), Handler)
        key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        tls.socket = context.wrap_socket(tls.socket, server_side=True)
        threading.Thread(target=tls.serve_forever, daemon=True).start()
        rtsp = socket.socket()
        rtsp.bind(("127.0.0.1", 0))
        rtsp.listen(16)
        threading.Thread(target=rtsp_serve, args=(rtsp,), daemon=True).start()
        print("PORT %d" % server.server_address[1], flush=True)
        print("TLSPORT %d" % tls.server_address[1], flush=True)
        print("RTSPPORT %d" % rtsp.getsockname()[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
