#!/usr/bin/env bash
# Sets up, builds and launches Wynd. Without a display it runs on the
# headless desktop; set WYND_HEADLESS_CONTROL to a socket path to drive it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "${WYND_BUILD_DIR:-$root/build}/Wynd.app/Contents/MacOS/wynd-desktop" "$@"
