#!/usr/bin/env python3
"""Slow and idle clients against a proxy, with a fresh client measured meanwhile.

    slow_clients.py PROXY_PORT ORIGIN_HOST:PORT PATH CLIENT_TIMEOUT [TRICKLING] [IDLE] [SECONDS]

Opens TRICKLING connections (2000) that send a request head one byte a second, and IDLE
connections (2000) that make one request and then stay open without another. While they are
all there, a fresh client opens a new connection for each request, one after the other, for
SECONDS (8, at most CLIENT_TIMEOUT - 2); then the trickling goes on until CLIENT_TIMEOUT + 3 s
after the first bytes. Prints one machine-readable line:

    RESULT <fresh requests> <fresh errors> <p50 ms> <p99 ms> <trickling ended in time>
           <trickling ended late or never> <latest end after first byte, s> <idle open>
"""
import resource
import selectors
import socket
import sys
import time


def main():
    port = int(sys.argv[1])
    origin = sys.argv[2]
    path = sys.argv[3]
    client_timeout = float(sys.argv[4])
    trickling_count = int(sys.argv[5]) if len(sys.argv) > 5 else 2000
    idle_count = int(sys.argv[6]) if len(sys.argv) > 6 else 2000
    seconds = min(float(sys.argv[7]) if len(sys.argv) > 7 else 8, client_timeout - 2)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    request = ("GET http://%s%s HTTP/1.1\r\nHost: %s\r\n\r\n" % (origin, path, origin)).encode()
    proxy = ("127.0.0.1", port)

    idle = []
    for _ in range(idle_count):
        s = socket.create_connection(proxy)
        s.sendall(request)
        idle.append(s)
    for s in idle:
        s.settimeout(10)
        got = b""
        while b"\r\n\r\n" not in got:
            part = s.recv(65536)
            if not part:
                break
            got += part
        s.setblocking(False)

    trickling = []
    first_byte = {}
    for _ in range(trickling_count):
        s = socket.create_connection(proxy)
        s.setblocking(False)
        s.send(request[:1])
        first_byte[s] = time.monotonic()
        trickling.append(s)
    selector = selectors.DefaultSelector()
    for s in trickling:
        selector.register(s, selectors.EVENT_READ)
    sent = {s: 1 for s in trickling}
    ended = {}

    latencies = []
    errors = 0
    idle_open = 0
    start = time.monotonic()
    next_trickle = start + 1
    measuring = True
    while time.monotonic() - start < client_timeout + 3 and len(ended) < len(trickling):
        if measuring and time.monotonic() - start >= seconds:
            measuring = False
            for s in idle:
                try:
                    idle_open += 1 if s.recv(1) else 0
                except BlockingIOError:
                    idle_open += 1
                except OSError:
                    pass
        t0 = time.monotonic()
        try:
            if not measuring:
                raise StopIteration
            c = socket.create_connection(proxy, timeout=5)
            c.sendall(request.replace(b"HTTP/1.1\r\n", b"HTTP/1.1\r\nConnection: close\r\n", 1))
            got = b""
            while True:
                part = c.recv(65536)
                if not part:
                    break
                got += part
            c.close()
            if not got.startswith(b"HTTP/1.1 200"):
                errors += 1
            else:
                latencies.append(time.monotonic() - t0)
        except OSError:
            errors += 1
        except StopIteration:
            pass
        now = time.monotonic()
        for key, _ in selector.select(timeout=0):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if not data:
                ended[s] = now - first_byte[s]
                selector.unregister(s)
        if now >= next_trickle:
            next_trickle = now + 1
            for s in trickling:
                if s in ended:
                    continue
                try:
                    s.send(request[sent[s] % (len(request) - 4):][:1])
                    sent[s] += 1
                except OSError:
                    ended[s] = now - first_byte[s]
                    selector.unregister(s)
        time.sleep(0.01)

    latencies.sort()
    def percentile(p):
        if not latencies:
            return 0.0
        return latencies[min(len(latencies) - 1, int(len(latencies) * p))] * 1000
    in_time = sum(1 for s in trickling if s in ended and ended[s] <= client_timeout + 2)
    late = len(trickling) - in_time
    latest = max(ended.values()) if ended else 0.0
    print("RESULT %d %d %.1f %.1f %d %d %.1f %d" % (len(latencies), errors, percentile(0.5), percentile(0.99),
                                                    in_time, late, latest, idle_open))


if __name__ == "__main__":
    main()
