# What the fuzz scripts share (sourced by gate.sh, run.sh and coverage.sh,
# which run from the checkout's top folder): their settings, the build of the
# targets, and how a target's log and findings are read. The gate and the
# open-ended runs must call the same things a finding, so both take it from
# here.

# The lines of the one list of targets, fuzz/targets.txt, without its
# comments: name, the gate's runs, platform layer.
fuzz_target_lines() {
    sed -e 's/#.*//' -e '/^[[:space:]]*$/d' fuzz/targets.txt
}

# Every target's name, in the list's order.
fuzz_target_names() {
    fuzz_target_lines | awk '{ printf "%s%s", sep, $1; sep = " " } END { print "" }'
}

# fuzz_gate_runs TARGET: the runs fuzz/gate.sh makes from TARGET's seeds.
fuzz_gate_runs() {
    fuzz_target_lines | awk -v t="$1" '$1 == t { print $2 }'
}

# The settings gate.sh and run.sh take from the environment: the preset, the
# build folder and the targets (their headers say what each means).
fuzz_settings() {
    preset=${VX_FUZZ_PRESET:-fuzz}
    build=${VX_FUZZ_BUILD:-$here/build/$preset}
    targets=${VX_FUZZ_TARGETS:-$(fuzz_target_names)}
}

# build_targets SCRIPT CONFIGURE...: configures $build with the cmake
# arguments CONFIGURE and builds the programs of $targets and the stand-in
# TIFF filter, the log in $build/build.log. When that fails it shows the
# log's end and ends the calling script with status 2 (SCRIPT names it).
build_targets() {
    script=$1
    shift
    mkdir -p "$build"
    if ! { cmake "$@" &&
           cmake --build "$build" --target $(for t in $targets; do printf '%s_fuzz ' "$t"; done) VXTIF62N
         } >"$build/build.log" 2>&1; then
        tail -30 "$build/build.log"
        echo "$script: the build failed (whole log: $build/build.log)" >&2
        exit 2
    fi
}

# The lines of a target's log that mean it found something: libFuzzer's or a
# sanitizer's report (AddressSanitizer starts its with ==PID==,
# UndefinedBehaviorSanitizer its with "FILE:LINE:COL: runtime error:") or a
# check of the harness; while fuzzing, also the input libFuzzer wrote out.
replay_fault='ERROR|fuzz check failed|==[0-9]+==|runtime error:'
# shellcheck disable=SC2034 # read by the scripts that source this file
fuzz_fault="$replay_fault|Test unit written"

# fault_lines PATTERN LOG: the first lines of LOG that say what was found,
# with the one-line SUMMARY that ends a report.
fault_lines() {
    grep -E "$1|SUMMARY" "$2" | head -5
}

# report_found PREFIX: names each input a target wrote out under PREFIX;
# false when there is one.
report_found() {
    found_status=0
    for found in "$1"*; do
        [ -e "$found" ] || continue
        echo "found: $found"
        found_status=1
    done
    return $found_status
}

# The limits of a replay of committed or kept inputs, in the gate and in
# run.sh's fill check: a timeout that only stops what the run's ledger
# cannot see, so that no machine's load decides a verdict.
# shellcheck disable=SC2034 # read by the scripts that source this file
replay_limits="-timeout=30 -rss_limit_mb=4096 -malloc_limit_mb=4096"

# The check for bytes nobody wrote (load_fuzz.cpp): the load target replays
# the same inputs once for each fill byte, every new block of the C
# library's allocator (AddressSanitizer's malloc_fill_byte, up to the
# largest block) and of the kernel filled with it, each input's delivered
# rows hashed into a file; a row that differs between the two holds a byte
# nobody wrote.
fill_bytes="0x00 0xA5"

# fill_env FILL DIGESTS ASAN_OPTIONS: the environment's NAME=VALUE words for
# a run with FILL that writes its rows' hashes to DIGESTS.
fill_env() {
    echo "ASAN_OPTIONS=$3:malloc_fill_byte=$(($1)):max_malloc_fill_size=2147483647" \
        "VX_FUZZ_FILL_BYTE=$1 VX_FUZZ_ROW_DIGESTS=$2"
}

# same_rows DIGESTS_A DIGESTS_B INPUT...: true when both replays gave the
# same rows for every input; otherwise says so, names the first input whose
# rows differ (each line begins with its input's hash) and is false.
same_rows() {
    if cmp -s "$1" "$2"; then
        echo "the same rows for fill bytes $fill_bytes over $(wc -l <"$1") inputs"
        return 0
    fi
    echo "fuzz check failed: a delivered row differs between fill bytes $fill_bytes"
    hash=$(diff "$1" "$2" | sed -n 's/^< \([0-9a-f]*\) .*/\1/p' | head -1)
    shift 2
    python3 -c '
import sys
for path in sys.argv[2:]:
    h = 0xcbf29ce484222325
    for b in open(path, "rb").read():
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    if "%016x" % h == sys.argv[1]:
        print("Running: " + path)
        break
' "$hash" "$@"
    return 1
}
