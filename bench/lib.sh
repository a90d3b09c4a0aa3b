# shellcheck shell=bash
# Shared by the benchmark scripts (sourced, not run): the Debian packages they need,
# the builds of the program and of the benchmark's own small programs, a private
# Xvfb, a Wine prefix, and the statistics printed (medians of one interleaved run).
# The build folder is $INTRO_BENCH_BUILD, by default build/bench (Release).

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench_build="${INTRO_BENCH_BUILD:-$bench_root/build/bench}"
bench_tools="$bench_build/bench-tools"
# Big enough for a 1920 x 1080 picture with room around it; 24-bit TrueColor, so the
# pixels read back are the picture's own.
bench_screen=2560x1440x24

bench_say() { echo "${bench_name:-bench}: $*" >&2; }
bench_die() {
  bench_say "$*"
  exit 1
}

# bench_packages GROUP...: installs what is missing. Groups: linux (build and run the
# X11 program), win32 (cross-build the Windows program, Wine), java (the peer),
# wayland (a headless sway with XWayland, and the Wayland observer's library and
# protocol compiler).
bench_packages() {
  local groups=() extra=()
  for group in "$@"; do
    case "$group" in
      linux) groups+=(linux) ;;
      win32) groups+=(win32) ;;
      java) extra+=(openjdk-17-jdk) ;;
      wayland) extra+=(sway xwayland libwayland-dev) ;;
    esac
  done
  # gcc for the benchmark's C programs; binutils for objdump.
  extra+=(gcc binutils)
  bash "$bench_root/scripts/install-deps.sh" "${groups[@]}" || exit 1
  local missing=()
  for package in "${extra[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || bench_die "these Debian packages are missing: ${missing[*]}; install them as root"
  bench_say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || bench_die "apt-get failed"
}

# Builds the Linux program (Release) and the benchmark's helpers; prints nothing.
bench_build_linux() {
  bench_say "building the Linux program in $bench_build"
  mkdir -p "$(dirname "$bench_build")"
  cmake -S "$bench_root" -B "$bench_build" -DCMAKE_BUILD_TYPE=Release >"$bench_build.configure.log" 2>&1 ||
    bench_die "cmake failed: see $bench_build.configure.log"
  cmake --build "$bench_build" --target intro -j "$(nproc)" >"$bench_build.build.log" 2>&1 ||
    bench_die "the build failed: see $bench_build.build.log"
  bench_program="$bench_build/intro"
  [ -x "$bench_program" ] || bench_die "the build made no program at $bench_program"
}

# Builds the Windows program (Release, the mingw toolchain) into $bench_build/win32.
bench_build_win32() {
  local folder="$bench_build/win32"
  bench_say "building the Windows program in $folder"
  mkdir -p "$bench_build"
  cmake -S "$bench_root" -B "$folder" -DCMAKE_TOOLCHAIN_FILE="$bench_root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF >"$folder.configure.log" 2>&1 ||
    bench_die "cmake failed: see $folder.configure.log"
  cmake --build "$folder" --target intro -j "$(nproc)" >"$folder.build.log" 2>&1 ||
    bench_die "the build failed: see $folder.build.log"
  bench_exe="$folder/intro.exe"
  [ -f "$bench_exe" ] || bench_die "the build made no program at $bench_exe"
}

bench_build_tools() {
  mkdir -p "$bench_tools"
  local flags=(-O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -I/usr/include/stb)
  if ! cc "${flags[@]}" -o "$bench_tools/observer" "$bench_root/bench/observer.c" -lX11 ||
    ! cc "${flags[@]}" -o "$bench_tools/bare_window" "$bench_root/bench/bare_window.c" -lX11 -lm ||
    ! cc "${flags[@]}" -o "$bench_tools/make_picture" "$bench_root/bench/make_picture.c" -lm; then
    bench_die "the benchmark's helpers did not build"
  fi
}

# The Wayland observer (bench/wl_observer.c), its screen-copy protocol compiled from
# bench/protocols with wayland-scanner.
bench_build_wl_tools() {
  mkdir -p "$bench_tools"
  local protocol="$bench_root/bench/protocols/wlr-screencopy-unstable-v1.xml"
  local flags=(-O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -I"$bench_tools" -I"$bench_root/bench")
  if ! wayland-scanner client-header "$protocol" "$bench_tools/wlr-screencopy-unstable-v1-client-protocol.h" ||
    ! wayland-scanner private-code "$protocol" "$bench_tools/wlr-screencopy-unstable-v1-protocol.c" ||
    ! cc "${flags[@]}" -o "$bench_tools/wl_observer" "$bench_root/bench/wl_observer.c" \
      "$bench_tools/wlr-screencopy-unstable-v1-protocol.c" -lwayland-client; then
    bench_die "the Wayland observer did not build"
  fi
}

# A fresh work folder, removed at the end with everything started in it.
bench_work() {
  bench_dir="$(mktemp -d "${TMPDIR:-/tmp}/intro-bench-XXXXXX")"
  trap bench_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

bench_cleanup() {
  if [ -n "${bench_sway_pid:-}" ]; then
    kill "$bench_sway_pid" 2>/dev/null
    wait "$bench_sway_pid" 2>/dev/null
  fi
  if [ -n "${bench_wine_prefix:-}" ]; then
    WINEPREFIX="$bench_wine_prefix" wineserver -k >/dev/null 2>&1
    WINEPREFIX="$bench_wine_prefix" wineserver -w >/dev/null 2>&1
  fi
  if [ -n "${bench_xvfb_pid:-}" ]; then
    kill "$bench_xvfb_pid" 2>/dev/null
    wait "$bench_xvfb_pid" 2>/dev/null
  fi
  [ -n "${bench_dir:-}" ] && rm -rf "$bench_dir"
}

# A private Xvfb on a free display (-displayfd names it once it is ready); no
# window manager and no compositor, so nothing but the programs measured draws.
bench_start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$bench_screen" -nolisten tcp 3>"$bench_dir/display" >"$bench_dir/xvfb.log" 2>&1 &
  bench_xvfb_pid=$!
  local tries=0
  while [ ! -s "$bench_dir/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$bench_xvfb_pid" 2>/dev/null; then bench_die "Xvfb did not start"; fi
    sleep 0.1
  done
  DISPLAY=":$(cat "$bench_dir/display")"
  export DISPLAY
}

# bench_start_sway MODE [SCALE]: a private headless sway (pixman, no input devices)
# with XWayland started at once, its one output at MODE (WxH@RATEHz), at SCALE
# (default 1). Sway refuses root: it runs as $bench_wl_user (made when missing), in a
# runtime folder of its own inside the work folder, which the programs measured can
# then read (they run as that user too). Sets bench_wl_runtime, bench_wl_socket (the compositor's
# socket, a path) and bench_x_display (its XWayland's DISPLAY, ready for clients).
bench_wl_user="${INTRO_BENCH_WL_USER:-introwl}"
bench_start_sway() {
  if ! id -u "$bench_wl_user" >/dev/null 2>&1; then
    [ "$(id -u)" -eq 0 ] || bench_die "no user $bench_wl_user for sway; make one as root"
    useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$bench_wl_user" ||
      bench_die "cannot make the user $bench_wl_user"
  fi
  chmod 755 "$bench_dir"
  bench_wl_runtime="$bench_dir/runtime"
  mkdir -p "$bench_wl_runtime"
  chown "$bench_wl_user" "$bench_wl_runtime"
  chmod 700 "$bench_wl_runtime"
  # The exec line runs once XWayland's display is chosen: its name is written beside the socket.
  printf 'output HEADLESS-1 mode %s scale %s\nxwayland force\nexec sh -c "echo \\$DISPLAY >%s/x-display"\n' \
    "$1" "${2:-1}" "$bench_wl_runtime" >"$bench_dir/sway.conf"
  chmod 644 "$bench_dir/sway.conf"
  env -i XDG_RUNTIME_DIR="$bench_wl_runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    PATH=/usr/bin:/bin setpriv --reuid="$bench_wl_user" --regid="$bench_wl_user" --init-groups \
    sway -c "$bench_dir/sway.conf" >"$bench_dir/sway.log" 2>&1 &
  bench_sway_pid=$!
  local tries=0 socket
  while :; do
    socket="$(find "$bench_wl_runtime" -maxdepth 1 -type s -name 'wayland-*' 2>/dev/null | head -1)"
    if [ -n "$socket" ] && [ -s "$bench_wl_runtime/x-display" ] &&
      setpriv --reuid="$bench_wl_user" --regid="$bench_wl_user" --init-groups \
        xdpyinfo -display "$(cat "$bench_wl_runtime/x-display")" >/dev/null 2>&1; then
      break
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 150 ] || ! kill -0 "$bench_sway_pid" 2>/dev/null; then
      bench_die "sway did not start: see $bench_dir/sway.log"
    fi
    sleep 0.1
  done
  bench_wl_socket="$socket"
  bench_x_display="$(cat "$bench_wl_runtime/x-display")"
}

# A Wine prefix for all the Windows runs of one script, made before anything is
# timed, with a persistent server so no run pays for starting one.
bench_start_wine() {
  bench_wine_prefix="$bench_dir/wineprefix"
  export WINEPREFIX="$bench_wine_prefix" WINEDEBUG=-all
  # A fresh prefix would offer to install Mono and Gecko, in a dialog nobody answers.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  bench_say "making a Wine prefix"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1
  wineserver -p </dev/null >/dev/null 2>&1
}

# bench_settings FILE PICTURE SPLASHTIME HOLDTIME STYLE: an intro settings file.
bench_settings() {
  printf '[app]\r\nsplashpic=%s\r\nsplashtime=%s\r\nholdtime=%s\r\nstyle=%s\r\n' "$2" "$3" "$4" "$5" >"$1"
}

# The timer interval of a splashtime: 1092 / (255 / splashtime) ms, rounded.
bench_interval() { awk -v n="$1" 'BEGIN { x = 1092 / (255 / n); printf "%d", int(x + 0.5) }'; }

# bench_field LINE NAME: one name=value figure of the observer's line.
bench_field() { sed -n "s/.*\<$2=\([^ ]*\).*/\1/p" <<<"$1"; }

# bench_seen LINE LABEL: true when the observer's LINE has the picture's time; else
# notes LABEL and the line in the run's failed file and is false.
bench_seen() {
  local picture
  picture="$(bench_field "$1" picture)"
  if [ -z "$picture" ] || [ "$picture" = -1.00 ]; then
    echo "$2: ${1:-no figures}" >>"$bench_dir/failed"
    return 1
  fi
}

# bench_rotation ROUND NAME...: the names in their order, turned to begin at the
# (ROUND modulo their number)-th, counting from 0; one a line. A round
# run in this order puts a different program first in each case: every program takes
# every place in the rotation equally often (over a number of rounds that is a
# multiple of the programs' number), so none always pays for what the program before
# it left the X server to do, such as taking fresh memory after the 100 % starts.
bench_rotation() {
  local round=$1
  shift
  local names=("$@") i
  for ((i = 0; i < ${#names[@]}; i++)); do echo "${names[$(((round + i) % ${#names[@]}))]}"; done
}

# bench_median FILE [PLACES]: the median of the numbers in FILE, one a line, to PLACES
# (default 2) decimal places (-1 lines, the figures that were not seen, are left out);
# "-" when there are none.
bench_median() {
  # A case without figures (every run of it failed) has no file: its median is "-".
  { grep -v '^-1' "$1" 2>/dev/null || true; } | sort -g | awk -v p="${2:-2}" '{ v[NR] = $1 } END {
    if (NR == 0) { print "-"; exit }
    if (NR % 2) printf "%.*f\n", p, v[(NR + 1) / 2]; else printf "%.*f\n", p, (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench_ratio A B [PLACES]: A / B to PLACES (default 2) decimal places, "-" when
# either is missing.
bench_ratio() {
  awk -v a="$1" -v b="$2" -v p="${3:-2}" \
    'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.*f\n", p, a / b }'
}
