#!/usr/bin/env bash
# Builds the Linux program and its tests with the address and undefined-behaviour
# sanitizers (preset asan, into build/asan) and runs the tests with ctest; a fault
# any sanitizer sees ends its test with a failure.
#
#   scripts/sanitize.sh          the unit tests and the other headless tests
#   scripts/sanitize.sh --all    every test, the end-to-end ones (under Xvfb) too
set -euo pipefail
cd "$(dirname "$0")/.."

# The kill test checks what a killed write leaves on disk; it runs in the plain build,
# where a write takes milliseconds instead of the sanitizers' much longer start-up.
ctest_filter=(-LE 'e2e|fault')
case "${1:-}" in
  --all) ctest_filter=() ;;
  '') ;;
  *) echo "usage: scripts/sanitize.sh [--all]" >&2; exit 2 ;;
esac

# Stack traces for every report, and a report stops the process: a test cannot
# pass over a fault. Leaks are reported at exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake --preset asan -DINTRO_WERROR=ON >/dev/null
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan -j"$(nproc)" "${ctest_filter[@]}"
