#!/usr/bin/env bash
# Builds the core, shared, module and application tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang) in their own folder and runs them: the first bad read,
# double free or undefined behaviour stops its test with a report.
#   scripts/run-sanitizers.sh [further ctest arguments, e.g. -R test_core_]
# SANITIZE_BUILD_DIR (build-asan) and JOBS (all cores) change where and how wide it builds.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
build=${SANITIZE_BUILD_DIR:-build-asan}
jobs=${JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/kestrune-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# Debug with a shared core: the quickest of these builds to make, and the core is linked once
# instead of into every test.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DKESTRUNE_SANITIZE=ON -DKESTRUNE_SHARED_CORE=ON -DKESTRUNE_QML_NATIVE=OFF \
      -DKESTRUNE_BUILD_BENCH=OFF >/dev/null

# The tests that run here: every C++ test but the screenshot, video and end-to-end ones, which
# draw for minutes and are the normal build's business; and the check of co_await operands,
# whose fault g++ turns into heap damage that no clang build shows.
select=(-R '^test_(core_|shared_|modules_|app$|co_await_operands$)' -E '^test_core_layers$'
        -LE 'screenshot|video|e2e')
targets=$(cd "$build" && ctest -N "${select[@]}" 2>/dev/null |
          sed -n 's/^ *Test *#[0-9]*: *//p' | grep -vx 'test_co_await_operands')
cmake --build "$build" --parallel "$jobs" --target $targets

# halt_on_error: the first report ends the test, so nothing after it is read as a pass.
# detect_stack_use_after_return: a coroutine that reaches into a frame that has returned (a wait
# that gave up, a lambda gone with its statement) is reported as such.
# detect_leaks=0: tasks still waiting when a test process exits (a database's close, a socket's
# reconnect) leave their frames behind; that is not the damage this run looks for.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
cd "$build"
exec "$ROOT/scripts/with-keyring.sh" xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --parallel "$jobs" "${select[@]}" "$@"
