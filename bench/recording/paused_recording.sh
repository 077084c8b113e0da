#!/usr/bin/env bash
# Recordings made while the program is stopped for 25-35 ms every 200-300 ms
# (SIGSTOP/SIGCONT), which is how a loaded machine treats it, made
# repeatable: N rig cameras at 1920x1080 MJPEG 30 fps with the rig
# microphone's tone, laid out as the recording lays them, recorded into an
# MP4 for S seconds in the test copy of vistrel. Prints, per N, the lines
# `ffmpeg -v error -i F -f null -` writes about the file (two pictures in one
# frame slot show there) and how much longer the sound runs than the picture.
#   bench/recording/paused_recording.sh [build dir] [seconds] [camera counts]
set -euo pipefail
source "$(dirname "$0")/../rig.sh"
build=${1:-build} seconds=${2:-10} counts=${3:-1 2 4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# Stops and resumes process $1 until it ends; prints how many pauses it made.
pause_until_gone() {
    local pid=$1 pauses=0
    while kill -0 "$pid" 2> /dev/null; do
        sleep "0.$((200 + RANDOM % 101))"
        kill -STOP "$pid" 2> /dev/null || break
        sleep "0.0$((25 + RANDOM % 11))"
        kill -CONT "$pid" 2> /dev/null || break
        pauses=$((pauses + 1))
    done
    echo "$pauses"
}

stream_duration() {
    ffprobe -v error -select_streams "$1" -show_entries stream=duration -of csv=p=0 "$2"
}

printf "%-8s %7s %13s %10s %10s %17s\n" cameras pauses "ffmpeg errors" "picture s" "sound s" "sound-picture ms"
for n in $counts; do
    rig_json "$n" '{"name": "Bench Microphone", "rate": 48000, "channels": 2, "tone": 1000}' > "$work/rig.json"
    home="$work/home$n"
    mkdir -p "$home/Documents"
    HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_DOCUMENTS_DIR="$home/Documents" XDG_RUNTIME_DIR="$home" \
        QUENLO_RIG="$work/rig.json" \
        VISTREL_TEST_OPEN="$n:1920x1080" VISTREL_TEST_LAYOUT=$(( n == 1 ? 0 : n == 2 ? 1 : 2 )) VISTREL_TEST_RECORD=1 \
        VISTREL_TEST_STATS="$work/stats$n" VISTREL_TEST_SECONDS="$seconds" \
        timeout $((seconds + 60)) "$build/bin/vistrel_test_program" > /dev/null 2> "$work/stderr$n" &
    pid=$!
    # The pauses begin once the recording is under way.
    until [ -n "$(find "$home" -name '*.mp4' 2> /dev/null)" ] || ! kill -0 "$pid" 2> /dev/null; do sleep 0.1; done
    pauses=$(pause_until_gone "$pid")
    wait "$pid" || stop_if_refused $? "$work/stderr$n"
    video=$(find "$home" -name '*.mp4' | head -1)
    errors=$(ffmpeg -v error -i "$video" -f null - 2>&1 | wc -l)
    picture=$(stream_duration v "$video")
    sound=$(stream_duration a "$video")
    awk -v n="$n" -v p="$pauses" -v e="$errors" -v v="$picture" -v a="$sound" 'BEGIN {
        printf "%-8s %7d %13d %10.3f %10.3f %17.0f\n", n, p, e, v, a, (a - v) * 1000 }'
done
