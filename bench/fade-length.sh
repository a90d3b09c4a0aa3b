#!/usr/bin/env bash
# The length of a self-drawn fade (no compositing manager) with large pictures, set
# against its schedule: 104 ticks x interval + hold. Every tick blends what the screen
# shows of the window, so the work per tick is bounded by the screen's pixels and the
# fade keeps its schedule however large the picture. Also the program's peak memory.
# Cases: the largest picture (8192 x 8192) on a 2560 x 1440 and a 3840 x 2160 screen, and with alpha
# (the window blended from its pixels every tick) on the smaller one; a 3840 x 2160
# opaque picture and a 1920 x 1080 one with alpha at 200 % on a 3840 x 2160 screen.
# Each round runs every case with every program given, one after the other.
#   bash bench/fade-length.sh [RUNS] [PROGRAM...]
# Without programs, the tree's Linux program is built (Release) and measured. A program
# whose name ends in .exe is a Windows program, run under Wine in a prefix made for the
# whole run (its desktop scaled through the prefix's LogPixels). Its window is what the
# screen shows of the window the program places: the watched window is that size.
set -euo pipefail
bench_name=fade-length
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

runs="${1:-3}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || bench_die "usage: bash bench/fade-length.sh [RUNS] [PROGRAM...]"
shift || true
programs=("$@")

# name screen picture-size kind dpi splashtime holdtime
cases=(
  "8192-fade 2560x1440 8192x8192 opaque 96 1 4"
  "8192-fade-4k 3840x2160 8192x8192 opaque 96 1 4"
  "8192-alpha 2560x1440 8192x8192 alpha 96 1 4"
  "4k-opaque 3840x2160 3840x2160 opaque 96 1 500"
  "1080-alpha-200 3840x2160 1920x1080 alpha 192 1 500"
)
fade_ticks=104
tolerance=0.02
slack_ms=60000

groups=(linux)
for p in "${programs[@]}"; do [[ "$p" == *.exe ]] && groups+=(win32); done
bench_packages "${groups[@]}"
bench_work
mkdir -p "$bench_tools"
cc -O2 -Wall -Wextra -o "$bench_tools/observer" "$bench_root/bench/observer.c" -lX11 ||
  bench_die "the observer did not build"
cc -O2 -Wall -Wextra -o "$bench_tools/flat_png" "$bench_root/bench/flat_png.c" -lz || bench_die "flat_png did not build"
if [ "${#programs[@]}" -eq 0 ]; then
  bench_build_linux
  programs=("$bench_program")
fi
wine_used=
for i in "${!programs[@]}"; do
  mkdir -p "$bench_dir/p$i"
  if [[ "${programs[$i]}" == *.exe ]]; then
    [ -f "${programs[$i]}" ] || bench_die "not a program: ${programs[$i]}"
    cp "${programs[$i]}" "$bench_dir/p$i/intro.exe"
    wine_used=1
  else
    [ -x "${programs[$i]}" ] || bench_die "not a program: ${programs[$i]}"
    cp "${programs[$i]}" "$bench_dir/p$i/intro"
  fi
done
# Booted with no display: wineboot's own window must not be watched.
if [ -n "$wine_used" ]; then (unset DISPLAY && bench_start_wine); fi
export WINEPREFIX="$bench_dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# A fresh private Xvfb for every run: what a run with the largest picture leaves the
# server to give back would otherwise slow the run after it. -noreset keeps the
# resolution the desktop announces (the root's RESOURCE_MANAGER) once set.
xvfb_pid=
start_screen() {
  local file="$bench_dir/display"
  rm -f "$file"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$file" >/dev/null 2>&1 &
  xvfb_pid=$!
  local tries=0
  while [ ! -s "$file" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || bench_die "Xvfb did not start"
    sleep 0.1
  done
  export DISPLAY=":$(cat "$file")"
}
stop_screen() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  xvfb_pid=
}
trap 'stop_screen; bench_cleanup' EXIT
[ -z "$wine_used" ] || bench_wine_prefix="$WINEPREFIX"

for c in "${cases[@]}"; do
  read -r name screen size kind dpi splashtime hold <<<"$c"
  "$bench_tools/flat_png" "${size%x*}" "${size#*x}" "$kind" "$bench_dir/$name.png"
  for i in "${!programs[@]}"; do
    cp "$bench_dir/$name.png" "$bench_dir/p$i/$name.png"
    bench_settings "$bench_dir/p$i/$name.ini" "$name.png" "$splashtime" "$hold" 1
  done
done

expected_ms() { echo $((fade_ticks * $(bench_interval "$1") + $2)); }

for _ in $(seq 1 "$runs"); do
  for c in "${cases[@]}"; do
    read -r name screen size kind dpi splashtime hold <<<"$c"
    width=$((${size%x*} * dpi / 96))
    height=$((${size#*x} * dpi / 96))
    # A picture too large to grow for the desktop is shown at its own pixels.
    if [ $((width * height * 4)) -gt $((256 * 1024 * 1024)) ]; then width=${size%x*} height=${size#*x}; fi
    for i in "${!programs[@]}"; do
      start_screen "$screen"
      xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi: $dpi"
      watched="${width}x$height" size_option=(--size "${width}x$height") command=("$bench_dir/p$i/intro" "$name.ini") extra=()
      if [ -f "$bench_dir/p$i/intro.exe" ]; then
        screen_width=${screen%x*} screen_height=${screen#*x}
        watched="$((width < screen_width ? width : screen_width))x$((height < screen_height ? height : screen_height))"
        size_option=(--size "$watched")
        command=(wine "$bench_dir/p$i/intro.exe" "$name.ini")
        # Wine waits for a window manager before it hides a window; the observer does
        # the one thing a manager would.
        extra=(--wm-state)
        # Wine maps a window that covers the whole screen at another size first: the
        # first window the program maps is watched (its desktop's windows stay unmapped).
        [ "$watched" != "$screen" ] || size_option=()
        wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
          bench_die "the prefix's resolution cannot be set"
      fi
      line="$("$bench_tools/observer" "${size_option[@]}" --no-picture "${extra[@]}" \
        --timeout $(($(expected_ms "$splashtime" "$hold") + slack_ms)) --until gone -- \
        "${command[@]}")" || true
      stop_screen
      shown="$(bench_field "$line" shown)"
      if [ -z "$shown" ] || [ "$shown" = -1.00 ] || [ "$(bench_field "$line" status)" != 0 ]; then
        echo "program $i $name: ${line:-no figures}" >>"$bench_dir/failed"
        continue
      fi
      echo "$shown" >>"$bench_dir/p$i-$name.shown"
      awk -v k="$(bench_field "$line" maxrss)" 'BEGIN { printf "%.1f\n", k / 1024 }' >>"$bench_dir/p$i-$name.peak"
    done
  done
done

echo "Self-drawn fade (no compositing manager) at 104 ticks x interval + hold, medians of $runs runs;"
echo "shown_ms is MapNotify to UnmapNotify/DestroyNotify as the X server saw it; peak is wait4's maxrss."
printf '%-8s %-15s %-10s %-10s %-6s %4s %11s %10s %6s %9s %8s\n' program case screen picture kind dpi expected_ms \
  shown_ms ratio "within 2%" peak_MB
for c in "${cases[@]}"; do
  read -r name screen size kind dpi splashtime hold <<<"$c"
  expected="$(expected_ms "$splashtime" "$hold")"
  for i in "${!programs[@]}"; do
    shown="$(bench_median "$bench_dir/p$i-$name.shown")"
    ratio="$(bench_ratio "$shown" "$expected" 3)"
    within="$(awk -v s="$shown" -v e="$expected" -v t="$tolerance" 'BEGIN {
      if (s == "-") print "-"; else print (s / e >= 1 - t && s / e <= 1 + t) ? "yes" : "no" }')"
    printf '%-8s %-15s %-10s %-10s %-6s %4s %11s %10s %6s %9s %8s\n' "$i" "$name" "$screen" "$size" "$kind" "$dpi" \
      "$expected" "$shown" "$ratio" "$within" "$(bench_median "$bench_dir/p$i-$name.peak")"
  done
done
for i in "${!programs[@]}"; do echo "program $i: ${programs[$i]}"; done
if [ -s "$bench_dir/failed" ]; then
  echo "$(wc -l <"$bench_dir/failed") runs did not run to their end and were left out:"
  cat "$bench_dir/failed"
fi
