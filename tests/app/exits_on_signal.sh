#!/usr/bin/env bash
# Starts the real program on an X server of its own, once per signal, and
# sends it SIGTERM, SIGHUP or SIGINT once its window is up, and the same
# signal again and again while it closes (an impatient user, a session that
# repeats its request): the program must close its window and end by itself,
# with its own result (0), not be killed by the signal. Run by CTest under xvfb-run. Exit 77 (skipped) when xwininfo
# is not installed.
set -euo pipefail
app=${1:?usage: exits_on_signal.sh PROGRAM}
command -v xwininfo >/dev/null || { echo "xwininfo missing"; exit 77; }

unset QT_QPA_PLATFORM
home=$(mktemp -d)
export XDG_CONFIG_HOME=$home/config HOME=$home
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$home"' EXIT

for signal in TERM HUP INT; do
  # A script's background commands start with SIGINT ignored; the program
  # is started as a terminal would start it.
  perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die' "$app" &
  pid=$!
  shown=
  for _ in $(seq 1 300); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"KIVO iPod Video Converter"'; then shown=1; break; fi
    kill -0 "$pid" 2>/dev/null || { echo "program exited early"; exit 1; }
    sleep 0.1
  done
  [ -n "$shown" ] || { echo "no window"; exit 1; }
  kill -s "$signal" "$pid"
  for _ in $(seq 1 2000); do
    sleep 0.005
    kill -s "$signal" "$pid" 2>/dev/null || break
  done
  if kill -0 "$pid" 2>/dev/null; then echo "SIG$signal: still running after 10 s"; exit 1; fi
  status=0
  wait "$pid" || status=$?
  pid=
  if [ "$status" -ne 0 ]; then echo "SIG$signal: ended with $status (killed by the signal?)"; exit 1; fi
  echo "SIG$signal: the program closed and ended with 0"
done
