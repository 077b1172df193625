#!/usr/bin/env bash
# Times kivo-bench --convert against the ffmpeg tool at identical settings on
# a generated clip (720x576, 25 fps, stereo 48 kHz) and prints, per case, the
# median wall-time ratio, the peak-memory ratio and whether the outputs'
# stream parameters match. A benchmark, not a test.
#
#   bench/compare-ffmpeg.sh [KIVO_BENCH] [SECONDS] [RUNS]
#     KIVO_BENCH  the driver (default build/bench/kivo-bench)
#     SECONDS     length of the generated clip (default 60)
#     RUNS        runs per tool and case, alternating (default 3)
set -euo pipefail
bench=$(realpath "${1:-build/bench/kivo-bench}")
seconds=${2:-60}
runs=${3:-3}
work=$(mktemp -d /tmp/kivo-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

src=source.mkv
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -ac 2 -c:v mpeg4 -q:v 3 -c:a pcm_s16le "$src"

# name | kivo-bench options | ffmpeg options | output | two-pass
cases=(
  "pal-dvd|--format dvd --vcodec mpeg2video --acodec ac3 --size 720x576 --rate 25 --vb 6000000 --ab 448000 --ar 48000 --ac 2|-f dvd -c:v mpeg2video -s 720x576 -r 25 -b:v 6000k -c:a ac3 -b:a 448k -ar 48000 -ac 2|out.vob|0"
  "ntsc-vcd|--format vcd --vcodec mpeg1video --acodec mp2 --size 352x240 --rate 30000/1001 --vb 1150000 --ab 224000 --ar 44100 --ac 2|-f vcd -c:v mpeg1video -s 352x240 -r 30000/1001 -b:v 1150k -c:a mp2 -b:a 224k -ar 44100 -ac 2|out.mpg|0"
  "mp4-mpeg4-aac|--vcodec mpeg4 --acodec aac --size 320x240 --vb 768000 --ab 128000 --ar 44100 --ac 2|-c:v mpeg4 -s 320x240 -b:v 768k -c:a aac -b:a 128k -ar 44100 -ac 2|out.mp4|0"
  "avi-mpeg4-mp3-2pass|--vcodec mpeg4 --acodec libmp3lame --size 640x480 --vb 1000000 --ab 128000 --ar 44100 --ac 2|-c:v mpeg4 -s 640x480 -b:v 1000k -c:a libmp3lame -b:a 128k -ar 44100 -ac 2|out.avi|1"
  "mp3-only|--vn --acodec libmp3lame --ab 128000 --ar 44100 --ac 2|-vn -c:a libmp3lame -b:a 128k -ar 44100 -ac 2|out.mp3|0"
)

# Runs a command; prints "wall_seconds peak_kb".
measure() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o mem.txt "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc -l) $(tail -1 mem.txt)"
}

kivo() { # options output pass
  local opts=$1 out=$2 pass=$3
  if [ "$pass" = 1 ]; then
    (cd k && measure "$bench" --convert "../$src" "$out" $opts --threads 1 --pass 1 && \
             measure "$bench" --convert "../$src" "$out" $opts --threads 1 --pass 2) | sum_runs
  else
    (cd k && measure "$bench" --convert "../$src" "$out" $opts --threads 1)
  fi
}

tool() { # options output pass
  local opts=$1 out=$2 pass=$3
  local base=(ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i "../$src" -threads 1 -g 12 -bf 0)
  if [ "$pass" = 1 ]; then
    (cd f && measure "${base[@]}" $opts -pass 1 "$out" && measure "${base[@]}" $opts -pass 2 "$out") | sum_runs
  else
    (cd f && measure "${base[@]}" $opts "$out")
  fi
}

# Two passes: times add up, memory is the larger.
sum_runs() { awk '{t += $1; if ($2 > m) m = $2} END {print t, m}'; }

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

params() { ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels -of csv=p=0 "$1"; }

printf "%-22s %10s %10s %8s %8s %6s\n" case kivo_s ffmpeg_s time memory match
for c in "${cases[@]}"; do
  IFS='|' read -r name kopts fopts out pass <<<"$c"
  rm -rf k f && mkdir -p k f
  : >k.times; : >f.times; : >k.mem; : >f.mem
  for ((i = 0; i < runs; i++)); do
    read -r t m < <(kivo "$kopts" "$out" "$pass"); echo "$t" >>k.times; echo "$m" >>k.mem
    read -r t m < <(tool "$fopts" "$out" "$pass"); echo "$t" >>f.times; echo "$m" >>f.mem
  done
  kt=$(median <k.times); ft=$(median <f.times)
  km=$(median <k.mem); fm=$(median <f.mem)
  match=no
  [ "$(params "k/$out")" = "$(params "f/$out")" ] && match=yes
  printf "%-22s %10.3f %10.3f %8.3f %8.3f %6s\n" "$name" "$kt" "$ft" \
    "$(echo "$kt / $ft" | bc -l)" "$(echo "$km / $fm" | bc -l)" "$match"
done
