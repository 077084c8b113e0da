#!/bin/bash
# Our pipeline beside the ffmpeg command line doing the same work on the same
# camera frames: N 1920x1080 MJPEG inputs decoded, composed (one whole, two
# side by side, four in quadrants) into 1920x1080, encoded with x264 at the
# recording's settings, a 48 kHz stereo tone in AAC, written to MP4.
# Both run in real time: our rig paces its cameras at 30 fps and ffmpeg reads
# its inputs at their frame rate (-re), so each side decodes every camera
# picture once. Prints, for each side, recorded pictures per second of wall
# time and CPU seconds (user + system of the whole process) per recorded
# second, and ours over ffmpeg's CPU as a ratio (below 1: we spend less),
# with the machine's one-minute load average after the row's two runs.
#
#   [taskset -c 0,1] bench/pipeline/ffmpeg_compare.sh [build dir] [frames] [camera counts]
#   bench/pipeline/ffmpeg_compare.sh build 300 "1 2 4"
set -euo pipefail

build=${1:-build}
frames=${2:-300}
counts=${3:-1 2 4}
bench="$build/bin/pipeline_bench"
# The renderer paints through Qt, which needs a platform even with no screen.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --write_input="$work/camera.mjpeg"
seconds=$(awk -v f="$frames" 'BEGIN { printf "%.3f", f / 30 }')

source "$(dirname "$0")/ffmpeg_side.sh"

# Recorded pictures per wall second and CPU seconds (user + system) per
# recorded second of the ffmpeg process.
ffmpeg_figures() {
    local TIMEFORMAT='%R %U %S' times
    times=$( { time ffmpeg_recording "$1" "$work/camera.mjpeg" "$seconds" "$work/ffmpeg.mp4" ; } 2>&1 )
    awk -v f="$frames" '{ printf "%.2f %.3f\n", f / $1, ($2 + $3) / (f / 30) }' <<<"$times"
}

# Our recording's figures for the same number of pictures, rig pacing on:
# recorded pictures per wall second, CPU seconds per recorded second, each
# camera's decoded pictures per second and the compositions dropped.
our_figures() {
    "$bench" --frames="$frames" --benchmark_filter="BM_Pipeline/cameras:$1/paced:1/" --benchmark_format=csv \
        2>/dev/null | awk -F, '
            /^name,/ { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); column[$i] = i } }
            /^"BM_Pipeline/ { printf "%.2f %.3f %.2f %d\n", $column["fps"], $column["cpu_per_rec_s"],
                              $column["camera_fps"], $column["busy_encoder_drops"] }'
}

printf "%-8s %7s %8s %9s %8s %10s %11s %12s %9s %6s\n" cameras frames "our fps" "cam fps" dropped "our cpu/s" "ffmpeg fps" \
    "ffmpeg cpu/s" "cpu ratio" load
for n in $counts; do
    read -r ours ours_cpu camera dropped < <(our_figures "$n")
    read -r theirs theirs_cpu < <(ffmpeg_figures "$n")
    ratio=$(awk -v a="$ours_cpu" -v b="$theirs_cpu" 'BEGIN { printf "%.2f", a / b }')
    printf "%-8s %7s %8s %9s %8s %10s %11s %12s %9s %6s\n" "$n" "$frames" "$ours" "$camera" "$dropped" "$ours_cpu" \
        "$theirs" "$theirs_cpu" "$ratio" "$(cut -d' ' -f1 /proc/loadavg)"
done
