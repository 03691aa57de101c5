#!/bin/sh
# `info` on a stream that never ends (a PostScript header, then `yes`): the
# scan reads forward only, so the host keeps what memory holds of the
# stream's first part and nothing on disk, however much went by. Watched
# from outside as a benchmark would be, while the program reads: its peak
# memory (VmHWM) and every byte it holds in the temporary folder. Only
# sizes are judged, once a fixed amount of the stream has gone through, so
# the verdict does not hang on the machine's speed. And what is read on so
# answers as the file does.
. "$(dirname "$0")/lib.sh"

# The stream read before the program is stopped, and what it may hold.
through=$((256 << 20))
most_memory_kb=$((64 << 10))
most_spool=0
if [ -n "${VX_BUILD_DIR:-}" ]; then
    # Wine's own libraries and server connection come on top.
    most_memory_kb=$((256 << 10))
    temp=$(ls -d "$VX_BUILD_DIR"/wineprefix/drive_c/users/*/AppData/Local/Temp \
        "$VX_BUILD_DIR"/wineprefix/drive_c/users/*/Temp 2>/dev/null | head -1)
else
    temp=$SCRATCH/tmp
    mkdir -p "$temp"
    export TMPDIR="$temp"
fi
[ -n "$temp" ] && [ -d "$temp" ] || { fail "no temporary folder to watch"; finish; }

# The bytes held in the temporary folder: its files, and those the process
# holds open there with no name left (natively an unnamed file).
spool_size() {
    total=$(find "$temp" -type f -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
    for fd in /proc/"$1"/fd/*; do
        case $(readlink "$fd" 2>/dev/null) in
        "$temp"/*" (deleted)") total=$((total + $(stat -L -c %s "$fd" 2>/dev/null || echo 0))) ;;
        esac
    done
    echo "$total"
}

{ echo '%!PS-Adobe-3.0 EPSF-3.0'; exec yes; } | $EPSFILTER info - >out 2>err &
pid=$!
peak_kb=0
peak_spool=0
read_bytes=0
# At most a minute: the stream goes by at hundreds of megabytes a second.
for tick in $(seq 600); do
    [ -d /proc/$pid ] || break
    kb=$(awk '/^VmHWM:/ { print $2 }' /proc/$pid/status 2>/dev/null)
    [ -n "$kb" ] && [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
    spool=$(spool_size $pid)
    [ "$spool" -gt "$peak_spool" ] && peak_spool=$spool
    got=$(awk '/^rchar:/ { print $2 }' /proc/$pid/io 2>/dev/null)
    [ -n "$got" ] && read_bytes=$got
    [ "$read_bytes" -ge "$through" ] && break
    sleep 0.1
done
kill $pid 2>/dev/null
wait $pid 2>/dev/null

echo "read $((read_bytes >> 20)) MB: peak memory $((peak_kb >> 10)) MB, most on disk $peak_spool bytes"
if [ "$read_bytes" -ge "$through" ]; then pass; else
    fail "the program read $read_bytes bytes of the stream, not $through"; sed 's/^/  stderr: /' err | head -5
fi
if [ "$peak_kb" -gt 0 ] && [ "$peak_kb" -le "$most_memory_kb" ]; then pass; else
    fail "peak memory $peak_kb kB, at most $most_memory_kb kB expected"
fi
if [ "$peak_spool" -le "$most_spool" ]; then pass; else
    fail "$peak_spool bytes held in $temp, $most_spool expected"
fi

# What is read on past the memory part answers as the whole file does: an
# image statement behind 10 MB of comments, through a pipe and as a file.
{
    head -1 "$FIX/ramp4x2.eps"
    yes '% a comment line that pads the header out past what memory holds' | head -n 160000
    tail -n +2 "$FIX/ramp4x2.eps"
} >late.eps
ep info late.eps
sed 's/^late.eps//' out >file.txt
cat late.eps | $EPSFILTER info - >out.raw 2>err.raw
rc=$?
tr -d '\r' <out.raw | sed 's/^-//' >pipe.txt
expect_rc "info of a stream whose statement comes past the memory part" 0
expect_same_file "info of a stream whose statement comes past the memory part" pipe.txt file.txt
grep -q 'format=16' file.txt && pass || fail "the padded file is not recognised: $(cat file.txt)"
finish
