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

# One render through the program into a fresh folder; prints its time in ms.
program_ms() {
    local verify="$1" folder="$work/out $2" extra=("${@:3}") run
    run="$("$bench" "$clips" "$folder" "$ffmpeg" "$ffprobe" "$verify" "${extra[@]}" \
        2>>"$work/bench.err")"
    if [[ "$(field outputs "$run")" != 20 || "$(field failed "$run")" != 0 ]]; then
        echo "the program did not write 20 good outputs: $run" >&2
        cat "$work/bench.err" >&2
        exit 1
    fi
    if [[ "$verify" == 1 && "$(field verified "$run")" != 20 ]]; then
        echo "the program did not verify its 20 outputs: $run" >&2
        exit 1
    fi
    rm -rf "$folder"
    field ms "$run"
}

# The same commands, back to back, as the program built them.
shell_ms() {
    local start cmd ms
    mkdir -p "$work/out commands"
    start=$(date +%s%N)
    for cmd in "$work/commands"/cmd-*.args; do
        mapfile -d '' args <"$cmd"
        "$ffmpeg" "${args[@]}" </dev/null >/dev/null 2>&1 || : >"$work/shell failed"
    done
    ms=$((($(date +%s%N) - start) / 1000000))
    rm -rf "$work/out commands"
    echo "$ms"
}

median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The commands are written once, by a render into their own folder.
program_ms 0 commands "$work/commands" >/dev/null
runs="${RUNS:-7}"
shell=() checked=() unchecked=()
# In turns, so a change of the machine's load falls on all three alike.
for ((i = 1; i <= runs; i++)); do
    shell+=("$(shell_ms)")
    checked+=("$(program_ms 1 "checked $i")")
    unchecked+=("$(program_ms 0 "unchecked $i")")
    if [[ -n "${VERBOSE:-}" ]]; then
        echo "run $i: shell ${shell[-1]} ms, verified ${checked[-1]} ms, not verified ${unchecked[-1]} ms"
    fi
done
if [[ -e "$work/shell failed" ]]; then
    echo "a command failed when run from the shell" >&2
    exit 1
fi
shell_ms="$(median <<<"${shell[*]}")"
checked_ms="$(median <<<"${checked[*]}")"
unchecked_ms="$(median <<<"${unchecked[*]}")"
printf "%-34s %8s %8s\n" "20 clips, median of $runs runs" "ms" "ratio"
printf "%-34s %8d %8s\n" "shell, same FFmpeg commands" "$shell_ms" "1.00"
printf "%-34s %8d %8s\n" "program, outputs not verified" "$unchecked_ms" "$(ratio "$unchecked_ms" "$shell_ms")"
printf "%-34s %8d %8s\n" "program, outputs verified" "$checked_ms" "$(ratio "$checked_ms" "$shell_ms")"
