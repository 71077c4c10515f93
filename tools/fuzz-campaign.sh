#!/bin/bash
# An offline fuzz campaign of one libFuzzer target of a native-fuzz build
# tree, and the merge of what it found into the committed corpus.
#
#   tools/fuzz-campaign.sh run BUILD_DIR NAME WORKERS RUNS [libFuzzer flags]
#       RUNS executions in all: WORKERS processes of RUNS/WORKERS each, at
#       the lowest priority, starting from fuzz/corpus/NAME/; new inputs go
#       to BUILD_DIR/fuzz-campaign/NAME/new/, crashing inputs to
#       BUILD_DIR/fuzz-campaign/NAME/crash-*, each worker's log to
#       worker-<i>.log there.  Prints the executions, the wall time and the
#       crashes found.
#   tools/fuzz-campaign.sh merge BUILD_DIR NAME
#       adds to fuzz/corpus/NAME/ only those new inputs that add coverage
#       (-merge=1) and prints how many were kept.
#
# Flags given after RUNS go to every process (e.g. -max_len=4096).  The
# committed corpus is only ever written by "merge".
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  sed -n '4,17p' "$0" >&2
  exit 2
}
[ $# -ge 3 ] || usage
MODE=$1
BUILD=$(cd "$2" && pwd) || exit 1
NAME=$3
shift 3
BIN=$BUILD/bin/fuzz_$NAME
CORPUS=$ROOT/fuzz/corpus/$NAME
WORK=$BUILD/fuzz-campaign/$NAME
[ -x "$BIN" ] || { echo "fuzz-campaign: $BIN missing" >&2; exit 1; }
[ -d "$CORPUS" ] || { echo "fuzz-campaign: no corpus folder fuzz/corpus/$NAME" >&2; exit 1; }
mkdir -p "$WORK/new" "$WORK/tmp"
# The targets' swap folders (vkrfuzz-*) go to the scratch folder.
export TMPDIR=$WORK/tmp
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"

case "$MODE" in
  run)
    [ $# -ge 2 ] || usage
    WORKERS=$1
    RUNS=$2
    shift 2
    dict=()
    [ -f "$ROOT/fuzz/$NAME.dict" ] && dict=(-dict="$ROOT/fuzz/$NAME.dict")
    rm -f "$WORK"/worker-*.log
    start=$(date +%s)
    # Independent workers on the same folders (each reloads what the others
    # found).  Their output goes through a pipe: a target that limits the
    # size of the files it writes (swap files) would cut its own log short
    # and lose the final counts.
    pids=()
    for ((i = 0; i < WORKERS; ++i)); do
      (cd "$WORK/tmp" && nice -n 19 "$BIN" -runs=$((RUNS / WORKERS)) -timeout=10 -rss_limit_mb=2048 \
         -print_final_stats=1 -artifact_prefix="$WORK/" "${dict[@]}" "$@" "$WORK/new" "$CORPUS" 2>&1 |
         cat >"$WORK/worker-$i.log"; exit "${PIPESTATUS[0]}") &
      pids+=($!)
    done
    st=0
    for p in "${pids[@]}"; do
      wait "$p" || st=$?
    done
    end=$(date +%s)
    runs=$(cat "$WORK"/worker-*.log | grep -o 'stat::number_of_executed_units: [0-9]*' |
           awk '{n += $2} END {print n + 0}')
    crashes=$(find "$WORK" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
              -o -name 'oom-*' \) | wc -l)
    echo "fuzz-campaign $NAME: $runs executions, $((end - start)) s, $WORKERS workers, $crashes crashes, exit $st"
    ;;
  merge)
    before=$(find "$CORPUS" -type f | wc -l)
    # The merge's control file holds every input's features: far more than
    # the 2 MiB the targets allow the files they write.
    (cd "$WORK/tmp" && VKR_FUZZ_FILE_LIMIT_MB=256 exec nice -n 19 "$BIN" -merge=1 -timeout=10 -rss_limit_mb=2048 "$@" \
       "$CORPUS" "$WORK/new") >"$WORK/merge.log" 2>&1
    st=$?
    after=$(find "$CORPUS" -type f | wc -l)
    echo "fuzz-campaign $NAME: $((after - before)) new inputs kept, exit $st"
    ;;
  *) usage ;;
esac
