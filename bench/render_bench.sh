#!/usr/bin/env bash
# Render time of a card through the program (offscreen): with neither the output check nor
# the record (CSV report and ASC MHL checksums), with the check, and with both, against the
# same FFmpeg commands run from this shell back to back and two at a time (xargs -P 2), each
# shell run ending with its outputs synced to the disk as the record makes the program's;
# and the whole command line (load, render, check and record) against a hand-written script
# doing the same job with ffprobe, ffmpeg and xxhsum (bench/handwritten_peer.sh). Two cards:
# 20 short clips (2 s, 640x360) and 6 large ones (1080p, about 100 MB each).
#   bench/render_bench.sh [build folder]   (default: build)
#   RUNS=<n> runs of each, in turns (default 7); CARDS="short large" (the default) or one of
#   them; JOBS=<n> outputs the program converts at once (default 2, as the shell's pair);
#   VERBOSE=1 prints every run's figures.
set -euo pipefail
source "$(dirname "$0")/common.sh" render_bench "${1:-}"
cmake --build "$build" --target reelvane reelvane-cli >/dev/null
reelvane="$build/bin/reelvane-cli" # the command line is a program of its own
command -v xxhsum >/dev/null || {
    echo "xxhsum is missing (Debian package xxhash): the hand-written peer needs it" >&2
    exit 1
}
runs="${RUNS:-7}"
export JOBS="${JOBS:-2}"

field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" <<<"$2"; }
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Removes a run's outputs, untimed, and waits until the file system has settled that: freeing
# hundreds of megabytes (with online discard, as here) otherwise lands in the next timed run,
# whichever it is.
clear_out() {
    rm -rf "$1"
    sync
}

# One render of card $1 ($2 clips) through the window into a fresh folder, with the check
# ($3) and the record ($4) on or off; prints its time in ms. $5 names the run.
program_ms() {
    local card="$1" count="$2" verify="$3" record="$4" folder="$work/out $5" extra=("${@:6}") run
    run="$("$bench" "$card" "$folder" "$ffmpeg" "$ffprobe" "$verify" "$record" "${extra[@]}" \
        2>>"$work/bench.err")"
    if [[ "$(field outputs "$run")" != "$count" || "$(field failed "$run")" != 0 ]]; then
        echo "the program did not write $count good outputs: $run" >&2
        cat "$work/bench.err" >&2
        exit 1
    fi
    if [[ "$verify" == 1 && "$(field verified "$run")" != "$count" ]]; then
        echo "the program did not verify its $count outputs: $run" >&2
        exit 1
    fi
    if [[ "$(field record "$run")" != "$record" ]]; then
        echo "the program's report and checksums were not as asked ($record): $run" >&2
        exit 1
    fi
    clear_out "$folder"
    field ms "$run"
}

# One command the program built (a file of NUL-separated arguments), run with ffmpeg $1.
run_args() {
    local args
    mapfile -d '' args <"$2"
    "$1" "${args[@]}" </dev/null >/dev/null 2>&1
}
export -f run_args

# The commands the program built for card $1 into their own folder $2: back to back, or with
# $3 = 2 two at a time; then the outputs are synced, as the program's record syncs its own.
shell_ms() {
    local commands="$1" folder="$2" parallel="${3:-1}" start ms
    mkdir -p "$folder"
    start=$(now_ms)
    find "$commands" -name 'cmd-*.args' -print0 | sort -z |
        xargs -0 -n 1 -P "$parallel" bash -c 'run_args "$0" "$1"' "$ffmpeg" ||
        : >"$work/shell failed"
    sync -- "$folder"/*.mov
    ms=$(($(now_ms) - start))
    clear_out "$folder"
    echo "$ms"
}

# The whole command line on card $1 ($2 clips), check and record on, settings of its own.
cli_ms() {
    local card="$1" count="$2" folder="$work/out cli" start ms status=0
    start=$(now_ms)
    XDG_DATA_HOME="$work/cli settings" "$reelvane" "$card" --output "$folder" --rate same \
        --on-rate-mismatch render --quiet --jobs "$JOBS" 2>>"$work/bench.err" || status=$?
    ms=$(($(now_ms) - start))
    if [[ "$status" != 0 || -z "$(find "$folder/ascmhl" -name '*.mhl' 2>/dev/null)" ]]; then
        echo "the command line did not write, verify and record $count outputs ($status)" >&2
        cat "$work/bench.err" >&2
        exit 1
    fi
    clear_out "$folder"
    echo "$ms"
}

peer_ms() {
    local card="$1" count="$2" folder="$work/out peer" start ms
    start=$(now_ms)
    FFMPEG="$ffmpeg" FFPROBE="$ffprobe" "$here/handwritten_peer.sh" "$card" "$folder"
    ms=$(($(now_ms) - start))
    if [[ "$(wc -l <"$folder/checksums.xxh64")" != "$count" ]]; then
        echo "the hand-written script did not write $count outputs" >&2
        exit 1
    fi
    clear_out "$folder"
    echo "$ms"
}

# Times card $2 ($3 clips, described by $1) every way, in turns, and prints the medians.
bench_card() {
    local what="$1" card="$2" count="$3" commands="$work/commands $(basename "$2")"
    local shell=() pair=() bare=() checked=() recorded=() cli=() peer=() i
    mkdir -p "$commands"
    # The commands are written once, by a render into the folder the shell then writes to.
    program_ms "$card" "$count" 0 0 "commands $(basename "$card")" "$commands" >/dev/null
    # In turns, so a change of the machine's load falls on every way alike.
    for ((i = 1; i <= runs; i++)); do
        shell+=("$(shell_ms "$commands" "$work/out commands $(basename "$card")")")
        pair+=("$(shell_ms "$commands" "$work/out commands $(basename "$card")" 2)")
        bare+=("$(program_ms "$card" "$count" 0 0 "bare $i")")
        checked+=("$(program_ms "$card" "$count" 1 0 "checked $i")")
        recorded+=("$(program_ms "$card" "$count" 1 1 "recorded $i")")
        cli+=("$(cli_ms "$card" "$count")")
        peer+=("$(peer_ms "$card" "$count")")
        if [[ -n "${VERBOSE:-}" ]]; then
            echo "run $i: shell ${shell[-1]}, two at a time ${pair[-1]}, bare ${bare[-1]}," \
                "checked ${checked[-1]}," \
                "checked and recorded ${recorded[-1]}, command line ${cli[-1]}," \
                "hand-written ${peer[-1]} ms"
        fi
    done
    if [[ -e "$work/shell failed" ]]; then
        echo "a command failed when run from the shell" >&2
        exit 1
    fi
    local s t f b c r l p
    s="$(median <<<"${shell[*]}")"
    t="$(median <<<"${pair[*]}")"
    f=$((s < t ? s : t))
    b="$(median <<<"${bare[*]}")"
    c="$(median <<<"${checked[*]}")"
    r="$(median <<<"${recorded[*]}")"
    l="$(median <<<"${cli[*]}")"
    p="$(median <<<"${peer[*]}")"
    echo
    printf "%-46s %8s %9s %9s\n" "$what, median of $runs runs" "ms" "/ shell" "/ bare"
    printf "%-46s %8d %9s %9s\n" "shell, same FFmpeg commands, synced" "$s" "1.00" ""
    printf "%-46s %8d %9s %9s\n" "shell, two at a time (xargs -P 2), synced" "$t" \
        "$(ratio "$t" "$s")" ""
    printf "%-46s %8d %9s %9s\n" "program, no check, no record" "$b" "$(ratio "$b" "$s")" "1.00"
    printf "%-46s %8d %9s %9s\n" "program, check" "$c" "$(ratio "$c" "$s")" "$(ratio "$c" "$b")"
    printf "%-46s %8d %9s %9s\n" "program, check and record" "$r" "$(ratio "$r" "$s")" \
        "$(ratio "$r" "$b")"
    echo "program ($JOBS at once), check and record / the faster shell: $(ratio "$r" "$f")" \
        "(goal <= 1.05)"
    printf "%-46s %8s %9s\n" "whole run from clips to checksums" "ms" "/ script"
    printf "%-46s %8d %9s\n" "hand-written script (ffprobe, ffmpeg, xxhsum)" "$p" "1.00"
    printf "%-46s %8d %9s\n" "command line, check and record" "$l" "$(ratio "$l" "$p")"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || uptime)"
for card in ${CARDS:-short large}; do
    case "$card" in
    short)
        make_sample_clips 640x360
        fill_card "$work/card" 20
        bench_card "20 short clips (2 s, 640x360)" "$work/card" 20
        ;;
    large)
        make_large_clips "$work/large card" 6
        bench_card "6 large clips (1080p, about 100 MB)" "$work/large card" 6
        ;;
    *)
        echo "unknown card \"$card\": short or large" >&2
        exit 2
        ;;
    esac
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || uptime)"
