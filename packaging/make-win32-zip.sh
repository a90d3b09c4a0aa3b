#!/bin/sh
# Makes the Windows package: a zip with intro.exe, the sample settings and pictures
# from examples/ (not the README's screenshots), README-win32.txt and the licence as
# LICENSE.txt, all in one folder "intro". Text files get CR LF line ends, as Notepad
# wants them.
#   packaging/make-win32-zip.sh [INTRO_EXE [ZIP]]
# Defaults: build/win32/intro.exe and build/win32/intro-VERSION-win32.zip, VERSION being
# the project's version in CMakeLists.txt. Needs zip.
# SOURCE_DATE_EPOCH, when set, fixes the files' times, so the zip is the same each time.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
exe=${1:-$root/build/win32/intro.exe}
if [ "$#" -ge 2 ]; then
  zipfile=$2
else
  version=$(sed -n 's/^project(intro VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
  [ -n "$version" ] || { echo "make-win32-zip: no project(intro VERSION ...) in $root/CMakeLists.txt" >&2; exit 1; }
  zipfile=$(dirname "$exe")/intro-$version-win32.zip
fi

if [ ! -f "$exe" ]; then
  echo "make-win32-zip: no program at $exe (build the win32 preset first)" >&2
  exit 1
fi
command -v zip >/dev/null || { echo "make-win32-zip: zip is missing (apt-get install -y zip)" >&2; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/intro-package-XXXXXX")
trap 'rm -rf "$stage"' EXIT
folder="$stage/intro"
mkdir "$folder"

# Every line ends in CR LF, whether it had one or not.
crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1" > "$2"; }

cp "$exe" "$folder/intro.exe"
crlf "$here/README-win32.txt" "$folder/README-win32.txt"
crlf "$root/LICENSE" "$folder/LICENSE.txt"
# Whatever examples/ holds of settings and pictures; not the scripts that make them, nor
# the README's screenshots of the Linux program.
found=0
for sample in "$root"/examples/*; do
  [ -f "$sample" ] || continue
  name=$(basename "$sample")
  case "$name" in
    screenshot-*) ;;
    *.ini) crlf "$sample" "$folder/$name"; found=1 ;;
    *.bmp | *.BMP | *.png | *.PNG | *.jpg | *.JPG | *.jpeg | *.JPEG | *.gif | *.GIF) cp "$sample" "$folder/$name" ;;
  esac
done
[ "$found" = 1 ] || echo "make-win32-zip: examples/ has no settings file; the zip has none" >&2

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  find "$folder" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
fi

mkdir -p "$(dirname "$zipfile")"
zipfile=$(cd "$(dirname "$zipfile")" && pwd)/$(basename "$zipfile")
rm -f "$zipfile"
# -X: no Unix owners and extra times; sorted names: the same order every time.
(cd "$stage" && find intro -type f | LC_ALL=C sort | zip -q -X "$zipfile" -@)
echo "$zipfile"
