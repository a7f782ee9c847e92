#!/usr/bin/env bash
# The cost of a cold build: configures a new build folder with no compiler cache, builds every
# target with each compile and link job timed (bench/job_time.sh), and prints the whole build's
# CPU time and largest process, and the costliest jobs. Extra arguments go to cmake.
#   bench/build_cost.sh [build-folder] [jobs] [cmake args...]
#   KESTRUNE_JOB_PREFIX="nice -n 10" bench/build_cost.sh build-cost 4
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-cost}
jobs=${2:-4}
shift $(( $# < 2 ? $# : 2 ))
root=$PWD
rm -rf "$build"
mkdir -p "$build"
export KESTRUNE_JOB_LOG=$root/$build/jobs.log
: > "$KESTRUNE_JOB_LOG"
echo "load before: $(uptime)"
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
      -DCMAKE_CXX_COMPILER_LAUNCHER="$root/bench/job_time.sh" \
      -DCMAKE_CXX_LINKER_LAUNCHER="$root/bench/job_time.sh" "$@" > "$build/configure.log"
/usr/bin/time -f '%U %S %e %M' -o "$build/total.txt" \
    cmake --build "$build" --parallel "$jobs" > "$build/build.log"
echo "load after:  $(uptime)"
python3 - "$build" <<'PY'
import sys
build = sys.argv[1]
user, sys_, wall, peak = open(f"{build}/total.txt").read().split()[-4:]
print(f"whole build: {(float(user) + float(sys_)) / 60:.1f} CPU-min "
      f"({float(user):.0f} s user + {float(sys_):.0f} s system), {float(wall) / 60:.1f} min wall, "
      f"largest process {int(peak) / 1024:.0f} MB")
jobs = []
for line in open(f"{build}/jobs.log"):
    parts = line.split(maxsplit=4)
    if len(parts) == 5 and parts[0][0].isdigit():
        u, s, w, m, out = parts
        jobs.append((float(u) + float(s), int(m), out.strip().replace(f"{build}/", "")))
links = [j for j in jobs if not j[2].endswith(".o")]
units = [j for j in jobs if j[2].endswith(".o")]
print(f"{len(units)} compile jobs {sum(j[0] for j in units) / 60:.1f} CPU-min, "
      f"{len(links)} link jobs {sum(j[0] for j in links) / 60:.1f} CPU-min")
print("costliest compile jobs (CPU s, peak MB):")
for cpu, mem, out in sorted(units, reverse=True)[:15]:
    print(f"  {cpu:6.1f} {mem // 1024:5d} {out}")
print("costliest link jobs:")
for cpu, mem, out in sorted(links, reverse=True)[:8]:
    print(f"  {cpu:6.1f} {mem // 1024:5d} {out}")
big = max(jobs, key=lambda j: j[1])
print(f"largest job: {big[1] // 1024} MB {big[2]}")
PY
