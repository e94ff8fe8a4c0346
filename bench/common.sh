# Shared set-up of the benchmark scripts: sourced, with the bench target's name as $1 and
# the build folder as $2 (default: build). Sets root, build, ffmpeg, ffprobe, bench, work.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${2:-$root/build}"
ffmpeg="${FFMPEG:-$(command -v ffmpeg)}"
ffprobe="${FFPROBE:-$(command -v ffprobe)}"

cmake --build "$build" --target "$1" >/dev/null
bench="$build/bin/$1"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Three distinct 2-second clips of the given picture size, in $work: an MP4 with timecode,
# a drop-frame MP4 and an MTS without timecode, all with audio.
make_sample_clips() {
    local size="$1"
    local sine=(-f lavfi -i sine=duration=2)
    local h264=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac)
    "$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=$size:rate=25:duration=2" \
        "${sine[@]}" "${h264[@]}" -timecode 01:00:00:00 "$work/a.mp4"
    "$ffmpeg" -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc=size=$size:rate=30000/1001:duration=2" \
        "${sine[@]}" "${h264[@]}" -timecode "01:00:00;00" "$work/b.mp4"
    "$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=$size:rate=25:duration=2" \
        "${sine[@]}" -c:v mpeg2video -c:a ac3 -f mpegts "$work/c.mts"
}

# Fills folder $1 with $2 copies of the sample clips, named as a camera would.
fill_card() {
    local dir="$1" n="$2" i
    mkdir -p "$dir"
    for ((i = 0; i < n; i++)); do
        case $((i % 3)) in
            0) cp "$work/a.mp4" "$dir/$(printf 'C%04d.MP4' "$i")" ;;
            1) cp "$work/b.mp4" "$dir/$(printf 'C%04d.mp4' "$i")" ;;
            2) cp "$work/c.mts" "$dir/$(printf 'C%04d.MTS' "$i")" ;;
        esac
    done
}

# Folder $1 with $2 large camera-like clips: 7.5 s of 1080p25 H.264 at about 110 Mbit/s
# (noise keeps the encoder from squeezing the test picture), AAC sound, a timecode; about
# 100 MB each. One clip is made and copied under camera names.
make_large_clips() {
    local dir="$1" n="$2" i
    mkdir -p "$dir"
    "$ffmpeg" -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=7.5" \
        -f lavfi -i "sine=duration=7.5:sample_rate=48000" -vf "noise=alls=8:allf=t" \
        -c:v libx264 -preset ultrafast -crf 20 -pix_fmt yuv420p -c:a aac \
        -timecode 10:00:00:00 "$work/large.mp4"
    for ((i = 0; i < n; i++)); do
        cp "$work/large.mp4" "$dir/$(printf 'C%04d.MP4' "$i")"
    done
}
