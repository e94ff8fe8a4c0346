#!/usr/bin/env bash
# Load time of N clips through the program (offscreen) against the same N probes run back to
# back outside it ("ffmpeg -hide_banner -i clip", one after another), for N = 50 and 200.
# Target: ratio at most 0.1.
#   bench/load_bench.sh [build folder]   (default: build)
set -euo pipefail
source "$(dirname "$0")/common.sh" load_bench "${1:-}"
make_sample_clips 160x90

printf "%6s %12s %14s %8s %s\n" N "program ms" "one-by-one ms" ratio ticks
for n in 50 200; do
    dir="$work/card $n"
    fill_card "$dir" "$n"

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
