#!/usr/bin/env bash
# Fuzzes every parser of outside input: builds the libFuzzer targets (clang, address and
# undefined-behaviour sanitizers) in their own build folder, then runs each for the given
# seconds (default 60), several at once. Prints each target's executions, corpus size and any
# crash with its input.
#   bench/fuzz.sh [seconds]          FUZZ_ONLY=fuzz_json bench/fuzz.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

bash scripts/build-fuzz.sh "$build" "$jobs"

src=tests/fuzz
dict_for() {
  case "$1" in
    fuzz_yaml) echo "$src/dicts/yaml.dict" ;;
    fuzz_env_file) echo "$src/dicts/env.dict" ;;
    fuzz_password_hash) echo "" ;;
    *) echo "$src/dicts/json.dict" ;;
  esac
}

targets=()
for f in "$src"/fuzz_*.cpp; do
  name=$(basename "$f" .cpp)
  if [[ -z "${FUZZ_ONLY:-}" || " ${FUZZ_ONLY} " == *" $name "* ]]; then
    targets+=("$name")
  fi
done

# One right password check costs 210,000 HMAC rounds: seconds under the sanitizers.
timeout_for() {
  case "$1" in
    fuzz_password_hash) echo 60 ;;
    *) echo 10 ;;
  esac
}

run_one() {
  local name=$1 dict corpus artifacts
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name"
  # Only this run's findings are reported.
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  dict=$(dict_for "$name")
  # Qt's own lazily built globals live until exit; only leaks that grow per input matter.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  QT_QPA_PLATFORM=offscreen TZ=Asia/Kolkata LC_ALL=C.UTF-8 \
    "$build/tests/fuzz/$name" -max_total_time="$seconds" -timeout="$(timeout_for "$name")" -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      ${dict:+-dict="$dict"} "$corpus" "$src/corpus/$name" >"$build/fuzz-$name.log" 2>&1 || true
}

running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

status=0
printf '%-24s %12s %8s %s\n' target executions corpus result
for name in "${targets[@]}"; do
  log="$build/fuzz-$name.log"
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  size=$(find "$build/fuzz-corpus/$name" -type f | wc -l)
  crashes=$(find "$build/fuzz-artifacts/$name" -type f | wc -l)
  if ((crashes > 0)) || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
    result="FAILED (see $log)"
    status=1
  else
    result=clean
  fi
  printf '%-24s %12s %8s %s\n' "$name" "${execs:-?}" "$size" "$result"
  for input in "$build/fuzz-artifacts/$name"/*; do
    [[ -f "$input" ]] || continue
    echo "  input $input:"
    head -c 512 "$input" | od -c | head -8 | sed 's/^/    /'
  done
done
exit $status
