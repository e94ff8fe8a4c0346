#!/usr/bin/env bash
# Load time of N clips through the program (offscreen) against the same N probes run back to
# back outside it ("ffmpeg -hide_banner -i clip", one after another), for N = 50 and 200;
# then a card of 2,000 clips through the program alone (its one-by-one time is estimated
# from the 200-clip run's time per probe). Targets: ratio at most 0.05 at 200 clips; at
# 2,000 clips the window stays responsive (gap) and the program under 150 MB (peak RSS).
#   bench/load_bench.sh [build folder]   (default: build)
# Columns: program ms; one-by-one ms (~: estimated); ratio; gap: the longest time in ms the
# event loop did not run while loading; peak MB: the program's peak resident memory
# (FFmpeg's runs are separate processes and not counted); FFmpeg MB: the same of the largest
# FFmpeg run (0 where the system does not say).
set -euo pipefail
source "$(dirname "$0")/common.sh" load_bench "${1:-}"
make_sample_clips 160x90

echo "cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || uptime)"
printf "%6s %12s %14s %8s %8s %8s %10s\n" N "program ms" "one-by-one ms" ratio gap "peak MB" "FFmpeg MB"
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
per_probe_us=0
for n in 50 200 2000; do
    dir="$work/card $n"
    fill_card "$dir" "$n"

    out="$("$bench" "$dir" "$ffmpeg" 2>/dev/null)"
    field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" <<<"$out"; }
    rows="$(field rows)" ms="$(field ms)" gap="$(field gap)" rss="$(field rss)" child="$(field child)"
    if [[ "$rows" != "$n" ]]; then
        echo "load listed $rows clips, expected $n" >&2
        exit 1
    fi

    if ((n <= 200)); then
        start=$(date +%s%N)
        for f in "$dir"/*; do
            "$ffmpeg" -hide_banner -i "$f" 2>/dev/null || true
        done
        seq_us=$((($(date +%s%N) - start) / 1000))
        per_probe_us=$((seq_us / n))
        seq="$((seq_us / 1000))"
    else
        seq_us=$((per_probe_us * n))
        seq="~$((seq_us / 1000))"
    fi

    ratio="$(awk -v a="$ms" -v b="$seq_us" 'BEGIN { printf "%.3f", a * 1000 / b }')"
    printf "%6d %12d %14s %8s %8s %8s %10s\n" "$n" "$ms" "$seq" "$ratio" "$gap" "$(mb "$rss")" \
        "$(mb "$child")"
    rm -rf "$dir"
done
