#!/usr/bin/env python3
"""A small live MP3 radio server on 127.0.0.1 that the test (or benchmark) controls.

usage: icyserver.py FOLDER     makes FOLDER/tone.mp3 with ffmpeg, prints "PORT <n>" once it
                               listens, then reads commands on stdin, one a line:

  title HEX      the StreamTitle from now on, as raw bytes in hex (any encoding: GBK, UTF-8,
                 ASCII with &#...; references); empty for none
  down           stop listening and reset every listener's connection (connections are refused)
  up             listen again on the same port
  reject         accept connections and reset them at once, without an answer
  quit           end

Every accepted connection prints "CONNECT <path>"; every command is answered with "OK <cmd>".

  /live          the stream, paced in real time after a one-second burst; with
                 "Icy-MetaData: 1" a metadata block follows every 8192 bytes of audio
                 (icy-metaint), carrying StreamTitle='...'; whenever the title changed
  /short.mp3     the same file once, with Content-Length (a file, not a live stream)
  anything else  404 Not Found
"""
import os
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import tone  # noqa: E402

METAINT = 8192
BYTES_PER_SECOND = 128000 // 8

folder = sys.argv[1]
mp3_path = os.path.join(folder, "tone.mp3")
AUDIO = tone.make(mp3_path, 10)

lock = threading.Lock()
state = {"title": b"", "title_gen": 0, "mode": "up", "epoch": 0}
out_lock = threading.Lock()


def say(line):
    with out_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def reset(conn):
    try:
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    conn.close()


def metadata_block(title):
    if title is None:
        return b"\x00"
    text = b"StreamTitle='" + title + b"';"
    blocks = (len(text) + 15) // 16
    return bytes([blocks]) + text.ljust(blocks * 16, b"\x00")


def serve(conn, epoch):
    try:
        conn.settimeout(5)
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(4096)
            if not chunk:
                return
            request += chunk
        lines = request.decode("latin-1").split("\r\n")
        path = lines[0].split(" ")[1] if len(lines[0].split(" ")) > 1 else "/"
        icy = any(l.lower().startswith("icy-metadata:") and l.split(":", 1)[1].strip() == "1"
                  for l in lines[1:])
        say("CONNECT " + path)
        if path == "/short.mp3":
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: %d\r\n\r\n"
                         % len(AUDIO[:BYTES_PER_SECOND * 3]) + AUDIO[:BYTES_PER_SECOND * 3])
            conn.close()
            return
        if path != "/live":
            conn.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n"
                         b"Content-Length: 9\r\n\r\nnot here\n")
            conn.close()
            return
        head = b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Test Radio\r\n"
        if icy:
            head += b"icy-metaint: %d\r\n" % METAINT
        conn.sendall(head + b"\r\n")
        position = 0          # in AUDIO, looping
        since_meta = 0        # audio bytes since the last metadata block
        sent_title_gen = -1
        start = time.monotonic()
        sent = 0
        while True:
            with lock:
                if state["epoch"] != epoch:
                    reset(conn)
                    return
                title, title_gen = state["title"], state["title_gen"]
            # One second ahead of real time, like a server's burst on connect.
            due = BYTES_PER_SECOND * (time.monotonic() - start + 1.0)
            if sent >= due:
                time.sleep(0.05)
                continue
            n = min(1024, METAINT - since_meta) if icy else 1024
            piece = AUDIO[position:position + n]
            if len(piece) < n:
                piece += AUDIO[:n - len(piece)]
            position = (position + n) % len(AUDIO)
            data = piece
            since_meta += n
            if icy and since_meta == METAINT:
                since_meta = 0
                changed = title_gen != sent_title_gen
                sent_title_gen = title_gen
                data += metadata_block(title if changed and title else None)
            conn.sendall(data)
            sent += n
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def listen(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(16)
    return s


def accept_loop(s):
    while True:
        try:
            conn, _ = s.accept()
        except OSError:
            return  # closed by "down"
        with lock:
            mode, epoch = state["mode"], state["epoch"]
        if mode == "reject":
            say("CONNECT (rejected)")
            reset(conn)
            continue
        threading.Thread(target=serve, args=(conn, epoch), daemon=True).start()


server = listen(0)
PORT = server.getsockname()[1]
threading.Thread(target=accept_loop, args=(server,), daemon=True).start()
say("PORT %d" % PORT)

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    cmd = words[0]
    if cmd == "title":
        with lock:
            state["title"] = bytes.fromhex(words[1]) if len(words) > 1 else b""
            state["title_gen"] += 1
    elif cmd == "down":
        with lock:
            state["mode"] = "down"
            state["epoch"] += 1
        if server is not None:
            server.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
            server.close()
            server = None
    elif cmd == "up":
        with lock:
            state["mode"] = "up"
        if server is None:
            server = listen(PORT)
            threading.Thread(target=accept_loop, args=(server,), daemon=True).start()
    elif cmd == "reject":
        with lock:
            state["mode"] = "reject"
            state["epoch"] += 1
    elif cmd == "quit":
        break
    say("OK " + cmd)
