#!/usr/bin/env bash
# Builds both programs and runs every test: the unit and end-to-end tests of the
# Linux program and its .deb (made and run by ctest), the unit tests again with the
# sanitizers, the program's threads with the thread sanitizer, a replay of the fuzz
# corpus, then the Windows program's unit tests and resources, its zip, its settings write killed at random instants, and the same
# end-to-end table under Wine. Installs what is missing first (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh linux win32

echo "== Linux: build"
cmake --preset linux -DINTRO_WERROR=ON >/dev/null
cmake --build --preset linux -j"$jobs"
echo "== Linux: unit and end-to-end tests, the .deb made and installed into a temporary root"
ctest --test-dir build/linux --output-on-failure -j"$jobs"

echo "== Linux: unit tests with the address and undefined-behaviour sanitizers"
bash scripts/sanitize.sh
echo "== Linux: the program's threads with the thread sanitizer"
bash scripts/tsan.sh
echo "== Fuzz corpus replay"
bash scripts/fuzz.sh --replay

echo "== Windows: build"
cmake --preset win32 -DINTRO_WERROR=ON >/dev/null
cmake --build --preset win32 -j"$jobs"
echo "== Windows: unit tests under Wine, the version resource and icon"
ctest --test-dir build/win32 --output-on-failure
echo "== Windows: package"
cmake --build build/win32 --target package_win32
echo "== Windows: the settings write killed at random instants under Wine"
sh tests/fault/wine-kill.sh build/linux build/win32
echo "== Windows: end-to-end tests under Wine"
sh tests/wine/e2e.sh build/linux build/win32/intro.exe --output-on-failure
