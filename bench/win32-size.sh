#!/usr/bin/env bash
# The Windows program's footprint on disk: its size in bytes and the DLLs it imports,
# with how many functions it takes from each (objdump -p).
#   bash bench/win32-size.sh        (builds it here, or takes $INTRO_BENCH_EXE)
set -euo pipefail
bench_name=win32-size
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The target, in bytes: 250 KB, read as 250 x 1024; the stricter 250 000 is printed too.
target_bytes=$((250 * 1024))
strict_bytes=250000

bench_packages win32
if [ -n "${INTRO_BENCH_EXE:-}" ]; then bench_exe="$INTRO_BENCH_EXE"; else bench_build_win32; fi
objdump=i686-w64-mingw32-objdump
command -v "$objdump" >/dev/null || objdump=objdump

bytes="$(stat -c %s "$bench_exe")"
echo "$bench_exe"
printf 'size: %d bytes = %.1f KiB (target %d bytes, 250 KiB: %s; as %d bytes: %s)\n' "$bytes" \
  "$(awk -v b="$bytes" 'BEGIN { print b / 1024 }')" "$target_bytes" \
  "$([ "$bytes" -le "$target_bytes" ] && echo met || echo "not met")" "$strict_bytes" \
  "$([ "$bytes" -le "$strict_bytes" ] && echo met || echo "not met")"
"$objdump" -f "$bench_exe" | sed -n 's/^architecture: \([^,]*\).*/architecture: \1/p'
echo "imported DLLs (functions taken from each):"
# objdump -p lists each DLL Name followed by its hint/name table until a blank line.
"$objdump" -p "$bench_exe" | awk '
  /DLL Name:/ { if (dll != "") printf "  %-14s %d\n", dll, n; dll = $3; n = 0; inTable = 0; next }
  dll != "" && /Hint\/Ord/ { inTable = 1; next }
  inTable && NF == 0 { printf "  %-14s %d\n", dll, n; dll = ""; inTable = 0; next }
  inTable { n++ }
  END { if (dll != "") printf "  %-14s %d\n", dll, n }'
