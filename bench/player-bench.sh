#!/usr/bin/env bash
# Measures what the preview shows and plays, headless: a 1280x720 25 fps
# source with a white picture and a 1 kHz beep at the start of every second,
# played plainly, paused, jumped while paused, sought 5 s back while playing,
# and sent back to its start by Backward at 8 s; and the same pictures with a
# sound track that ends at 8 s. Then, in another table, two films played to
# their end: a 3GP phone clip (176x144 H.263, AMR-NB sound whose packets are
# 32 bytes) with the same flashes and beeps, and the Windows Media sample
# (WMV3 and WMA sound, read through the "wmv" input). Then a recording of
# four 15 s H.264/AAC pieces joined end to end, each restarting its clock, with
# the same flashes and beeps, played across its joins: plainly, paused, and
# sought into its later pieces by the slider and by Forward, and sought by
# bytes by the slider and the jump buttons, playing and paused (the first
# picture and sound after each seek, and the flashes after it); the same for
# twelve 5 s MPEG-2/MP2 pieces in a transport and a program stream. Last, twenty
# 5 s pieces (H.264/AAC in a transport stream, MPEG-2/MP2 in a program stream)
# played whole from start to end and sought into. Prints the tables (see the
# README).
#   bench/player-bench.sh [BUILD_DIR] [SOUND_RATE]   (defaults: build, 32000)
# The sources are made once with the ffmpeg tool, into BUILD_DIR/bench-media.
#   bench/player-bench.sh --help    prints this text
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 0
fi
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
# The phone clip: 30 s at 15 fps, its sound at 8 kHz (1024 samples last
# 128 ms, a whole number of milliseconds as above).
phone=flash_beep_phone.3gp
if [ ! -s "$media/$phone" ]; then
  ff -f lavfi -i testsrc2=size=176x144:rate=15:duration=30 \
    -f lavfi -i "aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.05):s=8000:d=30" \
    -vf "drawbox=x=iw/4:y=ih/4:w=iw/2:h=ih/2:c=black:t=fill,drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,0.04)'" \
    -c:v h263 -q:v 3 -c:a libopencore_amrnb -b:a 12.2k -ac 1 "$media/tmp.$phone"
  mv -f "$media/tmp.$phone" "$media/$phone"
fi

# The joined recording: one 15 s transport stream piece, four times over.
joined=flash_beep_joined_4x15s_$rate.ts
if [ ! -s "$media/$joined" ]; then
  ff -f lavfi -i testsrc2=size=1280x720:rate=25:duration=15 \
    -f lavfi -i "aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.05):s=$rate:d=15" \
    -vf "drawbox=x=iw/2-80:y=ih/2-80:w=160:h=160:c=black:t=fill,drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,0.04)'" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -c:a aac -b:a 128k -ac 2 -f mpegts "$media/tmp.piece.ts"
  cat "$media/tmp.piece.ts" "$media/tmp.piece.ts" "$media/tmp.piece.ts" "$media/tmp.piece.ts" > "$media/tmp.$joined"
  rm -f "$media/tmp.piece.ts"
  mv -f "$media/tmp.$joined" "$media/$joined"
fi

# Twelve 5 s pieces with the same flashes and beeps (160x120, 48 kHz sound,
# a picture group a second long): MPEG-2/MP2 in a transport stream and in a
# program stream, played alone after the others (their seeks above all).
piece5="color=black:s=160x120:r=25:d=5,drawbox=w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.04)'"
beep5="aevalsrc='if(lt(mod(t,1),0.05),0.5*sin(2*PI*1000*t),0)':s=48000:d=5"
for kind in ts vob; do
  name=flash_beep_joined_12x5s_mpeg2.$kind
  [ -s "$media/$name" ] && continue
  ff -f lavfi -i "$piece5" -f lavfi -i "$beep5" -c:v mpeg2video -q:v 5 -g 25 -c:a mp2 -b:a 128k \
    -f "$([ $kind = ts ] && echo mpegts || echo vob)" "$media/tmp.piece.$kind"
  for i in 1 2 3 4 5 6 7 8 9 10 11 12; do cat "$media/tmp.piece.$kind"; done > "$media/tmp.$name"
  rm -f "$media/tmp.piece.$kind"
  mv -f "$media/tmp.$name" "$media/$name"
done

# Twenty 5 s pieces (100 s) with the same flashes and beeps: H.264/AAC in a
# transport stream (its sound at SOUND_RATE, which the dummy device keeps true
# time at: at 48 kHz the pictures fall behind their sound between joins) and
# MPEG-2/MP2 in a program stream, played whole from start to end after the
# others, then sought into.
for kind in ts vob; do
  name=flash_beep_joined_20x5s.$kind
  [ $kind = ts ] && name=flash_beep_joined_20x5s_$rate.ts
  [ -s "$media/$name" ] && continue
  if [ $kind = ts ]; then
    ff -f lavfi -i "$piece5" -f lavfi -i "${beep5/s=48000/s=$rate}" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
      -c:a aac -b:a 128k -f mpegts "$media/tmp.piece.$kind"
  else
    ff -f lavfi -i "$piece5" -f lavfi -i "$beep5" -c:v mpeg2video -q:v 5 -g 25 -c:a mp2 -b:a 128k \
      -f vob "$media/tmp.piece.$kind"
  fi
  for i in $(seq 20); do cat "$media/tmp.piece.$kind"; done > "$media/tmp.$name"
  rm -f "$media/tmp.piece.$kind"
  mv -f "$media/tmp.$name" "$media/$name"
done

cmake --build "$build" --target kivo-player-bench >/dev/null
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$build/bench/kivo-player-bench" \
  "$media/flash_beep_720p_$rate.mp4" "$media/flash_beep_${rate}_sound_8s.mp4" \
  --phone "$media/$phone" --wmv tests/fixtures/wmv3-wmav2-208x160-30s.wmv --joined "$media/$joined" || status=1
for run in "--joined 12x5s_mpeg2.ts" "--joined 12x5s_mpeg2.vob" "--whole 20x5s_$rate.ts" "--whole 20x5s.vob"; do
  read -r how name <<< "$run"
  echo
  echo "## flash_beep_joined_$name"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$build/bench/kivo-player-bench" \
    "$how" "$media/flash_beep_joined_$name" || status=1
done
exit "${status:-0}"
