#!/bin/bash
# A camera-like MJPEG source for the pipeline benches: three seconds of
# 1920x1080 pictures at 30 fps, 4:2:2 at webcam quality (about 250 KB each),
# played in a loop by the rig and by the ffmpeg side. A still, textured
# background; a subject swaying a few pixels per picture; a small object
# crossing at 30 pixels per picture (off screen where the loop joins); and
# sensor noise of a few levels that changes every picture. Every random
# source is seeded, so the file is the same on every run.
#
#   bench/pipeline/camera_source.sh out.mjpeg [quality]   (ffmpeg's -q:v, default 5)
set -euo pipefail

out=${1:?usage: camera_source.sh out.mjpeg [quality]}
quality=${2:-5}
seconds=3

background="color=c=gray:s=1920x1080:r=30:d=0.02,
geq=lum='128+40*sin(X/97)*cos(Y/71)+30*sin((X+Y)/301)':cb='128+18*sin(X/400)':cr='128+14*cos(Y/300)',
noise=alls=30:allf=u:all_seed=7,gblur=sigma=0.7,loop=loop=$((seconds * 30 - 1)):size=1[background]"
subject="color=c=0xb07850:s=420x620:r=30:d=$seconds,format=yuva420p,
geq=lum='p(X,Y)+20*sin(X/9)':cb='cb(X,Y)':cr='cr(X,Y)':a='if(lt(pow((X-210)/210,2)+pow((Y-330)/330,2),1),255,0)'[subject]"
object="color=c=0x30c040:s=80x80:r=30:d=$seconds[object]"
scene="[background][subject]overlay=x='750+5*sin(2*PI*t/$seconds)':y=460[still];
[still][object]overlay=x='mod(900*t,$((seconds * 900)))-390':y=300,
noise=alls=6:allf=t+u:all_seed=11,format=yuvj422p"

# One filter thread: the temporal noise draws from one generator per plane,
# which several threads would share in no fixed order.
ffmpeg -hide_banner -loglevel error -y -filter_complex_threads 1 -filter_complex "$background;$subject;$object;$scene" \
    -frames:v $((seconds * 30)) -c:v mjpeg -q:v "$quality" -bitexact -f mjpeg "$out"
