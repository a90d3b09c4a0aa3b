#!/usr/bin/env bash
# The picture decoder alone (src/pictures), without a window: time and peak
# memory to decode a 1920 x 1080 picture in each format the program reads, against
# the decoded picture's own size. Runs are interleaved (each format and decoder in
# turn); prints medians. "over picture" is the peak after decoding, less the peak
# before it (the program's code and libraries), less the picture itself: what
# decoding needs beyond the pixels it keeps.
#   bash bench/decode.sh [RUNS]        (default 9)
# INTRO_BENCH_OTHERS="NAME=LIBINTRO_CORE.a ..." adds other builds of the decoder (the
# core library of another build folder) under those names, to compare a change.
set -euo pipefail
bench_name=decode
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

runs="${1:-9}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || bench_die "usage: bash bench/decode.sh [RUNS]"
width=1920 height=1080
formats=(png bmp jpg progressive.jpg gif interlaced.png palette.png)
# A progressive JPEG this large holds its coefficients while it decodes (the
# decoder allows what the memory cap leaves beside the picture: 64 MB beside
# these 256 MB, short of the 192 MB they need): time and peak memory to decode or
# refuse it.
large_side=8192
# The target allows the picture plus this much, in KB.
allowance_kb=4096

bench_packages linux
bench_build_linux
bench_build_tools
bench_work

# The decoders, the picture file's open (POSIX) and the picture limits (rules).
declare -A cores=([current]="$bench_build/src/pictures/libintro_picture.a $bench_build/src/posix/libintro_posix.a $bench_build/src/rules/libintro_rules.a")
decoders=(current)
for other in ${INTRO_BENCH_OTHERS:-}; do
  cores[${other%%=*}]="${other#*=}"
  decoders+=("${other%%=*}")
done
# The JPEG decoder is libjpeg-turbo's static library, which the build found.
jpeg_library="$(sed -n 's/^INTRO_JPEG_LIBRARY:[A-Z]*=//p' "$bench_build/CMakeCache.txt")"
[ -f "$jpeg_library" ] || bench_die "the build names no libjpeg-turbo static library"
for decoder in "${decoders[@]}"; do
  g++ -std=c++20 -O2 -I"$bench_root/src" -o "$bench_dir/decode_peak-$decoder" "$bench_root/bench/decode_peak.cpp" \
    ${cores[$decoder]} "$jpeg_library" || bench_die "decode_peak did not build with ${cores[$decoder]}"
done

"$bench_tools/make_picture" "$width" "$height" "$bench_dir/picture.png" "$bench_dir/picture.bmp"
# The other formats are made from the PNG with ImageMagick.
convert "$bench_dir/picture.png" -quality 90 "$bench_dir/picture.jpg"
cjpeg -quality 90 -progressive -outfile "$bench_dir/picture.progressive.jpg" "$bench_dir/picture.bmp"
"$bench_tools/make_picture" "$large_side" "$large_side" "$bench_dir/large.png" "$bench_dir/large.bmp"
cjpeg -quality 90 -progressive -outfile "$bench_dir/large.progressive.jpg" "$bench_dir/large.bmp"
rm "$bench_dir/large.png" "$bench_dir/large.bmp"
convert "$bench_dir/picture.png" "$bench_dir/picture.gif"
convert "$bench_dir/picture.png" -interlace PNG "$bench_dir/picture.interlaced.png"
convert "$bench_dir/picture.png" -colors 256 "PNG8:$bench_dir/picture.palette.png"

for _ in $(seq 1 "$runs"); do
  for format in "${formats[@]}"; do
    for decoder in "${decoders[@]}"; do
      key="$bench_dir/$format-$decoder"
      line="$("$bench_dir/decode_peak-$decoder" "$bench_dir/picture.$format")"
      for name in decode_ms after picture; do bench_field "$line" "$name" >>"$key.$name"; done
      echo $(($(bench_field "$line" after) - $(bench_field "$line" before) - $(bench_field "$line" picture))) >>"$key.over"
    done
  done
  for decoder in "${decoders[@]}"; do
    key="$bench_dir/large-$decoder"
    line="$("$bench_dir/decode_peak-$decoder" "$bench_dir/large.progressive.jpg" 2>"$key.why")" || true
    for name in decode_ms after refused; do bench_field "$line" "$name" >>"$key.$name"; done
  done
done

echo "Decoding a $width x $height picture: medians of $runs interleaved runs (KB; the picture itself is"
echo "$((width * height * 4 / 1024)) KB at 4 bytes a pixel; the target allows it plus $allowance_kb KB)"
printf '%-15s %-9s %8s %10s %9s %12s %s\n' format decoder file_KB decode_ms peak_KB over_picture "within 4 MB?"
for format in "${formats[@]}"; do
  for decoder in "${decoders[@]}"; do
    key="$bench_dir/$format-$decoder"
    over="$(bench_median "$key.over" 0)"
    printf '%-15s %-9s %8s %10s %9s %12s %s\n' "$format" "$decoder" \
      "$(($(stat -c %s "$bench_dir/picture.$format") / 1024))" "$(bench_median "$key.decode_ms")" \
      "$(bench_median "$key.after" 0)" "$over" "$(awk -v o="$over" -v a="$allowance_kb" 'BEGIN { print (o <= a) ? "yes" : "no" }')"
  done
done
echo
echo "A progressive $large_side x $large_side JPEG ($(($(stat -c %s "$bench_dir/large.progressive.jpg") / 1024)) KB): medians of $runs runs"
printf '%-9s %10s %9s %s\n' decoder decode_ms peak_KB outcome
for decoder in "${decoders[@]}"; do
  key="$bench_dir/large-$decoder"
  outcome=decoded
  [ -s "$key.refused" ] && outcome="refused: $(sed 's/^[^:]*: //' "$key.why")"
  printf '%-9s %10s %9s %s\n' "$decoder" "$(bench_median "$key.decode_ms")" "$(bench_median "$key.after" 0)" "$outcome"
done
