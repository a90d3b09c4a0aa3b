#!/bin/sh
# The .deb as a user gets it: lintian finds no error in it; unpacked into a temporary root
# (dpkg -x), it holds exactly the program, its manual page, the samples, the copyright file
# (with LICENSE in it) and the changelog; its dependencies were computed; the manual page
# renders with man; and the installed program shows each installed sample on a private
# Xvfb and ends with status 0.
#   tests/package/deb_install_test.sh PACKAGE_DIR VERSION SOURCE_DIR
# PACKAGE_DIR holds the intro_VERSION_ARCH.deb that the package_deb test made; SOURCE_DIR is
# the source tree, whose LICENSE the copyright file carries.
set -u
package_dir=$1
version=$2
source_dir=$3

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

# Debian's own check of a package: no error. Its warnings and notes are printed, not failed on.
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian" 2>"$work/lintian.err"
  lintian_status=$?
  grep -q '^E: ' "$work/lintian" && fail "lintian finds errors: $(grep '^E: ' "$work/lintian" | tr '\n' ' ')"
  [ "$lintian_status" -eq 0 ] || fail "lintian ended with status $lintian_status: $(cat "$work/lintian" "$work/lintian.err")"
  [ -s "$work/lintian" ] && sed 's/^/lintian: /' "$work/lintian"
else
  fail "lintian is missing (bash scripts/install-deps.sh linux)"
fi

# What is in it: these files and the folders that hold them, nothing else (no tests, no
# benchmarks).
root="$work/root"
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x $deb" >&2; exit 1; }
(cd "$root" && find . -type f | LC_ALL=C sort) >"$work/files"
cat >"$work/expected" <<END
./usr/bin/intro
./usr/share/doc/intro/changelog.gz
./usr/share/doc/intro/copyright
./usr/share/intro/intro.ini
./usr/share/intro/rounded.ini
./usr/share/intro/rounded.png
./usr/share/intro/rounded@2x.png
./usr/share/intro/splash.png
./usr/share/lintian/overrides/intro
./usr/share/man/man1/intro.1x.gz
END
cmp -s "$work/files" "$work/expected" || fail "the package holds other files than expected: $(diff "$work/expected" "$work/files" | grep '^[<>]' | tr '\n' ' ')"

# Its control data: the version from CMake, and dependencies dpkg-shlibdeps found in the
# program (the C library and the X libraries it links), and the Wayland library it loads.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libx11-6 libx11-xcb1 libxcb1 libxext6 libxfixes3 libxrender1 libwayland-client0; do
  printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$library\( \|$\)" || fail "Depends lacks $library: $depends"
done
# The font the X11 message boxes draw every letter in, and what the Wayland box loads
# when it shows: Pango and Cairo for its text, libxkbcommon for its keys, the cursor
# library for its pointer.
recommends="xfonts-base, libpangocairo-1.0-0, libxkbcommon0, libwayland-cursor0"
[ "$(dpkg-deb -f "$deb" Recommends)" = "$recommends" ] || fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)', not $recommends"

# The copyright file's Expat licence is LICENSE's permission text, line for line.
doc="$root/usr/share/doc/intro"
awk 'BEGIN { RS = "" } /^License: Expat\n/' "$doc/copyright" | sed -e '1d' -e 's/^ //' -e 's/^\.$//' >"$work/expat"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" >"$work/license"
[ -s "$work/license" ] || fail "$source_dir/LICENSE has no MIT permission text"
cmp -s "$work/expat" "$work/license" || fail "the copyright file's Expat licence is not LICENSE's: $(diff "$work/license" "$work/expat" | head -n 5 | tr '\n' ' ')"
grep -qx 'Copyright: 2026 the intro developers' "$doc/copyright" || fail "the copyright file does not name the intro developers"
grep -q '^License: .*BSD-BY-LC-NE' "$doc/copyright" || fail "the copyright file lacks the linked-in libjpeg-turbo's licence"
# The changelog's newest entry is this version.
changelog_version=$(gzip -dc "$doc/changelog.gz" | dpkg-parsechangelog -l- -SVersion 2>&1)
[ "$changelog_version" = "$version" ] || fail "the changelog's newest version is $changelog_version, not $version"

# The manual page renders without a warning, with its version and every part a user looks for.
page="$root/usr/share/man/man1/intro.1x.gz"
if MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err"; then
  [ -s "$work/page.err" ] && fail "man warns about the page: $(cat "$work/page.err")"
  for text in "INTRO(1x)" "intro $version" SYNOPSIS SETTINGS "splashpic=path" "splashtime=n" "holdtime=ms" "style=n" \
    "EXIT STATUS" EXAMPLES "intro /usr/share/intro/intro.ini" "intro /usr/share/intro/rounded.ini" "@2x" \
    "/usr/bin/intro.ini"; do
    grep -qF -- "$text" "$work/page.txt" || fail "the rendered manual page lacks \"$text\""
  done
else
  fail "man -l cannot render $page: $(cat "$work/page.err")"
fi

# Each installed sample names its installed picture, which is the package's.
for pair in intro.ini:splash.png rounded.ini:rounded.png; do
  sample="$root/usr/share/intro/${pair%%:*}"
  grep -qx "splashpic=/usr/share/intro/${pair#*:}" "$sample" ||
    fail "the splashpic of ${pair%%:*} is not /usr/share/intro/${pair#*:}: $(grep splashpic= "$sample")"
  [ -s "$root/usr/share/intro/${pair#*:}" ] || fail "the sample picture ${pair#*:} is missing"
done
[ -s "$root/usr/share/intro/rounded@2x.png" ] || fail "the sample picture rounded@2x.png is missing"

# Plain `intro`: the package installs no settings file beside the program, so with no
# display the message goes to standard error, with the file it looked for.
(unset DISPLAY; exec "$root/usr/bin/intro") >"$work/stdout" 2>"$work/stderr"
status=$?
[ "$status" -eq 1 ] || fail "plain intro ended with status $status, not 1"
grep -qx 'Bad Ini: Bad Ini-path specified' "$work/stderr" || fail "plain intro did not say Bad Ini-path specified: $(cat "$work/stderr")"
grep -qxF "intro: looked for the settings file at $root/usr/bin/intro.ini" "$work/stderr" ||
  fail "plain intro did not say it looked for $root/usr/bin/intro.ini: $(cat "$work/stderr")"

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

# show_sample SETTINGS PICTURE: the installed program on an installed sample. The root is
# not /, so the one line naming the picture is pointed into it; every other line stays as
# installed. The splash window shows at the picture's size (the Xvfb is at 96 dpi), and the
# program ends with status 0.
shown=
show_sample() {
  sample="$root/usr/share/intro/$1"
  picture="$root/usr/share/intro/$2"
  mkdir -p "$work/run"
  settings="$work/run/$1"
  sed 's|^splashpic=/usr/|splashpic='"$root"'/usr/|' "$sample" >"$settings"
  [ "$(diff "$sample" "$settings" | grep -c '^[<>]')" = 2 ] || fail "pointing $1 at the root changed more than its splashpic line"
  cp "$settings" "$work/settings.before"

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
  # The picture's width and height: big-endian words at bytes 16 and 20 of its IHDR.
  size=$(od -An -j16 -N8 -tu1 "$picture" |
    awk '{ printf "%dx%d", (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8 }')
  if [ -n "$window" ]; then
    geometry=$(DISPLAY=$display xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Geometry: //p')
    [ -z "$geometry" ] || [ "$geometry" = "$size" ] || fail "$1: the splash window is $geometry, the picture $size"
  else
    fail "$1: no splash window showed"
  fi
  tenths=0
  while kill -0 "$program_pid" 2>/dev/null && [ "$tenths" -lt "$hang_bound_tenths" ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if kill -0 "$program_pid" 2>/dev/null; then
    fail "$1: the installed program did not end"
  else
    wait "$program_pid"
    status=$?
    program_pid=
    [ "$status" -eq 0 ] || fail "$1: the installed program ended with status $status: $(cat "$work/stderr")"
  fi
  # The sample has its holdtime, so a run never writes into the installed settings.
  cmp -s "$settings" "$work/settings.before" || fail "the run changed the sample settings $1"
  shown="$shown $1 ($size)"
}
show_sample intro.ini splash.png
show_sample rounded.ini rounded.png

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "$(basename "$deb"): installed into $root, shown:$shown, status 0; Depends: $depends"
