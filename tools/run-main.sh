#!/bin/bash
# The main job: builds the library (native and windows) and runs the host
# tool through the public interface, natively and under Wine.
#
# Environment: VKR_BUILD_ROOT (default <source>/build), VKR_JOBS (default
# nproc), VKR_SKIP_SETUP=1 skips tools/setup.sh.
set -u

# The host tool and its arguments (a program of tools/, built for both
# targets): the demo draws its built-in sample, runs it through a pipeline and
# writes the results into the folder given after it.
MAIN=(vkrimg demo)

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_ROOT=${VKR_BUILD_ROOT:-$ROOT/build}
JOBS=${VKR_JOBS:-$(nproc)}
export WINEPREFIX=${VKR_WINEPREFIX:-$BUILD_ROOT/wineprefix}
PROG=${MAIN[0]}

if [ "${VKR_SKIP_SETUP:-0}" != 1 ]; then
  sh "$ROOT/tools/setup.sh" || exit 1
fi

cd "$ROOT" || exit 1
mkdir -p "$BUILD_ROOT"
for preset in native windows; do
  echo "== build $PROG ($preset)"
  cmake --preset "$preset" -B "$BUILD_ROOT/$preset" >"$BUILD_ROOT/configure-$preset.log" 2>&1 ||
    { tail -30 "$BUILD_ROOT/configure-$preset.log"; echo "MAIN FAILED: configure $preset"; exit 1; }
  cmake --build "$BUILD_ROOT/$preset" -j"$JOBS" --target "$PROG" >"$BUILD_ROOT/build-main-$preset.log" 2>&1 ||
    { grep -E -A5 'error:|Error [0-9]|undefined reference|ld: |CMake Error' "$BUILD_ROOT/build-main-$preset.log" | head -60; echo "MAIN FAILED: build $preset"; exit 1; }
done

status=0
echo "== $PROG (native)"
"$BUILD_ROOT/native/bin/$PROG" "${MAIN[@]:1}" "$BUILD_ROOT/demo-native" || { echo "native run failed ($?)"; status=1; }

echo "== $PROG.exe (windows, under Wine)"
# Wine's own processes end before the display goes away.
"$ROOT/tools/with-xvfb.sh" sh -c '"$0" "$@"; s=$?; "$0" --server-stop; exit $s' \
  "$ROOT/tools/wine-run.sh" "$BUILD_ROOT/windows/bin/$PROG.exe" "${MAIN[@]:1}" "$BUILD_ROOT/demo-windows" ||
  { echo "windows run failed"; status=1; }

if [ "$status" -eq 0 ]; then
  echo "MAIN DONE: $PROG ran natively and under Wine; pictures in $BUILD_ROOT/demo-native and $BUILD_ROOT/demo-windows"
else
  echo "MAIN FAILED"
fi
exit "$status"
