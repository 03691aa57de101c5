#!/bin/sh
# Runs a Windows program of the build under wine, in a prefix inside the
# build folder. "--start" prepares the prefix and leaves a wineserver running
# for the whole test run; "--stop" ends it.
here=$(cd "$(dirname "$0")" && pwd)
build=${VX_BUILD_DIR:-$(pwd)}
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
unset DISPLAY
case "$1" in
--start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1 || exit 1
    fi
    wineserver -p >/dev/null 2>&1
    # The prefix's own services start with the first program of a session
    # and outlive it; started now, they hold no test's output open (else
    # ctest waits on them for ever).
    wineboot </dev/null >/dev/null 2>&1
    exit 0 ;;
--stop)
    wineserver -k >/dev/null 2>&1
    exit 0 ;;
esac
exec wine "$@"
