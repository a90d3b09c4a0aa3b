#!/usr/bin/env bash
# Start-up of the Windows program under Wine against a floor (bench/bare_wic.c, the
# least a Win32 program does to show a picture through the Windows Imaging
# Component), on 640 x 400 and 1920 x 1080 pictures as PNG and BMP, under a private
# Xvfb and one Wine prefix served throughout. One interleaved run (intro, bare,
# intro, ...); prints medians and the ratios to the bare program. Round r begins at
# the r-th program (bench_rotation in bench/lib.sh), so each program takes every place
# in the rotation equally often.
#   bash bench/wine-startup.sh [ROUNDS]      (default 10 rounds, after one warm-up round)
# INTRO_BENCH_EXE names another intro.exe to measure instead of building one;
# INTRO_BENCH_OTHERS="NAME=PROGRAM.exe ..." adds other builds to the rotation under
# those names, to compare a change with what it replaces.
#
# Start-up is the time from just before the fork of `wine PROGRAM` to the first moment
# five probe pixels of the new top-level window, read back from the screen through the
# X server, all show the picture's colours (bench/observer.c); the program is then
# killed.
set -euo pipefail
bench_name=wine-startup
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

rounds="${1:-10}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || bench_die "usage: bash bench/wine-startup.sh [ROUNDS]"
sizes=(640x400 1920x1080)
formats=(png bmp)
programs=(intro)
declare -A others=()
for other in ${INTRO_BENCH_OTHERS:-}; do
  others[${other%%=*}]="${other#*=}"
  programs+=("${other%%=*}")
done
programs+=(bare)
# How long intro shows (splashtime 5: 255 ticks of 21 ms), longer than any start-up.
splashtime=5
timeout_ms=30000

bench_packages linux win32
if [ -n "${INTRO_BENCH_EXE:-}" ]; then bench_exe="$INTRO_BENCH_EXE"; else bench_build_win32; fi
bench_build_tools
bench_work
i686-w64-mingw32-gcc -O2 -Wall -Wextra -mwindows -o "$bench_dir/bare_wic.exe" "$bench_root/bench/bare_wic.c" \
  -lole32 -luuid -lgdi32 -luser32 || bench_die "bare_wic.exe did not build"
cp "$bench_exe" "$bench_dir/intro.exe"
for name in "${!others[@]}"; do cp "${others[$name]}" "$bench_dir/$name.exe"; done
bench_start_xvfb
bench_start_wine

for size in "${sizes[@]}"; do
  "$bench_tools/make_picture" "${size%x*}" "${size#*x}" "$bench_dir/$size.png" "$bench_dir/$size.bmp"
  for format in "${formats[@]}"; do
    bench_settings "$bench_dir/$size-$format.ini" "$size.$format" "$splashtime" 21 0
  done
done

# run ROUND SIZE FORMAT PROGRAM: one measured start, its figure added to the files.
run() {
  local round=$1 size=$2 format=$3 program=$4 command=()
  case "$program" in
    intro) command=(wine "$bench_dir/intro.exe" "$size-$format.ini") ;;
    bare) command=(wine "$bench_dir/bare_wic.exe" "$size.$format") ;;
    *) command=(wine "$bench_dir/$program.exe" "$size-$format.ini") ;;
  esac
  local line
  # From the work folder, where the bare program finds the picture by its name.
  line="$(cd "$bench_dir" && "$bench_tools/observer" --size "$size" --until shown --server wineserver \
    --timeout "$timeout_ms" -- "${command[@]}")" || true
  [ "$round" -eq 0 ] && return 0
  bench_seen "$line" "$program $size.$format" || return 0
  bench_field "$line" picture >>"$bench_dir/$size-$format-$program.startup"
}

bench_say "$rounds rounds (and a warm-up) of ${programs[*]} on ${sizes[*]} as ${formats[*]}"
for round in $(seq 0 "$rounds"); do
  for size in "${sizes[@]}"; do
    for format in "${formats[@]}"; do
      for program in $(bench_rotation "$round" "${programs[@]}"); do run "$round" "$size" "$format" "$program"; done
    done
  done
done

echo "Start-up under Wine to the picture on screen: medians of $rounds interleaved runs"
echo "(Xvfb $bench_screen, no window manager; ratios are to the bare Win32 + WIC program; target at most 1.1)"
printf '%-14s %-10s %10s %6s %s\n' picture program start_ms ratio "met?"
for size in "${sizes[@]}"; do
  for format in "${formats[@]}"; do
    bare="$(bench_median "$bench_dir/$size-$format-bare.startup")"
    for program in "${programs[@]}"; do
      start="$(bench_median "$bench_dir/$size-$format-$program.startup")"
      ratio="$(bench_ratio "$start" "$bare")"
      met=""
      [ "$program" = bare ] || met="$(awk -v r="$ratio" 'BEGIN { print (r != "-" && r <= 1.1) ? "yes" : "no" }')"
      printf '%-14s %-10s %10s %6s %s\n' "$size.$format" "$program" "$start" "$ratio" "$met"
    done
  done
done
if [ -s "$bench_dir/failed" ]; then
  echo "$(wc -l <"$bench_dir/failed") runs showed no picture and were left out:"
  cat "$bench_dir/failed"
fi
