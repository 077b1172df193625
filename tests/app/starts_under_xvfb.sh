#!/usr/bin/env bash
# Starts the real program on an X server of its own and checks that its main
# window appears with the program's title. Run by CTest under xvfb-run.
# Exit 77 (skipped) when xwininfo is not installed.
set -euo pipefail
app=${1:?usage: starts_under_xvfb.sh PROGRAM}
command -v xwininfo >/dev/null || { echo "xwininfo missing"; exit 77; }

unset QT_QPA_PLATFORM
# The program stores its settings per user: keep them out of the real profile.
home=$(mktemp -d)
export XDG_CONFIG_HOME=$home/config HOME=$home
"$app" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT

for _ in $(seq 1 300); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"KIVO iPod Video Converter"'; then
    kill -0 "$pid"  # still running
    echo "window shown"
    exit 0
  fi
  kill -0 "$pid" || { echo "program exited early"; exit 1; }
  sleep 0.1
done
echo "no window titled \"KIVO iPod Video Converter\""
exit 1
