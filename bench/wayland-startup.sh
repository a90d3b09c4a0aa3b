#!/usr/bin/env bash
# Start-up of the Linux program on Wayland: natively against the same program
# through XWayland, on one private headless sway (bench_start_sway in bench/lib.sh),
# on 640 x 400 and 1920 x 1080 pictures as PNG and a baseline JPEG. One interleaved
# run; round r begins at the r-th way (bench_rotation), so each takes every place
# equally often. Prints medians and the ratio native / XWayland (target: at most 1.0).
#   bash bench/wayland-startup.sh [ROUNDS]      (default 15 rounds, after one warm-up round)
#
# Start-up is the time from just before the fork to the presentation time of the first
# frame of sway's output whose five probe pixels all show the picture's colours, read
# back through the screen-copy interface by bench/wl_observer.c; the program is then
# killed, and CPU (user + system) and peak memory are what wait4 reports for it. Both
# ways run the same program, as sway's user, with the same environment but for the way
# to the screen: natively WAYLAND_DISPLAY names sway's socket and DISPLAY is unset (a
# picture seen is then the native one: there is no X display to fall back to); through
# XWayland WAYLAND_DISPLAY is unset and DISPLAY is sway's XWayland.
#
# Frames come as fast as sway renders them for the observer, at most at the output's
# refresh (asked for at 1000 Hz): each figure is late by up to one frame, the same for
# both ways; the median time between frames is printed (bench/README-wayland.md).
set -euo pipefail
bench_name=wayland-startup
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

rounds="${1:-15}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || bench_die "usage: bash bench/wayland-startup.sh [ROUNDS]"
sizes=(640x400 1920x1080)
formats=(png jpg)
ways=(native xwayland)
output_mode=2560x1440@1000Hz
# How long intro shows (splashtime 5: 255 ticks of 21 ms), longer than any start-up.
splashtime=5
timeout_ms=20000

bench_packages linux wayland
bench_build_linux
bench_build_tools
bench_build_wl_tools
bench_work
bench_start_sway "$output_mode"
[ "$(basename "$bench_wl_socket")" != wayland-0 ] ||
  bench_die "sway took wayland-0, the socket a program finds without WAYLAND_DISPLAY"

cp "$bench_program" "$bench_dir/intro"
for size in "${sizes[@]}"; do
  "$bench_tools/make_picture" "${size%x*}" "${size#*x}" "$bench_dir/$size.png" "$bench_dir/$size.bmp" \
    "$bench_dir/$size.jpg"
  for format in "${formats[@]}"; do
    bench_settings "$bench_dir/$size-$format.ini" "$size.$format" "$splashtime" 21 0
  done
done
chmod -R a+rX "$bench_dir/intro" "$bench_dir"/*.ini "$bench_dir"/*.png "$bench_dir"/*.jpg

# run ROUND SIZE FORMAT WAY: one measured start, its figures added to the files.
run() {
  local round=$1 size=$2 format=$3 way=$4 environment=()
  case "$way" in
    native) environment=(-u DISPLAY WAYLAND_DISPLAY="$(basename "$bench_wl_socket")") ;;
    xwayland) environment=(-u WAYLAND_DISPLAY DISPLAY="$bench_x_display") ;;
  esac
  # A JPEG's colours come back near the pattern's, not equal.
  local near=0
  [ "$format" = jpg ] && near=24
  local line
  line="$(env "${environment[@]}" XDG_RUNTIME_DIR="$bench_wl_runtime" "$bench_tools/wl_observer" \
    --display "$bench_wl_socket" --size "$size" --near "$near" --until shown --timeout "$timeout_ms" \
    --user "$bench_wl_user" -- "$bench_dir/intro" "$size-$format.ini")" || true
  [ "$round" -eq 0 ] && return 0
  local key="$bench_dir/$size-$format-$way"
  bench_seen "$line" "$way $size.$format" || return 0
  bench_field "$line" picture >>"$key.startup"
  bench_field "$line" cpu >>"$key.cpu"
  bench_field "$line" maxrss >>"$key.rss"
  bench_field "$line" frame_ms >>"$bench_dir/frame_ms"
}

bench_say "$rounds rounds (and a warm-up) of ${ways[*]} on ${sizes[*]} as ${formats[*]}"
for round in $(seq 0 "$rounds"); do
  for size in "${sizes[@]}"; do
    for format in "${formats[@]}"; do
      for way in $(bench_rotation "$round" "${ways[@]}"); do run "$round" "$size" "$format" "$way"; done
    done
  done
done

echo "Start-up to the picture on screen on Wayland, CPU and peak memory: medians of $rounds interleaved runs"
echo "(headless sway $(sway --version | awk '{ print $3 }'), output $output_mode at scale 1, pixman; frames" \
  "$(bench_median "$bench_dir/frame_ms") ms apart (median); ratios are native / XWayland)"
printf '%-14s %-9s %9s %6s %8s %6s %8s %6s %s\n' picture way start_ms ratio cpu_ms ratio rss_MB ratio "start met (<= 1.0)?"
for size in "${sizes[@]}"; do
  for format in "${formats[@]}"; do
    base="$bench_dir/$size-$format-xwayland"
    base_start="$(bench_median "$base.startup")"
    base_cpu="$(bench_median "$base.cpu")"
    base_rss="$(bench_median "$base.rss")"
    for way in "${ways[@]}"; do
      key="$bench_dir/$size-$format-$way"
      start="$(bench_median "$key.startup")"
      cpu="$(bench_median "$key.cpu")"
      rss="$(bench_median "$key.rss")"
      ratio="$(bench_ratio "$start" "$base_start")"
      met=
      [ "$way" = native ] && met="$(awk -v r="$ratio" 'BEGIN { print r == "-" ? "-" : (r <= 1.0 ? "yes" : "no") }')"
      printf '%-14s %-9s %9s %6s %8s %6s %8s %6s %s\n' "$size.$format" "$way" "$start" "$ratio" "$cpu" \
        "$(bench_ratio "$cpu" "$base_cpu")" "$(awk -v k="$rss" 'BEGIN { if (k == "-") print "-"; else printf "%.1f", k / 1024 }')" \
        "$(bench_ratio "$rss" "$base_rss")" "$met"
    done
  done
done
if [ -s "$bench_dir/failed" ]; then
  echo "$(wc -l <"$bench_dir/failed") runs showed no picture and were left out:"
  cat "$bench_dir/failed"
fi
