#!/usr/bin/env bash
# The measured length of a big joined recording and what measuring it costs:
# one 60 s piece of 720x576 MPEG-2 at 8 Mb/s with MP2 sound (made by the
# ffmpeg tool), joined with cat PIECES times into one MPEG-TS file (68
# pieces: 4.3 GB, 68 min), every piece's clock from the same start. The file
# is opened and probed by kivo-bench --probe three times, and the single
# piece once: prints the measured length against the truth (the
# piece's length times PIECES), the error, and the wall time of each probe;
# the measure's cost is the joined file's time less the single piece's. The
# work folder is removed at the end. A benchmark, not a test.
#
#   bench/source-length.sh [KIVO_BENCH] [PIECES] [FOLDER]
#     KIVO_BENCH  the driver (default build/bench/kivo-bench)
#     PIECES      pieces joined (default 68)
#     FOLDER      where the work folder is made (default /tmp); it needs
#                 room for the joined file (64 MB a piece)
#   bench/source-length.sh --help    prints this text
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 0
fi
bench=$(realpath "${1:-build/bench/kivo-bench}")
pieces=${2:-68}
folder=${3:-/tmp}
need=$(((pieces + 1) * 64 * 1024))  # KiB
free=$(df -Pk "$folder" | awk 'NR == 2 { print $4 }')
if [ "$free" -lt "$need" ]; then
  echo "source-length: $folder has $((free / 1024)) MiB free, $((need / 1024)) MiB needed" >&2
  exit 1
fi
work=$(mktemp -d "$folder/kivo-length-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=60" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" -c:v mpeg2video -b:v 8M -minrate 8M \
  -maxrate 8M -bufsize 1835k -c:a mp2 -b:a 192k -f mpegts piece.ts
for _ in $(seq "$pieces"); do cat piece.ts; done > joined.ts

# probe FILE: prints "<duration_us> <length_measured> <seconds of wall time>".
probe() {
  local start end out
  start=$(date +%s.%N)
  out=$("$bench" --probe "$1" 2>/dev/null)
  end=$(date +%s.%N)
  echo "$(sed -n 's/^duration_us=//p' <<< "$out") $(sed -n 's/^length_measured=//p' <<< "$out") \
$(echo "$end - $start" | bc -l)"
}

read -r piece_us _ piece_wall <<< "$(probe piece.ts)"
truth_us=$((piece_us * pieces))
echo "joined.ts: $pieces pieces, $(stat -c %s joined.ts) bytes, truth $(echo "$truth_us / 1000000" | bc -l | cut -c1-8) s"
printf 'single piece probe: %.3f s\n' "$piece_wall"
for run in 1 2 3; do
  read -r us measured wall <<< "$(probe joined.ts)"
  printf 'run %d: measured %.2f s (length_measured=%s), error %+.3f %%, probe %.3f s, measure about %.3f s\n' \
    "$run" "$(echo "$us / 1000000" | bc -l)" "$measured" "$(echo "($us - $truth_us) * 100 / $truth_us" | bc -l)" \
    "$wall" "$(echo "$wall - $piece_wall" | bc -l)"
done
