#!/bin/sh
# intro.exe's resources as Windows reads them: the version resource carries the project's
# version (numbers and texts), the product name and a copyright, and the icon is ours,
# byte for byte.
#   tests/package/win32_resources_test.sh INTRO_EXE ICON_FILE VERSION WINDRES
# Reads the resources back with windres (decompiled) and wrestool (icoutils).
set -u
exe=$1
icon=$2
version=$3
windres=$4

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

command -v wrestool >/dev/null || { echo "FAIL: wrestool is missing (Debian: icoutils)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/intro-resources-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The version resource, as windres writes it back as resource script.
if ! "$windres" -i "$exe" -O rc -o "$work/resources.rc"; then
  echo "FAIL: $windres cannot read the resources of $exe" >&2
  exit 1
fi
IFS=. read -r major minor patch <<END
$version
END
numbers="$major, $minor, $patch, 0"
has_line() { grep -qxF -- "$1" "$work/resources.rc"; }
has_line "1 VERSIONINFO" || fail "no version resource"
has_line " FILEVERSION $numbers" || fail "FILEVERSION is not $numbers: $(grep FILEVERSION "$work/resources.rc")"
has_line " PRODUCTVERSION $numbers" || fail "PRODUCTVERSION is not $numbers: $(grep PRODUCTVERSION "$work/resources.rc")"
for text in "FileVersion\", \"$version" "ProductVersion\", \"$version" "ProductName\", \"intro" \
  "OriginalFilename\", \"intro.exe"; do
  has_line "      VALUE \"$text\"" || fail "no VALUE \"$text\" in the version strings"
done
# A description and a copyright that say something.
for name in FileDescription LegalCopyright; do
  grep -qE "^      VALUE \"$name\", \"[^\"]+\"$" "$work/resources.rc" || fail "no $name in the version strings"
done
# The strings are in the language and code page the translation table names.
grep -qF 'BLOCK "040904B0"' "$work/resources.rc" || fail "the strings are not in block 040904B0"
grep -qF 'VALUE "Translation", 0x409, 1200' "$work/resources.rc" || fail "the translation is not 0x409, 1200"

# The icon: one group, and its picture is the image of our icon file (what follows the
# 6-byte header and one 16-byte entry).
wrestool -l "$exe" | grep -q 'type=group_icon' || fail "no icon group"
if wrestool -x --raw -t 3 "$exe" >"$work/icon.bin" 2>/dev/null && [ -s "$work/icon.bin" ]; then
  tail -c +23 "$icon" >"$work/expected.bin"
  cmp -s "$work/icon.bin" "$work/expected.bin" || fail "the icon in $exe is not $icon"
else
  fail "no icon in $exe"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the resources: $work/resources.rc" >&2
  trap - EXIT
  exit 1
fi
echo "intro.exe: version $version, product intro, icon $(basename "$icon")"
