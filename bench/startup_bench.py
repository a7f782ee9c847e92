#!/usr/bin/env python3
"""Start-up time of the console: process start to first frame.

Starts the real `kestrune` binary RUNS times, each with a new temporary data directory, and
measures from just before the process is started to the moment it reports its first drawn
frame (the "First frame shown" entry of the application log, printed by development builds).
Run it under a display:

    xvfb-run -a python3 bench/startup_bench.py build-release/kestrune [RUNS]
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
            raise SystemExit("kestrune exited without drawing a frame (exit %s)" % proc.returncode)
        return elapsed


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    one_run(binary)  # warm-up: file caches and the font cache
    times = sorted(one_run(binary) for _ in range(runs))
    print("start to first frame over %d runs: min %.0f ms, median %.0f ms, max %.0f ms"
          % (runs, times[0], statistics.median(times), times[-1]))


if __name__ == "__main__":
    main()
