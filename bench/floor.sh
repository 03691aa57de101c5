#!/bin/bash
# Whole-process figures against the machine itself, natively:
#
# - start-up: `epsfilter --version` against /bin/true;
# - save and load of grey noise against the I/O floor of the same files,
#   `cat IN >/dev/null` plus `cp FILE OUT2` with FILE of OUT's size (the
#   least a program that reads IN and writes OUT must pay), with OUT already
#   there (the rename over it, the truncation for cp: just written, or
#   written back first by a sync before each command) and with a new OUT;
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
# VX_FLOOR_SIZES ("4000 12000"), VX_ROUNDS (15), VX_CPUS (the last three),
# VX_FLOOR_DIR (the build's floor/ folder), VX_PROFILE (1; 0 skips perf).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
native=$(cd "${VX_NATIVE_BUILD:-$root/build/bench}" && pwd)
sizes=${VX_FLOOR_SIZES:-4000 12000}
rounds=${VX_ROUNDS:-15}
n=$(nproc)
cpus=${VX_CPUS:-$((n > 3 ? n - 3 : 0))-$((n - 1))}
work=${VX_FLOOR_DIR:-$native/floor}
profile=${VX_PROFILE:-1}
mkdir -p "$work"
work=$(cd "$work" && pwd)

epsfilter=$native/epsfilter
[ -x "$epsfilter" ] || { echo "missing $epsfilter: cmake --preset bench && cmake --build build/bench" >&2; exit 1; }
missing=""
for tool in hyperfine python3 pgmnoise taskset cmp; do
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
ms3() { awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'; }
fmt2() { awk -v a="$1" 'BEGIN { printf "%.2f", a }'; }

echo "# Whole process against the machine"
echo
echo "Machine: $n CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -1); $(date -u '+%Y-%m-%d %H:%M UTC');" \
     "commit $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- . ':!bench/RESULTS.md' || echo ' (with changes)')"
echo "Pinned to CPUs $cpus; $rounds rounds; $(hyperfine --version)."
echo

# ---- start-up ----------------------------------------------------------------
pairs=""
for ((r = 1; r <= rounds; r++)); do
    hyperfineRound "$work/start.json" 20 true true -- /bin/true "$epsfilter --version"
    pairs+="$(medians "$work/start.json" | paste -sd' ')"$'\n'
done
read -r aMed bMed rMed rLow rHigh < <(printf '%s' "$pairs" | pairStats)
echo "| start-up | /bin/true | epsfilter --version | ratio (median, low–high of $rounds rounds) |"
echo "|---|---|---|---|"
echo "| 20 runs each a round, medians | $(ms3 "$aMed") ms | $(ms3 "$bMed") ms | $(fmt2 "$rMed") ($(fmt2 "$rLow")–$(fmt2 "$rHigh")) |"
if [ "$profile" = 1 ]; then
    # CPU time of the process, exec included: steadier than the wall clock
    # on a shared machine. Blocks of 50 runs, alternating; the blocks' means.
    pairs=""
    for ((r = 1; r <= rounds; r++)); do
        a=$(pinned perf stat -x, -r 50 -e task-clock /bin/true 2>&1 >/dev/null | awk -F, '/task-clock/ { print $1 }')
        b=$(pinned perf stat -x, -r 50 -e task-clock "$epsfilter" --version 2>&1 >/dev/null | awk -F, '/task-clock/ { print $1 }')
        pairs+="$a $b"$'\n'
    done
    read -r aMed bMed rMed rLow rHigh < <(printf '%s' "$pairs" | pairStats)
    echo "| CPU time (perf stat -e task-clock), 50 runs each a round, means | $(awk -v v="$aMed" 'BEGIN { printf "%.3f", v }') ms |" \
         "$(awk -v v="$bMed" 'BEGIN { printf "%.3f", v }') ms | $(fmt2 "$rMed") ($(fmt2 "$rLow")–$(fmt2 "$rHigh")) |"
fi
echo

# ---- against the I/O floor -----------------------------------------------------
echo "Wall-clock medians; in brackets the medians of user + system CPU time (the system's"
echo "tick accounting, in steps of a few ms: a guide at 12000², not at 4000²)."
echo
echo "| command | picture | OUT | epsfilter | floor: cat IN + cp FILE OUT2 | epsfilter ÷ floor (median, low–high) |"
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
        for state in there synced new; do
            # "there": OUT is the file the round before wrote; "there, synced":
            # it has been written back first (sync before each command), as a
            # file written a while ago would be; "new": OUT is removed first.
            prepIn=true
            case $state in
            there)
                prepOut=true
                prepOut2=true
                ;;
            synced)
                prepOut=sync
                prepOut2=sync
                prepIn=sync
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
                hyperfineRound "$work/round.json" 1 "$prepOut" "$prepIn" "$prepOut2" -- \
                    "$epsfilter $command $in $out" "cat $in" "cp $ref $out2"
                read -r e c p < <(medians "$work/round.json" | paste -sd' ')
                tE+="$e"$'\n'
                tF+="$(awk -v c="$c" -v p="$p" 'BEGIN { printf "%.9f", c + p }')"$'\n'
                ratios+="$(awk -v e="$e" -v c="$c" -v p="$p" 'BEGIN { printf "%.4f", e / (c + p) }')"$'\n'
                read -r eu es cu cs pu ps < <(cpuTimes "$work/round.json" | paste -sd' ')
                uE+="$eu"$'\n'
                sE+="$es"$'\n'
                uF+="$(awk -v a="$cu" -v b="$pu" 'BEGIN { printf "%.9f", a + b }')"$'\n'
                sF+="$(awk -v a="$cs" -v b="$ps" 'BEGIN { printf "%.9f", a + b }')"$'\n'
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

# ---- where the time goes ---------------------------------------------------------
[ "$profile" = 1 ] || exit 0
s=${sizes##* }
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
