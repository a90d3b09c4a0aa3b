#!/usr/bin/env bash
# The worst files the picture decoders meet, each within the program's caps (a file
# of at most 257 MB, a picture of at most 256 MB decoded): how long the program's
# decoder (DecodePicture, as the program calls it, without a window) is busy with
# each before it shows or refuses it, against the 1 s target, and its peak memory.
# The files are made by bench/hostile_files.cpp. Runs are interleaved (each file and
# decoder in turn); prints medians.
#   bash bench/hostile.sh [RUNS]        (default 3)
# INTRO_BENCH_OTHERS="NAME=LIBINTRO_PICTURE.a ..." adds other builds of the decoder
# (the picture library of another build folder) under those names, to compare a change.
set -euo pipefail
bench_name=hostile
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

runs="${1:-3}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || bench_die "usage: bash bench/hostile.sh [RUNS]"
target_ms=1000

bench_packages linux
bench_build_linux
bench_work

# The decoders, the picture file's open (POSIX) and the picture limits (rules).
declare -A cores=([current]="$bench_build/src/pictures/libintro_picture.a $bench_build/src/posix/libintro_posix.a $bench_build/src/rules/libintro_rules.a")
decoders=(current)
for other in ${INTRO_BENCH_OTHERS:-}; do
  cores[${other%%=*}]="${other#*=}"
  decoders+=("${other%%=*}")
done
jpeg_library="$(sed -n 's/^INTRO_JPEG_LIBRARY:[A-Z]*=//p' "$bench_build/CMakeCache.txt")"
[ -f "$jpeg_library" ] || bench_die "the build names no libjpeg-turbo static library"
for decoder in "${decoders[@]}"; do
  g++ -std=c++20 -O2 -I"$bench_root/src" -o "$bench_dir/decode_peak-$decoder" "$bench_root/bench/decode_peak.cpp" \
    ${cores[$decoder]} "$jpeg_library" || bench_die "decode_peak did not build with ${cores[$decoder]}"
done
# zlib and libjpeg's headers come with libpng-dev and libjpeg62-turbo-dev.
g++ -std=c++20 -O2 -I "$bench_root/tests" -o "$bench_dir/hostile_files" "$bench_root/bench/hostile_files.cpp" -lz -ljpeg ||
  bench_die "hostile_files did not build"

# name, then how it is made: hostile_files KIND name ARGUMENT...
files=(
  "off-screen.gif gif-off-screen"
  "claims-largest.gif gif-claims-largest"
  "short-codes-1x1.gif gif-short-codes 250 1 1"
  "short-codes-largest.gif gif-short-codes 250 16384 4096"
  "short-codes-62MB-largest.gif gif-short-codes 62 16384 4096"
  "clear-pairs.gif gif-clear-pairs 250"
  "clear-codes.gif gif-clear-codes 250"
  "claims-largest.bmp bmp-claims-largest"
  "rle8-overrun-16MB.bmp rle8-overrun 16"
  "rle8-overrun-250MB.bmp rle8-overrun 250"
  "progressive-500-scans.jpg progressive-jpeg 500"
  "progressive-501-scans.jpg progressive-jpeg 501"
  "claims-largest.png png-claims-largest"
  "largest.png png-largest"
  "largest-interlaced.png png-largest i"
)
names=()
bench_say "making the files"
for entry in "${files[@]}"; do
  read -r name kind arguments <<<"$entry"
  # shellcheck disable=SC2086 # the arguments are words
  "$bench_dir/hostile_files" "$kind" "$bench_dir/$name" $arguments || bench_die "$name was not made"
  names+=("$name")
done

for round in $(seq 1 "$runs"); do
  bench_say "round $round of $runs"
  for name in "${names[@]}"; do
    for decoder in "${decoders[@]}"; do
      key="$bench_dir/$name-$decoder"
      line="$("$bench_dir/decode_peak-$decoder" "$bench_dir/$name" 2>"$key.why")" || true
      for field in decode_ms after before; do bench_field "$line" "$field" >>"$key.$field"; done
      bench_field "$line" refused >"$key.refused"
    done
  done
done

echo "The worst files within the caps: medians of $runs interleaved runs of the decoder (DecodePicture)."
echo "Target: at most $target_ms ms each. peak_MB is the process's peak after decoding or refusing."
printf '%-28s %9s %-9s %10s %8s %-6s %s\n' file file_KB decoder decode_ms peak_MB "<= 1 s" outcome
for name in "${names[@]}"; do
  for decoder in "${decoders[@]}"; do
    key="$bench_dir/$name-$decoder"
    ms="$(bench_median "$key.decode_ms")"
    outcome=shown
    [ -s "$key.refused" ] && outcome="refused: $(sed 's/^[^:]*: //' "$key.why")"
    printf '%-28s %9s %-9s %10s %8s %-6s %s\n' "$name" "$(($(stat -c %s "$bench_dir/$name") / 1024))" "$decoder" "$ms" \
      "$(awk -v k="$(bench_median "$key.after" 0)" 'BEGIN { printf "%d", k / 1024 }')" \
      "$(awk -v m="$ms" -v t="$target_ms" 'BEGIN { print (m != "-" && m <= t) ? "yes" : "no" }')" "$outcome"
  done
done
