#!/bin/sh
# Runs a Windows program under Wine in a fresh temporary prefix, then removes it:
#   tests/wine/run.sh PROGRAM [ARGS...]
# Standard input, output and error pass through, and the program's exit status is
# this script's. With no DISPLAY an Xvfb of our own is started, so it runs headless;
# with one (an end-to-end test's Xvfb) the program's windows appear there.
# Also usable as INTRO_LAUNCHER: the command put before the program.
#
# Booting a new prefix takes Wine some 15 seconds. With INTRO_WINE_TEMPLATE set to a
# folder, a prefix is booted there once (on first use) and each run gets a fresh copy
# of it instead, in well under a second; the copy is still removed after the run.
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

# Boots a new prefix in $1 and waits until Wine is done with it.
boot_prefix() {
  WINEPREFIX="$1" wineboot -i </dev/null >/dev/null 2>&1
  WINEPREFIX="$1" wineserver -w </dev/null >/dev/null 2>&1
}

# Make the prefix first, so its start-up does not count against the program.
template=${INTRO_WINE_TEMPLATE:-}
if [ -n "$template" ]; then
  if [ ! -f "$template/system.reg" ]; then
    # Booted beside the template and renamed into place: when runs side by side
    # race to make it, one rename wins and the others' tries are dropped.
    mkdir -p "$(dirname "$template")"
    fresh=$(mktemp -d "$template.new-XXXXXX") || exit 2
    boot_prefix "$fresh"
    mv -T "$fresh" "$template" 2>/dev/null || rm -rf "$fresh"
  fi
  cp -a "$template" "$WINEPREFIX" || exit 2
else
  boot_prefix "$WINEPREFIX"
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
