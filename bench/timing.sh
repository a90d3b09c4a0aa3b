#!/usr/bin/env bash
# Timing fidelity and idle cost of the Linux program and of the Windows program
# under Wine, under a private Xvfb. For plain mode at splashtime 1, 5 and 20 and a
# fade with a hold, the display's length as the X server saw it (MapNotify to
# UnmapNotify or DestroyNotify of the window) is set against ticks x interval
# (+ hold); the CPU the program used while its window showed is given as a share of
# that time (from /proc: 10 ms steps). Runs are interleaved (each case on Linux,
# then under Wine, then the next case); medians are printed.
#   bash bench/timing.sh [RUNS] [linux|wine|both]      (default: 3 runs, both)
# The Windows program is built here from the sources, or taken from $INTRO_BENCH_EXE.
set -euo pipefail
bench_name=timing
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

runs="${1:-3}"
platforms="${2:-both}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || bench_die "usage: bash bench/timing.sh [RUNS] [linux|wine|both]"
case "$platforms" in
  linux) platforms=(linux) ;;
  wine) platforms=(wine) ;;
  both) platforms=(linux wine) ;;
  *) bench_die "usage: bash bench/timing.sh [RUNS] [linux|wine|both]" ;;
esac

# name splashtime holdtime style: plain (0) closes after 255 ticks; a fade (1) after
# 105 ticks and the hold. The hold of the fade is 40 intervals of 21 ms.
cases=("plain-1 1 4 0" "plain-5 5 21 0" "plain-20 20 86 0" "fade-5 5 840 1")
plain_ticks=255
fade_ticks=105
size=640x400
# Above this share of the expected length a display is off target.
tolerance=0.02
# Beyond the expected length, how long a run may take before it is ended.
slack_ms=30000

groups=(linux)
for platform in "${platforms[@]}"; do [ "$platform" = wine ] && groups+=(win32); done
bench_packages "${groups[@]}"
bench_build_tools
bench_work
for platform in "${platforms[@]}"; do
  case "$platform" in
    linux)
      bench_build_linux
      cp "$bench_program" "$bench_dir/intro"
      ;;
    wine)
      if [ -n "${INTRO_BENCH_EXE:-}" ]; then bench_exe="$INTRO_BENCH_EXE"; else bench_build_win32; fi
      cp "$bench_exe" "$bench_dir/intro.exe"
      ;;
  esac
done
bench_start_xvfb
for platform in "${platforms[@]}"; do [ "$platform" = wine ] && bench_start_wine; done

"$bench_tools/make_picture" "${size%x*}" "${size#*x}" "$bench_dir/picture.png" "$bench_dir/picture.bmp"
for c in "${cases[@]}"; do
  read -r name splashtime hold style <<<"$c"
  bench_settings "$bench_dir/$name.ini" picture.png "$splashtime" "$hold" "$style"
done

# The length a case should have, in ms: ticks x interval (+ hold).
expected_ms() {
  local splashtime=$1 hold=$2 style=$3 interval
  interval="$(bench_interval "$splashtime")"
  if [ "$style" = 1 ]; then echo $((fade_ticks * interval + hold)); else echo $((plain_ticks * interval)); fi
}

# run PLATFORM CASE: one display, its figures added to the files.
run() {
  local platform=$1 name=$2 expected=$3 command=()
  case "$platform" in
    linux) command=("$bench_dir/intro" "$name.ini") ;;
    wine) command=(wine "$bench_dir/intro.exe" "$name.ini") ;;
  esac
  local line key="$bench_dir/$platform-$name"
  # --wm-state: Wine waits 2 s for a window manager before it hides a window; the
  # observer does the one thing a manager would, for both programs alike.
  line="$("$bench_tools/observer" --size "$size" --no-picture --wm-state --server wineserver \
    --timeout $((expected + slack_ms)) --until gone -- "${command[@]}")" || true
  local shown
  shown="$(bench_field "$line" shown)"
  if [ -z "$shown" ] || [ "$shown" = -1.00 ] || [ "$(bench_field "$line" status)" != 0 ]; then
    echo "$platform $name: ${line:-no figures}" >>"$bench_dir/failed"
    return 0
  fi
  echo "$shown" >>"$key.shown"
  bench_field "$line" exit >>"$key.exit"
  awk -v c="$(bench_field "$line" showcpu)" -v s="$shown" 'BEGIN { printf "%.3f\n", 100 * c / s }' >>"$key.share"
  awk -v c="$(bench_field "$line" servercpu)" -v s="$shown" \
    'BEGIN { if (c < 0) print -1; else printf "%.3f\n", 100 * c / s }' >>"$key.server"
}

total=0
for c in "${cases[@]}"; do
  read -r name splashtime hold style <<<"$c"
  total=$((total + $(expected_ms "$splashtime" "$hold" "$style")))
done
bench_say "$runs runs of ${#cases[@]} cases on ${platforms[*]}: about $((total * runs * ${#platforms[@]} / 1000)) s of displays"
for _ in $(seq 1 "$runs"); do
  for c in "${cases[@]}"; do
    read -r name splashtime hold style <<<"$c"
    for platform in "${platforms[@]}"; do run "$platform" "$name" "$(expected_ms "$splashtime" "$hold" "$style")"; done
  done
done

echo "Display length (MapNotify to UnmapNotify/DestroyNotify, seen through the X server) against"
echo "ticks x interval (+ hold), and CPU while shown as a share of that time: medians of $runs runs"
printf '%-8s %-9s %6s %8s %6s %11s %10s %6s %9s %10s %8s %s\n' platform case ticks interval hold expected_ms \
  shown_ms ratio "within 2%" exec_exit_ms cpu_% wineserver_%
for platform in "${platforms[@]}"; do
  for c in "${cases[@]}"; do
    read -r name splashtime hold style <<<"$c"
    key="$bench_dir/$platform-$name"
    expected="$(expected_ms "$splashtime" "$hold" "$style")"
    ticks=$plain_ticks held=-
    if [ "$style" = 1 ]; then ticks=$fade_ticks held=$hold; fi
    shown="$(bench_median "$key.shown")"
    ratio="$(bench_ratio "$shown" "$expected" 3)"
    within="$(awk -v s="$shown" -v e="$expected" -v t="$tolerance" 'BEGIN {
      if (s == "-") print "-"; else print (s / e >= 1 - t && s / e <= 1 + t) ? "yes" : "no" }')"
    server="$(bench_median "$key.server")"
    [ "$platform" = linux ] && server=-
    printf '%-8s %-9s %6s %8s %6s %11s %10s %6s %9s %10s %8s %s\n' "$platform" "$name" "$ticks" \
      "$(bench_interval "$splashtime")" "$held" "$expected" "$shown" "$ratio" "$within" \
      "$(bench_median "$key.exit")" "$(bench_median "$key.share")" "$server"
  done
done
echo "Idle cost is the plain-20 row: CPU while the splash shows, as a share of wall time (target: under 1 %)."
echo "A fade's ticks after the hold merge with those due during it, so its schedule is 104 x interval + hold."
if [ -s "$bench_dir/failed" ]; then
  echo "$(wc -l <"$bench_dir/failed") runs did not run to their end and were left out:"
  cat "$bench_dir/failed"
fi
