#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 600)
# The Debian package of that build, a check of what it holds, and Debian's own checks.
bash scripts/package-deb.sh --build-dir build
bash scripts/check-deb.sh build/packages/reelvane_*.deb
# The same code against Qt 6, the Qt of the Windows and macOS packages.
cmake -S . -B build-qt6 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELVANE_QT6=ON
cmake --build build-qt6 -j"$(nproc)"
(cd build-qt6 && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 600)
