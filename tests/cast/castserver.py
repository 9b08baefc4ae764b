#!/usr/bin/env python3
"""Stations for the cast tests, on 127.0.0.1 of the test's network namespace.

usage: castserver.py FOLDER [--tls]
    makes FOLDER/tone.mp3 with ffmpeg, prints "PORT <n>" once it listens, then serves until stdin
    closes; with --tls over HTTPS, with a certificate for 127.0.0.1 it makes, FOLDER/cert.pem:

  /tone.mp3   a file: HEAD and GET with Content-Type and Content-Length (a renderer opens it)
  /live       a live MP3 stream paced in real time after a one-second burst; HEAD is refused
              with 400, as Icecast does
  /live.m3u   a playlist naming /live
  /live.pls   the same as a .pls playlist
  /short      a live stream that ends after two seconds (a station that drops)
  /wma        a few bytes said to be Windows Media Audio
  /tone.wma   real Windows Media Audio (made with ffmpeg), as a file
  /hls/live.m3u8  an HLS stream of AAC in MPEG-TS segments (made with ffmpeg)
  /hls-mp4/live.m3u8  the same in fragmented MP4 segments
  /live.ogg   a live Ogg Vorbis stream (noise, about 340 kbit/s, 20 s then the end), paced as
              /live; HEAD is refused
Every request prints "REQUEST <method> <path>".
"""
import http.server
import os
import socketserver
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import tone  # noqa: E402

BYTES_PER_SECOND = 128000 // 8
folder = sys.argv[1]
FFMPEG = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i"]
TONE = "sine=frequency=440:sample_rate=44100:duration=20"
mp3_path = os.path.join(folder, "tone.mp3")
wma_path = os.path.join(folder, "tone.wma")
hls_folder = os.path.join(folder, "hls")
mp4_folder = os.path.join(folder, "hls-mp4")
ogg_path = os.path.join(folder, "noise.ogg")
os.makedirs(hls_folder, exist_ok=True)
os.makedirs(mp4_folder, exist_ok=True)
HLS = ["-ac", "2", "-c:a", "aac", "-b:a", "128k", "-f", "hls", "-hls_time", "2",
       "-hls_list_size", "0"]
# Made side by side: on a busy machine one after the other takes long.
makers = [subprocess.Popen(command) for command in (
    FFMPEG + [TONE, "-ac", "2"] + tone.MP3_128K + [mp3_path],
    FFMPEG + [TONE, "-ac", "2", "-c:a", "wmav2", "-b:a", "64k", "-f", "asf", wma_path],
    FFMPEG + [TONE] + HLS + ["-hls_segment_filename", os.path.join(hls_folder, "seg%03d.ts"),
                             os.path.join(hls_folder, "live.m3u8")],
    FFMPEG + [TONE] + HLS + ["-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
                             "-hls_segment_filename", os.path.join(mp4_folder, "seg%03d.m4s"),
                             os.path.join(mp4_folder, "live.m3u8")],
    FFMPEG + ["anoisesrc=d=20:c=white:a=0.5:r=44100:seed=1", "-f", "lavfi", "-i",
              "anoisesrc=d=20:c=white:a=0.5:r=44100:seed=2", "-filter_complex",
              "[0][1]amerge=inputs=2", "-c:a", "libvorbis", "-q:a", "8", "-f", "ogg", ogg_path])]
if any([maker.wait() != 0 for maker in makers]):
    sys.exit("castserver.py: ffmpeg failed")
with open(mp3_path, "rb") as f:
    AUDIO = f.read()
with open(ogg_path, "rb") as f:
    OGG = f.read()
FILES = {
    "/tone.wma": (wma_path, "audio/x-ms-wma"),
    "/hls/live.m3u8": (os.path.join(hls_folder, "live.m3u8"), "application/vnd.apple.mpegurl"),
}
for name in sorted(os.listdir(hls_folder)):
    if name.endswith(".ts"):
        FILES["/hls/" + name] = (os.path.join(hls_folder, name), "video/mp2t")
FILES["/hls-mp4/live.m3u8"] = (os.path.join(mp4_folder, "live.m3u8"),
                               "application/vnd.apple.mpegurl")
for name in sorted(os.listdir(mp4_folder)):
    if name.endswith((".m4s", ".mp4")):
        FILES["/hls-mp4/" + name] = (os.path.join(mp4_folder, name), "video/mp4")
out_lock = threading.Lock()


def say(line):
    with out_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def plain(self, code, text):
        body = text.encode()
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def live(self, seconds, audio=AUDIO, kind="audio/mpeg", rate=BYTES_PER_SECOND):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("icy-name", "Test Radio")
        self.end_headers()
        start = time.monotonic()
        sent, position = 0, 0
        try:
            while seconds is None or time.monotonic() - start < seconds:
                due = rate * (time.monotonic() - start + 1.0)
                if sent >= due:
                    time.sleep(0.05)
                    continue
                if audio is OGG and position + 1024 > len(audio):
                    self.wfile.write(audio[position:])
                    return
                piece = audio[position:position + 1024]
                if len(piece) < 1024:
                    piece += audio[:1024 - len(piece)]
                position = (position + 1024) % len(audio)
                self.wfile.write(piece)
                sent += 1024
        except OSError:
            pass

    def handle_any(self):
        say("REQUEST %s %s" % (self.command, self.path))
        if self.path == "/tone.mp3":
            self.send_response(200)
            self.send_header("Content-Type", "audio/mpeg")
            self.send_header("Content-Length", str(len(AUDIO)))
            self.end_headers()
            if self.command == "GET":
                try:
                    self.wfile.write(AUDIO)
                except OSError:
                    pass
        elif self.path in FILES:
            path, kind = FILES[self.path]
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command == "GET":
                try:
                    self.wfile.write(body)
                except OSError:
                    pass
        elif self.path in ("/live", "/short", "/live.ogg") and self.command == "HEAD":
            self.plain(400, "Bad Request")
        elif self.path == "/live":
            self.live(None)
        elif self.path == "/live.ogg":
            self.live(None, OGG, "application/ogg", len(OGG) // 20)
        elif self.path == "/short":
            self.live(2.0)
        elif self.path == "/live.m3u":
            port = self.server.server_address[1]
            self.send_response(200)
            self.send_header("Content-Type", "audio/x-mpegurl")
            self.end_headers()
            if self.command == "GET":
                self.wfile.write(b"http://127.0.0.1:%d/live\n" % port)
        elif self.path == "/wma":
            self.send_response(200)
            self.send_header("Content-Type", "audio/x-ms-wma")
            self.end_headers()
            if self.command == "GET":
                self.wfile.write(b"\x30\x26\xb2\x75" * 4096)
        elif self.path == "/live.pls":
            port = self.server.server_address[1]
            self.send_response(200)
            self.send_header("Content-Type", "audio/x-scpls")
            self.end_headers()
            if self.command == "GET":
                self.wfile.write(b"[playlist]\nNumberOfEntries=1\nFile1=http://127.0.0.1:%d/live\n"
                                 b"Title1=Test\nVersion=2\n" % port)
        else:
            self.plain(404, "not here")

    do_GET = handle_any
    do_HEAD = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
if "--tls" in sys.argv[2:]:
    import ssl
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
say("PORT %d" % server.server_address[1])
sys.stdin.read()
