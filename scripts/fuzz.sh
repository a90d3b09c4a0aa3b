#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz, into build/fuzz) and fuzzes them, or
# replays the inputs kept in the repository.
#
#   scripts/fuzz.sh [SECONDS]          fuzz every target at once for SECONDS each (default 60)
#   scripts/fuzz.sh --merge [SECONDS]  the same, then add to fuzz/corpus the new inputs that reach new code
#   scripts/fuzz.sh --replay           run each target once on fuzz/corpus/<target> and
#                                      fuzz/regressions/<target>, and nothing else (what CI runs)
#
# Fuzzing keeps what it finds outside the repository, in $INTRO_FUZZ_WORK (default
# ${TMPDIR:-/tmp}/intro-fuzz): <target>/corpus for new inputs, <target>/findings for
# crash, leak, timeout and out-of-memory inputs, <target>/log for the fuzzer's output.
# Exits non-zero when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each target with the longest input worth trying: settings files of a few
# kilobytes, a number's text, a small picture file.
declare -A max_len=(
  [profile_read_fuzz]=4096
  [profile_write_fuzz]=4096
  [number_fuzz]=64
  [picture_fuzz]=32768
  [png_fuzz]=32768
  [gif_fuzz]=32768
  [jpeg_fuzz]=32768
  [bmp_fuzz]=32768
)
targets=(profile_read_fuzz profile_write_fuzz number_fuzz picture_fuzz png_fuzz gif_fuzz jpeg_fuzz bmp_fuzz)
# An input that runs longer than this (seconds) is reported as a hang.
per_input_timeout=60

mode=fuzz
seconds=60
case "${1:-}" in
  --replay) mode=replay ;;
  --merge) mode=merge; seconds=${2:-60} ;;
  '') ;;
  *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] | --merge [SECONDS] | --replay" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 1
fi
# Fresh memory is filled with 0xff, so code that reads memory it never wrote acts
# the same on every run and its reproducers replay.
export ASAN_OPTIONS=${ASAN_OPTIONS:-max_malloc_fill_size=4294967295:malloc_fill_byte=255}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target intro_fuzzers -j"$(nproc)" >/dev/null
bin=build/fuzz/fuzz

if [ "$mode" = replay ]; then
  # The corpus of each target in one run; each kept reproducer in a run of its own,
  # so every fault still there is reported, not only the first.
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  passed=0
  failed=0
  replay() {  # name, target, inputs...
    local name=$1 target=$2
    shift 2
    if "$bin/$target" -runs=0 -artifact_prefix="$scratch/" "$@" >"$scratch/log" 2>&1; then
      echo "replay $name: ok"
      passed=$((passed + 1))
    else
      echo "replay $name: FAILED"
      grep -E 'runtime error|ERROR|invariant broken|SUMMARY|^Base64' "$scratch/log" | sed 's/^/    /'
      failed=$((failed + 1))
    fi
  }
  for target in "${targets[@]}"; do
    replay "$target corpus ($(find "fuzz/corpus/$target" -type f | wc -l) inputs)" "$target" "fuzz/corpus/$target"
    if [ -d "fuzz/regressions/$target" ]; then
      for input in "fuzz/regressions/$target"/*; do
        replay "$target $(basename "$input")" "$target" "$input"
      done
    fi
  done
  echo "fuzz replay: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

work=${INTRO_FUZZ_WORK:-${TMPDIR:-/tmp}/intro-fuzz}
mkdir -p "$work"
started="$work/.started"
touch "$started"
# The settings targets write a file per input and the writer syncs it: on a
# memory file system that costs nothing, so they run several times faster. A
# fuzzing process may be ended before it can tidy up, so the run gives them all
# one folder of its own and removes it at the end.
scratch_base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
scratch=$(mktemp -d "$scratch_base/intro-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  # One worker per target that keeps going after a finding, so one run reports
  # every fault it meets; the committed corpus is read, never written. Inputs that
  # only meet a fault already kept under fuzz/regressions are passed over.
  TMPDIR=$scratch INTRO_FUZZ_SKIP_KNOWN=1 "$bin/$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout="$per_input_timeout" \
    -artifact_prefix="$work/$target/findings/" \
    "$work/$target/corpus" "fuzz/corpus/$target" >"$work/$target/log" 2>&1 &
  pids+=($!)
done
echo "fuzz: ${#targets[@]} targets for ${seconds}s each; output in $work"

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  wait "${pids[$i]}" || true
  findings=$(find "$work/$target/findings" -type f -newer "$started" | wc -l)
  runs=$(grep -oE '^#[0-9]+' "$work/$target/log" | tail -1 | tr -d '#')
  echo "fuzz $target: ${runs:-0} executions, $findings new findings in $work/$target/findings"
  if [ "$findings" -ne 0 ]; then
    status=1
    # Each distinct fault once, with how often it was met.
    grep -hE 'runtime error:|ERROR: [A-Za-z]+Sanitizer|invariant broken|ERROR: libFuzzer' "$work/$target/log" |
      sed -E 's/0x[0-9a-f]+/ADDR/g; s/==[0-9]+==//' | sort | uniq -c | sort -rn | sed 's/^/    /'
  fi
  if [ "$mode" = merge ]; then
    "$bin/$target" -merge=1 -max_len="${max_len[$target]}" "fuzz/corpus/$target" "$work/$target/corpus" \
      >>"$work/$target/log" 2>&1
  fi
done
[ "$mode" = merge ] && echo "fuzz: corpus now $(du -sh fuzz/corpus | cut -f1); keep it under 200 KB"
exit "$status"
