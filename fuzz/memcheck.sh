#!/bin/sh
# Replays the fuzz targets' inputs under valgrind's memcheck, in the native
# build (no sanitizers: valgrind cannot run beside them), through the
# ordinary replay tests (<target>_replay, <target>_regressions). Memcheck
# sees what AddressSanitizer does not: a byte nobody wrote that decides a
# branch, reaches a system call or, for the load target, is handed over in
# a row (load_fuzz.cpp checks each row it gets); and every invalid read or
# write. Exploration, like fuzz/run.sh: too slow for the gate.
#
#   fuzz/memcheck.sh [TARGET:FOLDER...]
#
# With no argument every target's committed corpus and regressions; with
# arguments the inputs of each FOLDER replayed by TARGET's replay (say
# load:build/fuzz/corpus/load_fuzz, what fuzz/run.sh kept). Environment:
# VX_MEMCHECK_BUILD the native build folder (default build/native, preset
# native), VX_FUZZ_TARGETS the targets, VX_MEMCHECK_JOBS how many replays
# run at once (default 4). Each replay's log is <build>/memcheck/<name>.log.
# Exit status 1 when memcheck reported anything (the summary names the
# test case, which is the input's file), 2 when the build failed.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
. fuzz/common.sh
fuzz_settings
build=${VX_MEMCHECK_BUILD:-$here/build/native}
jobs=${VX_MEMCHECK_JOBS:-4}
out=$build/memcheck
rm -rf "$out"
mkdir -p "$out"

# One line a replay: its log's name, the test program, the folder or "-".
plan=$out/plan
if [ $# -eq 0 ]; then
    for t in $targets; do
        echo "${t}_replay ${t}_replay -" >>"$plan"
        if [ -d "fuzz/regressions/${t}_fuzz" ]; then
            echo "${t}_regressions ${t}_regressions -" >>"$plan"
        fi
    done
else
    for arg in "$@"; do
        t=${arg%%:*}
        folder=$(cd "${arg#*:}" && pwd)
        echo "${t}_$(basename "$folder")_$(echo "$folder" | cksum | cut -d' ' -f1) ${t}_replay $folder" >>"$plan"
    done
fi

programs=$(cut -d' ' -f2 "$plan" | sort -u)
# shellcheck disable=SC2086 # one word a program
if ! { cmake --preset native -B "$build" && cmake --build "$build" --target $programs VXTIF62N; } \
    >"$out/build.log" 2>&1; then
    tail -30 "$out/build.log"
    echo "fuzz/memcheck.sh: the build failed (whole log: $out/build.log)" >&2
    exit 2
fi

# The replays, a few at once. --error-exitcode tells a report from a
# failed check of the target's own, which stops the program with its
# message (and status 1).
export out build here
# shellcheck disable=SC2016 # expanded by the shell xargs starts
xargs -P "$jobs" -L 1 sh -c '
    name=$1 program=$2 folder=$3
    if [ "$folder" = - ]; then folder=; fi
    VX_REPLAY_DIR=$folder valgrind --error-exitcode=99 --track-origins=yes --num-callers=30 \
        --suppressions="$here/fuzz/memcheck.supp" \
        "$build/$program" >"$out/$name.log" 2>&1
    echo "$name $?" >"$out/$name.status"
' sh <"$plan"

status=0
while read -r name program folder; do
    log=$out/$name.log
    rc=$(cut -d' ' -f2 "$out/$name.status")
    cases=$(grep -c '^\[ RUN      \]' "$log" || true)
    echo "== $name ($program${folder:+ on $folder}): $cases cases, $(grep -E '== ERROR SUMMARY' "$log" | sed 's/.*ERROR SUMMARY: //')"
    if [ "$rc" != 0 ]; then
        # The test case that ran when memcheck first spoke names the input.
        awk '/^\[ RUN / { at = $0 } /^==[0-9]+== [A-Z]/ && at != "" { print at; exit }' "$log"
        grep -E '^==[0-9]+== [A-Z]|fuzz check failed' "$log" | head -5
        echo "fuzz/memcheck.sh: the whole log is $log"
        status=1
    fi
done <"$plan"
exit $status
