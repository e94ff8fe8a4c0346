#!/usr/bin/env bash
# Render time of 20 clips through the program (offscreen, with and without the output
# check) against the same FFmpeg commands run back to back from this shell.
#   bench/render_bench.sh [build folder]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build}"
ffmpeg="${FFMPEG:-$(command -v ffmpeg)}"
ffprobe="${FFPROBE:-$(command -v ffprobe)}"

cmake --build "$build" --target render_bench >/dev/null
bench="$build/bin/render_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Three distinct 2-second clips, copied to make up 20: an MP4 with timecode, a drop-frame MP4
# and an MTS without timecode, all with audio.
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=2 \
    -f lavfi -i sine=duration=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \
    -timecode 01:00:00:00 "$work/a.mp4"
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=30000/1001:duration=2 \
    -f lavfi -i sine=duration=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \
    -timecode "01:00:00;00" "$work/b.mp4"
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=2 \
    -f lavfi -i sine=duration=2 -c:v mpeg2video -c:a ac3 -f mpegts "$work/c.mts"

clips="$work/card"
mkdir -p "$clips" "$work/commands"
for ((i = 0; i < 20; i++)); do
    case $((i % 3)) in
        0) cp "$work/a.mp4" "$clips/$(printf 'C%04d.MP4' "$i")" ;;
        1) cp "$work/b.mp4" "$clips/$(printf 'C%04d.mp4' "$i")" ;;
        2) cp "$work/c.mts" "$clips/$(printf 'C%04d.MTS' "$i")" ;;
    esac
done

field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" <<<"$2"; }

checked="$("$bench" "$clips" "$work/out checked" "$ffmpeg" "$ffprobe" 1 "$work/commands" \
    2>>"$work/bench.err")"
unchecked="$("$bench" "$clips" "$work/out unchecked" "$ffmpeg" "$ffprobe" 0 2>>"$work/bench.err")"
for run in "$checked" "$unchecked"; do
    if [[ "$(field outputs "$run")" != 20 || "$(field failed "$run")" != 0 ]]; then
        echo "the program did not write 20 good outputs: $run" >&2
        cat "$work/bench.err" >&2
        exit 1
    fi
done

# The same commands, back to back, as the program built them.
start=$(date +%s%N)
for cmd in "$work/commands"/cmd-*.args; do
    mapfile -d '' args <"$cmd"
    "$ffmpeg" "${args[@]}" </dev/null >/dev/null 2>&1
done
shell_ms=$((($(date +%s%N) - start) / 1000000))

checked_ms="$(field ms "$checked")"
unchecked_ms="$(field ms "$unchecked")"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf "%-34s %8s %8s\n" "20 clips" "ms" "ratio"
printf "%-34s %8d %8s\n" "shell, same FFmpeg commands" "$shell_ms" "1.00"
printf "%-34s %8d %8s\n" "program, outputs not verified" "$unchecked_ms" "$(ratio "$unchecked_ms" "$shell_ms")"
printf "%-34s %8d %8s\n" "program, outputs verified" "$checked_ms" "$(ratio "$checked_ms" "$shell_ms")"
