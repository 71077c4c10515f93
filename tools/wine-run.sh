#!/bin/sh
# Runs a Windows program under Wine for CTest.  One Wine prefix per user,
# kept between runs; WINEPREFIX may be set by the caller.  Start a persistent
# server first (wineserver -p) so that every test binary does not pay for the
# server's start-up.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/vkrlib30-wine-$(id -u)}"
export WINEPREFIX
: "${WINEDEBUG:=-all}"
export WINEDEBUG
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
exec "$WINE" "$@"
