# Sourced by the program benchmarks: the rig file of N cameras at 1920x1080
# MJPEG 30 fps (paced, a still quadrant picture) and the microphones given as
# JSON entries.
#   rig_json N ['{"name": "Mic", "rate": 48000, "channels": 2, "tone": 1000}']
rig_json() {
    local n=$1 microphones=${2:-} cameras=""
    for i in $(seq 1 "$n"); do
        [ -n "$cameras" ] && cameras="$cameras,"
        cameras="$cameras{\"name\": \"Bench $i\", \"vid\": \"046d\", \"pid\": \"08$((20 + i))\",
          \"formats\": [{\"format\": \"MJPG\", \"width\": 1920, \"height\": 1080, \"intervals\": [[1, 30]]}],
          \"picture\": {\"kind\": \"quadrants\"}}"
    done
    echo "{\"cameras\": [$cameras], \"microphones\": [$microphones]}"
}
