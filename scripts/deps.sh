#!/usr/bin/env bash
# Installs what building, running and testing Reelvane need on Debian 12 (as root).
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config ccache
    qtbase5-dev qtbase5-dev-tools qt6-base-dev qt6-base-dev-tools libgl-dev
    nlohmann-json3-dev libarchive-dev libxxhash-dev
    googletest libgtest-dev
    ffmpeg
    # Outside readers the output tests open the written movies with, when present.
    mediainfo libimage-exiftool-perl
    gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good gstreamer1.0-libav
    xvfb xauth libxcb1-dev
    # Debian's checks of the package, and its manual pages made from the programs' --help.
    help2man lintian desktop-file-utils appstream
    # The ASC's reference checker for ASC MHL histories, which tests run when it is at hand.
    python3-click python3-lxml python3-xxhash python3-dateutil python3-pathspec
    python3-requests python3-packaging
    xxhash # xxhsum, for the render benchmark's hand-written peer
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
