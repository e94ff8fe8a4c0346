#!/usr/bin/env bash
# Builds the Debian package of Reelvane and lists what it holds; with --install also installs
# it with apt (as root on Debian 12) so "reelvane" starts from the PATH.
#   bash scripts/package-deb.sh [--build-dir DIR] [--install]
# Without --build-dir a Release build is made in build-deb/; with it an existing build is packaged.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=""
install=no
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build_dir="$2"; shift 2 ;;
    --install) install=yes; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
if [ -z "$build_dir" ]; then
    bash scripts/deps.sh
    build_dir=build-deb
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DREELVANE_TESTS=OFF
    cmake --build "$build_dir" -j"$(nproc)"
fi
out="$build_dir/packages"
rm -rf "$out"
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$out"
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/reelvane_*.deb)
dpkg-deb --field "$deb" Package Version Depends Recommends
dpkg -c "$deb"
# Nothing but the programs, their resources, manual pages and Debian documents, the menu entry,
# the software-centre listing and the icons may be shipped.
if dpkg -c "$deb" | awk '{print $6}' | grep -v '/$' | grep -Ev \
    '^\./usr/(bin/reelvane(-cli)?|share/reelvane/resources/.+|share/man/man1/reelvane(-cli)?\.1\.gz|share/doc/reelvane/(copyright|changelog\.gz)|share/applications/reelvane\.desktop|share/metainfo/org\.reelvane\.Reelvane\.metainfo\.xml|share/icons/hicolor/[^/]+/apps/reelvane\.(png|svg))$'; then
    echo "the package holds files that do not belong in it (listed above)" >&2
    exit 1
fi
echo "built $deb"
if [ "$install" = yes ]; then
    apt-get install -y "$(realpath "$deb")"
fi
