#!/usr/bin/env bash
# Time from starting the program to its main window's first paint, against a bare Qt Widgets
# program that shows an empty QMainWindow, both on a private X server (xvfb-run) with the
# same Qt, median of RUNS starts each (default 9). Target: ratio at most 1.2. Both end right
# after their first paint (REELVANE_QUIT_AFTER_FIRST_PAINT), and the time to that end is taken.
#   bench/startup_bench.sh [build folder]   (default: build)
# Prints each program's median in ms and the ratio program / bare. The program asks Qt not to
# load the OpenGL driver for its first window (it draws without OpenGL); the bare window
# takes Qt's default, which loads it. So that the program's own cost stays in sight, a last
# line also times the bare window without OpenGL and gives the program's ratio to that.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$(dirname "$here")/build}"
runs="${RUNS:-9}"

cmake --build "$build" --target startup_bench bare_window reelvane >/dev/null
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

# Settings in a scratch folder, not the user's; the platform plugin is X11 on the private
# server whatever the desktop is.
mkdir -m 700 "$home/run"
export XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb
export REELVANE_QUIT_AFTER_FIRST_PAINT=1
echo "cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# Started in turns, so a change in the machine's load touches both alike.
out="$(xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    set -eo pipefail
    for ((i = 0; i < $2; i++)); do
        "$1/bin/startup_bench" 1 "$1/bin/bare_window" | sed -n "s/^ms=/bare /p"
        "$1/bin/startup_bench" 1 "$1/bin/reelvane" | sed -n "s/^ms=/program /p"
        QT_XCB_GL_INTEGRATION=none "$1/bin/startup_bench" 1 "$1/bin/bare_window" |
            sed -n "s/^ms=/nogl /p"
    done
' bench "$build" "$runs")"
[[ -n "${VERBOSE:-}" ]] && echo "$out"
median() { sed -n "s/^$1 //p" <<<"$out" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
bare="$(median bare)"
program="$(median program)"
nogl="$(median nogl)"
printf "%12s %12s %8s\n" "bare ms" "program ms" ratio
awk -v b="$bare" -v p="$program" 'BEGIN { printf "%12.1f %12.1f %8.2f\n", b, p, p / b }'
awk -v b="$nogl" -v p="$program" \
    'BEGIN { printf "bare window without OpenGL: %.1f ms; program / that: %.2f\n", b, p / b }'
