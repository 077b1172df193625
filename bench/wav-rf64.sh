#!/usr/bin/env bash
# A WAV output past 4 GiB: converts HOURS of 48 kHz stereo sound (a FLAC file
# made by the ffmpeg tool) with the "WAV Format" profile (44.1 kHz stereo,
# 16 bits: 7 hours give 4.4 GB) and checks what a reader of the file sees:
# the result code, the header ("RF64" with a ds64 chunk whose sizes are the
# file's, or "RIFF" for a file under 4 GiB), and the length ffprobe reads,
# against the length of the source. Then the ffmpeg tool converts the same
# source with -rf64 auto, for the wall time and the size. Each big file is
# removed before the next is written; the work folder is removed at the end.
# A benchmark, not a test.
#
#   bench/wav-rf64.sh [KIVO_BENCH] [HOURS] [FOLDER]
#     KIVO_BENCH  the driver (default build/bench/kivo-bench)
#     HOURS       length of the sound (default 7)
#     FOLDER      where the work folder is made (default /tmp); it needs
#                 room for the source and one output (about 5.5 GB for 7 h)
#   bench/wav-rf64.sh --help    prints this text
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 0
fi
bench=$(realpath "${1:-build/bench/kivo-bench}")
hours=${2:-7}
seconds=$((hours * 3600))
folder=${3:-/tmp}
need=$((seconds * 44100 * 4 * 13 / 10 / 1024))  # KiB: output and source, with room
free=$(df -Pk "$folder" | awk 'NR == 2 { print $4 }')
if [ "$free" -lt "$need" ]; then
  echo "wav-rf64: $folder has $((free / 1024)) MiB free, $((need / 1024)) MiB needed" >&2
  exit 1
fi
work=$(mktemp -d "$folder/kivo-rf64-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -ac 2 -c:a flac source.flac

# le32 FILE OFFSET / le64 FILE OFFSET: a little-endian number of the header.
le32() { od -An -t u4 -j "$2" -N 4 --endian=little "$1" | tr -d ' '; }
le64() { od -An -t u8 -j "$2" -N 8 --endian=little "$1" | tr -d ' '; }

# report NAME FILE SECONDS: what a reader of FILE sees.
report() {
  local name=$1 file=$2 wall=$3
  local size magic probed
  size=$(stat -c %s "$file")
  magic=$(head -c 4 "$file")
  probed=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$file")
  printf '%-10s wall %8.1f s  size %12d  header %s' "$name" "$wall" "$size" "$magic"
  if [ "$magic" = RF64 ]; then
    # ds64 right after "WAVE": the RIFF size, the data size, the sample count.
    printf '  ds64 %s riff %d data %d' "$(head -c 16 "$file" | tail -c 4)" "$(le64 "$file" 20)" "$(le64 "$file" 28)"
    [ "$(le64 "$file" 20)" -eq $((size - 8)) ] && printf ' (riff size right)' || printf ' (RIFF SIZE WRONG)'
  else
    printf '  riff %d' "$(le32 "$file" 4)"
  fi
  printf '  ffprobe %s s of %d s\n' "$probed" "$seconds"
}

start=$(date +%s.%N)
set +e
"$bench" --convert source.flac out.wav --profile "WAV Format" > kivo.txt 2> kivo.err
code=$?
set -e
wall=$(echo "$(date +%s.%N) - $start" | bc -l)
echo "kivo-bench: result $code ($(sed -n 's/^text=//p' kivo.txt))"
grep -i "broken\|invalid for wav" kivo.err || true
if [ -e out.wav ]; then
  report kivo out.wav "$wall"
  rm -f out.wav
else
  echo "kivo-bench left no output"
fi

start=$(date +%s.%N)
ffmpeg -nostdin -hide_banner -loglevel error -y -i source.flac -ar 44100 -c:a pcm_s16le -rf64 auto tool.wav
wall=$(echo "$(date +%s.%N) - $start" | bc -l)
report ffmpeg tool.wav "$wall"
