#!/usr/bin/env bash
# Installs the Debian packages Wynd needs to build, run and test.
# apt-get runs only when something is missing, so repeated runs are instant.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev libssl-dev
  libboost1.81-dev libboost-url1.81-dev
  libbrotli-dev brotli zlib1g-dev
  librsvg2-bin
  libpng-dev libjpeg62-turbo-dev libjpeg-turbo-progs python3-pil libstb-dev libtiff-dev libplist-dev libarchive-dev libicu-dev
  libgtk-3-dev libgtk-3-bin libwebkit2gtk-4.1-dev libx11-dev libxext-dev libxrandr-dev
  libxinerama-dev libxtst-dev libxcomposite-dev libxdamage-dev libxcb-res0-dev xserver-xephyr openbox xfwm4 xcompmgr mutter
  libdbusmenu-gtk3-dev libkeybinder-3.0-dev xfce4-panel
  xvfb xauth dbus xclip xdotool x11-utils x11-xserver-utils
  nodejs minisign unzip zip libarchive-tools python3 python3-pil util-linux curl
  chromium
  clang-16 libclang-rt-16-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "wynd setup: installing ${missing[*]}" >&2
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
