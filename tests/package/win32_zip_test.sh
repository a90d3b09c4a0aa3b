#!/bin/sh
# The Windows zip as a user unpacks it: one folder "intro" holding exactly the files its
# README-win32.txt lists under "What is in this folder", the licence among them as
# LICENSE.txt, the repository's LICENSE with CR LF line ends.
#   tests/package/win32_zip_test.sh INTRO_EXE SOURCE_DIR
# Makes the zip with packaging/make-win32-zip.sh into a temporary folder and reads it back
# with cmake -E tar.
set -u
exe=$1
source_dir=$2

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/intro-zip-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
sh "$source_dir/packaging/make-win32-zip.sh" "$exe" "$work/intro.zip" >/dev/null ||
  { echo "FAIL: make-win32-zip.sh made no zip" >&2; exit 1; }
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$work/intro.zip") || { echo "FAIL: the zip does not unpack" >&2; exit 1; }

# The names the README lists: the first word of each entry line of its folder list (two
# spaces, then a name), up to the blank line that ends the list.
sed -e 's/\r$//' "$source_dir/packaging/README-win32.txt" |
  awk '/^What is in this folder$/ { list = 1; next } list && /^$/ { exit } list && /^  [^ ]/ { print $1 }' |
  LC_ALL=C sort >"$work/listed"
[ -s "$work/listed" ] || fail "README-win32.txt has no list under \"What is in this folder\""
(cd "$work/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/packed"
sed 's|^|intro/|' "$work/listed" >"$work/expected"
cmp -s "$work/packed" "$work/expected" ||
  fail "the zip's files and README-win32.txt's list differ: $(diff "$work/expected" "$work/packed" | grep '^[<>]' | tr '\n' ' ')"

# The licence, line for line, each line ending in CR LF.
sed -e 's/\r$//' -e 's/$/\r/' "$source_dir/LICENSE" >"$work/license"
cmp -s "$work/unpacked/intro/LICENSE.txt" "$work/license" || fail "intro/LICENSE.txt is not LICENSE with CR LF line ends"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the zip holds the $(wc -l <"$work/packed") files README-win32.txt lists, LICENSE.txt among them"
