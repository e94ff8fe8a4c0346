#!/usr/bin/env bash
# Load time of N clips through the program (offscreen) against the same N probes run back to
# back outside it ("ffmpeg -hide_banner -i clip", one after another), for N = 50 and 200.
# Target: ratio at most 0.1.
#   bench/load_bench.sh [build folder]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build}"
ffmpeg="${FFMPEG:-$(command -v ffmpeg)}"

cmake --build "$build" --target load_bench >/dev/null
bench="$build/bin/load_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Three distinct small clips, copied to make up N: an MP4 with timecode, a drop-frame MP4 and
# an MTS without timecode.
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x90:rate=25:duration=2 \
    -f lavfi -i sine=duration=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \
    -timecode 01:00:00:00 "$work/a.mp4"
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x90:rate=30000/1001:duration=2 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -timecode "01:00:00;00" "$work/b.mp4"
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x90:rate=25:duration=2 \
    -f lavfi -i sine=duration=2 -c:v mpeg2video -c:a ac3 -f mpegts "$work/c.mts"

printf "%6s %12s %14s %8s %s\n" N "program ms" "one-by-one ms" ratio ticks
for n in 50 200; do
    dir="$work/card $n"
    mkdir -p "$dir"
    for ((i = 0; i < n; i++)); do
        case $((i % 3)) in
            0) cp "$work/a.mp4" "$dir/$(printf 'C%04d.MP4' "$i")" ;;
            1) cp "$work/b.mp4" "$dir/$(printf 'C%04d.mp4' "$i")" ;;
            2) cp "$work/c.mts" "$dir/$(printf 'C%04d.MTS' "$i")" ;;
        esac
    done

    out="$("$bench" "$dir" "$ffmpeg" 2>/dev/null)"
    rows="$(sed -n 's/.*rows=\([0-9]*\).*/\1/p' <<<"$out")"
    ms="$(sed -n 's/.*ms=\([0-9]*\).*/\1/p' <<<"$out")"
    ticks="$(sed -n 's/.*ticks=\([0-9]*\).*/\1/p' <<<"$out")"
    if [[ "$rows" != "$n" ]]; then
        echo "load listed $rows clips, expected $n" >&2
        exit 1
    fi

    start=$(date +%s%N)
    for f in "$dir"/*; do
        "$ffmpeg" -hide_banner -i "$f" 2>/dev/null || true
    done
    seq_ms=$((($(date +%s%N) - start) / 1000000))

    ratio="$(awk -v a="$ms" -v b="$seq_ms" 'BEGIN { printf "%.3f", a / b }')"
    printf "%6d %12d %14d %8s %s\n" "$n" "$ms" "$seq_ms" "$ratio" "$ticks"
done
