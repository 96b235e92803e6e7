#!/usr/bin/env bash
# Configures and builds Wynd into build/ (or the folder in WYND_BUILD_DIR),
# then prints how long that took (wall time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WYND_BUILD_DIR:-$root/build}"
start=$SECONDS
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja "$@"
fi
cmake --build "$build" --parallel "$(nproc)"
elapsed=$((SECONDS - start))
printf 'Build of %s: %d min %02d s wall time\n' "$build" $((elapsed / 60)) $((elapsed % 60))
