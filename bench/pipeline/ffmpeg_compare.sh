#!/bin/bash
# Our pipeline beside the ffmpeg command line doing the same work on the same
# camera frames: N 1920x1080 MJPEG inputs decoded, composed (one whole, two
# side by side, four in quadrants) into 1920x1080, encoded with x264 at the
# recording's settings, a 48 kHz stereo tone in AAC, written to MP4.
# Prints both wall times, ours over ffmpeg's as a ratio (below 1: faster), and
# both CPU times (user + system seconds).
#
#   bench/pipeline/ffmpeg_compare.sh [build dir] [frames] [camera counts]
#   bench/pipeline/ffmpeg_compare.sh build 300 "1 2 4"
set -euo pipefail

build=${1:-build}
frames=${2:-300}
counts=${3:-1 2 4}
bench="$build/bin/pipeline_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --write_input="$work/camera.mjpeg"
seconds=$(awk -v f="$frames" 'BEGIN { printf "%.3f", f / 30 }')

# The composition of N cameras as the recording lays them out.
filter() {
    case $1 in
        1) echo "[0:v]null[v]" ;;
        2) echo "[0:v]scale=960:540[a];[1:v]scale=960:540[b];[a][b]hstack=inputs=2,pad=1920:1080:0:270[v]" ;;
        4) echo "[0:v]scale=960:540[a];[1:v]scale=960:540[b];[2:v]scale=960:540[c];[3:v]scale=960:540[d];[a][b][c][d]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0[v]" ;;
        *) echo "unsupported camera count $1" >&2; exit 1 ;;
    esac
}

# Wall and CPU seconds (user + system) of the ffmpeg process, process start included.
ffmpeg_seconds() {
    local n=$1 inputs=() i
    for ((i = 0; i < n; i++)); do
        inputs+=(-stream_loop -1 -f mjpeg -framerate 30 -i "$work/camera.mjpeg")
    done
    local TIMEFORMAT='%R %U %S' times
    times=$( { time ffmpeg -hide_banner -loglevel error -y "${inputs[@]}" \
        -f lavfi -i "sine=frequency=1000:sample_rate=48000" \
        -filter_complex "$(filter "$n")" -map "[v]" -map "$n:a" \
        -pix_fmt nv12 -c:v libx264 -preset faster -tune zerolatency -profile:v high \
        -b:v 3500k -maxrate 3500k -bufsize 3500k -g 30 -keyint_min 30 -bf 0 -threads 2 \
        -x264-params sliced-threads=0:repeat-headers=1:open-gop=0 -r 30 \
        -c:a aac -ac 2 -ar 48000 -t "$seconds" "$work/ffmpeg.mp4" ; } 2>&1 )
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$times"
}

# Our recording's wall and CPU seconds for the same number of frames, rig
# pacing off (the CPU of the whole process over the recording).
our_seconds() {
    "$bench" --frames="$frames" --benchmark_filter="BM_Pipeline/cameras:$1/paced:0/" --benchmark_format=csv \
        2>/dev/null | awk -F, -v frames="$frames" '
            /^name,/ { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); column[$i] = i } }
            /^"BM_Pipeline/ { printf "%.3f %.3f\n", $column["real_time"] / 1000, $column["cpu_per_rec_s"] * frames / 30 }'
}

printf "%-8s %7s %10s %11s %7s %10s %11s\n" cameras frames "ours (s)" "ffmpeg (s)" ratio "ours cpu" "ffmpeg cpu"
for n in $counts; do
    read -r ours ours_cpu < <(our_seconds "$n")
    read -r theirs theirs_cpu < <(ffmpeg_seconds "$n")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
    printf "%-8s %7s %10s %11s %7s %10s %11s\n" "$n" "$frames" "$ours" "$theirs" "$ratio" "$ours_cpu" "$theirs_cpu"
done
