#!/bin/sh
# Kills the Windows program's settings write at random instants under Wine, in a fresh
# prefix booted once, served for the whole run and removed afterwards:
#   tests/fault/wine-kill.sh LINUX_BUILD WIN32_BUILD
# LINUX_BUILD holds the kill harness (intro_fault_kill), WIN32_BUILD the Windows writer
# (intro_fault_write.exe). The exit status is the harness's.
set -u

if [ "$#" -ne 2 ]; then
  echo "usage: $0 LINUX_BUILD WIN32_BUILD" >&2
  exit 2
fi
harness=$1/tests/fault/intro_fault_kill
writer=$2/tests/fault/intro_fault_write.exe
for file in "$harness" "$writer"; do
  if [ ! -f "$file" ]; then
    echo "$0: $file is not built" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/intro-wine-kill-XXXXXX") || exit 2
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# A fresh prefix would offer to install Mono and Gecko, in a dialog nobody answers.
export WINEDLLOVERRIDES="mscoree,mshtml="

cleanup() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# With no display: wineboot shows a window of its own while it works; the writer
# opens none.
env -u DISPLAY wineboot -i </dev/null >/dev/null 2>&1
wineserver -w </dev/null >/dev/null 2>&1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "$0: wineboot made no prefix in $WINEPREFIX" >&2
  exit 2
fi
# A persistent server, so each run does not start one afresh.
wineserver -p
env -u DISPLAY "$harness" --wine "$writer"
