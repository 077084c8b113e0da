# Sourced by the pipeline scripts: the ffmpeg command line that does our
# recording's work on N copies of one MJPEG camera file, inputs read at their
# frame rate (-re): decoded, composed as the recording lays N cameras out (one
# whole, two into 960x1080 halves, four into 960x540 quadrants), x264 at the
# recording's settings (lookahead threads as many as the machine has
# processors, as our encoder sets them, whatever the affinity), a 48 kHz
# stereo tone in AAC, MP4.
#   ffmpeg_recording N camera.mjpeg seconds out.mp4

ffmpeg_layout() {
    case $1 in
        1) echo "[0:v]null[v]" ;;
        2) echo "[0:v]scale=960:1080[a];[1:v]scale=960:1080[b];[a][b]hstack=inputs=2[v]" ;;
        4) echo "[0:v]scale=960:540[a];[1:v]scale=960:540[b];[2:v]scale=960:540[c];[3:v]scale=960:540[d];[a][b][c][d]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0[v]" ;;
        *) echo "unsupported camera count $1" >&2; return 1 ;;
    esac
}

ffmpeg_recording() {
    local n=$1 camera=$2 seconds=$3 out=$4 inputs=() i layout
    layout=$(ffmpeg_layout "$n")
    for ((i = 0; i < n; i++)); do
        inputs+=(-re -stream_loop -1 -f mjpeg -framerate 30 -i "$camera")
    done
    ffmpeg -hide_banner -loglevel error -y "${inputs[@]}" \
        -f lavfi -i "sine=frequency=1000:sample_rate=48000" \
        -filter_complex "$layout" -map "[v]" -map "$n:a" \
        -pix_fmt nv12 -c:v libx264 -preset faster -tune zerolatency -profile:v high \
        -b:v 3500k -maxrate 3500k -bufsize 3500k -g 30 -keyint_min 30 -bf 0 -threads 2 \
        -x264-params "sliced-threads=0:repeat-headers=1:open-gop=0:lookahead-threads=$(getconf _NPROCESSORS_ONLN)" \
        -r 30 -c:a aac -ac 2 -ar 48000 -t "$seconds" "$out"
}
