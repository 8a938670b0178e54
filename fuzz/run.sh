#!/usr/bin/env bash
# `./dev fuzz SECONDS`: builds the libFuzzer targets with clang in build-fuzz, runs each
# for SECONDS on a scratch copy of its seed corpus (plus fuzz/regressions/<target>), as
# many at once as there are cores, and prints what each did. New inputs go to
# build-fuzz/corpus-work, crash artifacts to build-fuzz/artifacts/<target>, the fuzzers'
# output to build-fuzz/fuzz-logs. Exits 1 when any target crashed, leaked, hung or
# ran out of memory.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KELDAR_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
TARGETS=(fuzz_file_list fuzz_profile fuzz_certificate fuzz_pkcs12 fuzz_certificate_details)
# One input may take this long before it counts as a hang (a file that opens for
# minutes is one a person would take for a frozen program).
INPUT_TIMEOUT=30

seconds=${1:-}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: ./dev fuzz SECONDS"
  exit 2
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DKELDAR_BUILD_QT=OFF -DKELDAR_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]}"

WORK=$BUILD/corpus-work
ARTIFACTS=$BUILD/artifacts
LOGS=$BUILD/fuzz-logs
mkdir -p "$WORK" "$ARTIFACTS" "$LOGS"
# Leaks inside OpenSSL's own tables are not ours to find.
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizer/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

run_target() {
  local target=$1
  local work=$WORK/$target
  rm -rf "$work"
  mkdir -p "$work" "$ARTIFACTS/$target"
  cp -R "$ROOT/fuzz/corpus/$target/." "$work/"
  local corpora=("$work")
  if [ -d "$ROOT/fuzz/regressions/$target" ]; then corpora+=("$ROOT/fuzz/regressions/$target"); fi
  local rc=0
  "$BUILD/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout="$INPUT_TIMEOUT" \
    -artifact_prefix="$ARTIFACTS/$target/" "${corpora[@]}" >"$LOGS/$target.log" 2>&1 || rc=$?
  echo "$rc" >"$LOGS/$target.rc"
}

jobs=$(nproc)
if [ "$jobs" -gt ${#TARGETS[@]} ]; then jobs=${#TARGETS[@]}; fi
echo "fuzz: ${#TARGETS[@]} targets, ${seconds}s each, $jobs at a time"
running=0
for target in "${TARGETS[@]}"; do
  rm -f "$LOGS/$target.rc"
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

# ---- the table --------------------------------------------------------------------------
stat_of() { sed -n "s/^stat::$2: *//p" "$1" | tail -n 1; }
field_of() { sed -n "s/.* $2: \([0-9]*\).*/\1/p" <<<"$1"; }

failed=0
details=()
printf '\n%-26s %12s %8s %6s %8s %6s %8s  %s\n' target executions exec/s cov corpus new crashes result
for target in "${TARGETS[@]}"; do
  log=$LOGS/$target.log
  rc=$(cat "$LOGS/$target.rc" 2>/dev/null || echo 1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  execs=$(stat_of "$log" number_of_executed_units)
  [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")
  speed=$(stat_of "$log" average_exec_per_sec)
  added=$(stat_of "$log" new_units_added)
  cov=$(field_of "$last" cov)
  corpus=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
  # Slow units are noted by libFuzzer but are not failures; hangs come as timeout-*.
  mapfile -t found < <(grep -o 'Test unit written to .*' "$log" | sed 's/^Test unit written to //' |
    grep -v '/slow-unit-' || true)
  result=ok
  if [ ${#found[@]} -gt 0 ]; then
    result=$(basename "${found[0]}" | sed 's/-.*//')
  elif [ "$rc" != 0 ]; then
    result="error (exit $rc)"
  fi
  if [ "$result" != ok ]; then
    failed=1
    reason=$(grep -m 1 -E 'fuzz invariant broken|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log" ||
      true)
    details+=("$target: ${reason:-see the log}" "  log: $log")
    for artifact in "${found[@]}"; do details+=("  input: $artifact"); done
  fi
  printf '%-26s %12s %8s %6s %8s %6s %8s  %s\n' "$target" "${execs:--}" "${speed:--}" "${cov:--}" "${corpus:--}" \
    "${added:--}" "${#found[@]}" "$result"
done
if [ ${#details[@]} -gt 0 ]; then
  echo
  printf '%s\n' "${details[@]}"
fi
exit "$failed"
