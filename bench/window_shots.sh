#!/bin/sh
# Screenshots of the window at common screen sizes and desktop scales, under Xvfb:
#   bench/window_shots.sh BUILD_DIR OUT_DIR
# Each shot is the whole screen, so anything the window puts past its edge is missing.
set -eu
build=${1:?build folder}
out=${2:?output folder}
mkdir -p "$out"
cmake --build "$build" --target window_shot >/dev/null
shot() { # name screen env... [--light]
    name=$1 screen=$2
    shift 2
    env "$@" xvfb-run -a -s "-screen 0 ${screen}x24" sh -c \
        "\"$build/bin/window_shot\" ${LIGHT:-} 4 & sleep 3; import -window root \"$out/$name.png\"; wait"
    echo "$out/$name.png"
}
shot 1366x768-100 1366x768 QT_SCALE_FACTOR=1
shot 1280x800-125 1280x800 QT_FONT_DPI=120
shot 1920x1080-150 1920x1080 QT_SCALE_FACTOR=1.5
shot 1920x1080-175 1920x1080 QT_SCALE_FACTOR=1.75
shot 1920x1080-200 1920x1080 QT_SCALE_FACTOR=2
shot 1920x1080-font175 1920x1080 QT_FONT_DPI=168
shot 1920x1080-font200 1920x1080 QT_FONT_DPI=192
LIGHT=--light shot 1366x768-100-light 1366x768 QT_SCALE_FACTOR=1
