#!/usr/bin/env python3
"""Headless client figures on the sample content, measured with the real executable.

  cold start   wall time from process start to the scripts' Main.entrace (fresh data folder:
               extraction, an unreachable update server, resource start, script start), and the
               ratio of virtual to wall time of a whole virtual-clock run
  idle memory  resident memory of one client idling on the real clock after its boot
  capacity     how many clients one machine runs side by side at 30 frames per second: doubling
               counts of real-clock clients until their slowest one falls below 29 fps

Usage: bench/client_capacity.py [BUILD_DIR] [--max-clients N] [--seconds S]
BUILD_DIR defaults to build/release (built with the sample content: `cmake --build --preset release`).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

STOP_RE = re.compile(r"stopped after (\d+) frames")


def client_cmd(build, data, extra):
    return [os.path.join(build, "src", "ashclient"), "--data", data,
            "--package", os.path.join(build, "sample", "package"),
            # An update server nobody listens on: the boot goes on with the packaged content.
            "--update-url", "http://127.0.0.1:9/", "--socket", "127.0.0.1:9",
            "--pref", "hasEnter=true"] + extra


def cold_start(build, root, runs=5):
    starts, ratios = [], []
    for i in range(runs):
        data = os.path.join(root, "cold%d" % i)
        t0 = time.monotonic()
        # The sample scripts end the run right after Main.entrace.
        p = subprocess.Popen(client_cmd(build, data, ["--clock", "virtual", "--timeout", "60",
                                                      "--pref", "sample.quitWhen=entrace"]),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        seen = None
        for line in p.stdout:
            if seen is None and "Main.entrace" in line:
                seen = time.monotonic() - t0
        p.wait()
        if p.returncode != 0 or seen is None:
            sys.exit("cold start run %d failed (status %d, Main.entrace seen: %s)" % (i, p.returncode, seen))
        starts.append(seen)
        # The same client on its now-filled data folder, for a fixed stretch of virtual time.
        seconds = 60.0
        t0 = time.monotonic()
        r = subprocess.run(client_cmd(build, data, ["--clock", "virtual", "--seconds", str(seconds)]),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode != 0:
            sys.exit("virtual-clock run %d failed (status %d)" % (i, r.returncode))
        ratios.append(seconds / (time.monotonic() - t0))
    starts.sort()
    ratios.sort()
    print("cold start to Main.entrace: median %.1f ms (min %.1f, max %.1f) over %d runs"
          % (starts[len(starts) // 2] * 1000, starts[0] * 1000, starts[-1] * 1000, runs))
    print("virtual-clock run of 60 s: virtual/wall time ratio median %.0fx" % ratios[len(ratios) // 2])


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def idle_memory(build, root):
    data = os.path.join(root, "idle")
    p = subprocess.Popen(client_cmd(build, data, ["--clock", "real", "--seconds", "8"]),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(6)  # booted and idle by now
    rss, hwm = status_kb(p.pid, "VmRSS"), status_kb(p.pid, "VmHWM")
    p.wait()
    print("idle client: resident %.1f MB (peak %.1f MB)" % (rss / 1024, hwm / 1024))


def run_side_by_side(build, root, n, seconds):
    procs = []
    for i in range(n):
        data = os.path.join(root, "cap%d-%d" % (n, i))
        procs.append(subprocess.Popen(client_cmd(build, data, ["--clock", "real", "--seconds", str(seconds)]),
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
    fps = []
    for p in procs:
        out, _ = p.communicate()
        m = STOP_RE.search(out)
        if p.returncode != 0 or not m:
            return None
        fps.append(int(m.group(1)) / seconds)
    for i in range(n):
        shutil.rmtree(os.path.join(root, "cap%d-%d" % (n, i)), ignore_errors=True)
    return min(fps), sum(fps) / len(fps)


def capacity(build, root, max_clients, seconds):
    best = 0
    n = 1
    while n <= max_clients:
        t0 = time.monotonic()
        r = run_side_by_side(build, root, n, seconds)
        wall = time.monotonic() - t0
        if r is None:
            print("%4d clients: a client failed" % n)
            break
        slowest, mean = r
        # Real-clock clients that keep up run 30 frames per clock second and end on time.
        keeps_up = slowest >= 29 and wall < seconds * 1.5 + 5
        print("%4d clients: slowest %.1f fps, mean %.1f fps, %.1f s wall%s"
              % (n, slowest, mean, wall, "" if keeps_up else "  <- below 30 fps"))
        if not keeps_up:
            break
        best = n
        n *= 2
    print("clients side by side at 30 fps: at least %d (cores: %d)" % (best, os.cpu_count() or 0))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", nargs="?", default="build/release")
    ap.add_argument("--max-clients", type=int, default=256)
    ap.add_argument("--seconds", type=float, default=10)
    args = ap.parse_args()
    if not os.path.exists(os.path.join(args.build, "sample", "package")):
        sys.exit("no sample content under %s: build it first (cmake --build --preset release)" % args.build)
    root = tempfile.mkdtemp(prefix="ash-capacity-")
    try:
        cold_start(args.build, root)
        idle_memory(args.build, root)
        capacity(args.build, root, args.max_clients, args.seconds)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
