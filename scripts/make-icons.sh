#!/usr/bin/env bash
# Renders the application icon from resources/icons/reelvane.svg into the PNG sizes, the
# Windows .ico and the macOS .icns that are committed beside it. Run after editing the SVG.
# Needs rsvg-convert (librsvg2-bin), ImageMagick and png2icns (icnsutils).
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
for size in 16 24 32 48 64 128 256 512; do
    rsvg-convert -w "$size" -h "$size" reelvane.svg -o "reelvane-$size.png"
done
convert reelvane-16.png reelvane-24.png reelvane-32.png reelvane-48.png reelvane-64.png \
    reelvane-128.png reelvane-256.png reelvane.ico
png2icns reelvane.icns reelvane-16.png reelvane-32.png reelvane-48.png reelvane-128.png \
    reelvane-256.png reelvane-512.png >/dev/null
