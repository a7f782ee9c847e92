#!/usr/bin/env python3
"""Start-up time of the console against a minimal Material window: process start to first frame.

Starts the real `kestrune` binary and the `startup_minimal` window built beside it, in turn,
RUNS times each, each run with a new temporary home and data directory, and measures from just
before the process is started to the moment it reports its first drawn frame (the "First frame
shown" line of the log, printed by development builds of the console and by the minimal window).
Prints both medians, their ratio and the machine's load. Run it under a display:

    xvfb-run -a python3 bench/startup_bench.py build [RUNS]
    QT_QUICK_BACKEND=software xvfb-run -a python3 bench/startup_bench.py build [RUNS]

With a second build folder (BEFORE), that tree's console runs in the same rounds (before,
after, minimal window), so a change is measured against its parent in the same minutes:

    xvfb-run -a python3 bench/startup_bench.py build RUNS ../main/build

Besides the wall time, each run reads the CPU time at the first frame (from /proc) of the main
thread and of the whole process, which a busy machine inflates less than the wall time.
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MARKER = b"First frame shown"


def one_run(binary):
    with tempfile.TemporaryDirectory(prefix="kestrune-bench-") as home:
        env = dict(os.environ)
        env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
        })
        env.pop("QT_QPA_PLATFORM", None)
        start = time.perf_counter()
        proc = subprocess.Popen([binary], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env=env, start_new_session=True)
        elapsed = None
        cpu = None
        try:
            for line in proc.stderr:
                if MARKER in line:
                    elapsed = (time.perf_counter() - start) * 1000.0
                    cpu = cpu_ms(proc.pid)
                    break
        finally:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        if elapsed is None:
            raise SystemExit("%s exited without drawing a frame (exit %s)"
                             % (binary, proc.returncode))
        return elapsed, cpu


def cpu_ms(pid):
    """The main thread's and the whole process's CPU time so far, in ms."""
    try:
        # schedstat: time on the CPU in nanoseconds, waiting time, slices.
        with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
            main = int(f.read().split()[0]) / 1e6
        # stat: utime and stime (fields 14 and 15) in clock ticks; the name may hold spaces.
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return main, (int(fields[11]) + int(fields[12])) * 1000.0 / ticks
    except (OSError, ValueError, IndexError):
        return None


def describe(name, runs):
    times = sorted(r[0] for r in runs)
    cpus = [r[1] for r in runs if r[1] is not None]
    main = statistics.median(c[0] for c in cpus) if cpus else float("nan")
    process = statistics.median(c[1] for c in cpus) if cpus else float("nan")
    print("%-16s min %5.0f ms, median %5.0f ms, max %5.0f ms; CPU medians: main thread %4.0f ms,"
          " process %4.0f ms" % (name, times[0], statistics.median(times), times[-1], main, process))
    return statistics.median(times), main, process


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    before = sys.argv[3] if len(sys.argv) > 3 else None
    console = os.path.join(build, "src", "kestrune")
    minimal = os.path.join(build, "bench", "startup_minimal", "startup_minimal")
    arms = [("console", console)]
    if before:
        arms.insert(0, ("console before", os.path.join(before, "src", "kestrune")))
    arms.append(("minimal window", minimal))
    # Warm-up of each: file caches, the font cache, the shader cache.
    for _, binary in arms:
        one_run(binary)
    load_before = os.getloadavg()
    results = {name: [] for name, _ in arms}
    for _ in range(runs):
        for name, binary in arms:
            results[name].append(one_run(binary))
    load_after = os.getloadavg()
    print("renderer: %s; %d runs each, in turn" % (
        os.environ.get("QT_QUICK_BACKEND") or "default (OpenGL)", runs))
    medians = {name: describe(name, results[name]) for name, _ in arms}
    m = medians["minimal window"]
    for name, _ in arms[:-1]:
        c = medians[name]
        print("ratio %s / minimal window (medians): %.2f (goal: under 1.2); CPU: main thread"
              " %.2f, process %.2f" % (name, c[0] / m[0], c[1] / m[1], c[2] / m[2]))
    print("load average (1 min) before and after: %.1f, %.1f" % (load_before[0], load_after[0]))

if __name__ == "__main__":
    main()
