#!/usr/bin/env bash
# The program, converting a film, is ended by "Exit" once, then by SIGTERM,
# SIGINT and SIGHUP each sent twice 50 ms apart, several times over: every
# time it must end by itself with its own result (0), never by the repeated
# signal, and leave its output folder exactly as "Exit" leaves it. Run by
# CTest on Qt's offscreen platform: the signals and the teardown take the
# same path as on an X server, where a ThreadSanitizer build reports a false
# race inside GLib for a thread that Qt starts with the window, in some starts.
#   exits_during_run.sh PROBE SOURCE [REPEATS]
set -euo pipefail
probe=${1:?usage: exits_during_run.sh PROBE SOURCE [REPEATS]}
source=${2:?usage: exits_during_run.sh PROBE SOURCE [REPEATS]}
repeats=${3:-4}

work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config HOME=$work
trap 'rm -rf "$work"' EXIT

# Runs the probe into a fresh folder; prints what the folder holds.
end_run() {
  local how=$1 folder=$work/$1-$2 status=0
  mkdir -p "$folder"
  timeout 120 "$probe" "$source" "$folder" "$how" >"$work/log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$how (#$2): ended with $status$([ "$status" -gt 128 ] && echo " (killed by signal $((status - 128)))")" >&2
    tail -n 20 "$work/log" >&2
    return 1
  fi
  ls -A "$folder"
}

by_exit=$(end_run exit 0)
echo "after Exit the folder holds: ${by_exit:-nothing}"
failed=0
for signal in TERM INT HUP; do
  for i in $(seq 1 "$repeats"); do
    if ! left=$(end_run "$signal" "$i"); then failed=1; continue; fi
    if [ "$left" != "$by_exit" ]; then
      echo "SIG$signal (#$i): the folder holds '$left', after Exit '$by_exit'"
      failed=1
    fi
  done
  echo "SIG$signal twice, $repeats times: done"
done
exit "$failed"
