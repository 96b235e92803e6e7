#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite through CTest.
#   unit    - in-process tests (headless backend)
#   process - whole processes against the Node runtime stand-in
#   gtk     - real windows under Xvfb with WebKitGTK
# WYND_SANITIZE=1 also builds build-asan/ with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the unit tests there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="${WYND_BUILD_DIR:-$root/build}"
WYND_BUILD_DIR="$build" "$root/scripts/build.sh"
jobs="$(nproc)"
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" -LE gtk --timeout 300) || status=1
if [[ -n "$(cd "$build" && ctest -N -L gtk | grep -E '^ +Test +#' || true)" ]]; then
  (cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" \
     dbus-run-session -- ctest --output-on-failure -j 2 -L gtk --timeout 300) || status=1
fi
if [[ "${WYND_SANITIZE:-0}" == "1" ]]; then
  asan="$root/build-asan"
  # Line tables (-g1) are all a sanitizer report needs, and with every test
  # program linking the whole core statically, full debug information would
  # make this folder several times the size of the normal build.
  WYND_BUILD_DIR="$asan" "$root/scripts/build.sh" -DWYND_SANITIZE=ON -DWYND_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
  (cd "$asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -L unit --timeout 600) || status=1
fi
exit $status
