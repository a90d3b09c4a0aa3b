#!/usr/bin/env bash
# Start-up of the Linux program on Wayland: natively against the same program
# through XWayland, on one private headless sway (bench_start_sway in bench/lib.sh),
# on 640 x 400 and 1920 x 1080 pictures as PNG and a baseline JPEG. One interleaved
# run; round r begins at the r-th way (bench_rotation), so each takes every place
# equally often. Prints medians and the ratio native / XWayland (target: at most 1.0).
#   bash bench/wayland-startup.sh [ROUNDS] [SCALE]   (default 15 rounds after one warm-up, scale 1)
# At SCALE 2 the pictures are 640 x 400 and 960 x 540 (the output is 1280 x 720 logical
# pixels), each once alone and once with an @2x variant beside it. Natively the program
# shows the variant pixel for pixel, or the picture grown by the portable scaler;
# through XWayland (no Xft.dpi in the session) it shows the picture at 1x, grown by
# sway. A probe compares the output's pixel with the picture's under it: exactly for
# the variant, within 8 for a grown picture (24, and 32 grown, for a JPEG).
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
scale="${2:-1}"
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]] || ! [[ "$scale" =~ ^[12]$ ]]; then
  bench_die "usage: bash bench/wayland-startup.sh [ROUNDS] [1|2]"
fi
if [ "$scale" -eq 1 ]; then
  sizes=(640x400 1920x1080)
  variants=(plain)
else
  sizes=(640x400 960x540)
  variants=(plain 2x)
fi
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
bench_start_sway "$output_mode" "$scale"
[ "$(basename "$bench_wl_socket")" != wayland-0 ] ||
  bench_die "sway took wayland-0, the socket a program finds without WAYLAND_DISPLAY"

# A folder a variant: the program finds its settings, and a picture its @2x beside it, there.
for variant in "${variants[@]}"; do
  folder="$bench_dir/$variant"
  mkdir -p "$folder"
  cp "$bench_program" "$folder/intro"
  for size in "${sizes[@]}"; do
    width="${size%x*}" height="${size#*x}"
    "$bench_tools/make_picture" "$width" "$height" "$folder/$size.png" "$folder/$size.bmp" "$folder/$size.jpg"
    if [ "$variant" = 2x ]; then
      "$bench_tools/make_picture" $((2 * width)) $((2 * height)) "$folder/$size@2x.png" "$folder/$size@2x.bmp" \
        "$folder/$size@2x.jpg"
    fi
    for format in "${formats[@]}"; do
      bench_settings "$folder/$size-$format.ini" "$size.$format" "$splashtime" 21 0
    done
  done
done
chmod -R a+rX "$bench_dir"/*/

# run ROUND SIZE FORMAT VARIANT WAY: one measured start, its figures added to the files.
run() {
  local round=$1 size=$2 format=$3 variant=$4 way=$5 environment=()
  case "$way" in
    native) environment=(-u DISPLAY WAYLAND_DISPLAY="$(basename "$bench_wl_socket")") ;;
    xwayland) environment=(-u WAYLAND_DISPLAY DISPLAY="$bench_x_display") ;;
  esac
  # The picture the output shows: the variant natively, else the picture, grown at
  # scale 2 (by the program natively, by sway through XWayland).
  local width="${size%x*}" height="${size#*x}" picture="$size" near=0
  if [ "$variant" = 2x ] && [ "$way" = native ]; then
    picture="$((2 * width))x$((2 * height))"
  elif [ "$scale" -ne 1 ]; then
    near=8
  fi
  # A JPEG's colours come back near the pattern's, not equal.
  [ "$format" = jpg ] && near=$((near + 24))
  local line
  line="$(env "${environment[@]}" XDG_RUNTIME_DIR="$bench_wl_runtime" "$bench_tools/wl_observer" \
    --display "$bench_wl_socket" --size "$size" --picture "$picture" --near "$near" --until shown \
    --timeout "$timeout_ms" --user "$bench_wl_user" -- "$bench_dir/$variant/intro" "$size-$format.ini")" || true
  [ "$round" -eq 0 ] && return 0
  local key="$bench_dir/$size-$format-$variant-$way"
  bench_seen "$line" "$way $size.$format $variant" || return 0
  bench_field "$line" picture >>"$key.startup"
  bench_field "$line" cpu >>"$key.cpu"
  bench_field "$line" maxrss >>"$key.rss"
  bench_field "$line" frame_ms >>"$bench_dir/frame_ms"
  bench_field "$line" settle >>"$bench_dir/settle"
}

bench_say "$rounds rounds (and a warm-up) of ${ways[*]} on ${sizes[*]} as ${formats[*]} at scale $scale"
for round in $(seq 0 "$rounds"); do
  for size in "${sizes[@]}"; do
    for format in "${formats[@]}"; do
      for variant in "${variants[@]}"; do
        for way in $(bench_rotation "$round" "${ways[@]}"); do run "$round" "$size" "$format" "$variant" "$way"; done
      done
    done
  done
done

echo "Start-up to the picture on screen on Wayland, CPU and peak memory: medians of $rounds interleaved runs"
echo "(headless sway $(sway --version | awk '{ print $3 }'), output $output_mode at scale $scale, pixman; frames" \
  "$(bench_median "$bench_dir/frame_ms") ms apart (median); ratios are native / XWayland)"
printf '%-18s %-9s %9s %6s %8s %6s %8s %6s %s\n' picture way start_ms ratio cpu_ms ratio rss_MB ratio \
  "start met (<= 1.0)?"
for size in "${sizes[@]}"; do
  for format in "${formats[@]}"; do
    for variant in "${variants[@]}"; do
      label="$size.$format"
      [ "$variant" = 2x ] && label="$label +@2x"
      base="$bench_dir/$size-$format-$variant-xwayland"
      base_start="$(bench_median "$base.startup")"
      base_cpu="$(bench_median "$base.cpu")"
      base_rss="$(bench_median "$base.rss")"
      for way in "${ways[@]}"; do
        key="$bench_dir/$size-$format-$variant-$way"
        start="$(bench_median "$key.startup")"
        cpu="$(bench_median "$key.cpu")"
        rss="$(bench_median "$key.rss")"
        ratio="$(bench_ratio "$start" "$base_start")"
        met=
        [ "$way" = native ] && met="$(awk -v r="$ratio" 'BEGIN { print r == "-" ? "-" : (r <= 1.0 ? "yes" : "no") }')"
        printf '%-18s %-9s %9s %6s %8s %6s %8s %6s %s\n' "$label" "$way" "$start" "$ratio" "$cpu" \
          "$(bench_ratio "$cpu" "$base_cpu")" \
          "$(awk -v k="$rss" 'BEGIN { if (k == "-") print "-"; else printf "%.1f", k / 1024 }')" \
          "$(bench_ratio "$rss" "$base_rss")" "$met"
      done
    done
  done
done
# The observer starts a program only once the picture of the run before has gone.
echo "runs that first waited for the picture of the run before to go: $(grep -cv '^0$' "$bench_dir/settle" || true)" \
  "of $(wc -l <"$bench_dir/settle")"
if [ -s "$bench_dir/failed" ]; then
  echo "$(wc -l <"$bench_dir/failed") runs showed no picture and were left out:"
  cat "$bench_dir/failed"
fi
