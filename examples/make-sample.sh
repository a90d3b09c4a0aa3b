#!/usr/bin/env bash
# Remakes examples/splash.png, the sample splash picture: a 640 x 400 gradient with the word
# "intro" and a magenta (255,0,255) frame 12 px wide, the colour style=2 shows as see-through.
# And examples/rounded.png, a sample with transparency: a 320 x 180 card with rounded, fully
# clear corners and a soft half-transparent shadow; beside it rounded@2x.png, the same drawn
# at twice the size, which a desktop scaled above 100 % shows instead.
# Needs ImageMagick's convert and the DejaVu fonts (Debian: imagemagick, fonts-dejavu-core).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/splash.png"

width=640
height=400
frame=12
inner="$((width - 2 * frame))x$((height - 2 * frame))"

# A font by its file, so the picture does not depend on which fonts fontconfig lists first.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
[ -f "$font" ] || { echo "make-sample: $font is missing (apt-get install -y fonts-dejavu-core)" >&2; exit 1; }

# The gradient and the word, then the frame. The frame is added with -border, which paints
# exact magenta with no blending, so every frame pixel is the key colour and no inner one is.
# No metadata, and plain 8-bit RGB, keep the file small.
convert -size "$inner" gradient:'#203a60-#5d8fc0' \
  -font "$font" -pointsize 150 -fill '#f4f1e8' -gravity center -annotate +0-10 'intro' \
  -font "$font" -pointsize 22 -fill '#dfe7f0' -gravity south -annotate +0+22 'a splash that ends by itself' \
  -depth 8 \
  -bordercolor '#ff00ff' -border "$frame" \
  -strip -define png:color-type=2 "$out"

echo "make-sample: wrote $out ($(stat -c %s "$out") bytes)"

# rounded SCALE OUT: the card drawn at SCALE (1, or 2 for the @2x variant), every length
# times SCALE, so the variant is the same picture with twice the detail. The shadow is
# drawn from the card's own shape; -extent puts both on a canvas of exactly 320 x 180
# times SCALE. 8-bit red, green, blue and alpha.
rounded() {
  local s=$1 file=$2
  local canvas="$((320 * s))x$((180 * s))" w=$((288 * s)) h=$((148 * s)) r=$((26 * s))
  convert -size "${w}x${h}" gradient:'#7a1f3d-#e0603a' \
    \( -size "${w}x${h}" xc:black -fill white -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) $r,$r" \) \
    -alpha off -compose CopyOpacity -composite -compose Over \
    -font "$font" -pointsize $((64 * s)) -fill '#fff4e8' -gravity center -annotate +0-$((8 * s)) 'intro' \
    -font "$font" -pointsize $((13 * s)) -fill '#ffe0d0' -gravity south -annotate +0+$((14 * s)) \
    'rounded corners, a soft shadow' \
    \( +clone -background black -shadow "70x$((5 * s))+0+$((4 * s))" \) +swap -background none -layers merge +repage \
    -gravity center -background none -extent "$canvas" -depth 8 -strip -define png:color-type=6 "$file"
  echo "make-sample: wrote $file ($(stat -c %s "$file") bytes)"
}
rounded 1 "$here/rounded.png"
rounded 2 "$here/rounded@2x.png"
