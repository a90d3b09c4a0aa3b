#!/usr/bin/env bash
# Shows the sample splash of examples/ with the Linux program: installs what is missing from
# Debian's packages, builds the linux preset, copies the program and the sample into a fresh
# folder and runs it there. On a desktop (DISPLAY set) the splash shows there; without one it
# runs under its own Xvfb, and screenshots taken during the fade are saved in a folder named
# at the end. Run it as root on a fresh machine so missing packages can be installed.
#   bash scripts/show-sample.sh                 the sample splash, as above
#   bash scripts/show-sample.sh --screenshots   remakes the README's screenshots in examples/:
#     the transparency sample (examples/rounded.png) over a desktop under a private Xvfb, with
#     no compositing manager, under xcompmgr, and on a desktop at 200 % (Xft.dpi 192)
set -euo pipefail

screenshots=0
case "${1:-}" in
  "") ;;
  --screenshots) screenshots=1 ;;
  *) echo "usage: bash scripts/show-sample.sh [--screenshots]" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
say() { echo "show-sample: $*"; }

# The linux preset builds the unit and end-to-end tests as well, so their libraries are needed.
packages=(cmake g++ make libgtest-dev libx11-dev libxext-dev libxrandr-dev libxrender-dev libxtst-dev libstb-dev)
# Without a desktop: a private X server, screenshots (import) and window properties (xprop).
if [ -z "${DISPLAY:-}" ] || [ "$screenshots" = 1 ]; then
  packages+=(xvfb imagemagick x11-utils)
fi
# The screenshots under a compositing manager.
if [ "$screenshots" = 1 ]; then
  packages+=(xcompmgr)
fi
# At most this many screenshots, taken one after another while the splash runs.
max_shots=40

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    say "these Debian packages are missing: ${missing[*]}; run this as root, or install them with apt-get" >&2
    exit 1
  fi
  say "installing the missing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  say "every Debian package needed is installed already"
fi

say "building the linux preset in $root/build/linux"
(cd "$root" && cmake --preset linux >/dev/null && cmake --build --preset linux -j "$(nproc)" >/dev/null)
program="$root/build/linux/intro"
[ -x "$program" ] || program="$root/build/linux/src/intro"
[ -x "$program" ] || { say "the build made no program at build/linux/intro" >&2; exit 1; }

work="$(mktemp -d /tmp/intro-sample-XXXXXX)"
cp "$program" "$work/intro"

if [ "$screenshots" = 1 ]; then
  cp "$root/examples/rounded.ini" "$root/examples/rounded.png" "$root/examples/rounded@2x.png" "$work/"
  # -noreset: the desktop's background and resources stay when a client leaves.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/xvfb.display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  manager_pid=
  desktop_pid=
  trap 'kill $manager_pid $desktop_pid "$xvfb_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 300); do
    [ -s "$work/xvfb.display" ] && break
    sleep 0.1
  done
  [ -s "$work/xvfb.display" ] || { say "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$work/xvfb.display")"
  # A desktop: a gradient in a window of its own that covers the screen, under the
  # splash; a compositing manager shows it as it shows any window.
  convert -size 1280x1024 gradient:'#2e6b8f-#c9e3a8' "$work/desktop.png"
  display -geometry +0+0 -borderwidth 0 "$work/desktop.png" &
  desktop_pid=$!
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '1280x1024+0+0' && break
    sleep 0.1
  done

  # shot NAME: runs the sample, and once its window is shown saves the screen around it
  # (40 pixels on every side) as examples/NAME.png.
  shot() {
    (cd "$work" && exec ./intro rounded.ini) &
    local pid=$! window="" geometry=""
    # The window exists before it is sized and shown: its place is read once it is viewable.
    for _ in $(seq 200); do
      window="$(xwininfo -root -tree 2>/dev/null | awk '/"intro"/ { print $1; exit }')"
      if [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable'; then
        geometry="$(xwininfo -root -tree 2>/dev/null | awk '/"intro"/ { print $(NF - 1); exit }')"
        break
      fi
      sleep 0.05
    done
    [ -n "$geometry" ] || { say "the sample showed no window for $1" >&2; exit 1; }
    sleep 0.5
    local w="${geometry%%x*}" rest="${geometry#*x}"
    local h="${rest%%+*}" x y
    x="$(cut -d+ -f2 <<<"$rest")" y="$(cut -d+ -f3 <<<"$rest")"
    import -window root -crop "$((w + 80))x$((h + 80))+$((x - 40))+$((y - 40))" +repage "$root/examples/$1.png"
    wait "$pid" || true
    say "saved examples/$1.png (the window: ${w}x${h})"
  }
  shot screenshot-transparent-bare
  xcompmgr >/dev/null 2>&1 &
  manager_pid=$!
  sleep 1
  shot screenshot-transparent-composited
  kill "$manager_pid"
  wait "$manager_pid" 2>/dev/null || true
  manager_pid=
  # What a desktop set to 200 % announces.
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192"
  shot screenshot-200-percent
  exit 0
fi
cp "$root/examples/intro.ini" "$root/examples/splash.png" "$work/"
say "copied $program and examples/intro.ini, examples/splash.png into $work"

if [ -n "${DISPLAY:-}" ]; then
  say "showing the splash on $DISPLAY"
  status=0
  (cd "$work" && ./intro) || status=$?
  say "the program ended with status $status (0: the display ran to its end)"
  exit "$status"
fi

# No desktop: a private Xvfb that picks a free display number and names it once it is ready.
say "DISPLAY is not set: starting a private Xvfb"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/xvfb.display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 300); do
  [ -s "$work/xvfb.display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/xvfb.display" ] || { say "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
display=":$(head -n 1 "$work/xvfb.display")"
say "Xvfb runs on $display"

shots="$work/screenshots"
mkdir -p "$shots"
(cd "$work" && DISPLAY="$display" exec ./intro) &
program_pid=$!
shot=0
while kill -0 "$program_pid" 2>/dev/null && [ "$shot" -lt "$max_shots" ]; do
  shot=$((shot + 1))
  name="$(printf 'shot-%02d.png' "$shot")"
  import -display "$display" -window root "$shots/$name" 2>/dev/null || true
  # The splash window's opacity at that moment: no property means fully opaque.
  # A window that goes while the tree is walked makes xwininfo fail: the screenshots go on.
  window="$(xwininfo -display "$display" -root -tree 2>/dev/null | awk '/"intro"/ { print $1; exit }' || true)"
  if [ -n "$window" ]; then
    echo "$name: $(xprop -display "$display" -id "$window" _NET_WM_WINDOW_OPACITY 2>/dev/null)" >>"$shots/opacity.txt"
  fi
done
status=0
wait "$program_pid" || status=$?
say "the program ended with status $status (0: the display ran to its end)"
say "$shot screenshots of the fade are in $shots (opacity.txt gives each one's _NET_WM_WINDOW_OPACITY)"
say "a bare Xvfb has no compositing manager: the program draws each opacity level itself, over what was under the window"
exit "$status"
