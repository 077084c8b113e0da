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
#   ping: the program runs on X display :N (-d; its own Xvfb and openbox,
#         started here) and records S seconds (5 unset) while window_ping
#         pings its window every 50 ms, as a window manager does. Prints the
#         longest a ping sent from the start of Record to 1 s after its end
#         (the main log's "CVistrelPreviewDlg::StartRecord enter" and
#         "... end") waited for its answer, and how long Record took.
# Each row ends with the machine's load (the one-minute average) after the
# run. Each T runs R times (1 unset), then a row of each column's median.
# -p: the build dir of the program to run (another tree's); the shim and
#     window_ping are taken from the build dir given.
# -f: only the video folder's disk is slow (SLOW_SYNC_FOLDER): the syncs of
#     the information folder and its notes take no longer than they do.
#   bench/crash/slow_sync.sh [-p program build dir] [-d display] [-f] [build dir] [kill|stop|ping] [sync seconds] [runs] [seconds]
#   bench/crash/slow_sync.sh -p ../old/build build kill "0 0.3 1.2 3 6" 3
#   bench/crash/slow_sync.sh -d 40 -f build ping 3 3
set -euo pipefail
source "$(dirname "$0")/../rig.sh"
program_build="" display="" video_disk_only=""
while getopts "p:d:f" option; do
    case $option in
        p) program_build=$OPTARG ;;
        d) display=$OPTARG ;;
        f) video_disk_only=1 ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
build=${1:-build} mode=${2:-kill} syncs=${3:-0 0.3 1.2 3 6} runs=${4:-1}
case $mode in
    kill) seconds=${5:-20} ;;
    stop) seconds=${5:-30} ;;
    ping) seconds=${5:-5} ;;
    *) echo "mode is kill, stop or ping, not $mode" >&2; exit 2 ;;
esac
[ "$mode" != ping ] || [ -n "$display" ] || { echo "ping needs a display number (-d)" >&2; exit 2; }
program=$(realpath "${program_build:-$build}/bin/vistrel_test_program")
shim=$(realpath "$build/bin/libslow_sync.so")
pinger=$(realpath "$build/bin/window_ping")
work=$(mktemp -d)
x_pids=()
trap 'for pid in "${x_pids[@]}"; do kill "$pid" 2> /dev/null || true; done; rm -rf "$work"' EXIT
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

# An X server of our own on display $display, with openbox managing it.
start_x() {
    Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
    x_pids+=($!)
    until DISPLAY=":$display" xprop -root > /dev/null 2>&1; do sleep 0.1; done
    DISPLAY=":$display" openbox > "$work/openbox.log" 2>&1 &
    x_pids+=($!)
    until DISPLAY=":$display" xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id"; do sleep 0.1; done
}

# The time of the main log's first line with text $2 in home $1, in seconds
# since the epoch.
logged_at() {
    local line
    line=$(find "$1" -name MainAppLog.log -exec grep -ah "$2" {} + | head -1)
    [ -n "$line" ] || { echo "no \"$2\" in the log" >&2; exit 1; }
    date -d "${line:0:23}" +%s.%N
}

# Prints the longest wait of a ping sent from the start of Record to 1 s
# after its end, and the seconds Record took.
pinged_run() {
    local home=$1 sync=$2 pid window began ended
    local slow_folder=${video_disk_only:+$home/Documents}
    record "$home" "$sync" "$seconds" DISPLAY=":$display" QT_QPA_PLATFORM=xcb SLOW_SYNC_FOLDER="$slow_folder" \
        > "$home/output" 2>&1 &
    pid=$!
    window=$(DISPLAY=":$display" timeout 120 xdotool search --sync --pid "$pid" --name "Vistrel Camera" | head -1)
    [ -n "$window" ] || { echo "no window: $(tail -3 "$home/output")" >&2; exit 1; }
    DISPLAY=":$display" "$pinger" "$window" 50 > "$home/pings"
    wait "$pid" || true
    began=$(logged_at "$home" "CVistrelPreviewDlg::StartRecord enter")
    ended=$(logged_at "$home" "CVistrelPreviewDlg::StartRecord end")
    awk -v began="$began" -v ended="$ended" '$1 >= began && $1 <= ended + 1 {
        wait = $2 == "-" ? 0 : $2 - $1
        if (wait > longest) longest = wait
    } END { printf "%.2f %.2f", longest, ended - began }' "$home/pings"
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
elif [ "$mode" = ping ]; then
    start_x
    format="%-7s %-6s %20s %18s %6s\n"
    printf "$format" "sync s" run "longest unanswered s" "Record s" load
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
        case $mode in
            kill) row=$(killed_run "$home" "$sync") ;;
            stop) row=$(stopped_run "$home" "$sync") ;;
            ping) row=$(pinged_run "$home" "$sync") ;;
        esac
        row="$row $(cut -d' ' -f1 /proc/loadavg)"
        echo "$row" >> "$work/rows"
        # shellcheck disable=SC2086
        printf "$format" "$sync" "$run" $row
    done
    # shellcheck disable=SC2046
    printf "$format" "$sync" median $(medians "$work/rows")
done
