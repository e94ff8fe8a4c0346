#!/usr/bin/env bash
# The job done by hand, as someone without the program would script it: for each clip of a
# folder, read its timecode with ffprobe, rewrap it with ffmpeg into a .mov (picture copied,
# sound to 24-bit PCM as the program does by default, the timecode and a reel name written),
# then list every output's xxHash64 with xxhsum. The render benchmark's peer.
#   bench/handwritten_peer.sh <clip folder> <output folder> [reel name]
set -euo pipefail
in="$1" out="$2" reel="${3:-A001}"
ffmpeg="${FFMPEG:-ffmpeg}"
ffprobe="${FFPROBE:-ffprobe}"
mkdir -p "$out"
shopt -s nullglob nocaseglob
for clip in "$in"/*.mp4 "$in"/*.mts; do
    tc="$("$ffprobe" -v error -show_entries stream_tags=timecode:format_tags=timecode \
        -of default=nw=1:nk=1 "$clip" | sed -n 1p)"
    name="$(basename "${clip%.*}").mov"
    "$ffmpeg" -hide_banner -loglevel error -nostdin -y -i "$clip" -c:v copy -c:a pcm_s24le \
        -timecode "${tc:-00:00:00:00}" -metadata:s:v:0 "reel_name=$reel" "$out/$name"
done
cd "$out"
xxhsum -H1 -- *.mov >checksums.xxh64
