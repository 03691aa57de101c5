#!/bin/sh
# The fuzz stage of the test command (scripts/test.sh): for one preset, each
# target replays every committed input once (its corpus, its named
# regressions and the 1 MB inputs of make_seeds.py --large), then fuzzes
# from its corpus with a fixed seed for a fixed number of runs, all targets
# at once. The load target replays its corpus, its regressions and every
# TIFF preview fixture twice more, beside the rest, new memory filled with
# one byte and then another (fuzz/common.sh), and every row it is handed
# must come out the same both times: a byte nobody wrote would not. The same commit gives the same verdict wherever it runs: the
# fuzzer starts from the committed seeds alone, in the order of their names,
# and nothing it finds is kept beyond the run. Open-ended fuzzing is
# fuzz/run.sh.
#
#   fuzz/gate.sh
#
# Environment: VX_FUZZ_PRESET picks the preset (default fuzz); VX_FUZZ_BUILD
# the build folder (default build/<preset>); VX_FUZZ_TARGETS the targets
# (default every one of fuzz/targets.txt); VX_FUZZ_RUNS the runs of each
# target in place of that list's, to try something out (a verdict with it
# is not the gate's).
# Each target's log is <build>/gate/<target>.log, what it found
# <build>/gate/findings/. Exit status 1 when any target found something
# (the summary names the input), 2 when the targets would not build.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
. fuzz/common.sh
fuzz_settings

# Runs a target makes from its seeds: fuzz/targets.txt says how many and
# why; the 32-bit build makes four fifths of them.
seed=1
runs_for() {
    [ -n "${VX_FUZZ_RUNS:-}" ] && { echo "$VX_FUZZ_RUNS"; return; }
    runs=$(fuzz_gate_runs "$1")
    case $preset in
    *i686) echo $((runs * 4 / 5)) ;;
    *) echo $runs ;;
    esac
}

build_targets fuzz/gate.sh --preset "$preset" -B "$build"

gate=$build/gate
rm -rf "$gate"
# The program sees the same arguments, environment, paths and addresses on
# every machine: the scan seeds its name hashes from the addresses of its
# buffer and its frame, the module finds its sibling by its own path, and
# the coverage the fuzzer steers by follows both. So the targets run from a
# folder of their own whose path has the same length and slashes
# everywhere, with relative paths, a fixed environment and no address-space
# randomisation, and their frames live on the sanitizer's own stack, which
# is mapped where nothing of the machine (its kernel's start-up records,
# the stack's first contents) moves it. The fuzzer learns no words from
# comparisons: they hold addresses, and those of the program's own data
# follow its build folder's name. A hang is caught by the run's ledger, so
# the timeout only stops what the ledger cannot see, and no machine's load
# can decide a verdict.
work=$(mktemp -d /tmp/vxeps-gate.XXXXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/findings"
cp "$build/VXTIF62N.DLL" "$build/libVQKRN62N.so" fuzz/eps.dict "$work/"
python3 fuzz/make_seeds.py --large "$work/large"
python3 fuzz/make_seeds.py --previews "$work/previews"
limits=$replay_limits
asan=detect_stack_use_after_return=1
# run [NAME=VALUE...] PROGRAM ARGS...: the assignments are added to the
# fixed environment (a later ASAN_OPTIONS replaces the first).
run() {
    (cd "$work" && setarch "$(uname -m)" -R env -i PATH=/usr/bin:/bin LC_ALL=C ASAN_OPTIONS=$asan "$@")
}
# name_input TARGET: a replay's "Running: " line as the committed file it ran.
name_input() {
    sed -e "s|^Running: seeds/$1/|input: fuzz/corpus/${1}_fuzz/|" \
        -e "s|^Running: regressions-$1/|input: fuzz/regressions/${1}_fuzz/|" \
        -e "s|^Running: large/|input: (make_seeds.py --large) |" \
        -e "s|^Running: previews/|input: (make_seeds.py --previews) |"
}
pids=""
for t in $targets; do
    cp "$build/${t}_fuzz" "$work/"
    mkdir -p "$work/seeds/$t" "$work/new/$t"
    cp "fuzz/corpus/${t}_fuzz/"* "$work/seeds/$t/"
    if [ -d "fuzz/regressions/${t}_fuzz" ]; then
        cp -r "fuzz/regressions/${t}_fuzz" "$work/regressions-$t"
    fi
    (cd "$work/seeds/$t" && ls | LC_ALL=C sort | sed "s|^|seeds/$t/|" | paste -sd, -) >"$work/$t.seeds"
    replay=$(cd "$work" && ls -d "seeds/$t/"* regressions-$t/* "large/${t}_fuzz/"* 2>/dev/null | LC_ALL=C sort)
    if [ "$t" = load ]; then
        fillable=$(cd "$work" && ls -d "seeds/$t/"* regressions-$t/* "previews/${t}_fuzz/"* | LC_ALL=C sort)
    fi
    (
        # One run of each committed input; the log names each before it runs.
        run "./${t}_fuzz" $limits -artifact_prefix="findings/$t-" $replay >"$work/$t-replay.log" 2>&1 ||
            exit 1
        [ "$(runs_for "$t")" -gt 0 ] || exit 0
        run "./${t}_fuzz" "new/$t" -seed_inputs="@$t.seeds" -seed=$seed -runs="$(runs_for "$t")" \
            -use_cmp=0 -reload=0 -dict=eps.dict -max_len=1048576 $limits -print_final_stats=1 \
            -artifact_prefix="findings/$t-"
    ) >"$work/$t.log" 2>&1 &
    pids="$pids $!"
    if [ "$t" = load ]; then
        # Beside the target's own run, so the gate takes no longer.
        for fill in $fill_bytes; do
            # shellcheck disable=SC2046 # the assignments are words
            run $(fill_env $fill "rows-$fill.txt" $asan) "./${t}_fuzz" $limits -artifact_prefix="findings/$t-fill-$fill-" $fillable \
                >"$work/$t-fill-$fill.log" 2>&1 &
            pids="$pids $!"
        done
    fi
done
status=0
for p in $pids; do
    wait "$p" || status=1
done
mkdir -p "$gate"
for t in $targets; do
    mv "$work/$t.log" "$work/$t-replay.log" "$gate/"
done
mv "$work/findings" "$gate/"
for f in "$work"/load-fill-*.log "$work"/rows-*.txt; do
    if [ -e "$f" ]; then mv "$f" "$gate/"; fi
done

# fill_check: false, with the input named, when a replay with a fill byte
# found something or the fills gave another row anywhere.
fill_check() {
    for fill in $fill_bytes; do
        log=$gate/load-fill-$fill.log
        if [ ! -e "$log" ] || grep -qE "$replay_fault" "$log" || ! grep -q '^Executed ' "$log"; then
            echo "fill byte $fill:"
            grep -E '^Running: ' "$log" 2>/dev/null | tail -1 | name_input load
            [ -e "$log" ] && fault_lines "$replay_fault" "$log"
            echo "fuzz/gate.sh: the whole log is $log"
            return 1
        fi
    done
    # shellcheck disable=SC2086 # one word a fill byte, one an input
    set -- $fill_bytes
    rows=$(cd "$gate" && pwd)  # the inputs' names are the work folder's
    if ! (cd "$work" && same_rows "$rows/rows-$1.txt" "$rows/rows-$2.txt" $fillable) >"$gate/fill.txt"; then
        name_input load <"$gate/fill.txt"
        echo "fuzz/gate.sh: the rows of each input are in $gate/rows-*.txt"
        return 1
    fi
    cat "$gate/fill.txt"
}
for t in $targets; do
    echo "== ${t}_fuzz (seed $seed, $(runs_for "$t") runs)"
    replayed=$(grep -c '^Executed ' "$gate/$t-replay.log" || true)
    echo "replayed $replayed committed inputs"
    if grep -qE "$replay_fault" "$gate/$t-replay.log" ||
       ! grep -q '^Executed ' "$gate/$t-replay.log"; then
        # The input is the last one the replay began.
        grep -E '^Running: ' "$gate/$t-replay.log" | tail -1 | name_input "$t"
        fault_lines "$replay_fault" "$gate/$t-replay.log"
        echo "fuzz/gate.sh: the whole log is $gate/$t-replay.log"
        status=1
        continue
    fi
    if [ "$t" = load ] && ! fill_check; then
        status=1
        continue
    fi
    [ "$(runs_for "$t")" -gt 0 ] || continue
    grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units|stat::new_units_added' "$gate/$t.log" || true
    if grep -qE "$fuzz_fault" "$gate/$t.log" || ! grep -q 'DONE' "$gate/$t.log"; then
        fault_lines "$fuzz_fault" "$gate/$t.log"
        echo "fuzz/gate.sh: the whole log is $gate/$t.log"
        status=1
    fi
    report_found "$gate/findings/$t-" || status=1
done
exit $status
