#!/bin/bash
# Whole-process figures against the machine itself, natively:
#
# - start-up: `epsfilter --version`, and `epsfilter info` of a small file
#   (the writer's 100 x 100 EPS), against /bin/true;
# - save and load of grey noise against the I/O floor of the same files:
#   vxfloor IN OUT2 BYTES (bench/io_floor.c, built beside epsfilter), one
#   small process that reads IN to its end and writes BYTES, the size of
#   epsfilter's OUT, over OUT2 as a shell's > does (no shell, no second
#   program: a floor of `cat` and `cp` pays for two process starts). OUT
#   already there (the file the round before wrote; epsfilter writes beside
#   it and renames over it, the floor cuts it and writes it again), or new
#   (removed before each command); with VX_FLOOR_STATES="there synced new",
#   also after a sync before each command;
# - peak memory (GNU time's maximum resident set) of save and load at the
#   largest size against `epsfilter --version`'s;
# - where the time of the largest save and load goes: perf's cpu-clock
#   samples with their stacks, by whose code asked for them (the host, the
#   stand-in kernel, the module; perf_owners.py), user and system time.
#
# Each round times every command of a row once, one after the other
# (hyperfine -N --runs 1: no shell in between), and the ratio is taken
# within the round; the tables give the median of the rounds and the
# spread (lowest and highest). Start-up rounds time 20 runs of each command
# and take their medians. All of it runs pinned to a few CPUs (taskset).
#
# Settings (environment): VX_NATIVE_BUILD (default build/bench),
# VX_FLOOR_SIZES ("1000 4000 12000"), VX_FLOOR_STATES ("there new"),
# VX_ROUNDS (15), VX_CPUS (the last three), VX_FLOOR_DIR (the build's
# floor/ folder), VX_PROFILE (1; 0 skips perf), VX_MEMORY_RUNS (5).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
native=$(cd "${VX_NATIVE_BUILD:-$root/build/bench}" && pwd)
sizes=${VX_FLOOR_SIZES:-1000 4000 12000}
states=${VX_FLOOR_STATES:-there new}
memoryRuns=${VX_MEMORY_RUNS:-5}
rounds=${VX_ROUNDS:-15}
n=$(nproc)
cpus=${VX_CPUS:-$((n > 3 ? n - 3 : 0))-$((n - 1))}
work=${VX_FLOOR_DIR:-$native/floor}
profile=${VX_PROFILE:-1}
mkdir -p "$work"
work=$(cd "$work" && pwd)

epsfilter=$native/epsfilter
floor=$native/vxfloor
for tool in "$epsfilter" "$floor"; do
    [ -x "$tool" ] || { echo "missing $tool: cmake --preset bench && cmake --build build/bench" >&2; exit 1; }
done
missing=""
for tool in hyperfine python3 pgmnoise taskset cmp /usr/bin/time; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
[ -z "$missing" ] || { echo "missing:$missing (scripts/setup.sh installs them)" >&2; exit 1; }
if [ "$profile" = 1 ] && ! perf record -q -e cpu-clock -o "$work/probe.perf" true >/dev/null 2>&1; then
    echo "perf (linux-perf) is missing or cannot sample here: the profile is left out" >&2
    profile=0
fi

pinned() { taskset -c "$cpus" "$@"; }

# hyperfineRound JSON RUNS PREPARE... -- COMMAND...: one hyperfine call that
# times each command RUNS times (each after its own prepare command).
hyperfineRound() {
    local json=$1 runs=$2
    shift 2
    local args=()
    while [ "$1" != "--" ]; do
        args+=(--prepare "$1")
        shift
    done
    shift
    pinned hyperfine -N --style none --runs "$runs" --export-json "$json" "${args[@]}" "$@" \
        >/dev/null 2>"$work/hyperfine.err" || { cat "$work/hyperfine.err" >&2; exit 1; }
}

# The median time (s) of each command of a hyperfine record, one a line.
medians() {
    python3 -c 'import json,sys
for r in json.load(open(sys.argv[1]))["results"]: print("%.9f" % r["median"])' "$1"
}

# The user and system time (s) of each command of a record: "user system" a line.
cpuTimes() {
    python3 -c 'import json,sys
for r in json.load(open(sys.argv[1]))["results"]: print("%.9f %.9f" % (r["user"], r["system"]))' "$1"
}

# stats: numbers on stdin -> "median low high"
stats() {
    sort -g | awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

# pairStats: "A B" a line on stdin, two figures of each round -> "medianA
# medianB ratio low high": the medians of the rounds' A and B, and the median,
# lowest and highest of their ratios B ÷ A (each taken within its round).
pairStats() {
    local pairs ratios
    pairs=$(cat)
    ratios=$(awk '{ printf "%.4f\n", $2 / $1 }' <<<"$pairs" | stats)
    echo "$(cut -d' ' -f1 <<<"$pairs" | stats | cut -d' ' -f1) $(cut -d' ' -f2 <<<"$pairs" | stats | cut -d' ' -f1) $ratios"
}
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
fmt2() { awk -v a="$1" 'BEGIN { printf "%.2f", a }'; }

echo "# Whole process against the machine"
echo
echo "Machine: $n CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -1); $(date -u '+%Y-%m-%d %H:%M UTC');" \
     "commit $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- . ':!bench/RESULTS.md' || echo ' (with changes)')"
echo "Pinned to CPUs $cpus; $rounds rounds; $(hyperfine --version)."
echo

# ---- start-up ----------------------------------------------------------------
small=$work/small.eps
"$epsfilter" save "$(grey_square 100 "$work")" "$small"
# startRow LABEL COMMAND FIELD SCALE: a row of the start-up table from each
# round's figures in startPairs (/bin/true's first), FIELD the command's
# place among them, SCALE what makes them milliseconds.
startRow() {
    read -r aMed bMed rMed rLow rHigh < <(printf '%s' "$startPairs" | awk -v f="$3" '{ print $1, $f }' | pairStats)
    inMs() { awk -v v="$1" -v k="$2" 'BEGIN { printf "%.3f", v * k }'; }
    echo "| $1 | $(inMs "$aMed" "$4") ms | $2 | $(inMs "$bMed" "$4") ms | $(fmt2 "$rMed") ($(fmt2 "$rLow")–$(fmt2 "$rHigh")) |"
}
startPairs=""
for ((r = 1; r <= rounds; r++)); do
    hyperfineRound "$work/start.json" 20 true true true -- /bin/true "$epsfilter --version" "$epsfilter info $small"
    startPairs+="$(medians "$work/start.json" | paste -sd' ')"$'\n'
done
echo "| start-up | /bin/true | command | the command | ÷ /bin/true (median, low–high of $rounds rounds) |"
echo "|---|---|---|---|---|"
startRow "20 runs each a round, wall-clock medians" "epsfilter --version" 2 1000
startRow "20 runs each a round, wall-clock medians" "epsfilter info (100×100 EPS)" 3 1000
if [ "$profile" = 1 ]; then
    # CPU time of the process, exec included: steadier than the wall clock
    # on a shared machine. Blocks of 50 runs, alternating; the blocks' means.
    taskClock() { pinned perf stat -x, -r 50 -e task-clock "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { print $1 }'; }
    startPairs=""
    for ((r = 1; r <= rounds; r++)); do
        startPairs+="$(taskClock /bin/true) $(taskClock "$epsfilter" --version) $(taskClock "$epsfilter" info "$small")"$'\n'
    done
    startRow "CPU time (perf stat -e task-clock), 50 runs each a round, means" "epsfilter --version" 2 1
    startRow "CPU time (perf stat -e task-clock), 50 runs each a round, means" "epsfilter info (100×100 EPS)" 3 1
fi
echo

# ---- against the I/O floor -----------------------------------------------------
echo "Wall-clock medians; in brackets the medians of user + system CPU time (the system's"
echo "tick accounting, in steps of a few ms: a guide at 12000², not at 4000²)."
echo
echo "| command | picture | OUT | epsfilter | floor: vxfloor IN OUT2 BYTES | epsfilter ÷ floor (median, low–high) |"
echo "|---|---|---|---|---|---|"
for s in $sizes; do
    pgm=$(grey_square "$s" "$work")
    eps=$work/grey$s.eps
    "$epsfilter" save "$pgm" "$eps"
    "$epsfilter" load "$eps" "$work/back$s.pgm"
    cmp -s <(tail -c $((s * s)) "$pgm") <(tail -c $((s * s)) "$work/back$s.pgm") ||
        { echo "the load of $eps gave other pixels" >&2; exit 1; }
    for command in save load; do
        if [ $command = save ]; then in=$pgm; ref=$eps; else in=$eps; ref=$work/back$s.pgm; fi
        out=$work/out-$command$s
        out2=$work/out2-$command$s
        bytes=$(stat -c %s "$ref")
        for state in $states; do
            # "there": OUT is the file the round before wrote; "there, synced":
            # it has been written back first (sync before each command), as a
            # file written a while ago would be; "new": OUT is removed first.
            case $state in
            there)
                prepOut=true
                prepOut2=true
                ;;
            synced)
                prepOut=sync
                prepOut2=sync
                ;;
            new)
                prepOut="rm -f $out"
                prepOut2="rm -f $out2"
                ;;
            esac
            if [ $state != new ]; then
                cp "$ref" "$out"
                cp "$ref" "$out2"
            fi
            ratios=""
            tE=""
            tF=""
            uE=""
            sE=""
            uF=""
            sF=""
            for ((r = 1; r <= rounds; r++)); do
                hyperfineRound "$work/round.json" 1 "$prepOut" "$prepOut2" -- \
                    "$epsfilter $command $in $out" "$floor $in $out2 $bytes"
                read -r e f < <(medians "$work/round.json" | paste -sd' ')
                tE+="$e"$'\n'
                tF+="$f"$'\n'
                ratios+="$(awk -v e="$e" -v f="$f" 'BEGIN { printf "%.4f", e / f }')"$'\n'
                read -r eu es fu fs < <(cpuTimes "$work/round.json" | paste -sd' ')
                uE+="$eu"$'\n'
                sE+="$es"$'\n'
                uF+="$fu"$'\n'
                sF+="$fs"$'\n'
            done
            cmp -s "$out" "$ref" || { echo "$command wrote other bytes than $ref" >&2; exit 1; }
            read -r rMed rLow rHigh < <(printf '%s' "$ratios" | stats)
            read -r eMed _ _ < <(printf '%s' "$tE" | stats)
            read -r fMed _ _ < <(printf '%s' "$tF" | stats)
            cpu() { echo "$(ms "$(printf '%s' "$1" | stats | cut -d' ' -f1)") + $(ms "$(printf '%s' "$2" | stats | cut -d' ' -f1)")"; }
            echo "| $command | $s×$s | ${state/synced/there, synced} | $(ms "$eMed") ms ($(cpu "$uE" "$sE")) |" \
                "$(ms "$fMed") ms ($(cpu "$uF" "$sF")) | $(fmt2 "$rMed") ($(fmt2 "$rLow")–$(fmt2 "$rHigh")) |"
        done
    done
done

# ---- peak memory -----------------------------------------------------------------
s=${sizes##* }
# peakOf COMMAND...: "median low high" of its maximum resident set (KiB) over
# memoryRuns runs.
peakOf() {
    local r
    for ((r = 1; r <= memoryRuns; r++)); do
        pinned /usr/bin/time -f %M -o "$work/peak.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        cat "$work/peak.txt"
    done | stats
}
echo
echo "Peak memory (GNU time's maximum resident set, KiB; median of $memoryRuns runs, low–high), OUT already there:"
echo
echo "| process | peak | above --version |"
echo "|---|---|---|"
read -r vMed vLow vHigh < <(peakOf "$epsfilter" --version)
echo "| epsfilter --version | $vMed ($vLow–$vHigh) | |"
for command in save load; do
    if [ $command = save ]; then in=$work/grey$s.pgm; else in=$work/grey$s.eps; fi
    read -r pMed pLow pHigh < <(peakOf "$epsfilter" $command "$in" "$work/out-$command$s")
    echo "| epsfilter $command, $s×$s | $pMed ($pLow–$pHigh) | $(awk -v a="$pMed" -v b="$vMed" 'BEGIN { printf "%.2f MB", (a - b) / 1024 }') |"
done

# ---- where the time goes ---------------------------------------------------------
[ "$profile" = 1 ] || exit 0
echo
echo "Where the time of one run goes, $s×$s, OUT already there (perf record -e cpu-clock"
echo "--call-graph dwarf; bench/perf_owners.py: each sample counts for the host, the"
echo "stand-in kernel or the module, whichever is nearest the leaf on its stack):"
for command in save load; do
    if [ $command = save ]; then in=$work/grey$s.pgm; else in=$work/grey$s.eps; fi
    out=$work/out-$command$s
    pinned perf record -q -e cpu-clock -F 4000 --call-graph dwarf,16384 -o "$work/$command.perf" -- \
        "$epsfilter" $command "$in" "$out" >/dev/null 2>&1
    echo
    echo "$command:"
    echo
    perf script -i "$work/$command.perf" -F period,ip,sym,dso 2>/dev/null | python3 "$here/perf_owners.py"
done
