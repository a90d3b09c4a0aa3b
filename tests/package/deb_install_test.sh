#!/bin/sh
# The .deb as a user gets it: unpacked into a temporary root (dpkg -x), it holds exactly the
# program, its manual page and the sample; its dependencies were computed; the manual page
# renders with man; and the installed program shows the installed sample splash on a
# private Xvfb and ends with status 0.
#   tests/package/deb_install_test.sh PACKAGE_DIR VERSION
# PACKAGE_DIR holds the intro_VERSION_ARCH.deb that the package_deb test made.
set -u
package_dir=$1
version=$2

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# A bound that only catches a hang; nothing here is timed.
hang_bound_tenths=600

arch=$(dpkg --print-architecture)
deb="$package_dir/intro_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "FAIL: no package $deb (the package_deb test makes it)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/intro-deb-XXXXXX") || exit 1
xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# What is in it: these files and the folders that hold them, nothing else (no tests, no
# benchmarks).
root="$work/root"
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x $deb" >&2; exit 1; }
(cd "$root" && find . -type f | LC_ALL=C sort) >"$work/files"
cat >"$work/expected" <<END
./usr/bin/intro
./usr/share/intro/intro.ini
./usr/share/intro/splash.png
./usr/share/man/man1/intro.1
END
cmp -s "$work/files" "$work/expected" || fail "the package holds other files than expected: $(diff "$work/expected" "$work/files" | grep '^[<>]' | tr '\n' ' ')"

# Its control data: the version from CMake, and dependencies dpkg-shlibdeps found in the
# program (the C library and the X libraries it links).
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libx11-6 libxext6 libxrandr2 libxrender1; do
  printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$library\( \|$\)" || fail "Depends lacks $library: $depends"
done

# The manual page renders without a warning, with its version and every part a user looks for.
page="$root/usr/share/man/man1/intro.1"
if MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err"; then
  [ -s "$work/page.err" ] && fail "man warns about the page: $(cat "$work/page.err")"
  for text in "intro $version" SYNOPSIS SETTINGS "splashpic=path" "splashtime=n" "holdtime=ms" "style=n" \
    "EXIT STATUS" EXAMPLES "intro /usr/share/intro/intro.ini"; do
    grep -qF -- "$text" "$work/page.txt" || fail "the rendered manual page lacks \"$text\""
  done
else
  fail "man -l cannot render $page: $(cat "$work/page.err")"
fi

# The installed sample names the installed picture, which is the package's.
sample="$root/usr/share/intro/intro.ini"
grep -qx 'splashpic=/usr/share/intro/splash.png' "$sample" || fail "the sample's splashpic is not /usr/share/intro/splash.png: $(grep splashpic= "$sample")"
[ -s "$root/usr/share/intro/splash.png" ] || fail "the sample picture is missing"

# The installed program on the installed sample. The root is not /, so the one line naming
# the picture is pointed into it; every other line stays as installed.
mkdir "$work/run"
settings="$work/run/intro.ini"
sed 's|^splashpic=/usr/|splashpic='"$root"'/usr/|' "$sample" >"$settings"
[ "$(diff "$sample" "$settings" | grep -c '^[<>]')" = 2 ] || fail "pointing the sample at the root changed more than its splashpic line"
cp "$settings" "$work/settings.before"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
tenths=0
while [ ! -s "$work/display" ] && [ "$tenths" -lt "$hang_bound_tenths" ]; do
  sleep 0.1
  tenths=$((tenths + 1))
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
display=":$(head -n 1 "$work/display")"

DISPLAY=$display "$root/usr/bin/intro" "$settings" >"$work/stdout" 2>"$work/stderr" &
program_pid=$!
# Watch for its splash window: viewable, of WM_CLASS intro, the sample picture's size.
window=
tenths=0
while [ -z "$window" ] && kill -0 "$program_pid" 2>/dev/null && [ "$tenths" -lt "$hang_bound_tenths" ]; do
  window=$(DISPLAY=$display xdotool search --onlyvisible --classname '^intro$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.05
  tenths=$((tenths + 1))
done
if [ -n "$window" ]; then
  geometry=$(DISPLAY=$display xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Geometry: //p')
  # splash.png's width and height: big-endian words at bytes 16 and 20 of its IHDR.
  size=$(od -An -j16 -N8 -tu1 "$root/usr/share/intro/splash.png" |
    awk '{ printf "%dx%d", (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8 }')
  [ -z "$geometry" ] || [ "$geometry" = "$size" ] || fail "the splash window is $geometry, the picture $size"
else
  fail "no splash window showed"
fi
tenths=0
while kill -0 "$program_pid" 2>/dev/null && [ "$tenths" -lt "$hang_bound_tenths" ]; do
  sleep 0.1
  tenths=$((tenths + 1))
done
if kill -0 "$program_pid" 2>/dev/null; then
  fail "the installed program did not end"
else
  wait "$program_pid"
  status=$?
  program_pid=
  [ "$status" -eq 0 ] || fail "the installed program ended with status $status: $(cat "$work/stderr")"
fi
# The sample has its holdtime, so a run never writes into the installed settings.
cmp -s "$settings" "$work/settings.before" || fail "the run changed the sample settings"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "$(basename "$deb"): installed into $root, sample shown ($size), status 0; Depends: $depends"
