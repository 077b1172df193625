#!/usr/bin/env bash
# Times kivo-bench --convert against the ffmpeg tool at identical settings on
# generated clips and prints, per case, the median wall-time ratio, the
# peak-memory ratio and whether the two outputs
# are the same to a user: "same" only when every stream agrees in codec and
# profile, picture size, sample and display aspect, frame rate, pixel format,
# sample format, sample rate and channels, packet count (within 1 %) and
# length (within one frame), and for H.264 in the encoder's settings string.
# The differences of each case are printed under the table. A benchmark, not
# a test.
#
# The clips: 720x576 at 25 fps with stereo 48 kHz sound (most cases); a
# 640x360 phone clip whose display matrix turns it upright to 360x640; 720x576
# at 50 fps; 720x576 at 25 fps with 5.1 sound; a phone recording with about
# 30 pictures a second at irregular times on a 90 kHz clock (its nominal rate
# reads 90000); and a TV recording of two MPEG-TS halves joined with cat,
# whose timestamps start again at the join.
# Eight H.264/AAC MPEG-TS pieces joined with cat, a white flash and a 1 kHz
# beep at the start of every second; the same pieces with AC-3 sound, and
# eight MPEG-2/AC-3 program-stream pieces (DVD titles), whose last sound comes
# after the next piece's first pictures; and an MPEG-TS recording with the
# same flashes and beeps whose pictures drop out for a quarter of its length
# and half a second while the sound runs on (a picture after the gap shown
# anywhere but at its own time lands half a second from its beep; the tool
# writes no picture after the first one there). For these cases the table's verdict also needs
# every flash within 45 ms of its beep (or no farther than in the tool's
# output), measured from the decoded timestamps; both figures are printed
# under the table.
# The two-track film: 720x576 at 25 fps with stereo 48 kHz AAC (the default
# track) and then mono 16 kHz MP3; its sound settings come from the first.
#
#   bench/compare-ffmpeg.sh [KIVO_BENCH] [SECONDS] [RUNS]
#     KIVO_BENCH  the driver (default build/bench/kivo-bench)
#     SECONDS     length of the generated clips (default 60)
#     RUNS        runs per tool and case, alternating (default 3)
#   bench/compare-ffmpeg.sh --help    prints this text
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 0
fi
bench=$(realpath "${1:-build/bench/kivo-bench}")
seconds=${2:-60}
runs=${3:-3}
work=$(mktemp -d /tmp/kivo-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

gen() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tone="sine=frequency=440:sample_rate=48000:duration=$seconds"
gen -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$seconds" -f lavfi -i "$tone" \
  -ac 2 -c:v mpeg4 -q:v 3 -c:a pcm_s16le source.mkv
# The phone clip's turn is set on a copy (the tool writes the matrix there).
gen -f lavfi -i "testsrc2=size=640x360:rate=30:duration=$seconds" -f lavfi -i "$tone" \
  -ac 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k upright.mp4
gen -i upright.mp4 -c copy -metadata:s:v:0 rotate=90 rotated.mp4
gen -f lavfi -i "testsrc2=size=720x576:rate=50:duration=$seconds" -f lavfi -i "$tone" \
  -ac 2 -c:v mpeg4 -q:v 3 -c:a pcm_s16le p50.mkv
gen -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$seconds" -f lavfi -i "$tone" \
  -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:v mpeg4 -q:v 3 -c:a pcm_s16le surround.mkv
gen -f lavfi -i "testsrc2=size=640x360:rate=30:duration=$seconds" -f lavfi -i "$tone" \
  -vf "settb=1/90000,setpts='(N/30+0.011*sin(N*1.7))/TB'" -fps_mode passthrough -enc_time_base:v 1/90000 \
  -ac 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -video_track_timescale 90000 vfr.mp4
half=$(echo "$seconds / 2" | bc -l)
for piece in 1 2; do
  gen -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$half" -f lavfi -i "$tone" -t "$half" \
    -ac 2 -c:v mpeg2video -q:v 3 -c:a mp2 -b:a 192k -f mpegts "half$piece.ts"
done
cat half1.ts half2.ts > joined.ts
piece=$(echo "$seconds / 8" | bc -l)
gen -f lavfi -i "color=black:s=720x576:r=25:d=$piece,drawbox=w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.04)'" \
  -f lavfi -i "aevalsrc='if(lt(mod(t,1),0.05),0.5*sin(2*PI*1000*t),0)':s=48000:d=$piece" \
  -ac 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -f mpegts piece.ts
cat piece.ts piece.ts piece.ts piece.ts piece.ts piece.ts piece.ts piece.ts > joined8.ts
gen -f lavfi -i "color=black:s=720x576:r=25:d=$piece,drawbox=w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.04)'" \
  -f lavfi -i "aevalsrc='if(lt(mod(t,1),0.05),0.5*sin(2*PI*1000*t),0)':s=48000:d=$piece" \
  -ac 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a ac3 -b:a 192k -f mpegts piece_ac3.ts
cat piece_ac3.ts piece_ac3.ts piece_ac3.ts piece_ac3.ts piece_ac3.ts piece_ac3.ts piece_ac3.ts piece_ac3.ts \
  > joined8_ac3.ts
gen -f lavfi -i "color=black:s=720x576:r=25:d=$piece,drawbox=w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.04)'" \
  -f lavfi -i "aevalsrc='if(lt(mod(t,1),0.05),0.5*sin(2*PI*1000*t),0)':s=48000:d=$piece" \
  -ac 2 -c:v mpeg2video -b:v 6000k -c:a ac3 -b:a 192k -f vob piece_ac3.vob
cat piece_ac3.vob piece_ac3.vob piece_ac3.vob piece_ac3.vob piece_ac3.vob piece_ac3.vob piece_ac3.vob piece_ac3.vob \
  > joined8_ac3.vob
quarter=$(echo "$seconds / 4" | bc -l)
gen -f lavfi -i "color=black:s=720x576:r=25:d=$seconds,drawbox=w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.04)'" \
  -f lavfi -i "aevalsrc='if(lt(mod(t,1),0.05),0.5*sin(2*PI*1000*t),0)':s=48000:d=$seconds" \
  -vf "select='not(between(t,$quarter,2*$quarter+0.499))'" -fps_mode passthrough \
  -ac 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -f mpegts dropout.ts
gen -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$seconds" -f lavfi -i "$tone" \
  -f lavfi -i "sine=frequency=880:sample_rate=16000:duration=$seconds" -map 0:v -map 1:a -map 2:a \
  -c:v mpeg4 -q:v 3 -c:a:0 aac -ac:a:0 2 -b:a:0 128k -c:a:1 libmp3lame -ac:a:1 1 -b:a:1 32k \
  -disposition:a:0 default -disposition:a:1 0 two_tracks.mkv

# name | kivo-bench options | ffmpeg options | output | two-pass | source
# Both sides run their codecs on one thread: the tool with -threads 1, the
# engine with the option pair threads=1 (its thread field at the default
# leaves each encoder its own thread count).
cases=(
  "pal-dvd|--format dvd --vcodec mpeg2video --acodec ac3 --size 720x576 --rate 25 --vb 6000000 --ab 448000 --ar 48000 --ac 2|-f dvd -c:v mpeg2video -s 720x576 -r 25 -b:v 6000k -c:a ac3 -b:a 448k -ar 48000 -ac 2|out.vob|0|source.mkv"
  "ntsc-vcd|--format vcd --vcodec mpeg1video --acodec mp2 --size 352x240 --rate 30000/1001 --vb 1150000 --ab 224000 --ar 44100 --ac 2|-f vcd -c:v mpeg1video -s 352x240 -r 30000/1001 -b:v 1150k -c:a mp2 -b:a 224k -ar 44100 -ac 2|out.mpg|0|source.mkv"
  "mp4-mpeg4-aac|--vcodec mpeg4 --acodec aac --size 320x240 --vb 768000 --ab 128000 --ar 44100 --ac 2|-c:v mpeg4 -s 320x240 -b:v 768k -c:a aac -b:a 128k -ar 44100 -ac 2|out.mp4|0|source.mkv"
  "avi-mpeg4-mp3-2pass|--vcodec mpeg4 --acodec libmp3lame --size 640x480 --vb 1000000 --ab 128000 --ar 44100 --ac 2|-c:v mpeg4 -s 640x480 -b:v 1000k -c:a libmp3lame -b:a 128k -ar 44100 -ac 2|out.avi|1|source.mkv"
  "mp3-only|--vn --acodec libmp3lame --ab 128000 --ar 44100 --ac 2|-vn -c:a libmp3lame -b:a 128k -ar 44100 -ac 2|out.mp3|0|source.mkv"
  "mp4-h264-aac|--vcodec libx264 --acodec aac --size 640x360 --vb 800000 --ab 128000 --ar 44100 --ac 2|-c:v libx264 -s 640x360 -b:v 800k -c:a aac -b:a 128k -ar 44100 -ac 2|out.mp4|0|source.mkv"
  "rotated-phone-h264|--vcodec libx264 --acodec aac --vb 800000 --ab 128000 --ar 44100 --ac 2|-c:v libx264 -b:v 800k -c:a aac -b:a 128k -ar 44100 -ac 2|out.mp4|0|rotated.mp4"
  "50p-to-25-mpeg4|--vcodec mpeg4 --acodec aac --rate 25 --vb 2000000 --ab 128000 --ar 48000 --ac 2|-c:v mpeg4 -r 25 -b:v 2000k -c:a aac -b:a 128k -ar 48000 -ac 2|out.mp4|0|p50.mkv"
  "5.1-ac3|--vcodec mpeg2video --acodec ac3 --vb 6000000 --ab 448000 --ar 48000 --ac 6|-c:v mpeg2video -b:v 6000k -c:a ac3 -b:a 448k -ar 48000 -ac 6|out.mkv|0|surround.mkv"
  "vfr-phone-mp4|--vcodec mpeg4 --acodec aac --size 320x240 --vb 768000 --ab 128000 --ar 44100 --ac 2|-c:v mpeg4 -s 320x240 -b:v 768k -c:a aac -b:a 128k -ar 44100 -ac 2|out.mp4|0|vfr.mp4"
  "joined-ts-dvd|--format dvd --vcodec mpeg2video --acodec ac3 --size 720x480 --rate 30000/1001 --vb 6000000 --ab 448000 --ar 48000 --ac 2|-f dvd -c:v mpeg2video -s 720x480 -r 30000/1001 -b:v 6000k -c:a ac3 -b:a 448k -ar 48000 -ac 2|out.vob|0|joined.ts"
  "joined-8-dvd|--format dvd --vcodec mpeg2video --acodec ac3 --size 720x480 --rate 30000/1001 --vb 6000000 --ab 448000 --ar 48000 --ac 2|-f dvd -c:v mpeg2video -s 720x480 -r 30000/1001 -b:v 6000k -c:a ac3 -b:a 448k -ar 48000 -ac 2|out.vob|0|joined8.ts"
  "joined-8-mp4|--vcodec mpeg4 --acodec aac --size 320x240 --vb 768000 --ab 128000 --ar 44100 --ac 2|-c:v mpeg4 -s 320x240 -b:v 768k -c:a aac -b:a 128k -ar 44100 -ac 2|out.mp4|0|joined8.ts"
  # An encoder of one rate and one channel asked for the profile's 44.1 kHz
  # stereo: the engine takes 8 kHz mono, as the tool is told to.
  "3gp-amr-nb|--format 3gp --vcodec mpeg4 --acodec libopencore_amrnb --size 176x144 --vb 256000 --ab 12200 --ar 44100 --ac 2|-f 3gp -c:v mpeg4 -s 176x144 -b:v 256k -c:a libopencore_amrnb -b:a 12.2k -ar 8000 -ac 1|out.3gp|0|source.mkv"
  "joined-8-ac3-dvd|--format dvd --vcodec mpeg2video --acodec ac3 --size 720x480 --rate 30000/1001 --vb 6000000 --ab 448000 --ar 48000 --ac 2|-f dvd -c:v mpeg2video -s 720x480 -r 30000/1001 -b:v 6000k -c:a ac3 -b:a 448k -ar 48000 -ac 2|out.vob|0|joined8_ac3.ts"
  "joined-8-ac3-mp4|--vcodec mpeg4 --acodec aac --size 320x240 --vb 768000 --ab 128000 --ar 44100 --ac 2|-c:v mpeg4 -s 320x240 -b:v 768k -c:a aac -b:a 128k -ar 44100 -ac 2|out.mp4|0|joined8_ac3.ts"
  "joined-8-vob-mp4|--vcodec mpeg4 --acodec aac --size 320x240 --vb 768000 --ab 128000 --ar 44100 --ac 2|-c:v mpeg4 -s 320x240 -b:v 768k -c:a aac -b:a 128k -ar 44100 -ac 2|out.mp4|0|joined8_ac3.vob"
  "dropout-mp4|--vcodec mpeg4 --acodec aac --size 320x240 --vb 768000 --ab 128000 --ar 44100 --ac 2|-c:v mpeg4 -s 320x240 -b:v 768k -c:a aac -b:a 128k -ar 44100 -ac 2|out.mp4|0|dropout.ts"
  # No rate or channels given: both sides take the default (first) track's.
  "two-track-film|--vcodec mpeg4 --acodec aac --size 320x240 --vb 768000 --ab 128000|-map 0:v -map 0:a:0 -c:v mpeg4 -s 320x240 -b:v 768k -c:a aac -b:a 128k|out.mp4|0|two_tracks.mkv"
)

# Runs a command; prints "wall_seconds peak_kb".
measure() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o mem.txt "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc -l) $(tail -1 mem.txt)"
}

kivo() { # options output pass source
  local opts=$1 out=$2 pass=$3 src=$4
  if [ "$pass" = 1 ]; then
    (cd k && measure "$bench" --convert "../$src" "$out" $opts --option threads=1 --pass 1 && \
             measure "$bench" --convert "../$src" "$out" $opts --option threads=1 --pass 2) | sum_runs
  else
    (cd k && measure "$bench" --convert "../$src" "$out" $opts --option threads=1)
  fi
}

tool() { # options output pass source
  local opts=$1 out=$2 pass=$3 src=$4
  local base=(ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i "../$src" -threads 1)
  if [ "$pass" = 1 ]; then
    (cd f && measure "${base[@]}" $opts -pass 1 "$out" && measure "${base[@]}" $opts -pass 2 "$out") | sum_runs
  else
    (cd f && measure "${base[@]}" $opts "$out")
  fi
}

# Two passes: times add up, memory is the larger.
sum_runs() { awk '{t += $1; if ($2 > m) m = $2} END {print t, m}'; }

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# One line per audio or video stream, in stream order:
#   type|codec|profile|WxH|sar|dar|rate|pix_fmt|sample_fmt|sample_rate|channels|packets|seconds
# seconds: from the first packet's start to the last one's end.
describe() {
  local file=$1
  local -A count=()  # streams of each type so far
  ffprobe -v error -count_packets -show_entries \
    stream=codec_type,codec_name,profile,width,height,sample_aspect_ratio,display_aspect_ratio,avg_frame_rate,pix_fmt,sample_fmt,sample_rate,channels,nb_read_packets \
    -of default=nw=0 "$file" | awk -F= '
      /^\[STREAM\]/ { delete s; next }
      /^\[\/STREAM\]/ {
        if (s["codec_type"] != "video" && s["codec_type"] != "audio") next
        v = (s["codec_type"] == "video")
        printf "%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s\n", s["codec_type"], s["codec_name"], s["profile"],
          v ? s["width"] "x" s["height"] : "-", v ? s["sample_aspect_ratio"] : "-", v ? s["display_aspect_ratio"] : "-",
          v ? s["avg_frame_rate"] : "-", v ? s["pix_fmt"] : "-", v ? "-" : s["sample_fmt"],
          v ? "-" : s["sample_rate"], v ? "-" : s["channels"], s["nb_read_packets"]
        next
      }
      { s[$1] = substr($0, length($1) + 2) }' | while IFS= read -r line; do
    local type=${line%%|*} index n
    n=${count[$type]:-0}; count[$type]=$((n + 1))
    # The n-th stream of this type, counted among streams of its type only.
    index=$(ffprobe -v error -show_entries stream=index,codec_type -of csv=p=0 "$file" </dev/null |
            awk -F, -v t="$type" -v n="$n" '$2 == t { if (k++ == n) print $1 }')
    echo "$line|$(stream_seconds "$file" "$index")"
  done
}

# Length of one stream from its packets.
stream_seconds() {
  ffprobe -v error -select_streams "$2" -show_entries packet=pts_time,dts_time,duration_time -of csv=p=0 "$1" </dev/null |
    awk -F, '{ t = ($1 != "N/A" && $1 != "") ? $1 : $2; if (t == "N/A" || t == "") next
               d = ($3 != "N/A" && $3 != "") ? $3 : 0
               if (first == "" || t < first) first = t; if (t + d > end) end = t + d }
             END { if (first == "") print 0; else printf "%.4f\n", end - first }'
}

# The x264 settings string of a file's H.264 stream ("" when none).
x264_settings() { grep -a -o 'options: [ -~]*' "$1" | head -1 || true; }

# Compares two descriptions; prints one line per difference, nothing when
# they agree.
differences() { # kivo_file tool_file
  local a b
  a=$(describe "$1"); b=$(describe "$2")
  paste -d'\n' <(echo "$a") <(echo "$b") | awk -F'|' '
    NR % 2 == 1 { split($0, k, "|"); next }
    {
      split($0, f, "|")
      n = (NR / 2) - 1
      name = k[1] " stream " n
      split("type codec profile size sar dar frame_rate pix_fmt sample_fmt sample_rate channels", label, " ")
      for (i = 1; i <= 11; i++)
        if (k[i] != f[i]) printf "  %s: %s %s (ffmpeg %s)\n", name, label[i], k[i], f[i]
      if (k[12] + 0 > f[12] * 1.01 || k[12] + 0 < f[12] * 0.99)
        printf "  %s: packets %s (ffmpeg %s)\n", name, k[12], f[12]
      # One frame: a picture at the frame rate, else the mean packet length.
      frame = f[13] / (f[12] > 0 ? f[12] : 1)
      if (k[1] == "video" && split(f[7], r, "/") == 2 && r[1] > 0) frame = r[2] / r[1]
      d = k[13] - f[13]; if (d < 0) d = -d
      if (d > frame + 0.0005) printf "  %s: length %.3f s (ffmpeg %.3f s)\n", name, k[13], f[13]
    }'
  local sa sb
  sa=$(echo "$a" | wc -l); sb=$(echo "$b" | wc -l)
  [ "$sa" = "$sb" ] || echo "  streams: $sa (ffmpeg $sb)"
  if echo "$b" | grep -q '^video|h264|'; then
    local xa xb
    xa=$(x264_settings "$1"); xb=$(x264_settings "$2")
    if [ "$xa" != "$xb" ]; then
      echo "  x264 settings differ:"
      diff <(tr ' ' '\n' <<<"$xa") <(tr ' ' '\n' <<<"$xb") | grep '^[<>]' | sed 's/^</    kivo:  /; s/^>/    ffmpeg:/' || true
    fi
  fi
}

# The largest distance in ms from a flash (mean luma turning past 128) to the
# nearest beep (a 1 ms stretch past -20 dBFS after a quarter second of quiet),
# both placed by their decoded timestamps.
flash_to_beep_ms() {
  local f=$1
  {
    ffprobe -v error -f lavfi -i "movie=$f,signalstats" -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG \
      -of csv=p=0 </dev/null | awk -F, '$1 != "" { if ($2 > 128 && prev <= 128) print "f", $1; prev = $2 }'
    ffprobe -v error -f lavfi -i "amovie=$f,aformat=channel_layouts=mono,asetnsamples=n=48:p=0,astats=metadata=1:reset=1" \
      -show_entries frame=pts_time:frame_tags=lavfi.astats.Overall.Peak_level -of csv=p=0 </dev/null |
      awk -F, -v quiet=1000000 '$1 != "" { loud = ($2 != "-inf" && $2 + 0 > -20)
                                           if (loud && quiet > 250) print "b", $1; quiet = loud ? 0 : quiet + 1 }'
  } | awk '$1 == "f" { f[++nf] = $2 } $1 == "b" { b[++nb] = $2 }
           END { w = 0
                 for (i = 1; i <= nf; i++) {
                   m = 1e9
                   for (j = 1; j <= nb; j++) { d = b[j] - f[i]; if (d < 0) d = -d; if (d < m) m = d }
                   if (m > w) w = m
                 }
                 printf "%.0f\n", w * 1000 }'
}

report=""
sync_report=""
printf "%-22s %10s %10s %8s %8s %6s\n" case kivo_s ffmpeg_s time memory outputs
for c in "${cases[@]}"; do
  IFS='|' read -r name kopts fopts out pass src <<<"$c"
  rm -rf k f && mkdir -p k f
  : >k.times; : >f.times; : >k.mem; : >f.mem
  for ((i = 0; i < runs; i++)); do
    read -r t m < <(kivo "$kopts" "$out" "$pass" "$src"); echo "$t" >>k.times; echo "$m" >>k.mem
    read -r t m < <(tool "$fopts" "$out" "$pass" "$src"); echo "$t" >>f.times; echo "$m" >>f.mem
  done
  kt=$(median <k.times); ft=$(median <f.times)
  km=$(median <k.mem); fm=$(median <f.mem)
  diffs=$(differences "k/$out" "f/$out")
  if [ "$src" = joined8.ts ] || [ "$src" = joined8_ac3.ts ] || [ "$src" = joined8_ac3.vob ] || [ "$src" = dropout.ts ]; then
    ks=$(flash_to_beep_ms "k/$out"); fs=$(flash_to_beep_ms "f/$out")
    sync_report+="$name: flash to beep at most $ks ms (ffmpeg $fs ms)"$'\n'
    if [ "$ks" -gt 45 ] && [ "$ks" -gt "$fs" ]; then
      diffs+="${diffs:+$'\n'}  flash to beep $ks ms (ffmpeg $fs ms)"
    fi
  fi
  verdict=same
  if [ -n "$diffs" ]; then
    verdict=differ
    report+="$name:"$'\n'"$diffs"$'\n'
  fi
  printf "%-22s %10.3f %10.3f %8.3f %8.3f %6s\n" "$name" "$kt" "$ft" \
    "$(echo "$kt / $ft" | bc -l)" "$(echo "$km / $fm" | bc -l)" "$verdict"
done
if [ -n "$sync_report" ]; then
  echo
  printf "%s" "$sync_report"
fi
if [ -n "$report" ]; then
  echo
  printf "%s" "$report"
fi
