#!/usr/bin/env bash
# Configures and builds Wynd into build/ (or the folder in WYND_BUILD_DIR),
# then prints how long that took (wall time). Arguments, and the words of
# WYND_CMAKE_ARGS, are passed to the first configure of a build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WYND_BUILD_DIR:-$root/build}"
start=$SECONDS
if [[ ! -f "$build/build.ninja" ]]; then
  # shellcheck disable=SC2086
  cmake -S "$root" -B "$build" -G Ninja ${WYND_CMAKE_ARGS:-} "$@"
fi
cmake --build "$build" --parallel "$(nproc)"
elapsed=$((SECONDS - start))
printf 'Build of %s: %d min %02d s wall time\n' "$build" $((elapsed / 60)) $((elapsed % 60))
