#!/bin/sh
# Runs the end-to-end table against the Windows program under Wine:
#   tests/wine/e2e.sh BUILD_DIR PROGRAM.exe [CTEST_ARGS...]
# BUILD_DIR is a Linux build (it holds the harness), PROGRAM.exe the Windows program.
# The exit status is ctest's (the first that failed).
#
# Within one prefix the cases run one at a time: Wine keeps one foreground window for
# all the programs of a prefix, and keys go only to it, whichever X server they were
# typed on; so a message box of one case cannot be dismissed while another case's
# window is in front. Prefixes know nothing of each other, so the table is dealt out
# over INTRO_WINE_SHARDS of them (2 unless set), each booted once, served for its
# whole share of the run and removed afterwards; each runs every n-th case.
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
shards=${INTRO_WINE_SHARDS:-2}
logs=$(mktemp -d "${TMPDIR:-/tmp}/intro-wine-e2e-logs-XXXXXX") || exit 2

shard=1
while [ "$shard" -le "$shards" ]; do
  (
    . "$here/prefix.sh"
    wine_fresh_prefix "intro-wine-e2e-$shard"
    INTRO_WINE_PREFIX="$WINEPREFIX" INTRO_PROGRAM="$program" INTRO_LAUNCHER="$here/run.sh" \
      ctest --test-dir "$build" -L e2e -j1 -I "$shard,,$shards" "$@" >"$logs/$shard.log" 2>&1
    echo $? >"$logs/$shard.status"
  ) &
  shard=$((shard + 1))
done
wait

status=0
shard=1
while [ "$shard" -le "$shards" ]; do
  echo "== Wine end-to-end share $shard of $shards"
  cat "$logs/$shard.log"
  s=$(cat "$logs/$shard.status" 2>/dev/null || echo 2)
  [ "$status" -eq 0 ] && [ "$s" -ne 0 ] && status=$s
  shard=$((shard + 1))
done
rm -rf "$logs"
exit "$status"
