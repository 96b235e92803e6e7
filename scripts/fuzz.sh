#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, build-fuzz/) and runs each one for the
# given number of seconds (default 60) over a fresh copy of its seed corpus.
#   scripts/fuzz.sh [seconds] [target...]    e.g. scripts/fuzz.sh 600 strict_json
# Prints the executions and findings per target. Inputs that crash, hang or
# leak are saved in build-fuzz/fuzz-findings/<target>/ (kept across runs);
# the inputs a run adds to its corpus stay in build-fuzz/fuzz-runs/<target>/
# and never reach fuzz/corpus/ by themselves. Exits non-zero when any target
# found something.
#   WYND_FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   WYND_FUZZ_PARALLEL   targets run at once (default 1)
#   WYND_JOBS            build jobs (default: all cores)
#   ASAN_SYMBOLIZER_PATH symbolizer for findings' stacks (default: the first
#                        llvm-symbolizer found)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: scripts/fuzz.sh [seconds] [target...]" >&2
  exit 2
fi
build="${WYND_FUZZ_BUILD_DIR:-$root/build-fuzz}"
# The sanitizers name functions in a finding's stack only when they find a
# symbolizer; clang 16 on Debian brings none of its own.
if [[ -z "${ASAN_SYMBOLIZER_PATH:-}" ]]; then
  for symbolizer in /usr/lib/llvm-16/bin/llvm-symbolizer /usr/bin/llvm-symbolizer-16 \
    /usr/lib/llvm-14/bin/llvm-symbolizer /usr/bin/llvm-symbolizer-14 /usr/bin/llvm-symbolizer; do
    if [[ -x "$symbolizer" ]]; then
      export ASAN_SYMBOLIZER_PATH="$symbolizer"
      break
    fi
  done
fi
parallel="${WYND_FUZZ_PARALLEL:-1}"

"$root/scripts/setup.sh"
if [[ ! -f "$build/build.ninja" ]]; then
  CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja \
    -DWYND_LIBFUZZER=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --parallel "${WYND_JOBS:-$(nproc)}"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in "$root"/fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

# Runs one target; its summary goes to <run>/summary, its exit status to
# <run>/status.
run_target() {
  local name="$1" run="$build/fuzz-runs/$1" findings="$build/fuzz-findings/$1"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$findings"
  if [[ -d "$root/fuzz/corpus/$name" ]]; then cp -R "$root/fuzz/corpus/$name/." "$run/corpus/"; fi
  local before status=0
  before="$(ls -A "$findings" | wc -l)"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$run/corpus" >"$run/log" 2>&1 || status=$?
  local execs found
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log" | tail -1)"
  found="$(($(ls -A "$findings" | wc -l) - before))"
  if ((status == 0)); then
    printf '%-20s %12s executions in %ss, corpus %s -> %s inputs, no findings\n' "$name" "${execs:-?}" "$seconds" \
      "$(ls -A "$root/fuzz/corpus/$name" 2>/dev/null | wc -l)" "$(ls -A "$run/corpus" | wc -l)" >"$run/summary"
  else
    {
      printf '%-20s %12s executions, FOUND (exit %s, %s new input(s) in %s); log: %s\n' "$name" "${execs:-?}" \
        "$status" "$found" "$findings" "$run/log"
      grep -m1 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$run/log" | sed 's/^/    /' || true
    } >"$run/summary"
  fi
  echo "$status" >"$run/status"
}

for name in "${targets[@]}"; do
  if [[ ! -x "$build/fuzz_$name" ]]; then
    echo "no fuzz target named $name" >&2
    exit 2
  fi
done
for name in "${targets[@]}"; do
  rm -f "$build/fuzz-runs/$name/status"
  run_target "$name" &
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
done
wait
status=0
for name in "${targets[@]}"; do
  cat "$build/fuzz-runs/$name/summary"
  [[ "$(cat "$build/fuzz-runs/$name/status" 2>/dev/null)" == 0 ]] || status=1
done
exit $status
