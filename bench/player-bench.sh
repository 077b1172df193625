#!/usr/bin/env bash
# Measures what the preview shows and plays, headless: a 1280x720 25 fps
# source with a white picture and a 1 kHz beep at the start of every second,
# played plainly, paused, jumped while paused, and sought 5 s back while
# playing; and the same pictures with a sound track that ends at 8 s. Prints a
# table (see the README).
#   bench/player-bench.sh [BUILD_DIR] [SOUND_RATE]   (defaults: build, 32000)
# The sources are made once with the ffmpeg tool, into BUILD_DIR/bench-media.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rate=${2:-32000}
media="$build/bench-media"
mkdir -p "$media"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# flash_beep NAME SOUND_SECONDS: 30 s of pictures, sound for the given seconds.
# The sound is at 32 kHz: SDL's dummy device waits whole milliseconds between
# the 1024-sample pieces it takes, which is true time only when a piece lasts
# a whole number of milliseconds (32 ms); at 48 kHz it takes 21.33 ms of sound
# every 21 ms, 1.6 % fast, and the pictures, which keep the wall clock's rate,
# fall behind until the sync catches up. A real device keeps true time.
# Other rates are made on request (second argument).
flash_beep() {
  local name=$1 sound=$2
  [ -s "$media/$name" ] && return 0
  ff -f lavfi -i testsrc2=size=1280x720:rate=25:duration=30 \
    -f lavfi -i "aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.05):s=$rate:d=$sound" \
    -vf "drawbox=x=iw/2-80:y=ih/2-80:w=160:h=160:c=black:t=fill,drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,0.04)'" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -c:a aac -b:a 128k -ac 2 "$media/tmp.$name"
  mv -f "$media/tmp.$name" "$media/$name"
}
flash_beep flash_beep_720p_$rate.mp4 30
flash_beep flash_beep_${rate}_sound_8s.mp4 8

cmake --build "$build" --target kivo-player-bench >/dev/null
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$build/bench/kivo-player-bench" \
  "$media/flash_beep_720p_$rate.mp4" "$media/flash_beep_${rate}_sound_8s.mp4"
