# Sourced by the program benchmarks: the rig file of N cameras at 1920x1080
# MJPEG 30 fps (paced; a still quadrant picture, or the pictures of an MJPEG
# file played in a loop) and the microphones given as JSON entries.
#   rig_json N ['{"name": "Mic", "rate": 48000, "channels": 2, "tone": 1000}'] [pictures.mjpeg]
rig_json() {
    local n=$1 microphones=${2:-} cameras="" picture='{"kind": "quadrants"}'
    [ -n "${3:-}" ] && picture="{\"kind\": \"file\", \"path\": \"$3\"}"
    for i in $(seq 1 "$n"); do
        [ -n "$cameras" ] && cameras="$cameras,"
        cameras="$cameras{\"name\": \"Bench $i\", \"vid\": \"046d\", \"pid\": \"08$((20 + i))\",
          \"formats\": [{\"format\": \"MJPG\", \"width\": 1920, \"height\": 1080, \"intervals\": [[1, 30]]}],
          \"picture\": $picture}"
    done
    echo "{\"cameras\": [$cameras], \"microphones\": [$microphones]}"
}

# Ends the benchmark when the test copy of the program refused what its hooks
# asked of it (exit status $1 is 3), showing the reason it wrote into the
# file of its standard error, $2.
stop_if_refused() {
    [ "$1" != 3 ] && return 0
    grep "vistrel test hook refused" "$2" >&2
    exit 3
}
