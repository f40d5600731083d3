#!/usr/bin/env python3
"""The service next to the window program, with the same settings and the same peers.

  bench/daemon/daemon-bench.py BUILD_DIR

Measures, in interleaved runs (RUNS, default 5):
  - resident memory (VmRSS) idle between cycles: each program runs its first check cycle against
    20 loopback hosts and 2 fake air-conditioner units on loopback, then idles IDLE_SECONDS
    (default 5) and is read; the window program runs on the offscreen platform;
  - the service's start-up: from starting the process to READY=1 on its notify socket (the
    countdown running), and to its first countdown tick ("STATUS=Next check in N-1 s");
  - SIGTERM during a check waiting on a unit that never answers, to the process's end.
Prints one "figure NAME VALUE" line per figure (medians) and the memory ratio next to its goal
(the service well under half the window program). Needs nothing but python3; builds nothing
(build tocsinel and tocsineld first). Every peer is on 127.0.0.1.
"""
import http.server
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RUNS = int(os.environ.get("RUNS", "5"))
IDLE_SECONDS = float(os.environ.get("IDLE_SECONDS", "5"))

PAGE = "\r\n".join([
    "<html>", "<head><title>Liebert</title></head>", "<body>", "<table>",
    "<tr><Label>Unit Status</Label>", "<td>Unit On</td>", "</tr>", "<tr><td>Room</td>",
    "<td>Temperature</td>", "<td>", "  <b>23.5</b> ", "</td></tr></table></body></html>"]) + "\r\n"


class Unit(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = PAGE.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def serve(handler):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def settings(units, extra=()):
    lines = ["Check Interval=%d" % 10, "Timeout=1", "Retry=1", "Wait=0", "Alarm Script=",
             "Dial=False", "Play=False", "Mobile=False", "Alarm Temperature=26",
             "AC Dial Numbers=", "Ping Dial Numbers=",
             "AC Devices=" + ";".join("127.0.0.1:%d" % u.server_address[1] for u in units),
             "Ping Devices=" + ";".join("127.0.0.%d" % i for i in range(1, 21))]
    lines += list(extra)
    return ("\ufeff[Settings]\r\n" + "".join(l + "\r\n" for l in lines)).encode()


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wait_for(predicate, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def log_has_cycle(log):
    try:
        with open(log, "rb") as f:
            return b"Log Count: 2\r\n" in f.read()
    except OSError:
        return False


def idle_rss(build, program, units, work):
    """RSS after the first cycle (the countdown of 10 s runs out), idle IDLE_SECONDS later."""
    folder = tempfile.mkdtemp(dir=work)
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["XDG_DATA_HOME"] = os.path.join(folder, "xdg-data")
    env["XDG_CONFIG_HOME"] = os.path.join(folder, "xdg-config")
    if program == "tocsinel":
        # The window keeps its files beside the program when it may write there.
        for name in ("tocsinel", "alarm.wav", "license.txt", "libtocsinel_sound.so"):
            if os.path.exists(os.path.join(build, name)):
                shutil.copy2(os.path.join(build, name), folder)
        data = folder
        command = [os.path.join(folder, "tocsinel")]
        env["QT_QPA_PLATFORM"] = "offscreen"
    else:
        data = os.path.join(folder, "data")
        os.makedirs(data)
        command = [os.path.join(build, "tocsineld"), "--data-dir", data]
    with open(os.path.join(data, "settings.ini"), "wb") as f:
        f.write(settings(units))
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: log_has_cycle(os.path.join(data, "logs", "log.txt")), 60):
            raise RuntimeError("%s ran no cycle" % program)
        time.sleep(IDLE_SECONDS)
        return rss_kib(process.pid)
    finally:
        process.terminate()
        process.wait(10)


class Notify:
    def __init__(self, work):
        self.path = os.path.join(work, "notify-%d" % time.monotonic_ns())
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(self.path)

    def wait(self, predicate, limit=20):
        self.sock.settimeout(limit)
        while True:
            message = self.sock.recv(4096).decode()
            if predicate(message):
                return time.monotonic()

    def close(self):
        self.sock.close()
        os.unlink(self.path)


def start_service(build, work, data, extra=()):
    notify = Notify(work)
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["NOTIFY_SOCKET"] = notify.path
    begun = time.monotonic()
    process = subprocess.Popen([os.path.join(build, "tocsineld"), "--data-dir", data], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return process, notify, begun


def startup(build, units, work):
    data = tempfile.mkdtemp(dir=work)
    with open(os.path.join(data, "settings.ini"), "wb") as f:
        f.write(settings(units))
    process, notify, begun = start_service(build, work, data)
    try:
        ready = notify.wait(lambda m: "READY=1" in m.split("\n"))
        tick = notify.wait(lambda m: m == "STATUS=Next check in 9 s")
        return (ready - begun) * 1000, (tick - begun) * 1000
    finally:
        process.terminate()
        process.wait(10)
        notify.close()


def stop_during_check(build, work):
    # A unit that accepts and never answers: the check waits in its download.
    mute = socket.socket()
    mute.bind(("127.0.0.1", 0))
    mute.listen(8)
    data = tempfile.mkdtemp(dir=work)
    with open(os.path.join(data, "settings.ini"), "wb") as f:
        f.write(("\ufeff[Settings]\r\nCheck Interval=600\r\nTimeout=30\r\nAlarm Script=\r\n"
                 "Dial=False\r\nPlay=False\r\nPing Devices=\r\nAC Devices=127.0.0.1:%d\r\n"
                 % mute.getsockname()[1]).encode())
    process, notify, _ = start_service(build, work, data)
    try:
        notify.wait(lambda m: "READY=1" in m.split("\n"))
        process.send_signal(signal.SIGUSR1)
        mute.settimeout(20)
        connection, _ = mute.accept()
        time.sleep(0.2)  # into the wait
        begun = time.monotonic()
        process.send_signal(signal.SIGTERM)
        process.wait(30)
        ended = time.monotonic()
        connection.close()
        if process.returncode != 0:
            raise RuntimeError("exit status %d after SIGTERM" % process.returncode)
        return (ended - begun) * 1000
    finally:
        if process.poll() is None:
            process.kill()
        notify.close()
        mute.close()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    for program in ("tocsinel", "tocsineld"):
        if not os.access(os.path.join(build, program), os.X_OK):
            sys.exit("not built: %s/%s" % (build, program))
    units = [serve(Unit), serve(Unit)]
    work = tempfile.mkdtemp(prefix="daemon-bench.")
    figures = {"service_rss_kib": [], "window_rss_kib": [], "service_ready_ms": [],
               "service_first_tick_ms": [], "service_sigterm_in_check_ms": []}
    try:
        for run in range(RUNS):
            # Interleaved, so a change of the machine's load touches both alike.
            order = ("tocsineld", "tocsinel") if run % 2 == 0 else ("tocsinel", "tocsineld")
            for program in order:
                key = "service_rss_kib" if program == "tocsineld" else "window_rss_kib"
                figures[key].append(idle_rss(build, program, units, work))
            ready, tick = startup(build, units, work)
            figures["service_ready_ms"].append(ready)
            figures["service_first_tick_ms"].append(tick)
            figures["service_sigterm_in_check_ms"].append(stop_during_check(build, work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for name, values in figures.items():
        print("figure %s %.1f" % (name, statistics.median(values)))
    ratio = statistics.median(figures["service_rss_kib"]) / statistics.median(figures["window_rss_kib"])
    print("figure service_to_window_rss %.2f (goal: well under 0.5)" % ratio)
    print("figure service_sigterm_goal_ms 1000 (goal: SIGTERM ends a check within a second)")


if __name__ == "__main__":
    main()
