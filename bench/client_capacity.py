#!/usr/bin/env python3
"""Headless client figures on the sample content, measured with the real executable.

  exec floor   wall time to run a program that does nothing: one linked against the same shared
               libraries as ashclient, and one linked statically (the floor of any process)
  cold start   wall time from process start to the scripts' Main.entrace (fresh data folder:
               extraction, an unreachable update server, resource start, script start), and the
               ratio of virtual to wall time of a whole virtual-clock run
  idle memory  private memory (Private_Clean + Private_Dirty of /proc/PID/smaps_rollup) of one
               client idling on the real clock after its boot, and its largest private mappings
  capacity     real-clock clients side by side at 30 frames per second, started staggered (a
               fixed number per second, so that boots do not all contend at once); once all are
               up, each one's frame rate over a steady window (from its own frame reports), the
               private memory of all of them and the CPU they use

Usage: bench/client_capacity.py [BUILD_DIR] [--clients 500,1000] [--start-rate 50] [--window 20]
                                [--only floor,cold,memory,capacity]
BUILD_DIR defaults to build/release (built with the sample content: `cmake --build --preset release`).
The machine's load average is printed with the figures: other work on the machine lowers them.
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
REPORT_RE = re.compile(r"ashclient: frames (\d+) at ([0-9.]+) s")
TARGET_FPS = 29.7


def client_cmd(build, data, extra):
    return [os.path.join(build, "src", "ashclient"), "--data", data,
            "--package", os.path.join(build, "sample", "package"),
            # An update server nobody listens on: the boot goes on with the packaged content.
            "--update-url", "http://127.0.0.1:9/", "--socket", "127.0.0.1:9",
            "--pref", "hasEnter=true"] + extra


def median(xs):
    xs = sorted(xs)
    return xs[len(xs) // 2]


def load_note():
    one, five, _ = os.getloadavg()
    return "load average %.1f (1 min), %.1f (5 min) on %d cores" % (one, five, os.cpu_count() or 0)


# ---- exec floor --------------------------------------------------------------------------------

def needed_libraries(exe):
    out = subprocess.run(["readelf", "-d", exe], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def time_runs(cmd, runs):
    times = []
    for _ in range(runs):
        t0 = time.monotonic()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append(time.monotonic() - t0)
    return median(times) * 1000, min(times) * 1000


def exec_floor(build, root, runs=31):
    exe = os.path.join(build, "src", "ashclient")
    src = os.path.join(root, "empty.cpp")
    with open(src, "w") as f:
        f.write("#include <string>\nint main(int argc, char**) { return std::string(argc, 'x').size() > 99; }\n")
    libs = needed_libraries(exe)
    same = os.path.join(root, "empty_same_libs")
    static = os.path.join(root, "empty_static")
    args = []
    for lib in libs:
        # Link each by its file name (":libfoo.so.1"), kept even though nothing uses it.
        if not lib.startswith("ld-linux"):
            args.append("-l:" + lib)
    subprocess.run(["c++", "-O2", src, "-o", same, "-Wl,--no-as-needed"] + args, check=True)
    subprocess.run(["c++", "-O2", "-static", src, "-o", static], check=True)
    m_same, lo_same = time_runs([same], runs)
    m_static, lo_static = time_runs([static], runs)
    m_version, lo_version = time_runs([exe, "--version"], runs)
    print("exec floor: %d shared libraries in ashclient's list (%d loaded in all)" % (len(libs), loaded_count(exe)))
    print("  empty program, same libraries: median %.1f ms (min %.1f)" % (m_same, lo_same))
    print("  empty program, static:         median %.1f ms (min %.1f)" % (m_static, lo_static))
    print("  ashclient --version:           median %.1f ms (min %.1f)" % (m_version, lo_version))


def loaded_count(exe):
    out = subprocess.run(["ldd", exe], capture_output=True, text=True).stdout
    return len([l for l in out.splitlines() if l.strip()])


# ---- cold start --------------------------------------------------------------------------------

def cold_start(build, root, runs=9):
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
        if i < 3:
            # The same client on its now-filled data folder, for a fixed stretch of virtual time.
            seconds = 60.0
            t0 = time.monotonic()
            r = subprocess.run(client_cmd(build, data, ["--clock", "virtual", "--seconds", str(seconds)]),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if r.returncode != 0:
                sys.exit("virtual-clock run %d failed (status %d)" % (i, r.returncode))
            ratios.append(seconds / (time.monotonic() - t0))
    starts.sort()
    print("cold start to Main.entrace: median %.1f ms (min %.1f, max %.1f) over %d runs"
          % (median(starts) * 1000, starts[0] * 1000, starts[-1] * 1000, runs))
    print("virtual-clock run of 60 s: virtual/wall time ratio median %.0fx" % median(ratios))


# ---- memory ------------------------------------------------------------------------------------

def rollup(pid):
    """kB figures of /proc/PID/smaps_rollup (Rss, Pss, Private_Clean, ...); {} once it is gone."""
    out = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3 and parts[-1] == "kB":
                    out[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        return {}
    return out


def private_kb(r):
    return r.get("Private_Clean", 0) + r.get("Private_Dirty", 0)


def largest_private(pid, count):
    """The mappings holding the most private memory: (kB, name)."""
    maps, cur, name = {}, 0, ""
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                name = parts[5] if len(parts) > 5 else "[anonymous]"
            elif parts and parts[0] in ("Private_Clean:", "Private_Dirty:"):
                maps[name] = maps.get(name, 0) + int(parts[1])
    return sorted(((kb, n) for n, kb in maps.items() if kb), reverse=True)[:count]


def wait_for_line(path, text, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with open(path) as f:
                if text in f.read():
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def idle_memory(build, root):
    data = os.path.join(root, "idle")
    log = os.path.join(root, "idle.log")
    with open(log, "w") as out:
        p = subprocess.Popen(client_cmd(build, data, ["--clock", "real", "--seconds", "12"]),
                             stdout=out, stderr=subprocess.STDOUT)
    try:
        if not wait_for_line(log, "boot: the scripts are running", 10):
            sys.exit("the idle client did not boot")
        time.sleep(3)  # idle on the login screen by now
        r = rollup(p.pid)
        top = largest_private(p.pid, 8)
    finally:
        p.wait()
    print("idle client: private %.1f MB (Private_Clean %.1f + Private_Dirty %.1f), Pss %.1f MB, Rss %.1f MB"
          % (private_kb(r) / 1024, r.get("Private_Clean", 0) / 1024, r.get("Private_Dirty", 0) / 1024,
             r.get("Pss", 0) / 1024, r.get("Rss", 0) / 1024))
    print("  largest private mappings: " + ", ".join("%s %.0f kB" % (os.path.basename(n) or n, kb) for kb, n in top))


# ---- capacity ----------------------------------------------------------------------------------

def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError):
        return None


def mem_available_kb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1])
    return 0


def run_side_by_side(build, root, n, start_rate, warmup, window):
    """n staggered clients; their steady frame rates over `window` seconds once all are up."""
    # The clients run until they are stopped after the window (a signal ends a run cleanly);
    # --seconds and --timeout only bound a run that this script failed to stop.
    seconds = 3 * n / start_rate + warmup + window + 120
    load = load_note()
    avail0 = mem_available_kb()
    procs = []
    t_begin = time.monotonic()
    try:
        for i in range(n):
            due = t_begin + i / start_rate
            if due > time.monotonic():
                time.sleep(due - time.monotonic())
            data = os.path.join(root, "cap%d-%d" % (n, i))
            log = os.path.join(root, "cap%d-%d.log" % (n, i))
            with open(log, "w") as out:
                p = subprocess.Popen(client_cmd(build, data, ["--clock", "real", "--seconds", "%.1f" % seconds,
                                                              "--frame-report", "1", "--timeout", str(seconds + 60)]),
                                     stdout=out, stderr=subprocess.STDOUT)
            procs.append((p, time.monotonic(), log))
        t_up = time.monotonic()
        time.sleep(warmup)
        w0 = time.monotonic()
        cpu0 = [cpu_seconds(p.pid) for p, _, _ in procs]
        time.sleep(window / 2)
        rolls = [rollup(p.pid) for p, _, _ in procs]
        avail_mid = mem_available_kb()
        time.sleep(window / 2)
        w1 = time.monotonic()
        cpu1 = [cpu_seconds(p.pid) for p, _, _ in procs]
        early = [log for p, _, log in procs if p.poll() is not None]  # ended before the window did
        for p, _, _ in procs:
            if p.poll() is None:
                p.terminate()
        failed = [log for p, _, log in procs if p.wait() != 0]
    finally:
        for p, _, _ in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
    fps = []
    for p, started, log in procs:
        with open(log) as f:
            reports = [(int(m.group(1)), float(m.group(2))) for m in REPORT_RE.finditer(f.read())]
        # Reports inside the steady window, placed on the wall clock by the client's start.
        inside = [(fr, t) for fr, t in reports if w0 <= started + t <= w1]
        if len(inside) >= 2 and inside[-1][1] > inside[0][1]:
            fps.append((inside[-1][0] - inside[0][0]) / (inside[-1][1] - inside[0][1]))
        else:
            fps.append(0.0)
    cpu = sum(b - a for a, b in zip(cpu0, cpu1) if a is not None and b is not None)
    priv = [private_kb(r) for r in rolls if r]
    pss = [r.get("Pss", 0) for r in rolls if r]
    why = ""
    for log in (failed + early)[:1]:
        with open(log) as f:
            why = " ".join(f.read().splitlines()[-3:])
    for i in range(n):
        shutil.rmtree(os.path.join(root, "cap%d-%d" % (n, i)), ignore_errors=True)
    return {
        "n": n, "failed": len(failed), "early": len(early), "why": why, "load": load, "start_seconds": t_up - t_begin,
        "fps": sorted(fps), "cpu_cores": cpu / (w1 - w0),
        "private_mb": sum(priv) / 1024, "pss_mb": sum(pss) / 1024, "measured": len(priv),
        "mem_drop_mb": (avail0 - avail_mid) / 1024,
    }


def capacity(build, root, counts, start_rate, warmup, window):
    for n in counts:
        r = run_side_by_side(build, root, n, start_rate, warmup, window)
        fps = r["fps"]
        below = sum(1 for f in fps if f < TARGET_FPS)
        print("%5d clients (started over %.1f s; before the run: %s):" % (n, r["start_seconds"], r["load"]))
        print("      steady frame rate over %.0f s: slowest %.2f, 1st percentile %.2f, median %.2f fps; "
              "%d below %.1f fps; %d runs failed, %d ended early"
              % (window, fps[0], fps[len(fps) // 100], median(fps), below, TARGET_FPS, r["failed"], r["early"]))
        if r["why"]:
            print("      the first of them ended with: " + r["why"])
        print("      memory: private %.0f MB in all (%.2f MB a client), Pss %.0f MB, MemAvailable down %.0f MB; "
              "CPU %.2f cores (%.1f ms a client a second)"
              % (r["private_mb"], r["private_mb"] / max(1, r["measured"]), r["pss_mb"], r["mem_drop_mb"],
                 r["cpu_cores"], r["cpu_cores"] * 1000 / n))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", nargs="?", default="build/release")
    ap.add_argument("--clients", default="64,256",
                    help="comma-separated counts of clients side by side (default 64,256)")
    ap.add_argument("--start-rate", type=float, default=50, help="clients started per second (default 50)")
    ap.add_argument("--warmup", type=float, default=5, help="seconds after the last start before the window")
    ap.add_argument("--window", type=float, default=20, help="seconds of steady state measured (default 20)")
    ap.add_argument("--only", default="floor,cold,memory,capacity", help="which figures (comma-separated)")
    args = ap.parse_args()
    if not os.path.exists(os.path.join(args.build, "sample", "package")):
        sys.exit("no sample content under %s: build it first (cmake --build --preset release)" % args.build)
    only = set(args.only.split(","))
    root = tempfile.mkdtemp(prefix="ash-capacity-")
    try:
        print(load_note())
        if "floor" in only:
            exec_floor(args.build, root)
        if "cold" in only:
            cold_start(args.build, root)
        if "memory" in only:
            idle_memory(args.build, root)
        if "capacity" in only:
            capacity(args.build, root, [int(c) for c in args.clients.split(",") if c], args.start_rate,
                     args.warmup, args.window)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
