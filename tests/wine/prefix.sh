# Sourced by the scripts that run a Windows program many times under Wine: makes a
# fresh prefix, boots it once, keeps its server running for the whole run, and removes
# both when the script ends.
#   . tests/wine/prefix.sh; wine_fresh_prefix NAME
# Afterwards WINEPREFIX names the booted prefix.

wine_fresh_prefix() {
  wine_work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX") || exit 2
  export WINEPREFIX="$wine_work/prefix"
  export WINEDEBUG=-all
  # A fresh prefix would offer to install Mono and Gecko, in a dialog nobody answers.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  trap wine_remove_prefix EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  # With no display: wineboot shows a window of its own while it works.
  env -u DISPLAY wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "$0: wineboot made no prefix in $WINEPREFIX" >&2
    exit 2
  fi
  # A persistent server: it stays between the programs instead of ending with each
  # and being started again by the next; wine_remove_prefix ends it.
  wineserver -p
}

wine_remove_prefix() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  rm -rf "$wine_work"
}
