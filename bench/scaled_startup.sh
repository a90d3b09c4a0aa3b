#!/usr/bin/env bash
# Start-up of the Linux program on a desktop scaled to 200 % (Xft.dpi 192) against the
# same picture at 100 % (no Xft.dpi), under a private Xvfb: the picture scaled to twice
# its size, and the same picture with a crisp @2x variant beside it, which is decoded
# and shown as it is; and, for scale, the @2x picture itself at 100 %: the same window,
# the same pixels to send, nothing scaled. One interleaved run (100 %, 200 %, 200 % with
# @2x, twice the size at 100 %, 100 %, ...); prints medians and the ratios to 100 %.
# The programs compared take turns at starting each case: round r begins at the r-th
# program (bench_rotation in bench/lib.sh), the cases' order staying the same, so each
# program takes every place equally often over a multiple of their number of rounds.
#   bash bench/scaled_startup.sh [ROUNDS]      (default 15 rounds, after one warm-up round)
# INTRO_BENCH_OTHERS="NAME=PROGRAM ..." adds other builds of the Linux program to the
# rotation under those names, each with its own ratios to its own 100 %.
# Start-up is measured as bench/startup.sh measures it (bench/observer.c): until the
# probe pixels of the window show the picture; for the scaled picture, the picture's
# pixel under each probe, within the few steps a bilinear mix of neighbours moves it.
set -euo pipefail
bench_name=scaled_startup
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

rounds="${1:-15}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || bench_die "usage: bash bench/scaled_startup.sh [ROUNDS]"
sizes=(640x400 960x540)
cases=(s1 s2 s2crisp s1twice)
programs=(intro)
declare -A others=()
for other in ${INTRO_BENCH_OTHERS:-}; do
  others[${other%%=*}]="${other#*=}"
  programs+=("${other%%=*}")
done
splashtime=5
timeout_ms=20000
# The pattern's neighbours differ by its noise (the low three bits) and a step of its
# gradient; a bilinear mix of them lies within this of either.
near=12

bench_packages linux
bench_build_linux
bench_build_tools
bench_work
bench_start_xvfb
# The server forgets its resources when its last client leaves: one client stays
# connected for the whole run (it ends with the server).
xprop -root -spy _NET_ACTIVE_WINDOW >/dev/null 2>&1 &

cp "$bench_program" "$bench_dir/intro"
for name in "${!others[@]}"; do cp "${others[$name]}" "$bench_dir/$name"; done
for size in "${sizes[@]}"; do
  w="${size%x*}" h="${size#*x}"
  "$bench_tools/make_picture" "$w" "$h" "$bench_dir/$size.png" "$bench_dir/$size.bmp"
  # The same picture twice: plain, and with its variant at twice the size beside it.
  cp "$bench_dir/$size.png" "$bench_dir/$size-crisp.png"
  "$bench_tools/make_picture" "$((2 * w))" "$((2 * h))" "$bench_dir/$size-crisp@2x.png" "$bench_dir/unused.bmp"
  bench_settings "$bench_dir/$size.ini" "$size.png" "$splashtime" 21 0
  bench_settings "$bench_dir/$size-crisp.ini" "$size-crisp.png" "$splashtime" 21 0
  bench_settings "$bench_dir/$size-twice.ini" "$size-crisp@2x.png" "$splashtime" 21 0
done

# The desktop's scale, as xrdb -merge announces it; no resource at all at 100 %.
announce() {
  if [ "$1" = 96 ]; then
    xprop -root -remove RESOURCE_MANAGER
  else
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$1"
  fi
}

# run ROUND SIZE CASE PROGRAM: one measured start, its start-up time added to the case's file.
run() {
  local round=$1 size=$2 case=$3 program=$4 w="${2%x*}" h="${2#*x}" observe=()
  case "$case" in
    s1) announce 96 && observe=(--size "$size") && ini="$size.ini" ;;
    s2) announce 192 && observe=(--size "$((2 * w))x$((2 * h))" --picture "$size" --near "$near") && ini="$size.ini" ;;
    s2crisp) announce 192 && observe=(--size "$((2 * w))x$((2 * h))") && ini="$size-crisp.ini" ;;
    s1twice) announce 96 && observe=(--size "$((2 * w))x$((2 * h))") && ini="$size-twice.ini" ;;
  esac
  local line
  line="$(cd "$bench_dir" && "$bench_tools/observer" "${observe[@]}" --until shown --timeout "$timeout_ms" -- \
    "$bench_dir/$program" "$ini")" || true
  [ "$round" -eq 0 ] && return 0
  bench_seen "$line" "$program $case $size" || return 0
  bench_field "$line" picture >>"$bench_dir/$size-$case-$program.startup"
}

bench_say "$rounds rounds (and a warm-up) of ${programs[*]} in ${cases[*]} on ${sizes[*]} PNG"
for round in $(seq 0 "$rounds"); do
  for size in "${sizes[@]}"; do
    for case in "${cases[@]}"; do
      for program in $(bench_rotation "$round" "${programs[@]}"); do run "$round" "$size" "$case" "$program"; done
    done
  done
done

echo "Start-up to the picture on screen at 100 % and 200 %: medians of $rounds interleaved runs"
echo "(Xvfb $bench_screen, no window manager; ratios are to 100 %, the target at most 1.3)"
printf '%-10s %-8s %-34s %9s %6s\n' picture program case start_ms ratio
for size in "${sizes[@]}"; do
  for program in "${programs[@]}"; do
    floor="$(bench_median "$bench_dir/$size-s1-$program.startup")"
    for case in "${cases[@]}"; do
      case "$case" in
        s1) what="100 %" ;;
        s2) what="200 %, scaled" ;;
        s2crisp) what="200 %, the @2x variant" ;;
        s1twice) what="100 %, the @2x picture itself" ;;
      esac
      start="$(bench_median "$bench_dir/$size-$case-$program.startup")"
      printf '%-10s %-8s %-34s %9s %6s\n' "$size.png" "$program" "$what" "$start" "$(bench_ratio "$start" "$floor")"
    done
  done
done
if [ -s "$bench_dir/failed" ]; then
  echo "$(wc -l <"$bench_dir/failed") runs showed no picture and were left out:"
  cat "$bench_dir/failed"
fi
