#!/bin/sh
# Runs a Windows program under Wine; CTest uses it as the emulator of the
# windows preset.  One Wine prefix, kept between runs: WINEPREFIX if the
# caller sets it, else one per user in the temp folder.
#
#   tools/wine-run.sh PROGRAM.exe [ARGS...]   run a program
#   tools/wine-run.sh --init                  create the prefix if missing
#   tools/wine-run.sh --server-start          create the prefix, start a
#                                             persistent wineserver
#   tools/wine-run.sh --server-stop           stop that wineserver
#
# A persistent server (--server-start) spares every test binary the
# server's start-up.  The prefix is made once, non-interactively: no Mono or
# Gecko installer is offered, so nothing waits for a dialog nobody sees.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/vkrlib30-wine-$(id -u)}"
export WINEPREFIX
: "${WINEDEBUG:=-all}"
export WINEDEBUG
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDLLOVERRIDES

if command -v wine64 >/dev/null 2>&1; then
  WINE=$(command -v wine64)
else
  WINE=/usr/lib/wine/wine64
fi
if [ -x /usr/lib/wine/wineserver64 ]; then
  WINESERVER=/usr/lib/wine/wineserver64
else
  WINESERVER=$(command -v wineserver || echo wineserver)
fi
export WINELOADER="${WINELOADER:-$WINE}"
export WINESERVER

# Creates the prefix once.  Parallel callers (ctest -j) wait on a lock
# instead of building the same prefix at the same time.
init_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")" || return 1
  (
    flock 9 || exit 1
    [ -f "$WINEPREFIX/system.reg" ] && exit 0
    echo "wine-run: creating Wine prefix $WINEPREFIX" >&2
    timeout 600 "$WINE" wineboot -i </dev/null >/dev/null 2>&1
    status=$?
    # Without a persistent server this waits for the set-up to settle.
    timeout 120 "$WINESERVER" -w </dev/null >/dev/null 2>&1
    if [ "$status" -ne 0 ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine-run: creating the Wine prefix failed ($status)" >&2
      exit 1
    fi
  ) 9>"$WINEPREFIX.lock"
}

case "${1:-}" in
  --init)
    init_prefix
    exit $?
    ;;
  --server-start)
    init_prefix || exit 1
    # Answers non-zero when a server already runs for this prefix: fine.
    "$WINESERVER" -p </dev/null >/dev/null 2>&1
    # Wine's system processes (services.exe and the rest) start with the
    # first program and then live as long as the server.  Start them here,
    # on /dev/null: started by a test they would keep that test's output
    # pipe open and CTest would wait for them forever.
    timeout 120 "$WINE" cmd.exe /c exit </dev/null >/dev/null 2>&1
    # The desktop process (explorer.exe) ends once no program uses the
    # desktop, and the next program starts it again: a program that starts
    # it hands it its output pipe (the hang above), and one that starts
    # while it is shutting down can wait for it forever.  A program that
    # waits on a pipe nobody writes keeps the desktop up until
    # --server-stop ends everything.
    keeper="$WINEPREFIX.keeper"
    rm -f "$keeper"
    mkfifo "$keeper" || exit 1
    "$WINE" cmd.exe /q /k <>"$keeper" >/dev/null 2>&1 &
    exit 0
    ;;
  --server-stop)
    "$WINESERVER" -k </dev/null >/dev/null 2>&1
    timeout 30 "$WINESERVER" -w </dev/null >/dev/null 2>&1
    rm -f "$WINEPREFIX.keeper"
    exit 0
    ;;
  "")
    echo "usage: $0 PROGRAM [ARGS...] | --init | --server-start | --server-stop" >&2
    exit 2
    ;;
esac

init_prefix || exit 1
exec "$WINE" "$@"
