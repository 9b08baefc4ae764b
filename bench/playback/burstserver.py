#!/usr/bin/env python3
"""A live station that answers at once, for the playback benchmark.

usage: burstserver.py FOLDER   makes FOLDER/tone.mp3 and FOLDER/tone.ogg (60 s each) with
                               ffmpeg, prints "PORT <n>" once it listens on 127.0.0.1.

  /tone.mp3  MP3 128 kbit/s, /tone.ogg  Ogg Vorbis 96 kbit/s: the answer's headers and the first
             BURST_SECONDS of audio go out the moment the request is read, the rest at the
             stream's own rate, as a station whose server keeps a burst queue does when its
             source writes steadily. Icecast 2.4 holds a new listener back until its source
             has filled the mount's next 4 KiB block (MP3) or page (Ogg): 0.25-0.66 s on this
             machine, which every player pays alike.
"""

import os
import socketserver
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "tests", "support"))
import tone  # noqa: E402

SECONDS = 60
BURST_SECONDS = 3
folder = sys.argv[1]
STREAMS = {
    "/tone.mp3": (tone.make(os.path.join(folder, "tone.mp3"), SECONDS), b"audio/mpeg"),
    "/tone.ogg": (tone.make(os.path.join(folder, "tone.ogg"), SECONDS,
                            ["-c:a", "libvorbis", "-b:a", "96k", "-f", "ogg"]), b"application/ogg"),
}


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            self.connection.settimeout(10)
            request_line = self.rfile.readline(8192).split()
            while self.rfile.readline(8192) not in (b"\r\n", b"\n", b""):
                pass
            stream = STREAMS.get(request_line[1].decode("latin-1") if len(request_line) > 1 else "")
            if not stream:
                self.wfile.write(b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                return
            audio, content_type = stream
            rate = len(audio) / SECONDS
            burst = int(rate * BURST_SECONDS)
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Type: " + content_type +
                             b"\r\nicy-name: Burst\r\n\r\n" + audio[:burst])
            start = time.monotonic()
            sent = burst
            while sent < len(audio):
                due = burst + int((time.monotonic() - start) * rate)
                if due > sent:
                    self.wfile.write(audio[sent:due])
                    sent = due
                time.sleep(0.05)
        except (OSError, IndexError):
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
