#!/usr/bin/env bash
# Render time of 20 clips through the program (offscreen, with and without the output
# check) against the same FFmpeg commands run back to back from this shell.
#   bench/render_bench.sh [build folder]   (default: build)
set -euo pipefail
source "$(dirname "$0")/common.sh" render_bench "${1:-}"
make_sample_clips 640x360

clips="$work/card"
mkdir -p "$work/commands"
fill_card "$clips" 20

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
