#!/usr/bin/env bash
# Installs everything the build, the tests and the program need. Safe to run again.
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config ccache git
  qtbase5-dev qtbase5-dev-tools qtchooser qt5-qmake
  qtwebengine5-dev libqt5webenginecore5 libqt5webenginewidgets5 libqt5webchannel5-dev
  qtdeclarative5-dev libqt5svg5-dev libqt5xmlpatterns5-dev
  qttranslations5-l10n qtkeychain-qt5-dev
  xvfb xauth x11-utils xdotool fonts-noto-cjk fonts-noto-color-emoji
  libbenchmark-dev clang libclang-rt-14-dev openssl python3
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-tools
  nginx-light libnginx-mod-rtmp iproute2 util-linux pulseaudio pulseaudio-utils
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # nginx runs only as our own child (media server of tests and the local
  # platform server): keep the package from starting its system service.
  own_policy=0
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod +x /usr/sbin/policy-rc.d
    own_policy=1
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if [ "$own_policy" = 1 ]; then rm -f /usr/sbin/policy-rc.d; fi
fi
