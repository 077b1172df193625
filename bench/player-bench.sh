#!/usr/bin/env bash
# Plays a 1280x720 25 fps source with sound for 10 s headless and reports the
# pictures shown late or dropped and the worst audio/video drift.
#   bench/player-bench.sh [BUILD_DIR]      (default: build)
# The source is made once with the ffmpeg tool, into BUILD_DIR/bench-media.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
media="$build/bench-media"
mkdir -p "$media"
src="$media/hd720_25fps_tone_12s.mp4"
if [ ! -s "$src" ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i testsrc2=size=1280x720:rate=25:duration=12 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=12 -ac 2 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -c:a aac -b:a 128k -shortest "$media/tmp.mp4"
  mv -f "$media/tmp.mp4" "$src"
fi
cmake --build "$build" --target kivo-player-bench >/dev/null
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$build/bench/kivo-player-bench" "$src" 10
