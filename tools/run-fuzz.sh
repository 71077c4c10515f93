#!/bin/bash
# Runs the libFuzzer targets of a native-fuzz build tree, as CI does:
#   1. replays each target's whole committed corpus (fuzz/corpus/<name>/),
#      every file once: a crash there is a regression;
#   2. fuzzes each target for a fixed time (VKR_FUZZ_SECONDS, default 60),
#      all targets at once, starting from the corpus (new inputs go to a
#      scratch folder; the committed corpus is not touched).
# Crashing inputs are kept in <build>/fuzz-artifacts/ (to be added to the
# corpus under a descriptive name, with a named test in
# tests/unit/fuzzcases/).  Prints one line per step; with a results file,
# appends "fuzz <passed> <total> <failed steps>" to it.  Exits non-zero when
# a step failed.
#
#   tools/run-fuzz.sh BUILD_DIR [RESULTS_FILE]
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:?usage: run-fuzz.sh BUILD_DIR [RESULTS_FILE]}
# The steps run in a scratch folder: the build tree by its absolute path.
BUILD=$(cd "$BUILD" && pwd) || exit 1
RESULTS=${2:-}
SECONDS_EACH=${VKR_FUZZ_SECONDS:-60}
ARTIFACTS=$BUILD/fuzz-artifacts
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/vkr-fuzz-XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$ARTIFACTS"

# The targets' swap folders (vkrfuzz-*) go to the scratch folder too.
export TMPDIR=$SCRATCH
# Leaks fail the run as everywhere in the sanitizer builds.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"

passed=0
total=0
failed=()
step() {  # name status log
  total=$((total + 1))
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed+=("$1")
    echo "== fuzz $1 FAILED; the end of its log:"
    grep -v -E '^#[0-9]+|^INFO:' "$3" | tail -25
  fi
}

names=()
for src in "$ROOT"/fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  names+=("${name#fuzz_}")
done

# 1. Corpora, one file after the other.
for t in "${names[@]}"; do
  bin=$BUILD/bin/fuzz_$t
  log=$SCRATCH/replay-$t.log
  files=$(find "$ROOT/fuzz/corpus/$t" -type f | wc -l)
  if [ ! -x "$bin" ]; then
    echo "== fuzz $t: $bin missing" >"$log"
    step "$t-corpus" 1 "$log"
    continue
  fi
  (cd "$SCRATCH" && "$bin" -runs=0 -artifact_prefix="$ARTIFACTS/$t-" "$ROOT/fuzz/corpus/$t") >"$log" 2>&1
  st=$?
  echo "== fuzz $t: corpus of $files files replayed, exit $st"
  step "$t-corpus" "$st" "$log"
done

# 2. A fixed time each, all targets at once.
pids=()
for t in "${names[@]}"; do
  bin=$BUILD/bin/fuzz_$t
  [ -x "$bin" ] || continue
  mkdir -p "$SCRATCH/new-$t"
  dict=()
  [ -f "$ROOT/fuzz/$t.dict" ] && dict=(-dict="$ROOT/fuzz/$t.dict")
  # Through a pipe: the targets that limit the size of the files they write
  # (swap files) would otherwise cut their own log, a crash report with it.
  (cd "$SCRATCH" && "$bin" -max_total_time="$SECONDS_EACH" -timeout=25 -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$ARTIFACTS/$t-" "${dict[@]}" \
     "$SCRATCH/new-$t" "$ROOT/fuzz/corpus/$t" 2>&1 | cat >"$SCRATCH/run-$t.log"
   exit "${PIPESTATUS[0]}") &
  pids+=("$t:$!")
done
for entry in "${pids[@]}"; do
  t=${entry%%:*}
  wait "${entry#*:}"
  st=$?
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$SCRATCH/run-$t.log" | grep -o '[0-9]*$')
  echo "== fuzz $t: ${SECONDS_EACH}s, ${runs:-?} runs, exit $st"
  step "$t-run" "$st" "$SCRATCH/run-$t.log"
done

if [ -n "$RESULTS" ]; then
  echo "fuzz $passed $total ${failed[*]}" >>"$RESULTS"
fi
if [ "${#failed[@]}" -gt 0 ]; then
  echo "== fuzz: $passed/$total steps passed (failed: ${failed[*]})"
else
  echo "== fuzz: $passed/$total steps passed"
fi
[ "$passed" -eq "$total" ] && [ "$total" -gt 0 ]
