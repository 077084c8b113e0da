#!/usr/bin/env bash
# Recording in the real program beside the ffmpeg command line doing the same
# work: N rig cameras at 1920x1080 MJPEG 30 fps (paced, a still quadrant
# picture) opened in the test copy of vistrel, laid out as the recording lays
# them (one whole, two side by side, four in quadrants) and recorded into a
# 1920x1080 MP4 for S seconds with the rig microphone's tone. Prints, per N,
# the program's CPU seconds per recorded second, the recorded pictures, the
# compositions dropped (30 per recorded second less the pictures written)
# and the ffmpeg side's figures from bench/pipeline/ffmpeg_compare.sh.
#   [taskset -c 0,1] bench/recording/recording_bench.sh [build dir] [seconds]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
program="$build/bin/vistrel_test_program"
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/../rig.sh"

# The comparison's columns: cameras, frames, our fps, camera fps, drops by
# answer (33, 22, 23), latency p50 and p99, our CPU and MB, then ffmpeg's
# fps, CPU, MB, the ratio and the load.
declare -A ffmpeg_cpu
while read -r n _ _ _ _ _ _ _ _ _ _ _ cpu _; do
    ffmpeg_cpu[$n]=$cpu
done < <("$here/../pipeline/ffmpeg_compare.sh" "$build" $((seconds * 30)) "1 2 4" | tail -n +2)

printf "%-8s %9s %9s %10s %13s %12s %9s\n" cameras "rec s" pictures dropped "our cpu/rec s" "ffmpeg cpu/s" "cpu ratio"
for n in 1 2 4; do
    rig_json "$n" '{"name": "Bench Microphone", "rate": 48000, "channels": 2, "tone": 1000}' > "$work/rig.json"
    home="$work/home$n"
    mkdir -p "$home/Documents"
    HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_DOCUMENTS_DIR="$home/Documents" XDG_RUNTIME_DIR="$home" \
        QUENLO_RIG="$work/rig.json" \
        VISTREL_TEST_OPEN="$n:1920x1080" VISTREL_TEST_LAYOUT=$(( n == 1 ? 0 : n == 2 ? 1 : 2 )) VISTREL_TEST_RECORD=1 VISTREL_TEST_STATS="$work/stats$n" \
        VISTREL_TEST_SECONDS="$seconds" timeout $((seconds + 60)) "$program" > /dev/null 2> "$work/stderr$n" ||
        stop_if_refused $? "$work/stderr$n"
    video=$(find "$home" -name '*.mp4' | head -1)
    duration=$(ffprobe -v error -select_streams v -show_entries format=duration -of csv=p=0 "$video")
    pictures=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets \
        -of csv=p=0 "$video")
    cpu=$(awk '/cpu_seconds_per_second/ {print $2}' "$work/stats$n")
    awk -v n="$n" -v d="$duration" -v p="$pictures" -v c="$cpu" -v s="$seconds" -v f="${ffmpeg_cpu[$n]}" 'BEGIN {
        ours = c * s / d
        printf "%-8s %9.2f %9d %10d %13.3f %12s %9.2f\n", n, d, p, 30 * d - p, ours, f, ours / f }'
done
