#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# `./dev fuzz SECONDS`: builds the libFuzzer targets with clang in build-fuzz and runs
# each for SECONDS on a scratch copy of its seed corpus, as many at once as there are
# cores (up to the number of targets). Each target fuzzes in a child process that
# libFuzzer restarts after a crash, so one finding does not end the run. New inputs go
# to build-fuzz/corpus-work, crash, hang and memory artifacts to build-fuzz/artifacts/
# <target>, the fuzzers' output to build-fuzz/fuzz-logs. The kept reproducers of
# reported bugs (fuzz/regressions/<target>) are replayed at the end. Exits 1 when any
# target crashed, hung or ran out of memory, or a reproducer still fails.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KELDAR_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
TARGETS=(fuzz_file_list fuzz_profile fuzz_certificate fuzz_pkcs12 fuzz_certificate_details)
# One input may take this long before it counts as a hang (a file that takes longer to
# open is one a person takes for a frozen program).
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
# Scratch files (libFuzzer's, the profile target's file rewritten for every input) go to
# memory when the system has /dev/shm, and away at the end.
scratch_root=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_root=/dev/shm; fi
SCRATCH=$(mktemp -d "$scratch_root/keldar-fuzz.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
export TMPDIR=$SCRATCH
# Leaks inside OpenSSL's own tables are not ours to find.
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizer/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

run_target() {
  local target=$1
  local work=$WORK/$target
  rm -rf "$work"
  mkdir -p "$work" "$ARTIFACTS/$target"
  cp -R "$ROOT/fuzz/corpus/$target/." "$work/"
  touch "$LOGS/$target.start"
  local rc=0
  "$BUILD/fuzz/$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -print_final_stats=1 -timeout="$INPUT_TIMEOUT" \
    -artifact_prefix="$ARTIFACTS/$target/" "$work" >"$LOGS/$target.log" 2>&1 || rc=$?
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

# ---- what each target did ------------------------------------------------------------------
# libFuzzer's fork mode reports after every child: "#EXECS: cov: N ft: N corp: N exec/s N
# oom/timeout/crash: O/T/C time: Ns job: N ...".
field_of() { sed -n "s|.* $2:* \([0-9/]*\) .*|\1|p" <<<"$1"; }
count_named() {
  local pattern=$1
  shift
  if [ $# -eq 0 ]; then echo 0; return; fi
  printf '%s\n' "$@" | xargs -n 1 basename | grep -c "^\($pattern\)" || true
}
at_least() { if [ "$1" -ge "$2" ]; then echo "$1"; else echo "$2"; fi; }
# The first line of each distinct failure, addresses and process ids left out.
reasons_of() {
  grep -E 'ERROR: fuzz invariant|ERROR: (AddressSanitizer|LeakSanitizer|MemorySanitizer)|runtime error:' "$1" |
    sed -E 's/^==[0-9]+== ?//; s/0x[0-9a-f]+/0x?/g' | sort | uniq -c | sort -rn || true
}

failed=0
notes=()
printf '\n%-26s %12s %8s %6s %7s %6s %20s  %s\n' target executions exec/s cov corpus new "crash/timeout/oom" result
for target in "${TARGETS[@]}"; do
  log=$LOGS/$target.log
  rc=$(cat "$LOGS/$target.rc" 2>/dev/null || echo 1)
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
  execs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$last")
  speed=$(field_of "$last" exec/s)
  cov=$(field_of "$last" cov)
  corpus=$(field_of "$last" corp)
  seeds=$(sed -n 's/.*-fork=[0-9]*: \([0-9]*\) seed inputs.*/\1/p' "$log" | head -n 1)
  added=-
  if [ -n "$corpus" ] && [ -n "$seeds" ]; then added=$((corpus - seeds)); fi
  counts=$(field_of "$last" oom/timeout/crash)
  IFS=/ read -r ooms timeouts crashes <<<"${counts:-0/0/0}"
  mapfile -t found < <(find "$ARTIFACTS/$target" -type f -newer "$LOGS/$target.start" | sort)
  # A child that fails after the last report is counted by its artifact only.
  crashes=$(at_least "$crashes" "$(count_named "crash-\|leak-" "${found[@]}")")
  timeouts=$(at_least "$timeouts" "$(count_named "timeout-" "${found[@]}")")
  ooms=$(at_least "$ooms" "$(count_named "oom-" "${found[@]}")")
  result=ok
  if [ $((crashes + timeouts + ooms)) -gt 0 ] || [ ${#found[@]} -gt 0 ]; then
    result=failed
  elif [ "$rc" != 0 ] || [ -z "$last" ]; then
    result="error (exit $rc)"
  fi
  if [ "$result" != ok ]; then
    failed=1
    notes+=("$target ($log):")
    while IFS= read -r reason; do [ -n "$reason" ] && notes+=("  $reason"); done < <(reasons_of "$log")
    for artifact in "${found[@]:0:5}"; do notes+=("  input: $artifact"); done
    if [ ${#found[@]} -gt 5 ]; then notes+=("  ... and $((${#found[@]} - 5)) more in $ARTIFACTS/$target"); fi
  fi
  printf '%-26s %12s %8s %6s %7s %6s %20s  %s\n' "$target" "${execs:--}" "${speed:--}" "${cov:--}" "${corpus:--}" \
    "$added" "$crashes/$timeouts/$ooms" "$result"
done

# ---- the kept reproducers ----------------------------------------------------------------------
for target in "${TARGETS[@]}"; do
  [ -d "$ROOT/fuzz/regressions/$target" ] || continue
  for input in "$ROOT/fuzz/regressions/$target"/*; do
    [ -f "$input" ] || continue
    if replay=$("$BUILD/fuzz/$target" -timeout="$INPUT_TIMEOUT" "$input" 2>&1); then
      notes+=("reproducer passes now: $input")
      continue
    fi
    failed=1
    reason=$(grep -m 1 -E 'ERROR: |runtime error:' <<<"$replay" || echo "exit status non-zero")
    notes+=("reproducer still fails: $input" "  $reason")
  done
done

if [ ${#notes[@]} -gt 0 ]; then
  echo
  printf '%s\n' "${notes[@]}"
  echo
  echo "replay an input with: $BUILD/fuzz/<target> <input>"
fi
exit "$failed"
