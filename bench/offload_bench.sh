#!/usr/bin/env bash
# An offload of one card to two destinations: the command line's --copy-to (one read of the
# card, every copy written, synced and read back from its drive, an ASC MHL history in each)
# against a hand-written script doing the same work with standard tools (cp to each
# destination, then xxhsum of the card and of each copy after dropping the caches), and the
# floor the disks set (dd: read the card once, write each copy and sync it, read each back).
# Caches are dropped before every run. Then the same with the .movs: --copy-to with --output
# (each clip rewrapped from the first copy as soon as it is verified there, while the rest is
# copied) against the script followed by
# bench/handwritten_peer.sh on its first copy, on a card of real clips of the same size.
# Then the offload's peak memory for cards of two sizes.
#   bench/offload_bench.sh [build folder]   (default: build)
#   CARD_MB=<n> card size (default 1024); RUNS=<n> runs of each, in turns (default 3); MOVS=0
#   leaves out the runs with .movs;
#   MEMORY_MB="1024 4096" card sizes for the peak memory (empty: skip); BENCH_DIR=<folder> to
#   put the cards and copies on another disk (default: a temporary folder).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build}"
cmake --build "$build" --target reelvane-cli >/dev/null
reelvane="$build/bin/reelvane-cli"
command -v xxhsum >/dev/null || { echo "xxhsum is missing (Debian package xxhash)" >&2; exit 1; }
card_mb="${CARD_MB:-1024}"
runs="${RUNS:-3}"
memory_mb="${MEMORY_MB-1024 4096}"
work="$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/offload-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Drops the page cache: the whole cache where allowed (root), else each file's pages.
drop_caches() {
    sync
    if ! { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
        find "$work" -type f -exec dd of=/dev/null iflag=nocache count=0 status=none if={} \;
    fi
}

# A card of $2 MB in $1: clips of 100 MB with sidecars, in a camera's folders. Incompressible
# bytes stand for the clips: the copy does not look inside them.
make_card() {
    local dir="$1" mb="$2" i=0
    mkdir -p "$dir/DCIM/100CANON" "$dir/MISC"
    while ((mb > 0)); do
        local size=$((mb < 100 ? mb : 100))
        head -c "$((size * 1000 * 1000))" /dev/urandom >"$dir/DCIM/100CANON/$(printf 'C%04d.MP4' "$i")"
        printf '<meta clip="%d"/>\n' "$i" >"$dir/DCIM/100CANON/$(printf 'C%04dM01.XML' "$i")"
        mb=$((mb - size))
        i=$((i + 1))
    done
    echo settings >"$dir/MISC/CAMSET.BIN"
}

# A card of $2 MB in $1 of real clips: 1080p H.264 with AAC sound and a timecode, about
# 100 MB each (noise keeps the encoder from squeezing the picture), with sidecars.
make_clip_card() {
    local dir="$1" mb="$2" i=0
    mkdir -p "$dir/DCIM/100CANON"
    ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=7.5" \
        -f lavfi -i "sine=duration=7.5:sample_rate=48000" -vf "noise=alls=8:allf=t" \
        -c:v libx264 -preset ultrafast -crf 20 -pix_fmt yuv420p -c:a aac \
        -timecode 10:00:00:00 "$work/clip.mp4"
    local size=$(($(stat -c %s "$work/clip.mp4") / 1000000))
    while ((mb > 0)); do
        cp "$work/clip.mp4" "$dir/DCIM/100CANON/$(printf 'C%04d.MP4' "$i")"
        printf '<meta clip="%d"/>\n' "$i" >"$dir/DCIM/100CANON/$(printf 'C%04dM01.XML' "$i")"
        mb=$((mb - size))
        i=$((i + 1))
    done
}

# The offload; with $1 = movs, the .movs too, from the first copy, into $work/OUT.
offload_ms() {
    rm -rf "$work/A" "$work/B" "$work/OUT"
    drop_caches
    local start movs=()
    [[ "${1:-}" == movs ]] && movs=(--output "$work/OUT" --on-rate-mismatch render)
    start=$(now_ms)
    XDG_DATA_HOME="$work/settings" "$reelvane" "$work/CARD" --copy-to "$work/A" \
        --copy-to "$work/B" "${movs[@]}" --quiet >/dev/null
    echo $(($(now_ms) - start))
}

# The hand-written peer: copy to each, then check each copy against the card from the disk.
script_ms() {
    rm -rf "$work/A" "$work/B"
    drop_caches
    local start
    start=$(now_ms)
    mkdir -p "$work/A" "$work/B"
    cp -a "$work/CARD" "$work/A/" && cp -a "$work/CARD" "$work/B/" && sync
    drop_caches
    (cd "$work/CARD" && find . -type f -print0 | sort -z | xargs -0 xxhsum -H64 2>/dev/null) >"$work/card.sums"
    for d in A B; do
        (cd "$work/$d/CARD" && xxhsum -H64 -c --quiet "$work/card.sums" 2>/dev/null)
    done
    if [[ "${1:-}" == movs ]]; then
        rm -rf "$work/OUT"
        "$here/handwritten_peer.sh" "$work/A/CARD/DCIM/100CANON" "$work/OUT"
        sync -- "$work/OUT"/*
    fi
    echo $(($(now_ms) - start))
}

# What the disks need: the card read once, each copy written and synced, each read back.
floor_ms() {
    rm -rf "$work/A" "$work/B"
    drop_caches
    local start f
    start=$(now_ms)
    find "$work/CARD" -type f -exec dd of=/dev/null bs=8M status=none if={} \;
    for d in A B; do
        mkdir -p "$work/$d"
        find "$work/CARD" -type f | while read -r f; do
            dd if="$f" of="$work/$d/$(basename "$f")" bs=8M conv=fdatasync status=none
            dd if="$work/$d/$(basename "$f")" of=/dev/null bs=8M iflag=nocache status=none
        done
    done
    echo $(($(now_ms) - start))
}

make_card "$work/CARD" "$card_mb"
echo "card: $card_mb MB in $(find "$work/CARD" -type f | wc -l) files, to two destinations on $(df --output=source "$work" | tail -1); $(nproc) cores"
o=() s=() f=()
for ((r = 0; r < runs; r++)); do
    o+=("$(offload_ms)")
    s+=("$(script_ms)")
    f+=("$(floor_ms)")
done
om=$(median <<<"${o[*]}") sm=$(median <<<"${s[*]}") fm=$(median <<<"${f[*]}")
echo "offload (--copy-to x2): ${om} ms   [${o[*]}]"
echo "cp x2 + xxhsum x3:      ${sm} ms   [${s[*]}]"
echo "disk floor (dd):        ${fm} ms   [${f[*]}]"
echo "offload / script: $(ratio "$om" "$sm")   offload / floor: $(ratio "$om" "$fm")"

if [[ "${MOVS:-1}" == 1 ]]; then
    rm -rf "$work/CARD" "$work/A" "$work/B"
    make_clip_card "$work/CARD" "$card_mb"
    m=() p=()
    for ((r = 0; r < runs; r++)); do
        m+=("$(offload_ms movs)")
        p+=("$(script_ms movs)")
    done
    mm=$(median <<<"${m[*]}") pm=$(median <<<"${p[*]}")
    echo "card of clips: $(du -sm "$work/CARD" | cut -f1) MB in $(find "$work/CARD" -name '*.MP4' | wc -l) clips"
    echo "offload and .movs:             ${mm} ms   [${m[*]}]"
    echo "script and hand-written .movs: ${pm} ms   [${p[*]}]"
    echo "offload and .movs / script: $(ratio "$mm" "$pm") (goal <= 0.6)"
fi

for mb in $memory_mb; do
    rm -rf "$work/CARD" "$work/A" "$work/B"
    make_card "$work/CARD" "$mb"
    drop_caches
    kb=$( { /usr/bin/time -f '%M' "$reelvane" "$work/CARD" --copy-to "$work/A" --copy-to "$work/B" \
        --quiet >/dev/null; } 2>&1 | tail -1)
    echo "peak memory of the offload, $mb MB card to two destinations: $((kb / 1024)) MB"
done
