#!/usr/bin/env bash
# How long the first picture of a recording lasts: R recordings of S seconds
# for each camera count N (rig cameras at 1920x1080 MJPEG 30 fps, paced, a
# still quadrant picture, and the rig microphone's tone), laid out as the
# recording lays them (one whole, two side by side, four in quadrants) in the
# test copy of vistrel. Prints, per recording, the load average when it
# started and the time from the first picture to the second in the file (one
# frame slot, 33 ms, when the second composition was not lost), then per N
# how many first pictures lasted one slot.
#   bench/recording/first_picture.sh [build dir] [recordings] [camera counts] [seconds]
set -euo pipefail
source "$(dirname "$0")/../rig.sh"
build=${1:-build} runs=${2:-10} counts=${3:-2 4} seconds=${4:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

printf "%-8s %9s %6s %16s\n" cameras recording load "first picture ms"
for n in $counts; do
    rig_json "$n" '{"name": "Bench Microphone", "rate": 48000, "channels": 2, "tone": 1000}' > "$work/rig.json"
    one_slot=0
    for run in $(seq 1 "$runs"); do
        home="$work/home$n-$run"
        mkdir -p "$home/Documents"
        load=$(cut -d' ' -f1 /proc/loadavg)
        HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_DOCUMENTS_DIR="$home/Documents" XDG_RUNTIME_DIR="$home" \
            QUENLO_RIG="$work/rig.json" \
            VISTREL_TEST_OPEN="$n:1920x1080" VISTREL_TEST_LAYOUT=$(( n == 1 ? 0 : n == 2 ? 1 : 2 )) VISTREL_TEST_RECORD=1 \
            VISTREL_TEST_STATS="$work/stats" VISTREL_TEST_SECONDS="$seconds" \
            timeout $((seconds + 60)) "$build/bin/vistrel_test_program" > /dev/null 2> "$work/stderr" ||
            stop_if_refused $? "$work/stderr"
        video=$(find "$home" -name '*.mp4' | head -1)
        first=$(ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 -read_intervals "%+#2" \
            "$video" | head -2 | awk 'NR == 1 {a = $1} NR == 2 {printf "%.0f", ($1 - a) * 1000}')
        [ "$first" -le 34 ] && one_slot=$((one_slot + 1))
        printf "%-8s %9d %6s %16s\n" "$n" "$run" "$load" "$first"
        rm -rf "$home"
    done
    echo "$n cameras: $one_slot of $runs first pictures lasted one frame slot"
done
