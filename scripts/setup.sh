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
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
