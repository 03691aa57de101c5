#!/bin/sh
# Runs a Windows program of the build under wine, in a prefix inside a build
# folder: VX_BUILD_DIR's (the tests name their own), else this source tree's
# build/win32, whatever the current folder. "--start" prepares the prefix and
# leaves a wineserver running for the whole test run; "--stop" ends it.
here=$(cd "$(dirname "$0")" && pwd)
build=${VX_BUILD_DIR:-$(dirname "$here")/build/win32}
mkdir -p "$build" || exit 1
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
    # A program that crashes must end at once with the exception's code as
    # its status. Wine starts its debugger on a crash when the prefix names
    # none (winedbg, which can wait for ever under a test run); an empty
    # Debugger value names a debugger that cannot start, so none does, and
    # Auto 1 asks nobody first.
    aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
    wine reg add "$aedebug" /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1 &&
        wine reg add "$aedebug" /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1 || exit 1
    exit 0 ;;
--stop)
    wineserver -k >/dev/null 2>&1
    exit 0 ;;
esac
# Wine's own start opens files of its own, which take a standard descriptor
# that is closed (the program's output would go into them): closed ones are
# opened on /dev/null first, as the native program does for itself.
for fd in 0 1 2; do
    [ -e /dev/fd/$fd ] || eval "exec $fd<>/dev/null"
done
exec wine "$@"
