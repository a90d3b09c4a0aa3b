#!/bin/sh
# The Windows program's settings write goes only to the file it read, under Wine:
#   tests/fault/wine-link-swap.sh READ_THEN_WRITE.exe
# Each case reads a settings file (intro_fault_read_then_write.exe), changes what the
# name is while the program waits between its read and its write, and then looks at
# every file of the folder. A link to another user's private file swapped in for the
# settings file must neither be replaced by a copy of that file nor be written through;
# a settings file that is a link from the start is written through the link, which
# stays. The exit status is the number of failed cases.
set -u

if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 READ_THEN_WRITE.exe" >&2
  exit 2
fi
case "$1" in
  /*) program=$1 ;;
  *) program="$PWD/$1" ;;
esac

. "$(dirname "$0")/../wine/prefix.sh"
wine_fresh_prefix intro-wine-link-swap
root=$(mktemp -d "${TMPDIR:-/tmp}/intro-link-swap-XXXXXX") || exit 2
trap 'rm -rf "$root"; wine_remove_prefix' EXIT

settings='[app]
splashpic=splash.png
'
secret='[app]
password=not-for-anyone-else
'
failures=0

fail() {
  echo "FAIL $case_name: $*"
  failures=$((failures + 1))
}

# Runs the program on $dir/intro.ini; between its read and its write runs "swap".
run_case() {
  case_name=$1
  swap=$2
  mkfifo "$dir/go"
  env -u DISPLAY wine "$program" "Z:$dir/intro.ini" <"$dir/go" >"$dir/out.txt" 2>/dev/null &
  pid=$!
  exec 3>"$dir/go"
  while ! grep -q read "$dir/out.txt" 2>/dev/null && kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  $swap
  echo go >&3
  exec 3>&-
  wait "$pid"
  rm -f "$dir/go"
}

# A settings file, nothing swapped: the write is made.
dir="$root/plain"
mkdir -p "$dir"
printf '%s' "$settings" >"$dir/intro.ini"
run_case plain true
grep -q written "$dir/out.txt" || fail "the write was not made: $(cat "$dir/out.txt")"
grep -q '^holdtime=21' "$dir/intro.ini" || fail "no holdtime in the file"

# A settings file that is a link from the start: written through it, and it stays a link.
dir="$root/linked"
mkdir -p "$dir/real"
printf '%s' "$settings" >"$dir/real/intro.ini"
ln -s real/intro.ini "$dir/intro.ini"
run_case linked true
grep -q written "$dir/out.txt" || fail "the write was not made: $(cat "$dir/out.txt")"
[ -L "$dir/intro.ini" ] || fail "the link was replaced by a file"
grep -q '^holdtime=21' "$dir/real/intro.ini" || fail "no holdtime in the file the link leads to"

# The settings file swapped for a link to a private file between the read and the write.
swap_in_link() {
  mv "$dir/intro.ini" "$dir/intro.old"
  ln -s ../private/secret.ini "$dir/intro.ini"
}
dir="$root/swapped/shared"
mkdir -p "$dir" "$root/swapped/private"
printf '%s' "$settings" >"$dir/intro.ini"
printf '%s' "$secret" >"$root/swapped/private/secret.ini"
chmod 600 "$root/swapped/private/secret.ini"
run_case swapped-in-link swap_in_link
grep -q refused "$dir/out.txt" || fail "the write was not refused: $(cat "$dir/out.txt")"
[ -L "$dir/intro.ini" ] || fail "the link was replaced by a file"
[ "$(cat "$root/swapped/private/secret.ini")" = "$(printf '%s' "$secret")" ] || fail "the private file was written"
for file in "$dir"/* "$dir"/.[!.]*; do
  [ -f "$file" ] && [ ! -L "$file" ] && grep -q not-for-anyone-else "$file" && fail "the private file was copied to $file"
done

if [ "$failures" -eq 0 ]; then echo "all cases passed"; fi
exit "$failures"
