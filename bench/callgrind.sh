#!/bin/sh
# Instructions per byte of the entry points, counted by callgrind over fixed
# workloads of vxeps_bench (counts do not drift with the machine's load the
# way times do). Only the instructions inside the entry point are counted:
# picture making and the host's set-up stay out.
#
#   bench/callgrind.sh [BUILD_DIR]     default build/bench (the bench preset)
#
# Prints, per workload, the bytes covered (hex text for fltLoad, EPS written
# for fltSave, header bytes scanned for fltInfo), the instructions and their
# ratio, then the functions that spent the most instructions.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=$(cd "${1:-$root/build/bench}" && pwd)
prog=$build/vxeps_bench
out=$build/callgrind
top=${VX_CALLGRIND_TOP:-6}
mkdir -p "$out"
[ -x "$prog" ] || { echo "no $prog: cmake --preset bench && cmake --build build/bench" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install -y valgrind)" >&2; exit 1; }

summary=$out/summary.txt
: >"$summary"
details=$out/functions.txt
: >"$details"

# measure ENTRY FIELD WORKLOAD [OPTIONS...]
measure() {
    entry=$1 field=$2 workload=$3
    shift 3
    tag=$(echo "$workload $*" | tr -c 'a-zA-Z0-9\n' '_' | sed 's/_*$//')
    file=$out/$tag.out
    # Symbols bound at start, so that the first call does not count the
    # dynamic linker's work.
    line=$(LD_BIND_NOW=1 valgrind --tool=callgrind --collect-atstart=no --toggle-collect="$entry" \
        --callgrind-out-file="$file" "$prog" --workload="$workload" "$@" 2>/dev/null)
    bytes=$(echo "$line" | tr ' ' '\n' | sed -n "s/^$field=//p")
    ir=$(callgrind_annotate "$file" | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
    case "$line" in *rc=1*) ;; *) echo "$workload: $line" >&2; exit 1 ;; esac
    printf '%-8s %-28s %12s %14s %8s\n' "$entry" "$workload $*" "$bytes" "$ir" \
        "$(awk -v i="$ir" -v b="$bytes" 'BEGIN { printf "%.2f", i / b }')" >>"$summary"
    {
        echo "== $entry $workload $* (instructions by function, own cost)"
        callgrind_annotate --inclusive=no "$file" | grep -E '^ *[0-9,]+ \(' | grep -v 'PROGRAM TOTALS' |
            head -n "$top" | sed 's/ \[[^]]*\]$//'
    } >>"$details"
}

measure fltLoad hex_bytes load:100 --repeat=100
measure fltLoad hex_bytes load:1000
measure fltLoad hex_bytes load:4000
measure fltLoad hex_bytes load:1000 --chunk=4096
measure fltSave eps_bytes save:100 --repeat=100
measure fltSave eps_bytes save:1000
measure fltSave eps_bytes save:4000
measure fltInfo header_bytes info:writer --repeat=100
measure fltInfo header_bytes info:defs:10 --repeat=100
measure fltInfo header_bytes info:defs:100 --repeat=10
measure fltInfo header_bytes info:defs:500 --repeat=2

# Whole processes on a 1000 x 1000 grey picture: where epsfilter's
# instructions go, host and module together, with pnmtops and Ghostscript
# counted the same way for scale.
whole=$out/whole.txt
: >"$whole"
if command -v pgmnoise >/dev/null && [ -x "$build/epsfilter" ]; then
    pgm=$(grey_square 1000 "$out")
    "$build/epsfilter" save "$pgm" "$out/grey1000.eps"
    # process NAME COMMAND... : its total and its costliest functions (the
    # command's output goes nowhere)
    process() {
        name=$1
        shift
        file=$out/whole_$name.out
        LD_BIND_NOW=1 valgrind --tool=callgrind --callgrind-out-file="$file" "$@" >/dev/null 2>&1
        ir=$(callgrind_annotate "$file" | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p')
        {
            echo "== $name: $ir instructions"
            callgrind_annotate --inclusive=no "$file" | grep -E '^ *[0-9,]+ \(' | grep -v 'PROGRAM TOTALS' |
                head -n "$top" | sed 's/ \[[^]]*\]$//'
        } >>"$whole"
    }
    process "epsfilter save" "$build/epsfilter" save "$pgm" "$out/whole.eps"
    command -v pnmtops >/dev/null &&
        process "pnmtops" pnmtops -nocenter -equalpixels -dpi 72 -noturn "$pgm"
    process "epsfilter load" "$build/epsfilter" load "$out/grey1000.eps" "$out/whole.pgm"
    command -v gs >/dev/null &&
        process "gs" gs -q -dNOPAUSE -dBATCH -dSAFER -dEPSCrop -sDEVICE=pgmraw -r72 \
            -sOutputFile="$out/whole_gs.pgm" "$out/grey1000.eps"
fi

printf '%-8s %-28s %12s %14s %8s\n' entry workload bytes instructions per_byte
cat "$summary"
echo
cat "$details"
if [ -s "$whole" ]; then
    echo
    echo "Whole processes, 1000 x 1000 grey (instructions of the process, own cost by function):"
    cat "$whole"
fi
