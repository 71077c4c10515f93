#!/bin/bash
# Builds the library for every preset and runs all its tests:
#   native        g++, ctest
#   native-asan   g++ with AddressSanitizer + UBSan, ctest
#   native-clang  clang with LeakSanitizer alone (clang's runtime), ctest
#   native-tsan   g++ with ThreadSanitizer: only the stress test (test_stress,
#                 threads on pages and images of their own) and the threaded
#                 bands (test_threads) are built and run
#   native-fuzz   clang libFuzzer targets: each corpus replayed, each target
#                 fuzzed for a fixed time (tools/run-fuzz.sh)
#   windows       mingw-w64, ctest under Wine with one persistent wineserver
# Everything that may need a display runs under Xvfb (tools/with-xvfb.sh).
# Ends with one summary line; exits non-zero when anything failed.
#
# Environment: VKR_BUILD_ROOT (default <source>/build) holds the build trees
# and the Wine prefix; VKR_JOBS (default nproc) the parallel jobs;
# VKR_SKIP_SETUP=1 skips tools/setup.sh.
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_ROOT=${VKR_BUILD_ROOT:-$ROOT/build}
JOBS=${VKR_JOBS:-$(nproc)}
RESULTS=$BUILD_ROOT/test-results.txt
export WINEPREFIX=${VKR_WINEPREFIX:-$BUILD_ROOT/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# A leak fails a sanitizer build's test (LeakSanitizer, on by default).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
# A data race fails the ThreadSanitizer build's test at once.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}halt_on_error=1"

now() { date +%s; }

# ctest for one preset (further arguments go to ctest); appends
# "preset passed total failed-names" to $RESULTS.
run_ctest() {
  local preset=$1 dir=$BUILD_ROOT/$1 log t0 line total failed names
  shift
  log=$BUILD_ROOT/ctest-$preset.log
  t0=$(now)
  echo "== ctest $preset"
  # A guard far above any real run, so that a hang cannot eat CI's time.
  (cd "$dir" && timeout -k 30 "${VKR_CTEST_TIMEOUT:-1800}" \
     ctest -j"$JOBS" --output-on-failure --no-tests=error "$@") 2>&1 | tee "$log"
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$line" ]; then
    total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
    failed=$(echo "$line" | sed -E 's/.*tests passed, ([0-9]+) tests? failed.*/\1/')
  else
    total=0 failed=0
  fi
  # Names of the failed tests ("  3 - test_fill (Failed)" after ctest's list header).
  names=$(sed -n '/The following tests FAILED:/,$p' "$log" |
          sed -n -E 's/^[[:space:]]*[0-9]+ - ([^ ]+) .*/\1/p' | tr '\n' ' ' | sed 's/ $//')
  echo "$preset $((total - failed)) $total $names" >>"$RESULTS"
  echo "== ctest $preset: $((total - failed))/$total passed in $(( $(now) - t0 ))s"
}

# The part that runs under Xvfb: one display and one wineserver for all.
test_phase() {
  local p
  for p in "$@"; do
    case $p in
      windows) ;;
      native-tsan) run_ctest "$p" -R '^(test_stress|test_threads)$' ;;
      *) run_ctest "$p" ;;
    esac
  done
  for p in "$@"; do
    [ "$p" = windows ] || continue
    local t0
    t0=$(now)
    if "$ROOT/tools/wine-run.sh" --server-start; then
      echo "== wine prefix and server ready in $(( $(now) - t0 ))s"
      # A Wine process now and then fails to start (an immediate failure
      # with no output at all): a test that fails runs once more, and fails
      # the run only when it fails again.
      run_ctest windows --repeat until-pass:2
    else
      echo "== wine could not be started"
      echo "windows 0 0" >>"$RESULTS"
    fi
    "$ROOT/tools/wine-run.sh" --server-stop
  done
}

if [ "${1:-}" = "--test-phase" ]; then
  shift
  test_phase "$@"
  exit 0
fi

START=$(now)
mkdir -p "$BUILD_ROOT"
: >"$RESULTS"

if [ "${VKR_SKIP_SETUP:-0}" != 1 ]; then
  if ! sh "$ROOT/tools/setup.sh"; then
    echo "TESTS FAILED: tools/setup.sh could not install the tools"
    exit 1
  fi
fi

failed=0
# The codec libraries of the format plug-ins for Windows (built once per
# version under the build root; a second run finds them).
t0=$(now)
echo "== codec libraries for the plug-ins (tools/thirdparty.sh)"
if bash "$ROOT/tools/thirdparty.sh" "$BUILD_ROOT" >"$BUILD_ROOT/thirdparty.log" 2>&1; then
  echo "== codec libraries ready in $(( $(now) - t0 ))s"
else
  tail -20 "$BUILD_ROOT/thirdparty.log"
  echo "== codec libraries: BUILD FAILED (the plug-ins are left out)"
  failed=1
fi
tested=()
declare -A built
cd "$ROOT" || exit 1
# Configure and build one preset; logs stay in the build root.  Answers 0
# built, 1 build failed (what could be built is; its tests still run),
# 2 configure failed.
build_preset() {
  local preset=$1 dir=$BUILD_ROOT/$1 status keep=-k targets=()
  [ "$preset" = native-fuzz ] && targets=(--target fuzz_all)
  [ "$preset" = native-tsan ] && targets=(--target test_stress test_threads)
  if ! cmake --preset "$preset" -B "$dir" >"$BUILD_ROOT/configure-$preset.log" 2>&1; then
    tail -30 "$BUILD_ROOT/configure-$preset.log"
    return 2
  fi
  grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt" && keep="-k 0"
  # shellcheck disable=SC2086
  cmake --build "$dir" -j"$JOBS" "${targets[@]}" -- $keep >"$BUILD_ROOT/build-$preset.log" 2>&1
  status=$?
  if [ "$status" -ne 0 ]; then
    grep -E -A5 'error:|Error [0-9]|undefined reference|ld: |CMake Error' "$BUILD_ROOT/build-$preset.log" |
      grep -v 'not remade because of errors' | head -60
    return 1
  fi
  return 0
}

for preset in native native-asan native-clang native-tsan native-fuzz windows; do
  t0=$(now)
  echo "== configure and build $preset"
  build_preset "$preset"
  status=$?
  if [ "$status" -eq 0 ]; then
    echo "== $preset built in $(( $(now) - t0 ))s"
    built[$preset]=1
  else
    echo "== $preset: BUILD FAILED after $(( $(now) - t0 ))s (logs in $BUILD_ROOT)"
    built[$preset]=0
    failed=1
  fi
  if [ "$status" -ne 2 ] && [ "$preset" != native-fuzz ]; then
    tested+=("$preset")
  fi
done

if [ "${#tested[@]}" -gt 0 ]; then
  "$ROOT/tools/with-xvfb.sh" bash "$ROOT/tools/run-tests.sh" --test-phase "${tested[@]}"
fi
if [ "${built[native-fuzz]:-0}" = 1 ]; then
  bash "$ROOT/tools/run-fuzz.sh" "$BUILD_ROOT/native-fuzz" "$RESULTS"
fi

summary=()
pass_sum=0
fail_sum=0
for preset in native native-asan native-clang native-tsan windows fuzz; do
  what=$preset
  tree=$preset
  [ "$preset" = fuzz ] && tree=native-fuzz
  [ "${built[$tree]:-0}" = 1 ] || what="$preset (build FAILED)"
  line=$(grep "^$preset " "$RESULTS" 2>/dev/null | tail -1)
  if [ -z "$line" ]; then
    failed=1
    summary+=("$what tests NOT RUN")
    continue
  fi
  read -r _ passed total names <<<"$line"
  pass_sum=$((pass_sum + passed))
  fail_sum=$((fail_sum + total - passed))
  if [ "$total" -eq 0 ] || [ "$passed" -ne "$total" ]; then
    failed=1
    summary+=("$what $passed/$total FAILED${names:+ ($names)}")
  else
    summary+=("$what $passed/$total")
  fi
done

elapsed=$(( $(now) - START ))
# A closing count any CI reader understands, then the one summary line.
echo "tests: $pass_sum passed, $fail_sum failed"
joined=$(printf '%s, ' "${summary[@]}")
joined=${joined%, }
if [ "$failed" -eq 0 ]; then
  echo "ALL TESTS PASSED: $joined (${elapsed}s)"
  exit 0
fi
echo "TESTS FAILED: $joined (${elapsed}s)"
exit 1
