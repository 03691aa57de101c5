#!/bin/sh
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer; "fuzz-i686" the same in 32 bits) and runs
# each one from its seed corpus for a bounded time, all at once, each with a
# seed of its own: open-ended exploration, what to run before a release and
# after any change to the module or a target (fuzz/README.md). The test
# command's seeded, reproducible stage is fuzz/gate.sh.
#
#   fuzz/run.sh [SECONDS]       default 60 seconds a target
#
# Environment: VX_FUZZ_PRESET picks the preset (default fuzz); VX_FUZZ_BUILD
# the build folder (default build/<preset>); VX_FUZZ_TARGETS the targets
# (default every one of fuzz/targets.txt);
# VX_FUZZ_KEEP_GOING=1 makes each target go on after a finding (one worker
# process, every finding kept), for long runs.
# New inputs go to <build>/corpus/<target>, findings to <build>/findings/
# (emptied of the target's earlier findings when it starts). After the runs
# the load target replays what it has (its committed seeds and the inputs
# it kept) once for each fill byte of fuzz/common.sh, and a row that
# differs between the two counts as a finding; VX_FUZZ_FILL_CHECK=0 skips
# that.
# The committed seeds in fuzz/corpus/<target> are read, never written.
# Exit status 1 when any target found something (its log names the input),
# 2 when the targets would not build.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
cd "$here"
. fuzz/common.sh
fuzz_settings

build_targets fuzz/run.sh --preset "$preset" -B "$build"

mkdir -p "$build/findings" "$build/large"
# Inputs of 1 MB on which unbounded scans would not finish. Each target runs
# each of them once, under the timeout below, before it fuzzes from the
# smaller seeds (in the corpus they would slow every mutation down).
python3 fuzz/make_seeds.py --large "$build/large"

# Up to 1 MB an input, 2 seconds each: the sanitizers, the coverage and the
# harness's checks make the scan about 15 times slower here than in the
# native build, so this holds a 1 MB input to about 130 ms natively.
limits="-timeout=2 -rss_limit_mb=4096 -malloc_limit_mb=4096"
keep_going=""
if [ "${VX_FUZZ_KEEP_GOING:-0}" = 1 ]; then
    keep_going="-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1"
fi
status=0
pids=""
for t in $targets; do
    work="$build/corpus/${t}_fuzz"
    mkdir -p "$work"
    rm -f "$build/findings/${t}-"*  # each run reports what it found itself
    large="$build/large/${t}_fuzz"
    (
        if [ -d "$large" ]; then
            "$build/${t}_fuzz" -runs=0 $limits -artifact_prefix="$build/findings/${t}-" "$large" ||
                exit 1
        fi
        exec "$build/${t}_fuzz" "$work" "fuzz/corpus/${t}_fuzz" \
            -dict=fuzz/eps.dict -max_len=1048576 $limits $keep_going -max_total_time="$seconds" \
            -print_final_stats=1 -artifact_prefix="$build/findings/${t}-"
    ) >"$build/${t}_fuzz.log" 2>&1 &
    pids="$pids $!"
done
for p in $pids; do
    wait "$p" || status=1
done
fill_status=0
if [ "${VX_FUZZ_FILL_CHECK:-1}" = 1 ] && echo " $targets " | grep -q ' load '; then
    inputs=$(ls -d "$build/corpus/load_fuzz/"* fuzz/corpus/load_fuzz/* fuzz/regressions/load_fuzz/* |
             LC_ALL=C sort)
    rm -f "$build/load_fuzz-fill.txt"
    for fill in $fill_bytes; do
        rm -f "$build/rows-$fill.txt"
        # Batches of inputs: a long list would not fit one command line.
        # shellcheck disable=SC2046,SC2086 # the assignments and inputs are words
        # A replay, not exploration: the gate's timeout, since filling every
        # new block (up to 2 GB on a damaged description) takes its time on
        # a busy machine, and a replay that stops leaves the rest of its
        # batch unrun.
        echo "$inputs" | xargs -n 500 env $(fill_env $fill "$build/rows-$fill.txt" "${ASAN_OPTIONS:-}") \
            "$build/load_fuzz" $replay_limits >"$build/load_fuzz-fill-$fill.log" 2>&1 || fill_status=1
    done
    # Rows are compared only when both replays ran every input; a replay
    # that stopped is reported by its own log below.
    # shellcheck disable=SC2086 # one word a fill byte, one an input
    set -- $fill_bytes
    # shellcheck disable=SC2086
    [ $fill_status = 1 ] ||
        same_rows "$build/rows-$1.txt" "$build/rows-$2.txt" $inputs >"$build/load_fuzz-fill.txt" ||
        fill_status=1
fi
for t in $targets; do
    echo "== ${t}_fuzz"
    grep -E '^#[0-9]+.*(DONE|INITED|cov:)|^Done|stat::number_of_executed_units|stat::peak_rss_mb' \
        "$build/${t}_fuzz.log" | tail -4 || true
    if grep -qE "$fuzz_fault" "$build/${t}_fuzz.log"; then
        fault_lines "$fuzz_fault" "$build/${t}_fuzz.log"
        status=1
    fi
    report_found "$build/findings/${t}-" || status=1
    if [ "$t" = load ] && [ -e "$build/load_fuzz-fill.txt" ]; then
        cat "$build/load_fuzz-fill.txt"
        for fill in $fill_bytes; do
            if grep -qE "$replay_fault" "$build/load_fuzz-fill-$fill.log"; then
                echo "fill byte $fill: $build/load_fuzz-fill-$fill.log"
                fault_lines "$replay_fault" "$build/load_fuzz-fill-$fill.log"
            fi
        done
        [ "$fill_status" = 0 ] || status=1
    fi
done
exit $status
