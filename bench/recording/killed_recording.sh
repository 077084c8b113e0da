#!/usr/bin/env bash
# Recordings cut by `kill -9`: one rig camera at 1920x1080 MJPEG 30 fps and
# the rig microphone recorded into an MP4 by the test copy of vistrel, killed
# K seconds after the file appeared. Prints, per K, how far the file plays
# (its last picture's time), the lines `ffmpeg -v error` writes decoding it,
# GStreamer's answer decoding it (its exit code and error lines), the
# duration mediainfo reads, and what the next start did: its log line about
# the file and the disk space the file held before and after it.
#   bench/recording/killed_recording.sh [build dir] [kill times in seconds]
set -euo pipefail
source "$(dirname "$0")/../rig.sh"
build=${1:-build} kills=${2:-1 5 30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
rig_json 1 '{"name": "Bench Microphone", "rate": 48000, "channels": 2, "tone": 1000}' > "$work/rig.json"

# The test copy of vistrel in home $1, closing itself after $2 seconds; the
# rest of the arguments are further variables for it. Run in the background,
# the job's process is the program's.
program() {
    local home=$1 seconds=$2
    shift 2
    exec env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_DOCUMENTS_DIR="$home/Documents" \
        XDG_RUNTIME_DIR="$home" QUENLO_RIG="$work/rig.json" VISTREL_TEST_OPEN="1:1920x1080" \
        VISTREL_TEST_STATS="$home/stats" VISTREL_TEST_SECONDS="$seconds" "$@" "$build/bin/vistrel_test_program"
}

allocated() {
    stat -c '%b %B' "$1" | awk '{ print $1 * $2 }'
}

last_picture_time() {
    ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 "$1" | sort -g | tail -1
}

format="%-7s %9s %14s %7s %11s %12s %-10s %12s %11s\n"
printf "$format" "kill s" "plays s" "ffmpeg errors" "gst rc" "gst errors" "mediainfo s" "next start" "disk before" "disk after"
for kill_after in $kills; do
    home="$work/home$kill_after"
    mkdir -p "$home/Documents"
    program "$home" $((kill_after + 30)) VISTREL_TEST_RECORD=1 > /dev/null 2>&1 &
    pid=$!
    until [ -n "$(find "$home" -name '*.mp4' 2> /dev/null)" ] || ! kill -0 "$pid" 2> /dev/null; do sleep 0.05; done
    sleep "$kill_after"
    kill -KILL "$pid"
    wait "$pid" 2> /dev/null || true
    video=$(find "$home" -name '*.mp4' | head -1)
    held=$(allocated "$video")
    plays=$(last_picture_time "$video")
    errors=$(ffmpeg -v error -i "$video" -f null - 2>&1 | wc -l)
    gst_rc=0
    gst-launch-1.0 -q filesrc location="$video" ! decodebin ! fakesink > "$work/gst.txt" 2>&1 || gst_rc=$?
    gst_errors=$(grep -ci "error" "$work/gst.txt" || true)
    mediainfo_ms=$(mediainfo --Inform="General;%Duration%" "$video" 2> /dev/null)
    # The next start, without recording.
    program "$home" 2 > /dev/null 2>&1 &
    wait $! || true
    logged=$(grep -c "Recording left by a crash: $video" "$home/.local/share/VistrelInfo/MainAppLog.log" || true)
    after=$(allocated "$video")
    printf "$format" "$kill_after" "$plays" "$errors" "$gst_rc" "$gst_errors" \
        "$(awk -v ms="${mediainfo_ms:-0}" 'BEGIN { printf "%.3f", ms / 1000 }')" \
        "$([ "$logged" -gt 0 ] && echo logged || echo silent)" "$held" "$after"
done
