#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this project needs and the machine
# lacks. Groups: linux (build, package and test the Linux program, libwayland-dev and
# wayland-protocols for its Wayland backend: dpkg-dev and file for the
# .deb's computed dependencies, lintian to check it, man-db and groff-base to render its
# manual page; the window managers, their session bus, xterm, xsettingsd and the fonts for
# the desktop cases), win32
# (cross-build the Windows program and run it under Wine; icoutils reads its icon
# back). Run as root; does nothing when all is there.
set -euo pipefail

linux_packages=(cmake g++ make clang libclang-rt-14-dev libgtest-dev libx11-dev libxext-dev libxfixes-dev libxrandr-dev libxrender-dev libxtst-dev libstb-dev
  libjpeg62-turbo-dev libjpeg-turbo-progs libpng-dev zlib1g-dev xvfb x11-utils xdotool xauth xcompmgr locales dpkg-dev file lintian man-db groff-base acl attr
  xsettingsd xfonts-base openbox xfwm4 kwin-x11 mutter dbus-daemon xterm pkgconf libwayland-dev wayland-protocols)
win32_packages=(g++-mingw-w64-i686 mingw-w64-i686-dev googletest wine wine32:i386 zip icoutils)

wanted=()
for group in "${@:-linux}"; do
  case "$group" in
    linux) wanted+=("${linux_packages[@]}") ;;
    win32) wanted+=("${win32_packages[@]}") ;;
    *) echo "install-deps: unknown group '$group' (linux, win32)" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these Debian packages are missing: ${missing[*]}; install them as root" >&2
  exit 1
fi
# Wine's 32-bit half needs the i386 architecture.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
