#!/usr/bin/env bash
# Remakes examples/splash.png, the sample splash picture: a 640 x 400 gradient with the word
# "intro" and a magenta (255,0,255) frame 12 px wide, the colour style=2 shows as see-through.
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
