#!/usr/bin/env bash
# The program's PNG decoder against libpng and libspng (bench/png_libraries.cpp), on
# 1920 x 1080 pictures of both kinds a splash is: artwork (a smooth gradient, where
# deflate's long copies dominate, and flat colour with soft-edged transparency) and
# a photograph-like noisy gradient. All written by ImageMagick (libpng and zlib).
# One interleaved run; prints medians and ratios.
#   bash bench/png_libraries.sh [ROUNDS]        (default 15)
# INTRO_BENCH_CORE=LIBINTRO_CORE.a measures another build of the decoder instead.
set -euo pipefail
bench_name=png_libraries
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

rounds="${1:-15}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || bench_die "usage: bash bench/png_libraries.sh [ROUNDS]"
width=1920 height=1080

bench_packages linux
missing=()
for package in libpng-dev libspng-dev imagemagick; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || bench_die "these Debian packages are missing: ${missing[*]}; install them as root"
  bench_say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    bench_die "apt-get failed"
fi
bench_build_linux
bench_build_tools
bench_work

# The decoders, the picture file's open (POSIX), the picture limits (rules) and
# libjpeg-turbo, which the table of formats names.
jpeg_library="$(sed -n 's/^INTRO_JPEG_LIBRARY:[A-Z]*=//p' "$bench_build/CMakeCache.txt")"
core="${INTRO_BENCH_CORE:-$bench_build/src/pictures/libintro_picture.a $bench_build/src/posix/libintro_posix.a $bench_build/src/rules/libintro_rules.a $jpeg_library}"
g++ -std=c++20 -O2 -I"$bench_root/src" -I"$bench_root/tests" -o "$bench_dir/png_libraries" "$bench_root/bench/png_libraries.cpp" \
  $core $(pkg-config --cflags --libs libpng spng) || bench_die "png_libraries did not build"

"$bench_tools/make_picture" "$width" "$height" "$bench_dir/noise.png" "$bench_dir/noise.bmp"
convert "$bench_dir/noise.bmp" "$bench_dir/photograph.png"
convert -size "${width}x$height" gradient:'#203060-#f0a040' -depth 8 "$bench_dir/gradient.png"
convert -size "${width}x$height" -define gradient:angle=30 gradient:'#c02020-#2040c0' -depth 8 "$bench_dir/diagonal.png"
convert -size "${width}x$height" xc:none -fill 'rgb(200,40,40)' -draw "roundrectangle 0,0 $((width - 1)),$((height - 1)) 120,120" \
  -blur 0x4 -depth 8 "PNG32:$bench_dir/rounded-alpha.png"
cd "$bench_dir"
"$bench_dir/png_libraries" "$rounds" gradient.png diagonal.png rounded-alpha.png photograph.png
