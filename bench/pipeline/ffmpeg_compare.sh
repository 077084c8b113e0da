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
# with the machine's one-minute load average after the row's two runs. For
# our side also the compositions dropped by answer (JGL_Blend 33,
# ENC_Video_Encode 22 and 23) and the capture-to-packet latency's median and
# 99th percentile in ms; for both the process's peak resident memory in MB.
#
#   [taskset -c 0,1] bench/pipeline/ffmpeg_compare.sh [-s source.mjpeg] [-b N] [build dir] [frames] [camera counts]
#   bench/pipeline/ffmpeg_compare.sh build 300 "1 2 4"
#
# -s: the cameras' pictures (camera_source.sh makes camera-like ones); by
#     default the bench's own, in which every pixel moves.
# -b: N busy threads (each a shell loop of its own, outside both sides'
#     figures) run beside both sides, for a machine that is busy alike.
set -euo pipefail

source_file="" busy=0
while getopts "s:b:" option; do
    case $option in
        s) source_file=$(realpath "$OPTARG") ;;
        b) busy=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
build=${1:-build}
frames=${2:-300}
counts=${3:-1 2 4}
bench="$build/bin/pipeline_bench"
# The renderer paints through Qt, which needs a platform even with no screen.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
busy_pids=()
trap 'for pid in "${busy_pids[@]}"; do kill "$pid"; done; rm -rf "$work"' EXIT
trap "exit 1" INT TERM

if [ -z "$source_file" ]; then
    source_file="$work/camera.mjpeg"
    "$bench" --write_input="$source_file"
fi
for ((i = 0; i < busy; i++)); do
    bash -c 'while :; do :; done' &
    busy_pids+=($!)
done
seconds=$(awk -v f="$frames" 'BEGIN { printf "%.3f", f / 30 }')

source "$(dirname "$0")/ffmpeg_side.sh"

# Recorded pictures per wall second, CPU seconds (user + system) per
# recorded second and peak memory in MB of the ffmpeg process.
ffmpeg_figures() {
    export -f ffmpeg_recording ffmpeg_layout
    /usr/bin/time -o "$work/time.txt" -f '%e %U %S %M' \
        bash -c 'ffmpeg_recording "$@"' ffmpeg "$1" "$source_file" "$seconds" "$work/ffmpeg.mp4"
    awk -v f="$frames" '{ printf "%.2f %.3f %.0f\n", f / $1, ($2 + $3) / (f / 30), $4 / 1024 }' "$work/time.txt"
}

# Our recording's figures for the same number of pictures, rig pacing on:
# recorded pictures per wall second, CPU seconds per recorded second, each
# camera's decoded pictures per second, the compositions dropped by answer,
# latency p50 and p99 and peak memory.
our_figures() {
    "$bench" --frames="$frames" --source="$source_file" --benchmark_filter="BM_Pipeline/cameras:$1/paced:1/" \
        --benchmark_format=csv 2>/dev/null | awk -F, '
            /^name,/ { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); column[$i] = i } }
            /^"BM_Pipeline/ { printf "%.2f %.3f %.2f %d %d %d %.0f %.0f %.0f\n", $column["fps"],
                              $column["cpu_per_rec_s"], $column["camera_fps"], $column["drops_33"],
                              $column["drops_22"], $column["drops_23"], $column["latency_p50_ms"],
                              $column["latency_p99_ms"], $column["peak_rss_mb"] }'
}

format="%-7s %6s %7s %7s %4s %4s %4s %5s %5s %7s %6s %7s %8s %7s %6s %5s\n"
printf "$format" cameras frames "our fps" "cam fps" 33 22 23 p50ms p99ms "our cpu" "our MB" "ff fps" "ff cpu" "ff MB" ratio load
for n in $counts; do
    read -r ours ours_cpu camera d33 d22 d23 p50 p99 ours_mb < <(our_figures "$n")
    read -r theirs theirs_cpu theirs_mb < <(ffmpeg_figures "$n")
    ratio=$(awk -v a="$ours_cpu" -v b="$theirs_cpu" 'BEGIN { printf "%.2f", a / b }')
    printf "$format" "$n" "$frames" "$ours" "$camera" "$d33" "$d22" "$d23" "$p50" "$p99" "$ours_cpu" "$ours_mb" \
        "$theirs" "$theirs_cpu" "$theirs_mb" "$ratio" "$(cut -d' ' -f1 /proc/loadavg)"
done
