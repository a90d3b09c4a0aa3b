#!/usr/bin/env bash
# Start-up, CPU and peak memory of the Linux program against a peer (Java's splash
# screen, `java -splash:`) and a floor (bench/bare_window.c, the least an Xlib
# program does to show a picture), on 64 x 40 (the fixed cost of a start alone), 640 x 400
# and 1920 x 1080 pictures as PNG and BMP and a baseline JPEG, and a 640 x 400 PNG of flat
# rows (a gradient that decodes in well under a millisecond, as artwork does; "flat"
# below), under a private Xvfb. One interleaved run (intro, java, bare, intro, ...);
# prints medians and the ratios to the bare window. Round r begins at the r-th program
# (bench_rotation in bench/lib.sh), the pictures' order staying the same, so each
# program takes every place in the rotation equally often.
#   bash bench/startup.sh [ROUNDS]      (default 15 rounds, after one warm-up round)
# INTRO_BENCH_OTHERS="NAME=PROGRAM ..." adds other builds of the Linux program to the
# rotation under those names, to compare a change with what it replaces.
#
# Start-up is the time from just before the fork (the exec follows at once) to the
# first moment five probe pixels of the new top-level window, read back from the
# screen through the X server, all show the picture's colours; "map" is the time of
# its MapNotify. Each program is then killed; CPU (user + system) and peak memory
# (ru_maxrss) are what wait4 reports for it up to that moment.
set -euo pipefail
bench_name=startup
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

rounds="${1:-15}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || bench_die "usage: bash bench/startup.sh [ROUNDS]"
sizes=(64x40 640x400 1920x1080)
# formats_of SIZE: the pictures of that size, one a line; flat is the flat-row PNG.
formats_of() {
  printf '%s\n' png bmp jpg
  [ "$1" != 640x400 ] || echo flat
}
# The file of a picture: the flat rows are a PNG of their own.
picture_file() { if [ "$2" = flat ]; then echo "$1-flat.png"; else echo "$1.$2"; fi; }
programs=(intro)
declare -A others=()
for other in ${INTRO_BENCH_OTHERS:-}; do
  others[${other%%=*}]="${other#*=}"
  programs+=("${other%%=*}")
done
programs+=(java bare)
# How long intro shows (splashtime 5: 255 ticks of 21 ms), longer than any start-up.
splashtime=5
timeout_ms=20000
mb=1048576

bench_packages linux java
bench_build_linux
bench_build_tools
cc -O2 -Wall -Wextra -o "$bench_tools/flat_png" "$bench_root/bench/flat_png.c" -lz || bench_die "flat_png did not build"
bench_work
bench_start_xvfb

java_home=/usr/lib/jvm/java-17-openjdk-amd64
java="$java_home/bin/java"
[ -x "$java" ] || java="$(command -v java)"
mkdir -p "$bench_dir/java"
"$java_home/bin/javac" -d "$bench_dir/java" "$bench_root/bench/Main.java" 2>/dev/null ||
  javac -d "$bench_dir/java" "$bench_root/bench/Main.java"

cp "$bench_program" "$bench_dir/intro"
for name in "${!others[@]}"; do cp "${others[$name]}" "$bench_dir/$name"; done
for size in "${sizes[@]}"; do
  "$bench_tools/make_picture" "${size%x*}" "${size#*x}" "$bench_dir/$size.png" "$bench_dir/$size.bmp" \
    "$bench_dir/$size.jpg"
  [ "$size" != 640x400 ] || "$bench_tools/flat_png" "${size%x*}" "${size#*x}" opaque "$bench_dir/$size-flat.png"
  for format in $(formats_of "$size"); do
    bench_settings "$bench_dir/$size-$format.ini" "$(picture_file "$size" "$format")" "$splashtime" 21 0
  done
done

# run ROUND SIZE FORMAT PROGRAM: one measured start, its figures added to the files.
run() {
  local round=$1 size=$2 format=$3 program=$4 command=() file
  file="$bench_dir/$(picture_file "$size" "$format")"
  case "$program" in
    intro) command=("$bench_dir/intro" "$size-$format.ini") ;;
    java) command=("$java" "-splash:$file" -cp "$bench_dir/java" Main) ;;
    bare) command=("$bench_tools/bare_window" "$file") ;;
    *) command=("$bench_dir/$program" "$size-$format.ini") ;;
  esac
  local line
  # A JPEG's colours come back near the pattern's, not equal; still far from the
  # window's grey background and the black root.
  local near=0 flat=()
  [ "$format" = jpg ] && near=24
  [ "$format" = flat ] && flat=(--flat)
  line="$("$bench_tools/observer" --size "$size" --until shown --timeout "$timeout_ms" --near "$near" "${flat[@]}" \
    -- "${command[@]}")" || true
  [ "$round" -eq 0 ] && return 0
  local key="$bench_dir/$size-$format-$program"
  # A run whose picture never showed (a refused connection, say) counts for nothing.
  bench_seen "$line" "$program $size.$format" || return 0
  bench_field "$line" picture >>"$key.startup"
  bench_field "$line" map >>"$key.map"
  bench_field "$line" cpu >>"$key.cpu"
  bench_field "$line" maxrss >>"$key.rss"
}

# Java's splash screen reads GIF, JPEG and PNG only: it has no BMP row.
takes() { [ "$1" != java ] || [ "$2" != bmp ]; }

bench_say "$rounds rounds (and a warm-up) of ${programs[*]} on ${sizes[*]} as png bmp jpg (and flat)"
for round in $(seq 0 "$rounds"); do
  for size in "${sizes[@]}"; do
    for format in $(formats_of "$size"); do
      for program in $(bench_rotation "$round" "${programs[@]}"); do
        if takes "$program" "$format"; then run "$round" "$size" "$format" "$program"; fi
      done
    done
  done
done

echo "Start-up to the picture on screen, CPU and peak memory: medians of $rounds interleaved runs"
echo "(Xvfb $bench_screen, no window manager; ratios are to the bare Xlib window on the same picture)"
printf '%-17s %-8s %9s %6s %8s %9s %6s %9s %6s %9s %s\n' picture program start_ms ratio map_ms cpu_ms ratio \
  rss_MB ratio target_MB "memory met?"
for size in "${sizes[@]}"; do
  for format in $(formats_of "$size"); do
    floor="$bench_dir/$size-$format-bare"
    floor_start="$(bench_median "$floor.startup")"
    floor_cpu="$(bench_median "$floor.cpu")"
    floor_rss="$(bench_median "$floor.rss")"
    width="${size%x*}" height="${size#*x}"
    # The target for memory: the decoded picture (4 bytes a pixel) plus 4 MB.
    target_kb=$(((width * height * 4 + 4 * mb) / 1024))
    for program in "${programs[@]}"; do
      takes "$program" "$format" || continue
      key="$bench_dir/$size-$format-$program"
      start="$(bench_median "$key.startup")"
      cpu="$(bench_median "$key.cpu")"
      rss="$(bench_median "$key.rss")"
      met="$(awk -v r="$rss" -v t="$target_kb" 'BEGIN { print (r != "-" && r <= t) ? "yes" : "no" }')"
      printf '%-17s %-8s %9s %6s %8s %9s %6s %9s %6s %9s %s\n' "$(picture_file "$size" "$format")" "$program" "$start" \
        "$(bench_ratio "$start" "$floor_start")" "$(bench_median "$key.map")" "$cpu" \
        "$(bench_ratio "$cpu" "$floor_cpu")" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "$(bench_ratio "$rss" "$floor_rss")" "$(awk -v k="$target_kb" 'BEGIN { printf "%.1f", k / 1024 }')" "$met"
    done
  done
done
if [ -s "$bench_dir/failed" ]; then
  echo "$(wc -l <"$bench_dir/failed") runs showed no picture and were left out:"
  cat "$bench_dir/failed"
fi
