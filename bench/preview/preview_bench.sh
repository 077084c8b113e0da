#!/usr/bin/env bash
# Live preview in the real program: N rig cameras at 1920x1080 MJPEG 30 fps
# (paced, a still quadrant picture) opened in the test copy of vistrel, which
# counts the pictures each view presents over a measured span and the
# process's CPU time over the same span, and keeps the first-frame and
# frame-rate notices the main window gets. Prints one line per N: pictures
# presented per second per camera, CPU, the mean of each camera's frame-rate
# notices after its first, and when the last first-frame notice came after
# the cameras were opened.
# With an MJPEG file of 1920x1080 pictures (pipeline_bench --write_input
# writes moving ones) every camera plays those instead of the still picture.
#   bench/preview/preview_bench.sh [build dir] [seconds] [pictures.mjpeg]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
pictures=${3:+$(realpath "$3")}
program="$build/bin/vistrel_test_program"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../rig.sh"

echo "cameras  presented/s per camera          CPU s/s (process)  CPU per camera  fps notices per camera          first frames by"
for n in 1 2 4; do
    rig_json "$n" "" "$pictures" > "$work/rig.json"
    home="$work/home$n"
    mkdir -p "$home"; chmod 700 "$home"
    HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_DOCUMENTS_DIR="$home/Documents" XDG_RUNTIME_DIR="$home" \
        QUENLO_RIG="$work/rig.json" QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
        VISTREL_TEST_OPEN="$n:1920x1080" VISTREL_TEST_STATS="$work/stats$n" VISTREL_TEST_SECONDS="$seconds" \
        VISTREL_TEST_NOTICES="$work/notices$n" \
        timeout $((seconds + 60)) "$program" > /dev/null 2>&1 || true
    rates=$(awk '/presented_per_second/ {printf "%s ", $4}' "$work/stats$n")
    cpu=$(awk '/cpu_seconds_per_second/ {print $2}' "$work/stats$n")
    notices=$(awk '$2 == "fps" { if (seen[$3]++) { sum[$3] += $4; count[$3]++ } }
                   END { for (id in sum) printf "%.1f ", sum[id] / count[id] }' "$work/notices$n")
    first=$(awk '$2 == "firstframe" { last = $1 } END { print last " ms" }' "$work/notices$n")
    printf "%-8s %-32s %-18s %-15.3f %-31s %s\n" "$n" "$rates" "$cpu" "$(echo "$cpu / $n" | bc -l)" "$notices" "$first"
done
