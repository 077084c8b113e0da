#!/bin/bash
# How long each x264_encoder_encode call takes in our recording (rig pacing
# on) and in the ffmpeg command line doing the same work in real time, on the
# same camera frames with the same x264 settings. Our encoder takes one
# picture at a time: while a call runs it holds that picture, so a call longer
# than the frame interval (33.3 ms at 30 fps) costs the composition that
# comes meanwhile. Prints per side the calls, their mean, median, 95th and
# 99th percentile and longest time in ms, the calls longer than a frame
# interval, and our dropped compositions.
# Places user probes on libx264 with perf, so it runs as root.
#   bench/pipeline/x264_call_times.sh [build dir] [frames] [camera counts]
set -euo pipefail

build=${1:-build}
frames=${2:-300}
counts=${3:-1 4}
bench="$build/bin/pipeline_bench"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
x264=$(ldconfig -p | awk '/libx264\.so\./ { print $NF; exit }')
perf probe -q -d 'probe_libx264:*' 2>/dev/null || true
perf probe -q -x "$x264" -a x264_call=x264_encoder_encode -a 'x264_call=x264_encoder_encode%return'
trap 'perf probe -q -d "probe_libx264:*"; rm -rf "$work"' EXIT
source "$(dirname "$0")/ffmpeg_side.sh"

"$bench" --write_input="$work/camera.mjpeg"
seconds=$(awk -v f="$frames" 'BEGIN { printf "%.3f", f / 30 }')

# Runs the command under the probes; prints the calls' statistics.
call_times() {
    perf record -q -e probe_libx264:x264_call -e probe_libx264:x264_call__return -o "$work/calls.data" -- "$@" \
        > "$work/out.txt" 2>&1
    perf script -i "$work/calls.data" -F tid,time,event 2>/dev/null |
        awk '{ t = $2 + 0; if ($3 ~ /return/) { if ($1 in start) print (t - start[$1]) * 1000 } else start[$1] = t }' |
        sort -n | awk '{ v[NR] = $1; sum += $1; if ($1 > 1000 / 30) over++ }
            END { printf "%6d %7.1f %7.1f %7.1f %7.1f %7.1f %6d", NR, sum / NR, v[int(NR * 0.5)], v[int(NR * 0.95)],
                          v[int(NR * 0.99)], v[NR], over }'
}

printf "%-8s %-7s %6s %7s %7s %7s %7s %7s %6s %8s\n" cameras side calls mean p50 p95 p99 max ">33ms" dropped
for n in $counts; do
    ours=$(call_times "$bench" --frames="$frames" --benchmark_filter="BM_Pipeline/cameras:$n/paced:1/")
    dropped=$(grep -o 'busy_encoder_drops=[0-9]*' "$work/out.txt" | cut -d= -f2)
    printf "%-8s %-7s %s %8s\n" "$n" ours "$ours" "$dropped"
    theirs=$(call_times bash -c "source '$(dirname "$0")/ffmpeg_side.sh'; ffmpeg_recording $n '$work/camera.mjpeg' $seconds '$work/ffmpeg.mp4'")
    printf "%-8s %-7s %s %8s\n" "$n" ffmpeg "$theirs" "-"
done
