#!/bin/sh
# Every test of every build: win32 under wine, native, native with
# AddressSanitizer and UndefinedBehaviorSanitizer in 64 and in 32 bits, then
# the fuzz gate in both word sizes: every committed input of each fuzz target
# once, and a seeded run of a fixed length from its corpus (fuzz/gate.sh), so
# that a commit gets the same verdict on every run and every machine.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=$(nproc)
status=0
passed=0
failed=0
for preset in native native-asan native-i686 win32; do
    echo "== $preset"
    sh scripts/build-preset.sh $preset -j "$jobs" || exit 1
    # Under wine a test is run again once if it fails: wine's own server
    # connection has been seen to drop a client now and then. A test that
    # fails twice fails the run.
    retry=""
    [ $preset = win32 ] && retry="--repeat until-pass:2"
    ctest --preset $preset -j "$jobs" $retry </dev/null > build/$preset-ctest.log 2>&1 || status=1
    # Only what failed: each test's status line that is not "Passed" (ctest
    # pads the counters with blanks), then ctest's own list of failures.
    grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' build/$preset-ctest.log | grep -v ' Passed ' || true
    sed -n '/^The following tests FAILED:/,$p' build/$preset-ctest.log
    # A retry shows as a second status line of the test without the
    # "n/N" counter in front; the ones that passed then are named, so that a
    # test that fails now and then is seen.
    if [ $preset = win32 ]; then
        retried=$(sed -n 's/^ \{1,\}Test \{1,\}#[0-9]*: \([^ ]*\) .* Passed .*/\1/p' build/$preset-ctest.log)
        [ -z "$retried" ] || echo "test: passed on the retry only:" $retried
    fi
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' build/$preset-ctest.log | tail -1)
    bad=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' build/$preset-ctest.log | tail -1)
    [ "${bad:-1}" = 0 ] || echo "test: the $preset tests' output is in build/$preset-ctest.log"
    passed=$((passed + ${total:-0} - ${bad:-0}))
    failed=$((failed + ${bad:-1}))
done
# The gate is part of the verdict: without it the run fails rather than
# pass on the other stages alone.
for preset in fuzz fuzz-i686; do
    echo "== $preset"
    if [ ! -f fuzz/gate.sh ] || [ ! -x fuzz/gate.sh ]; then
        echo "test: fuzz/gate.sh is missing or not executable, so the $preset gate cannot run"
        failed=$((failed + 1))
        status=1
    elif VX_FUZZ_PRESET=$preset fuzz/gate.sh; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        status=1
    fi
done
echo "$passed passed, $failed failed"
exit $status
