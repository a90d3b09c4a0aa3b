#!/bin/sh
# Runs a Windows program under Wine in a fresh temporary prefix, then removes it:
#   tests/wine/run.sh PROGRAM [ARGS...]
# Standard input, output and error pass through, and the program's exit status is
# this script's. With no DISPLAY an Xvfb of our own is started, so it runs headless;
# with one (an end-to-end test's Xvfb) the program's windows appear there.
# Also usable as INTRO_LAUNCHER: the command put before the program.
set -u

if [ "$#" -lt 1 ]; then
  echo "usage: $0 PROGRAM [ARGS...]" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/intro-wine-XXXXXX") || exit 2
xvfb_pid=
export WINEPREFIX="$work/prefix"
# Quiet: Wine's own diagnostics are not the program's output.
export WINEDEBUG=-all
# A fresh prefix would offer to install Mono and Gecko, in a dialog nobody answers.
export WINEDLLOVERRIDES="mscoree,mshtml="

cleanup() {
  WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1
  WINEPREFIX="$WINEPREFIX" wineserver -w >/dev/null 2>&1
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "${DISPLAY:-}" ]; then
  # -displayfd: Xvfb picks a free display and writes its number once it is ready.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  tries=0
  while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "$0: Xvfb did not start" >&2
      exit 2
    fi
    sleep 0.1
  done
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
fi

# Make the prefix first, so its start-up does not count against the program.
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w </dev/null >/dev/null 2>&1

wine "$@"
status=$?
exit "$status"
