#!/usr/bin/env bash
# Checks a built .deb as Debian and the desktops would: lintian (no error, no warning), the
# desktop entry (desktop-file-validate) and the software-centre listing (appstreamcli), both
# as the package installs them.
#   bash scripts/check-deb.sh build/packages/reelvane_<version>_amd64.deb
set -euo pipefail
deb="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

echo "lintian:"
lintian --fail-on error,warning "$deb"
echo "desktop-file-validate:"
desktop-file-validate "$tree/usr/share/applications/reelvane.desktop"
echo "appstreamcli:"
# --no-net: no address in the listing is fetched; the machine may have no network.
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml
echo "the package passes lintian, desktop-file-validate and appstreamcli"
