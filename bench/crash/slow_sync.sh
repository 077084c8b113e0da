#!/usr/bin/env bash
# Recordings on a disk whose syncs are slow: the test copy of vistrel records
# one rig camera at 1920x1080 MJPEG 30 fps and the rig microphone with
# libslow_sync.so preloaded, so that every fsync, fdatasync and
# sync_file_range waits T seconds before it does its work, for each T given.
#   kill: the program is killed (SIGKILL) S seconds (20 unset) after its
#         record command returned (the statistics hook's file appeared); the
#         next start, on a plain disk, runs its clean-up, comes up and
#         closes. Prints the pictures and audio frames the file holds
#         (ffprobe's packet count) before that start and after it, and the
#         syncs of the recording that had returned before the kill.
#   stop: the program records S seconds (30 unset) and closes its window as
#         the statistics hook does. Prints the seconds from that stop (the
#         hook's last write of its file, right before it closes the window)
#         to the return of the last sync of the recording and to the
#         program's exit, the pictures the file holds, the recording's syncs
#         and those of them that the stop began (that began after it).
# Each row ends with the machine's load (the one-minute average) after the
# run. Each T runs R times (1 unset), then a row of each column's median.
# -p: the build dir of the program to run (another tree's); the shim is
#     taken from the build dir given.
#   bench/crash/slow_sync.sh [-p program build dir] [build dir] [kill|stop] [sync seconds] [runs] [seconds]
#   bench/crash/slow_sync.sh -p ../old/build build kill "0 0.3 1.2 3 6" 3
set -euo pipefail
source "$(dirname "$0")/../rig.sh"
program_build=""
while getopts "p:" option; do
    case $option in
        p) program_build=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
build=${1:-build} mode=${2:-kill} syncs=${3:-0 0.3 1.2 3 6} runs=${4:-1}
case $mode in
    kill) seconds=${5:-20} ;;
    stop) seconds=${5:-30} ;;
    *) echo "mode is kill or stop, not $mode" >&2; exit 2 ;;
esac
program=$(realpath "${program_build:-$build}/bin/vistrel_test_program")
shim=$(realpath "$build/bin/libslow_sync.so")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
rig_json 1 '{"name": "Bench Microphone", "rate": 48000, "channels": 2, "tone": 1000}' > "$work/rig.json"

# The test copy of vistrel in home $1; the rest of the arguments are further
# variables for it. Run in the background, the job's process is the program's.
program() {
    local home=$1
    shift
    exec env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_DOCUMENTS_DIR="$home/Documents" \
        XDG_RUNTIME_DIR="$home" QUENLO_RIG="$work/rig.json" "$@" "$program"
}

# A recording with every sync T ($2) seconds long in home $1, closed after
# $3 seconds; further arguments go before the program (a guard).
record() {
    local home=$1 sync=$2 close_after=$3
    shift 3
    program "$home" VISTREL_TEST_OPEN="1:1920x1080" VISTREL_TEST_RECORD=1 VISTREL_TEST_STATS="$home/stats" \
        VISTREL_TEST_SECONDS="$close_after" LD_PRELOAD="$shim" SLOW_SYNC_SECONDS="$sync" \
        SLOW_SYNC_LOG="$home/syncs" "$@"
}

# "pictures audio" the file $1 holds, 0 for a stream ffprobe cannot read.
packets() {
    local counts
    counts=$(ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets -of csv=p=0 "$1" \
        2> /dev/null || true)
    awk -F, '{ n[$1] = $2 } END { printf "%d %d", n["video"], n["audio"] }' <<< "$counts"
}

# The syncs of file $2 in the shim's log $1 that returned before time $3,
# the time the last one returned, and how many of them began after time $4
# (0 unset).
recording_syncs() {
    awk -v file="$2" -v until="$3" -v since="${4:-0}" '{
        path = $0
        sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", path)
        if (path == file && $2 <= until) { count++; if ($2 > last) last = $2; if ($1 >= since) later++ }
    } END { printf "%d %.6f %d", count, last, later }' "$1"
}

now() { date +%s.%N; }

wait_for() {
    until [ -e "$1" ] || ! kill -0 "$2" 2> /dev/null; do sleep 0.02; done
}

# Prints "pictures audio" before the next start, the same after it, and the
# recording's syncs before the kill.
killed_run() {
    local home=$1 sync=$2 pid killed video
    record "$home" "$sync" $((seconds + 600)) > "$home/output" 2>&1 &
    pid=$!
    wait_for "$home/stats" "$pid"
    sleep "$seconds"
    kill -KILL "$pid"
    killed=$(now)
    wait "$pid" 2> /dev/null || true
    video=$(find "$home/Documents" -name '*.mp4' | head -1)
    [ -n "$video" ] || { echo "no recording: $(tail -3 "$home/output")" >&2; exit 1; }
    echo "$(packets "$video") " > "$home/row"
    program "$home" VISTREL_TEST_CLOSE=1 > /dev/null 2>&1 &
    wait $! || true
    echo "$(cat "$home/row")$(packets "$video") $(recording_syncs "$home/syncs" "$video" "$killed" | cut -d' ' -f1)"
}

# Prints the seconds from the stop to the last sync of the recording and to
# the program's exit, the pictures the file holds, its syncs and the syncs
# the stop began.
stopped_run() {
    local home=$1 sync=$2 ended stopped video synced
    # A stop that never ends is cut off rather than holding the bench.
    record "$home" "$sync" "$seconds" timeout -s KILL 1800 > "$home/output" 2>&1 &
    wait $! || true
    ended=$(now)
    stopped=$(stat -c %.9Y "$home/stats")
    video=$(find "$home/Documents" -name '*.mp4' | head -1)
    [ -n "$video" ] || { echo "no recording: $(tail -3 "$home/output")" >&2; exit 1; }
    read -r count last later <<< "$(recording_syncs "$home/syncs" "$video" "$ended" "$stopped")"
    awk -v stop="$stopped" -v end="$ended" -v last="$last" -v count="$count" -v later="$later" \
        -v pictures="$(packets "$video" | cut -d' ' -f1)" \
        'BEGIN { printf "%.2f %.2f %d %d %d", last - stop, end - stop, pictures, count, later }'
}

# The median of each column of the rows in file $1.
medians() {
    local columns column
    columns=$(head -1 "$1" | wc -w)
    for column in $(seq 1 "$columns"); do
        awk -v c="$column" '{ print $c }' "$1" | sort -g |
            awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s ", m }'
    done
}

if [ "$mode" = kill ]; then
    format="%-7s %-6s %15s %12s %14s %11s %15s %6s\n"
    printf "$format" "sync s" run "pictures before" "audio before" "pictures after" "audio after" "recording syncs" load
else
    format="%-7s %-6s %16s %11s %9s %15s %10s %6s\n"
    printf "$format" "sync s" run "to last sync s" "to exit s" pictures "recording syncs" "stop syncs" load
fi
for sync in $syncs; do
    : > "$work/rows"
    for run in $(seq 1 "$runs"); do
        home="$work/home-$sync-$run"
        mkdir -p "$home/Documents"
        : > "$home/syncs"
        if [ "$mode" = kill ]; then row=$(killed_run "$home" "$sync"); else row=$(stopped_run "$home" "$sync"); fi
        row="$row $(cut -d' ' -f1 /proc/loadavg)"
        echo "$row" >> "$work/rows"
        # shellcheck disable=SC2086
        printf "$format" "$sync" "$run" $row
    done
    # shellcheck disable=SC2046
    printf "$format" "$sync" median $(medians "$work/rows")
done
