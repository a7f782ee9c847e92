#!/usr/bin/env python3
"""Start-up time of the console against a minimal Material window: process start to first frame.

Starts the real `kestrune` binary and the `startup_minimal` window built beside it, in turn,
RUNS times each, each run with a new temporary home and data directory, and measures from just
before the process is started to the moment it reports its first drawn frame (the "First frame
shown" line of the log, printed by development builds of the console and by the minimal window).
Prints both medians, their ratio and the machine's load. Run it under a display:

    xvfb-run -a python3 bench/startup_bench.py build-release [RUNS]
    QT_QUICK_BACKEND=software xvfb-run -a python3 bench/startup_bench.py build-release [RUNS]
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
        try:
            for line in proc.stderr:
                if MARKER in line:
                    elapsed = (time.perf_counter() - start) * 1000.0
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
        return elapsed


def describe(name, times):
    times = sorted(times)
    print("%-16s min %5.0f ms, median %5.0f ms, max %5.0f ms"
          % (name, times[0], statistics.median(times), times[-1]))
    return statistics.median(times)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    console = os.path.join(build, "src", "kestrune")
    minimal = os.path.join(build, "bench", "startup_minimal", "startup_minimal")
    # Warm-up of each: file caches, the font cache, the shader cache.
    one_run(console)
    one_run(minimal)
    load_before = os.getloadavg()
    console_times, minimal_times = [], []
    for _ in range(runs):
        console_times.append(one_run(console))
        minimal_times.append(one_run(minimal))
    load_after = os.getloadavg()
    print("renderer: %s; %d runs each, in turn" % (
        os.environ.get("QT_QUICK_BACKEND") or "default (OpenGL)", runs))
    c = describe("console", console_times)
    m = describe("minimal window", minimal_times)
    print("ratio console / minimal window (medians): %.2f (goal: under 1.2)" % (c / m))
    print("load average (1 min) before and after: %.1f, %.1f" % (load_before[0], load_after[0]))


if __name__ == "__main__":
    main()
