#!/usr/bin/env bash
# The self-drawn fade on Wayland at 1920 x 1080: whether every tick's work (the
# portable blend of the picture times the level into a wl_shm buffer, then attach,
# damage and commit) fits in the tick interval the settings give. On one private
# headless sway (bench_start_sway in bench/lib.sh) the screen-copy observer
# (bench/wl_observer.c) sees the picture first differ from the empty output (the first
# level, 5) and the output show nothing of it again (the last level, 0). The timer's
# schedule puts 102 intervals and the hold between the two: the level 5 is tick 1; the
# hold is slept in tick 51, tick 52 runs at once after it, and the ticks after it keep
# to the timer's grid of whole intervals from the start, so the hold counts as the
# whole intervals it spans (floor(hold / interval) of them) and the level 0, tick 104,
# comes (103 + floor(hold / interval)) intervals after the start. A fade whose ticks
# take longer than their interval is longer.
# Figures: that length against the schedule, the mean interval between levels it
# gives ((length - the hold's whole intervals) / 102) against the designed one, and the CPU per level of the
# program and of sway (their /proc times between the two frames, over the 102 levels
# drawn). Also the fade-in's length: the first level to the first frame showing the
# opaque picture at level 250 (each channel within 6 of the picture's, which level
# 245 is not), against 49 intervals. Cases: an opaque picture and one with alpha (premultiplied, the blend per
# pixel) at splashtime 1 (4 ms, the shortest interval), and the opaque one at
# splashtime 5 (21 ms). Each round runs every case natively and through XWayland
# (there the X11 program, which sway gives no opacity: its picture shows at once, at
# full strength, for its whole length), one after the other.
# Then the same work timed from inside, on the same sway: bench/wl_tick.cpp fades a
# 1920 x 1080 premultiplied picture into a wl_shm buffer and commits it on a timer at
# each interval, 5 fades a run, and prints the time each part of a tick takes.
#   bash bench/wayland-fade.sh [RUNS]      (default 3)
set -euo pipefail
bench_name=wayland-fade
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

runs="${1:-3}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || bench_die "usage: bash bench/wayland-fade.sh [RUNS]"
# name kind splashtime holdtime
cases=(
  "opaque-1 opaque 1 500"
  "alpha-1 alpha 1 500"
  "opaque-5 opaque 5 500"
)
size=1920x1080
ways=(native xwayland)
output_mode=2560x1440@1000Hz
levels=102
rise=49
near_top=6
tolerance=0.02
slack_ms=20000

bench_packages linux wayland
bench_build_linux
cmake --build "$bench_build" --target intro_wl_tick -j 4 >"$bench_build.build.log" 2>&1 ||
  bench_die "the tick benchmark did not build: see $bench_build.build.log"
bench_build_tools
bench_build_wl_tools
cc -O2 -Wall -Wextra -o "$bench_tools/flat_png" "$bench_root/bench/flat_png.c" -lz || bench_die "flat_png did not build"
bench_work
bench_start_sway "$output_mode"
[ "$(basename "$bench_wl_socket")" != wayland-0 ] ||
  bench_die "sway took wayland-0, the socket a program finds without WAYLAND_DISPLAY"

cp "$bench_program" "$bench_dir/intro"
# The opaque picture is the pattern of bench/pattern.h; the one with alpha is half clear.
"$bench_tools/make_picture" "${size%x*}" "${size#*x}" "$bench_dir/opaque.png" "$bench_dir/opaque.bmp" \
  "$bench_dir/opaque.jpg"
"$bench_tools/flat_png" "${size%x*}" "${size#*x}" alpha "$bench_dir/alpha.png"
for c in "${cases[@]}"; do
  read -r name kind splashtime hold <<<"$c"
  bench_settings "$bench_dir/$name.ini" "$kind.png" "$splashtime" "$hold" 1
done
chmod -R a+rX "$bench_dir/intro" "$bench_dir"/*.ini "$bench_dir"/*.png

# held_ms SPLASHTIME HOLD: the hold as the whole intervals it spans; expected_ms the
# same arguments: the schedule from the level 5 to the level 0.
held_ms() {
  local interval
  interval="$(bench_interval "$1")"
  echo $(($2 / interval * interval))
}
expected_ms() { echo $((levels * $(bench_interval "$1") + $(held_ms "$1" "$2"))); }

for run in $(seq 1 "$runs"); do
  for c in "${cases[@]}"; do
    read -r name kind splashtime hold <<<"$c"
    for way in $(bench_rotation "$run" "${ways[@]}"); do
      case "$way" in
        native) environment=(-u DISPLAY WAYLAND_DISPLAY="$(basename "$bench_wl_socket")") ;;
        xwayland) environment=(-u WAYLAND_DISPLAY DISPLAY="$bench_x_display") ;;
      esac
      line="$(env "${environment[@]}" XDG_RUNTIME_DIR="$bench_wl_runtime" "$bench_tools/wl_observer" \
        --display "$bench_wl_socket" --size "$size" --near "$near_top" --until gone --server "$bench_sway_pid" \
        --timeout $(($(expected_ms "$splashtime" "$hold") + slack_ms)) --user "$bench_wl_user" -- \
        "$bench_dir/intro" "$name.ini")" || true
      shown="$(bench_field "$line" shown)"
      if [ -z "$shown" ] || [ "$shown" = -1.00 ] || [ "$(bench_field "$line" status)" != 0 ]; then
        echo "$way $name: ${line:-no figures}" >>"$bench_dir/failed"
        continue
      fi
      key="$bench_dir/$name-$way"
      echo "$shown" >>"$key.shown"
      awk -v f="$(bench_field "$line" first)" -v p="$(bench_field "$line" picture)" \
        'BEGIN { printf "%.2f\n", p < 0 ? -1 : p - f }' >>"$key.rise"
      bench_field "$line" showcpu >>"$key.cpu"
      bench_field "$line" servercpu >>"$key.server"
      bench_field "$line" frame_ms >>"$bench_dir/frame_ms"
    done
  done
done

echo "Self-drawn fade on Wayland at $size, medians of $runs runs (headless sway $(sway --version | awk '{ print $3 }')," \
  "output $output_mode, pixman;"
echo "frames $(bench_median "$bench_dir/frame_ms") ms apart (median), so each length is within about one frame)."
echo "shown_ms: the first frame with level 5 to the first with level 0, against $levels intervals + the hold's"
echo "whole intervals; per_level: (shown - the hold's whole intervals) / $levels; rise_ms: level 5 to level 250, against $rise intervals;"
echo "cpu: the program's and sway's CPU from the one frame to the other / $levels; ratios are to the interval (tick)."
echo "(Through XWayland sway gives the X11 program's window no opacity: there is no fade, rise_ms is 0.)"
printf '%-9s %-9s %5s %11s %9s %6s %9s %9s %6s %11s %8s %6s %8s %6s\n' case way tick expected_ms shown_ms ratio \
  "within 2%" per_level ratio rise_ms/exp cpu_ms ratio sway_ms ratio
for c in "${cases[@]}"; do
  read -r name kind splashtime hold <<<"$c"
  interval="$(bench_interval "$splashtime")"
  expected="$(expected_ms "$splashtime" "$hold")"
  for way in "${ways[@]}"; do
    key="$bench_dir/$name-$way"
    shown="$(bench_median "$key.shown")"
    within="$(awk -v s="$shown" -v e="$expected" -v t="$tolerance" 'BEGIN {
      if (s == "-") print "-"; else print (s / e >= 1 - t && s / e <= 1 + t) ? "yes" : "no" }')"
    per_level="$(awk -v s="$shown" -v h="$(held_ms "$splashtime" "$hold")" -v n="$levels" 'BEGIN {
      if (s == "-") print "-"; else printf "%.2f\n", (s - h) / n }')"
    cpu="$(bench_median "$key.cpu")"
    per_cpu="$(awk -v c="$cpu" -v n="$levels" 'BEGIN { if (c == "-") print "-"; else printf "%.2f\n", c / n }')"
    server="$(bench_median "$key.server")"
    per_server="$(awk -v c="$server" -v n="$levels" 'BEGIN { if (c == "-") print "-"; else printf "%.2f\n", c / n }')"
    printf '%-9s %-9s %5s %11s %9s %6s %9s %9s %6s %11s %8s %6s %8s %6s\n' "$name" "$way" "$interval" \
      "$expected" "$shown" "$(bench_ratio "$shown" "$expected" 3)" "$within" "$per_level" \
      "$(bench_ratio "$per_level" "$interval")" "$(bench_median "$key.rise")/$((rise * interval))" \
      "$per_cpu" "$(bench_ratio "$per_cpu" "$interval")" "$per_server" "$(bench_ratio "$per_server" "$interval")"
  done
done
if [ -s "$bench_dir/failed" ]; then
  echo "$(wc -l <"$bench_dir/failed") runs did not run to their end and were left out:"
  cat "$bench_dir/failed"
fi

# The tick's work from inside, as sway's user, on the same sway.
for splashtime in $(for c in "${cases[@]}"; do read -r _ _ t _ <<<"$c"; echo "$t"; done | sort -un); do
  echo
  env -i XDG_RUNTIME_DIR="$bench_wl_runtime" WAYLAND_DISPLAY="$(basename "$bench_wl_socket")" \
    setpriv --reuid="$bench_wl_user" --regid="$bench_wl_user" --init-groups \
    "$bench_build/intro_wl_tick" "$(bench_interval "$splashtime")" $((5 * runs)) ||
    echo "the tick benchmark at splashtime $splashtime failed"
done
