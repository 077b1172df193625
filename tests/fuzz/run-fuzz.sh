#!/usr/bin/env bash
# Builds the source fuzzer with clang (libFuzzer, ASan + UBSan) in build-fuzz/
# and runs it, seeded with the test media, for a while (default 120 s).
# Fails on a crash, a hang (an input that takes over 10 s) or a conversion
# that reports success with an empty output (the target aborts on that).
#   tests/fuzz/run-fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-120}

scripts/install-deps --fuzz
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKIVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target source_fuzzer

# Seeds: the generated test media and the Windows Media samples, small ones
# only (large inputs make each run slow without finding more).
media=$build/media
tests/fixtures/make-media.sh "$media" >/dev/null
corpus=$build/corpus
artifacts=$build/artifacts
mkdir -p "$corpus" "$artifacts"
find "$media" tests/fixtures -maxdepth 1 -type f -size -200k \
  \( -name '*.mp4' -o -name '*.mkv' -o -name '*.avi' -o -name '*.wmv' -o -name '*.mpg' -o -name '*.mp3' \
     -o -name '*.wav' -o -name '*.ac3' -o -name '*.xyz' -o -name '*.dat' \) \
  ! -name 'tmp.*' -exec cp -f {} "$corpus/" \;

export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/tests/fuzz/source_fuzzer" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=262144 -print_final_stats=1 -artifact_prefix="$artifacts/"
