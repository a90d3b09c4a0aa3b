#!/usr/bin/env bash
# Builds the Linux program and its tests with the thread sanitizer (preset tsan, into
# build/tsan) and runs what has more than one thread: the unit tests of the settings
# files' first reads made at once and of the scaler's bands, and the real program on
# Xvfb, where the early picture's thread reads the settings while the main thread
# does, the display is opened on a thread of its own (and given up on when it keeps
# silent), and a scaled desktop scales the picture on several threads. A race, or any
# other report, ends its process with a failure.
#
#   scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 0 ] || { echo "usage: scripts/tsan.sh" >&2; exit 2; }

# A report stops the process at once, with a status no test expects.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

threaded='^(ProfileFirstRead|X11Scale)\.'
threaded+='|^Table/StartupOnDisplay\.|^Table/StartupWithoutDisplay\.|^WithoutDisplay\.'
threaded+='|^Unanswered/(ServerGone|DisplaySilent)\.|^Scales/ScaledDesktop\.|^Scalers/GrownPicture\.|^Splash\.'

cmake --preset tsan -DINTRO_WERROR=ON >/dev/null
cmake --build --preset tsan -j"$(nproc)"
ctest --preset tsan -j"$(nproc)" -R "$threaded"
