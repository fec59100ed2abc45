#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need. Idempotent.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libasio-dev rapidjson-dev libssl-dev
  protobuf-compiler libprotobuf-dev
  qtbase5-dev qttools5-dev-tools qttools5-dev qttranslations5-l10n libqt5svg5-dev adwaita-icon-theme
  libzstd-dev libvpx-dev libyuv-dev libopus-dev
  libpixman-1-dev libmimalloc-dev
  xvfb xfonts-base xauth libx11-dev libxext-dev libxdamage-dev libxfixes-dev libxtst-dev libxrandr-dev libxss-dev libx11-xcb-dev libxcb-shm0-dev libxcb-randr0-dev libxi-dev
  libxft-dev fonts-dejavu-core
  libpulse-dev libsystemd-dev libcups2-dev
  pulseaudio pulseaudio-utils
  libavformat-dev libavcodec-dev libavutil-dev libwebm-dev ffmpeg
  dbus-daemon
  libglib2.0-dev libglib2.0-bin gsettings-desktop-schemas dconf-service dconf-gsettings-backend
  xfconf libkf5config-bin cinnamon-desktop-data mate-desktop-common mate-settings-daemon-common
  pci.ids usb.ids systemd-journal-remote
  poppler-utils
  fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
