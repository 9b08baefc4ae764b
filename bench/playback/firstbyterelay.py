#!/usr/bin/env python3
"""A pass-through in front of a stream server, for the playback benchmark.

usage: firstbyterelay.py HOST:PORT   relays every connection on 127.0.0.1 to HOST:PORT and
                                     prints "PORT <n>" once it listens.

For each connection it prints "FIRST <µs>" the moment the first bytes after the answer's headers
arrive from the server, on the monotonic clock (CLOCK_MONOTONIC, as g_get_monotonic_time). The
benchmark subtracts it from each player's first sound: the server's own wait for a new listener
(Icecast serves one only when its source has filled its next 4 KiB block) differs from one
connection to the next by more than the players differ, and this takes it out of the comparison.
"""

import socket
import sys
import threading
import time

upstream_host, upstream_port = sys.argv[1].rsplit(":", 1)
upstream = (upstream_host, int(upstream_port))
print_lock = threading.Lock()


def now_us():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000


def pump(source, sink, watch_headers):
    seen = b""
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            if watch_headers:
                seen += data
                end = seen.find(b"\r\n\r\n")
                if end >= 0 and len(seen) > end + 4:
                    with print_lock:
                        print("FIRST %d" % now_us(), flush=True)
                    watch_headers = False
                    seen = b""
            sink.sendall(data)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client):
    try:
        server = socket.create_connection(upstream, timeout=10)
        server.settimeout(None)
    except OSError:
        client.close()
        return
    for s in (client, server):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threading.Thread(target=pump, args=(client, server, False), daemon=True).start()
    pump(server, client, True)
    client.close()
    server.close()


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print("PORT %d" % listener.getsockname()[1], flush=True)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
