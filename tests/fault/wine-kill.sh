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

. "$(dirname "$0")/../wine/prefix.sh"
wine_fresh_prefix intro-wine-kill
env -u DISPLAY "$harness" --wine "$writer"
