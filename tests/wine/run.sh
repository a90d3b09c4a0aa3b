#!/bin/sh
# Runs a Windows program under Wine:
#   tests/wine/run.sh PROGRAM [ARGS...]
# Standard input, output and error pass through, and the program's exit status is
# this script's. With no DISPLAY an Xvfb of our own is started, so it runs headless;
# with one (an end-to-end test's Xvfb) the program's windows appear there.
# Also usable as INTRO_LAUNCHER: the command put before the program.
#
# On its own it makes a fresh temporary prefix, boots it (some 10 to 15 seconds) and
# removes it afterwards. With INTRO_WINE_PREFIX naming a prefix that is already booted
# and served (tests/wine/e2e.sh makes one for a whole end-to-end run), the program runs
# in that one, which is neither booted nor removed here.
set -u

if [ "$#" -lt 1 ]; then
  echo "usage: $0 PROGRAM [ARGS...]" >&2
  exit 2
fi

# Quiet: Wine's own diagnostics are not the program's output.
export WINEDEBUG=-all
# A fresh prefix would offer to install Mono and Gecko, in a dialog nobody answers.
export WINEDLLOVERRIDES="mscoree,mshtml="

shared=${INTRO_WINE_PREFIX:-}
work=
xvfb_pid=
if [ -n "$shared" ]; then
  if [ ! -f "$shared/system.reg" ]; then
    echo "$0: INTRO_WINE_PREFIX=$shared is no booted Wine prefix" >&2
    exit 2
  fi
  export WINEPREFIX="$shared"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/intro-wine-XXXXXX") || exit 2
  export WINEPREFIX="$work/prefix"
fi

cleanup() {
  # A shared prefix's server and processes belong to whoever made it: only our own go.
  if [ -n "$work" ]; then
    WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1
    WINEPREFIX="$WINEPREFIX" wineserver -w >/dev/null 2>&1
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  if [ -n "$work" ]; then
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -n "$work" ]; then
  # Booted before the program starts, so its start-up does not count against it, and
  # with no display: wineboot shows a window of its own while it works, which must not
  # appear where a test watches the program's windows.
  env -u DISPLAY wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1
fi

if [ -z "${DISPLAY:-}" ]; then
  xvfb_log=$(mktemp "${TMPDIR:-/tmp}/intro-wine-xvfb-XXXXXX") || exit 2
  # -displayfd: Xvfb picks a free display and writes its number once it is ready.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xvfb_log" >/dev/null 2>&1 &
  xvfb_pid=$!
  tries=0
  while [ ! -s "$xvfb_log" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "$0: Xvfb did not start" >&2
      rm -f "$xvfb_log"
      exit 2
    fi
    sleep 0.1
  done
  DISPLAY=":$(cat "$xvfb_log")"
  rm -f "$xvfb_log"
  export DISPLAY
fi

# In the background and waited for, so a TERM or INT ends the run at once (the shell
# runs traps only between commands); standard input is handed on explicitly, since
# a background command would otherwise read from /dev/null.
exec 3<&0
wine "$@" <&3 3<&- &
program=$!
exec 3<&-
wait "$program"
status=$?
exit "$status"
