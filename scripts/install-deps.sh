#!/usr/bin/env bash
# Installs the Debian packages the build, the player and the tests need, skipping
# those already present. Runs as root (apt-get); prints nothing when all are there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6svg6 libsqlite3-dev sqlite3
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libasound2-dev libssl-dev
  libgupnp-1.6-dev libgupnp-av-1.0-dev libfontconfig-dev
  # what the player plays with
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  gstreamer1.0-libav gstreamer1.0-pulseaudio libasound2-plugins alsa-utils
  fonts-noto-cjk fonts-wqy-microhei
  # real parts for the tests and benchmarks
  pulseaudio pulseaudio-utils sox icecast2 ffmpeg openssl curl python3
  xvfb x11-utils xdotool imagemagick trayer dbus dbus-x11 playerctl mpv
  at-spi2-core python3-pyatspi
  desktop-file-utils appstream
  # a real media renderer for the cast tests (run in a network namespace: iproute2, util-linux)
  rygel rygel-playbin gupnp-tools iproute2 util-linux
  # the Debian package: cpack runs dpkg-shlibdeps
  dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
