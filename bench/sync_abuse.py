#!/usr/bin/env python3
"""One abuse case against a running sync service on loopback, and what it
cost: how long a normal user's requests took meanwhile, and the service's
resident memory before, at its peak and after. Run by sync_server.sh, which
starts a fresh service for each case.

Usage: sync_abuse.py CASE BASE_URL LOG_FILE SERVICE_PID
CASE: slow-headers (50 clients from 50 addresses sending one header byte a
second for 20 s, reconnecting when cut off), anonymous-bodies (8 concurrent
8 MiB bodies of tiny JSON objects to auth/send-code, no account), headers
(15,000 header lines of 8 KB), password-flood (64 wrong password logins, 16
at a time, from one address), cross-site (a text/plain send-code from a
foreign Origin), signed-bodies (8 concurrent signed 8 MiB library pushes of
realistic tracks, to see the memory come back after the burst)."""
import http.client
import json
import re
import socket
import ssl
import statistics
import sys
import threading
import time
from urllib.parse import urlparse

case, base_url, log_file, pid = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
url = urlparse(base_url)
host, port, base, tls = url.hostname, url.port, url.path, url.scheme == "https"
context = ssl._create_unverified_context() if tls else None


def memory(field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) // 1024
    return 0


def request(method, path, body=None, headers=None, source="127.0.0.1", timeout=60):
    """Status, body and seconds taken of one request on a new connection."""
    headers = dict(headers or {})
    if body is not None:
        headers.setdefault("Content-Type", "application/json")
    if tls:
        connection = http.client.HTTPSConnection(host, port, timeout=timeout, context=context,
                                                 source_address=(source, 0))
    else:
        connection = http.client.HTTPConnection(host, port, timeout=timeout, source_address=(source, 0))
    start = time.monotonic()
    try:
        connection.request(method, base + path, body=body, headers=headers)
        answer = connection.getresponse()
        text = answer.read()
        return answer.status, text, time.monotonic() - start
    except OSError:
        return 0, b"", time.monotonic() - start
    finally:
        connection.close()


def sign_in(email):
    request("POST", "auth/send-code", json.dumps({"email": email}))
    with open(log_file) as log:
        code = re.findall(r"sign-in code for " + re.escape(email) + r": (\d+)", log.read())[-1]
    status, text, _ = request("POST", "auth/verify", json.dumps({"email": email, "code": code}))
    return json.loads(text)["token"]


class Watch:
    """A signed-in user's requests, one every `every` seconds, timed."""

    def __init__(self, token, every):
        self.token, self.every, self.times, self.failures = token, every, [], 0
        self.running = True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while self.running:
            status, _, took = request("GET", "auth/me", headers={"Authorization": "Bearer " + self.token})
            self.times.append(took)
            self.failures += status != 200
            time.sleep(self.every)

    def stop(self):
        self.running = False
        self.thread.join()
        t = sorted(self.times)
        return (f"normal requests meanwhile: {len(t)}, median {statistics.median(t) * 1000:.0f} ms, "
                f"max {t[-1] * 1000:.0f} ms, failed {self.failures}")


def report(what, rss_before):
    time.sleep(2)
    print(f"{what}; service RSS {rss_before} MB before, peak {memory('VmHWM')} MB, {memory('VmRSS')} MB 2 s after")


rss_before = memory("VmRSS")
token = sign_in("watcher@example.org")

if case == "slow-headers":
    stop = time.monotonic() + 20
    cut = [0]

    def dribble(address):
        while time.monotonic() < stop:
            s = socket.create_connection((host, port), source_address=(address, 0))
            try:
                s.sendall(b"\x16\x03\x01\x02\x00" if tls else f"GET {base}auth/me HTTP/1.1\r\nX-Slow: ".encode())
                while time.monotonic() < stop:
                    time.sleep(1)
                    s.sendall(b"\0" if tls else b"a")
            except OSError:
                cut[0] += 1
            finally:
                s.close()

    dribblers = [threading.Thread(target=dribble, args=(f"127.0.1.{i + 1}",)) for i in range(50)]
    for d in dribblers:
        d.start()
    time.sleep(1)
    watch = Watch(token, 0.25)
    time.sleep(18)
    summary = watch.stop()
    for d in dribblers:
        d.join()
    report(f"50 dribbling clients for 20 s (cut off {cut[0]} times): {summary}", rss_before)

elif case == "anonymous-bodies":
    tiny = ",".join(["{}"] * (8 * 1024 * 1024 // 3 - 20))
    body = '{"email":"victim@example.org","pad":[' + tiny + "]}"
    statuses = []

    def send():
        status, _, took = request("POST", "auth/send-code", body)
        statuses.append((status, took))

    senders = [threading.Thread(target=send) for _ in range(8)]
    for s in senders:
        s.start()
    for s in senders:
        s.join()
    answers = ", ".join(sorted({str(s) for s, _ in statuses}))
    slowest = max(t for _, t in statuses)
    report(f"8 anonymous {len(body) / 1048576:.0f} MiB bodies: answers {answers}, slowest {slowest:.1f} s", rss_before)

elif case == "signed-bodies":
    track = {"kind": "local", "title": "Track title (Extended Mix)", "artist": "Artist", "duration": 240.5,
             "bpm": 120.25, "firstBeat": 0.012, "camelot": "8A", "loudDb": -8.25, "mixIn": 16, "mixOut": 480,
             "calibration": {"manual": False, "first_beat_offset_s": 0.0, "bpm_scale": 1.0, "nudge_ms": 0.0,
                             "downbeat_beat": 0}}
    tracks = []
    size = 0
    while size < 8 * 1024 * 1024 - 4096:
        t = dict(track, fileName=f"Artist - Track {len(tracks)}.mp3", id=f"Artist - Track {len(tracks)}.mp3")
        size += len(json.dumps(t, separators=(",", ":"))) + 1
        tracks.append(t)
    body = json.dumps({"tracks": tracks[:-1], "playlists": []}, separators=(",", ":"))
    tokens = [sign_in(f"pusher{i}@example.org") for i in range(8)]
    statuses = []

    def push(t):
        status, _, took = request("POST", "library", body, {"Authorization": "Bearer " + t})
        statuses.append((status, took))

    pushers = [threading.Thread(target=push, args=(t,)) for t in tokens]
    for p in pushers:
        p.start()
    for p in pushers:
        p.join()
    answers = ", ".join(sorted({str(s) for s, _ in statuses}))
    slowest = max(t for _, t in statuses)
    report(f"8 signed {len(body) / 1048576:.1f} MiB library pushes ({len(tracks) - 1} tracks): answers {answers}, "
           f"slowest {slowest:.1f} s", rss_before)

elif case == "headers":
    s = socket.create_connection((host, port), source_address=("127.0.0.7", 0))
    if tls:
        s = context.wrap_socket(s, server_hostname=host)
    start = time.monotonic()
    answer = b""
    try:
        s.sendall(f"GET {base}auth/me HTTP/1.1\r\n".encode())
        line = b"X-Filler: " + b"v" * 8000 + b"\r\n"
        for _ in range(15000):
            s.sendall(line)
        s.sendall(b"\r\n")
    except OSError:
        pass
    try:
        s.settimeout(30)
        answer = s.recv(200)
    except OSError:
        pass
    status = answer[9:12].decode() if answer.startswith(b"HTTP/1.1") else "none"
    report(f"15,000 header lines of 8 KB: answer {status} after {time.monotonic() - start:.1f} s", rss_before)

elif case == "password-flood":
    password = "watcher password"
    request("POST", "auth/password-set", json.dumps({"newPassword": password, "confirmPassword": password}),
            {"Authorization": "Bearer " + token})
    statuses = []
    lock = threading.Semaphore(16)

    def login(i):
        with lock:
            status, _, _ = request("POST", "auth/password-login",
                                   json.dumps({"email": f"guess{i}@example.org", "password": "wrong"}),
                                   source="127.0.0.9")
            statuses.append(status)

    start = time.monotonic()
    watch = Watch(token, 0.05)
    logins = [threading.Thread(target=login, args=(i,)) for i in range(64)]
    for t in logins:
        t.start()
    for t in logins:
        t.join()
    took = time.monotonic() - start
    summary = watch.stop()
    counts = ", ".join(f"{statuses.count(s)} x {s}" for s in sorted(set(statuses)))
    report(f"64 logins, 16 at a time, from one address in {took:.1f} s ({counts}): {summary}", rss_before)

elif case == "cross-site":
    status, text, _ = request("POST", "auth/send-code", json.dumps({"email": "victim@example.org"}),
                              {"Content-Type": "text/plain", "Origin": "https://evil.example"})
    plain, _, _ = request("POST", "auth/send-code", json.dumps({"email": "victim@example.org"}),
                          {"Content-Type": "text/plain"})
    print(f"text/plain send-code from a foreign Origin: {status}; text/plain without Origin: {plain}")
else:
    sys.exit("unknown case " + case)
