#!/usr/bin/env python3
"""A live MP3 server on 127.0.0.1 whose clock runs a little slow, as a real station's encoder
often does against the listener's sound card.

usage: pacedserver.py FOLDER     makes FOLDER/tone.mp3 (128 kbit/s) with ffmpeg and prints
                                 "PORT <n>" once it listens.

  /<percent>     the tone, looped, sent at <percent> % of its bitrate (for example /99 or
                 /99.5), paced against a monotonic clock from the first byte on; no burst
  anything else  404 Not Found
"""
import http.server
import os
import socketserver
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import tone  # noqa: E402

BYTES_PER_SECOND = 128000 // 8
CHUNK = 1024

folder = sys.argv[1]
mp3_path = os.path.join(folder, "tone.mp3")
AUDIO = tone.make(mp3_path, 20)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        try:
            percent = float(self.path.strip("/"))
        except ValueError:
            percent = 0
        if not 10 <= percent <= 200:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        rate = BYTES_PER_SECOND * percent / 100
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.end_headers()
        start = time.monotonic()
        sent = 0
        at = 0
        try:
            while True:
                chunk = AUDIO[at:at + CHUNK]
                at = (at + CHUNK) % len(AUDIO) if at + CHUNK < len(AUDIO) else 0
                self.wfile.write(chunk)
                sent += len(chunk)
                delay = start + sent / rate - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
        except OSError:
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
