#!/bin/sh
# Runs the end-to-end table against the Windows program under Wine, all of it in one
# fresh prefix that is booted once, served for the whole run and removed afterwards:
#   tests/wine/e2e.sh BUILD_DIR PROGRAM.exe [CTEST_ARGS...]
# BUILD_DIR is a Linux build (it holds the harness), PROGRAM.exe the Windows program.
# The exit status is ctest's.
#
# The cases run one at a time: Wine keeps one foreground window for all the programs
# of a prefix, and keys go only to it, whichever X server they were typed on; so a
# message box of one case cannot be dismissed while another case's window is in front.
set -u

if [ "$#" -lt 2 ]; then
  echo "usage: $0 BUILD_DIR PROGRAM.exe [CTEST_ARGS...]" >&2
  exit 2
fi
build=$1
program=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
case "$program" in
  /*) ;;
  *) program="$PWD/$program" ;;
esac

. "$here/prefix.sh"
wine_fresh_prefix intro-wine-e2e

INTRO_WINE_PREFIX="$WINEPREFIX" INTRO_PROGRAM="$program" INTRO_LAUNCHER="$here/run.sh" \
  ctest --test-dir "$build" -L e2e -j1 "$@"
status=$?
exit "$status"
