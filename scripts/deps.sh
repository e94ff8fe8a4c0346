#!/usr/bin/env bash
# Installs what building, running and testing Reelvane need on Debian 12 (as root).
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config ccache
    qtbase5-dev qtbase5-dev-tools qt6-base-dev qt6-base-dev-tools libgl-dev
    nlohmann-json3-dev libarchive-dev libxxhash-dev
    googletest libgtest-dev
    ffmpeg
    xvfb xauth libxcb1-dev
    help2man lintian desktop-file-utils appstream
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
