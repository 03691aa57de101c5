#!/bin/bash
# Whole-process figures: epsfilter against what a user would pick instead,
# on the same files in the same run, natively and under wine.
#
#   bench/compare.sh
#
# - save: epsfilter save vs netpbm's pnmtops -noturn -nocenter (what a user
#   types for a picture as it stands, on the page's corner), on a grey
#   picture of each size;
# - load: epsfilter load vs Ghostscript (pgmraw at 72 dpi, -dEPSCrop) on the
#   EPS file epsfilter save wrote; cat of the same file for scale;
# - peak memory (GNU time's maximum resident size) of save and load for
#   1,000 and 16,000 rows of one width: of epsfilter, and of vxeps_bench's
#   workloads, whose host keeps no rows (the module's own working memory).
#
# Each round runs every command of a table once, one after the other, and
# the table shows the median of the rounds: the ratios come from commands
# timed side by side, since absolute times drift on a shared machine.
#
# Settings (environment): VX_NATIVE_BUILD (default build/bench),
# VX_WIN32_BUILD (default build/bench-win32; skipped when it has no
# epsfilter.exe), VX_SIZES ("100 1000 4000"), VX_RUNS (15), VX_MEM_WIDTH (1000),
# VX_COMPARE_DIR (the native build's compare/ folder).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
native=$(cd "${VX_NATIVE_BUILD:-$root/build/bench}" && pwd)
win=${VX_WIN32_BUILD:-$root/build/bench-win32}
sizes=${VX_SIZES:-100 1000 4000}
runs=${VX_RUNS:-15}
memWidth=${VX_MEM_WIDTH:-1000}
work=${VX_COMPARE_DIR:-$native/compare}
mkdir -p "$work"
work=$(cd "$work" && pwd)

epsfilter=$native/epsfilter
bench=$native/vxeps_bench
for tool in "$epsfilter" "$bench"; do
    [ -x "$tool" ] || { echo "missing $tool: cmake --preset bench && cmake --build build/bench" >&2; exit 1; }
done
for tool in pnmtops pgmnoise gs /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool (netpbm, ghostscript, time)" >&2; exit 1; }
done

withWine=0
if [ -f "$win/epsfilter.exe" ] && command -v wine >/dev/null; then
    withWine=1
    win=$(cd "$win" && pwd)
    export VX_BUILD_DIR=$win
    "$root/cmake/wine-run.sh" --start
    trap '"$root/cmake/wine-run.sh" --stop' EXIT
fi
wineEpsfilter() { "$root/cmake/wine-run.sh" "$win/epsfilter.exe" "$@"; }

pnmtopsTo() { pnmtops -noturn -nocenter "$1" >"$2" 2>/dev/null; }
gsTo() { gs -q -dNOPAUSE -dBATCH -dSAFER -dEPSCrop -sDEVICE=pgmraw -r72 -sOutputFile="$2" "$1"; }
catOf() { cat "$1" >/dev/null; }

# Seconds the command took; its output goes nowhere.
timed() {
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    local t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The pixel bytes of a raw 8-bit PGM of w x h pixels must be equal.
samePixels() {
    cmp -s <(tail -c "$3" "$1") <(tail -c "$3" "$2") || { echo "$1 and $2 differ" >&2; exit 1; }
}

# rounds NAME... : runs each named command (a shell word list in the array
# cmd_NAME) once per round, VX_RUNS rounds; leaves the medians in med_NAME
# and each round's times in times[NAME].
rounds() {
    local name r
    declare -gA times=()
    for ((r = 1; r <= runs; r++)); do
        for name in "$@"; do
            local -n c="cmd_$name"
            times[$name]+="$(timed "${c[@]}") "
        done
    done
    for name in "$@"; do
        printf -v "med_$name" '%s' "$(echo "${times[$name]}" | median)"
    done
}

# spread A B: the ratio A ÷ B of each round's times, as "median (low–high)".
spread() {
    paste -d' ' <(echo "${times[$1]}" | tr ' ' '\n' | grep .) <(echo "${times[$2]}" | tr ' ' '\n' | grep .) |
        awk '{ print $1 / $2 }' | sort -g |
        awk '{ v[NR] = $1 } END { printf "%.2f (%.2f–%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }

echo "# epsfilter against pnmtops and Ghostscript"
echo
echo "Machine: $(nproc --all) CPUs ($(nproc) for this run), $(lscpu | sed -n 's/^Model name: *//p' | head -1); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Median of $runs rounds; each round runs every command of a row once, side by side;"
echo "ratios: the median of the rounds' ratios, and their lowest and highest."
echo "Commands: epsfilter save IN OUT.eps; pnmtops -noturn -nocenter IN > OUT.ps;"
echo "epsfilter load IN.eps OUT.pgm; gs -q -dNOPAUSE -dBATCH -dSAFER -dEPSCrop -sDEVICE=pgmraw -r72 -sOutputFile=OUT.pgm IN.eps."
echo
echo "| picture | EPS bytes | epsfilter save | pnmtops | pnmtops ÷ epsfilter | epsfilter.exe save (wine) | pnmtops ÷ wine |"
echo "|---|---|---|---|---|---|---|"
for s in $sizes; do
    pgm=$(grey_square "$s" "$work")
    cmd_save=("$epsfilter" save "$pgm" "$work/save$s.eps")
    cmd_pnmtops=(pnmtopsTo "$pgm" "$work/pnmtops$s.ps")
    names=(save pnmtops)
    if [ $withWine = 1 ]; then
        cmd_wsave=(wineEpsfilter save "$pgm" "$work/wsave$s.eps")
        names+=(wsave)
    fi
    rounds "${names[@]}"
    if [ $withWine = 1 ]; then
        cmp -s "$work/save$s.eps" "$work/wsave$s.eps" || { echo "the two builds wrote different files" >&2; exit 1; }
        wineCols="$(ms "$med_wsave") ms | $(spread pnmtops wsave)"
    else
        wineCols="– | –"
    fi
    echo "| $s×$s grey | $(stat -c %s "$work/save$s.eps") | $(ms "$med_save") ms | $(ms "$med_pnmtops") ms | $(spread pnmtops save) | $wineCols |"
done

echo
echo "| picture | epsfilter load | gs | gs ÷ epsfilter | epsfilter.exe load (wine) | gs ÷ wine | cat |"
echo "|---|---|---|---|---|---|---|"
for s in $sizes; do
    eps=$work/save$s.eps
    cmd_load=("$epsfilter" load "$eps" "$work/load$s.pgm")
    cmd_gs=(gsTo "$eps" "$work/gs$s.pgm")
    cmd_cat=(catOf "$eps")
    names=(load gs cat)
    if [ $withWine = 1 ]; then
        cmd_wload=(wineEpsfilter load "$eps" "$work/wload$s.pgm")
        names+=(wload)
    fi
    rounds "${names[@]}"
    samePixels "$work/grey$s.pgm" "$work/load$s.pgm" $((s * s))
    if [ $withWine = 1 ]; then
        samePixels "$work/grey$s.pgm" "$work/wload$s.pgm" $((s * s))
        wineCols="$(ms "$med_wload") ms | $(spread gs wload)"
    else
        wineCols="– | –"
    fi
    echo "| $s×$s grey | $(ms "$med_load") ms | $(ms "$med_gs") ms | $(spread gs load) | $wineCols | $(ms "$med_cat") ms |"
done

# Peak resident size in KiB of one run of the command.
peakKiB() {
    /usr/bin/time -f '%M' -o "$work/rss.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    tail -n 1 "$work/rss.txt"
}

echo
echo "Peak memory (maximum resident set, KiB), width $memWidth:"
echo
echo "| process | $memWidth rows | 16000 rows | difference |"
echo "|---|---|---|---|"
declare -A peak=()
for h in $memWidth 16000; do
    pgm=$work/mem${memWidth}x$h.pgm
    eps=$work/mem${memWidth}x$h.eps
    grey_picture "$memWidth" "$h" "$pgm"
    peak[esave$h]=$(peakKiB "$epsfilter" save "$pgm" "$eps")
    peak[eload$h]=$(peakKiB "$epsfilter" load "$eps" "$work/memload$h.pgm")
    peak[bsave$h]=$(peakKiB "$bench" --workload=save:$memWidth:$h --file="$work/bench$h.eps")
    peak[bload$h]=$(peakKiB "$bench" --workload=load --file="$work/bench$h.eps")
    if [ $withWine = 1 ]; then
        peak[wsave$h]=$(peakKiB "$root/cmake/wine-run.sh" "$win/epsfilter.exe" save "$pgm" "$work/wmem$h.eps")
        peak[wload$h]=$(peakKiB "$root/cmake/wine-run.sh" "$win/epsfilter.exe" load "$work/wmem$h.eps" "$work/wmemload$h.pgm")
        if [ -f "$win/vxeps_bench.exe" ]; then
            peak[wbsave$h]=$(peakKiB "$root/cmake/wine-run.sh" "$win/vxeps_bench.exe" --workload=save:$memWidth:$h --file="$work/wbench$h.eps")
            peak[wbload$h]=$(peakKiB "$root/cmake/wine-run.sh" "$win/vxeps_bench.exe" --workload=load --file="$work/wbench$h.eps")
        fi
    fi
done
row() {
    local a=${peak[$2$memWidth]:-} b=${peak[${2}16000]:-}
    [ -n "$a" ] || return 0
    echo "| $1 | $a | $b | $((b - a)) |"
}
row "epsfilter save" esave
row "epsfilter load" eload
row "vxeps_bench save (rows made one at a time, none kept)" bsave
row "vxeps_bench load (rows counted, none kept)" bload
row "epsfilter.exe save (wine)" wsave
row "epsfilter.exe load (wine)" wload
row "vxeps_bench.exe save (wine)" wbsave
row "vxeps_bench.exe load (wine)" wbload
