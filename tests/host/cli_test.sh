#!/bin/sh
# The command-line contract of epsfilter: usage errors, help and version,
# the form of failure lines and exit statuses, info lines, outputs that are
# never lost, damaged input pictures, and "-" for the standard streams.
. "$(dirname "$0")/lib.sh"
need pgmramp
# Under wine the program is a Windows one: what only a POSIX system can set
# up (a file the program may not read) is tried natively.
case $EPSFILTER in *wine-run.sh*) under_wine=1 ;; *) under_wine=0 ;; esac

# Usage errors: status 2, one line on stderr that says what is wrong and
# where help is, nothing on stdout.
while IFS='|' read -r what args; do
    # shellcheck disable=SC2086
    ep $args
    expect_rc "usage: $what" 2
    if [ "$(wc -l <err)" -eq 1 ] && grep -q "^epsfilter: .*; try 'epsfilter --help'\$" err && [ ! -s out ]; then pass; else
        fail "usage: $what: not one line on stderr: $(cat err)"
    fi
done <<'CASES'
no arguments|
unknown command|frob x
save without OUT|save in.pgm
load with three files|load a b c
info without files|info
unknown option|--frob info x
--module without a path|info x --module
--chunk on save|save --chunk 5 a b
--chunk not a number|load --chunk 12x a b
--chunk above 32 bits|load --chunk 4294967296 a b
--chunk above the largest block|load --chunk 2147483648 a b
--chunk at 32 bits|load --chunk 4294967295 a b
--rgb on save|save --rgb a b
--version with an operand|--version extra
--help with an operand|--help info x
save with three files|save a b c
--chunk 0|load --chunk 0 ramp.eps out.pgm
--chunk=0|load --chunk=0 ramp.eps out.pgm
--bottom-up on info|info --bottom-up x
standard input twice|info - x -
CASES
if [ ! -e out.pgm ]; then pass; else fail "a refused command line left an output file"; fi

ep --help
expect_rc "--help" 0
if grep -q '^usage: epsfilter' out && [ ! -s err ]; then pass; else fail "--help: usage not on stdout alone"; fi
if grep -q '^exit status: 0 done; 1 ' out && grep -q '^examples:' out; then pass; else
    fail "--help: no exit statuses or examples"
fi
cp out help.txt
ep -h
expect_rc "-h" 0
expect_same_file "-h is --help" out help.txt
ep --version
expect_rc "--version" 0
expect_text "--version" out "epsfilter ${VX_VERSION:-unknown}"

# Module loading: an explicit path that holds no module fails with a line
# naming it.
ep --module no-such-module.dll info x
expect_rc "missing module" 1
if grep -q '^epsfilter: no-such-module.dll: ' err; then pass; else fail "missing module: line $(cat err)"; fi

# --module loads the file it names: a copy of the module elsewhere works, a
# file that is no module does not.
program_dir=$(dirname "${EPSFILTER##* }")
mkdir -p elsewhere
cp "$program_dir/VXEPS62N.dll" elsewhere/VXEPS62N.dll
cp "$FIX/ramp4x2.eps" ramp-fixture.eps
ep --module elsewhere/VXEPS62N.dll info ramp-fixture.eps
expect_rc "module copied elsewhere" 0
expect_text "module copied elsewhere" out "ramp-fixture.eps: format=16 width=4 height=2 bitsPerPixel=8 imageSize=8 compression=None"
ep --module=ramp-fixture.eps info ramp-fixture.eps
expect_rc "a file that is no module" 1

# Failure lines name the file and why, in the system's words (the outputs
# that fail are below, with the loads').
cp "$FIX/ramp4x2.pgm" ramp.pgm
ep save no-such-picture.pgm out.eps
expect_rc "missing input" 1
if grep -q '^epsfilter: no-such-picture.pgm: ' err; then pass; else fail "missing input: line $(cat err)"; fi

# The host opens every input itself first: the same line for each command.
mkdir -p folder.eps
as_nobody=""
if [ "$(id -u)" -eq 0 ]; then
    # Root reads every file: the program runs as nobody instead, when nobody
    # may run it (not from under root's home, say).
    chmod -R a+rX "$SCRATCH" 2>/dev/null
    nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
    # shellcheck disable=SC2086
    if $nobody $EPSFILTER --version >/dev/null 2>&1; then as_nobody=$nobody; fi
fi
printf 'unread' >unreadable.eps
chmod 000 unreadable.eps
while IFS='|' read -r what file reason; do
    for command in info load save; do
        case $command in info) args="$file" ;; *) args="$file out.any" ;; esac
        if [ "$what" = unreadable ]; then
            if [ $under_wine -eq 1 ] || { [ "$(id -u)" -eq 0 ] && [ -z "$as_nobody" ]; }; then continue; fi
            # shellcheck disable=SC2086
            $as_nobody $EPSFILTER $command $args >out.raw 2>err.raw
            rc=$?
            tr -d '\r' <err.raw >err
        else
            # shellcheck disable=SC2086
            ep $command $args
        fi
        expect_rc "$command of a $what input" 1
        expect_text "$command of a $what input" err "epsfilter: $file: cannot open: $reason"
    done
done <<'CASES'
missing|no-such-file.eps|No such file or directory
folder|folder.eps|Is a directory
unreadable|unreadable.eps|Permission denied
CASES
if [ ! -e out.any ]; then pass; else fail "a failed input left an output"; fi

# info: one line a file, in the order given; a file that cannot be opened
# is reported on stderr and makes the status 1, the others still answered.
pgmramp -lr 100 50 >wide.pgm
ep save wide.pgm wide.eps
expect_rc "save 100x50" 0
ep save ramp.pgm ramp.eps
# The status says whether every file is one the module reads, and every file
# gets its line all the same.
ep info wide.eps ramp.pgm ramp.eps
expect_rc "info of a mixed list" 1
expect_text "info lines" out "wide.eps: format=16 width=100 height=50 bitsPerPixel=8 imageSize=5000 compression=None
ramp.pgm: not recognized
ramp.eps: format=16 width=4 height=2 bitsPerPixel=8 imageSize=8 compression=None"
ep info wide.eps ramp.eps
expect_rc "info of recognised files" 0
ep info ramp.pgm
expect_rc "info of a file not recognised" 1
expect_text "info of a file not recognised" out "ramp.pgm: not recognized"
if [ ! -s err ]; then pass; else fail "info of a file not recognised: stderr $(cat err)"; fi
ep info ramp.eps no-such-file.eps ramp.pgm
expect_rc "info with a missing file" 1
expect_text "info lines around a missing file" out "ramp.eps: format=16 width=4 height=2 bitsPerPixel=8 imageSize=8 compression=None
ramp.pgm: not recognized"
expect_text "info missing file line" err "epsfilter: no-such-file.eps: cannot open: No such file or directory"

# load failures.
ep load ramp.pgm out.pgm
expect_rc "load of a picture that is no EPS" 1
expect_text "load of no EPS line" err "epsfilter: ramp.pgm: RC_BAD_FORMAT (-9): not an EPS file the module reads"
if [ ! -e out.pgm ]; then pass; else fail "a failed load left an output file"; fi
# Rows go out as they arrive, yet a load that fails half way (the file ends
# inside the rows) leaves an earlier output as it was and nothing beside it;
# one that succeeds replaces it.
head -c 3000 wide.eps >wide-cut.eps
echo earlier >out.pgm
ep load wide-cut.eps out.pgm
expect_rc "load of a file cut inside the rows" 1
if [ "$(cat out.pgm)" = earlier ] && [ ! -e out.pgm.part ]; then pass; else
    fail "a load that failed half way touched the earlier output"
fi
expect_beside_nothing "load that failed half way" out.pgm
ep load wide.eps out.pgm
expect_rc "load over an earlier output" 0
expect_same_file "load over an earlier output" out.pgm wide.pgm
rm -f out.pgm

# An output that cannot be made fails before the module is asked; a module
# failure keeps its result code. The kernel buffers writes, so a save onto a
# full device only fails when the file is closed: the save must still fail.
while IFS='|' read -r what command in out line; do
    ep "$command" "$in" "$out"
    expect_rc "$what" 1
    expect_text "$what line" err "$line"
done <<'CASES'
create failure|save|ramp.pgm|no-such-folder/out.eps|epsfilter: no-such-folder/out.eps: cannot create: No such file or directory
full device|save|ramp.pgm|/dev/full|epsfilter: /dev/full: RC_SHORT_WRITE (-5): cannot write: No space left on device
load into a missing folder|load|ramp.eps|no-such-folder/out.pgm|epsfilter: no-such-folder/out.pgm: cannot create: No such file or directory
load onto a full device|load|ramp.eps|/dev/full|epsfilter: /dev/full: cannot write: No space left on device
CASES

# save never loses a file either: a save that fails leaves the file at OUT
# as it was and nothing beside it, a file that merely bears the name of the
# one written beside is left alone, and a save that succeeds replaces OUT,
# keeping its permissions.
head -c 2000 wide.pgm >truncated.pgm
for kept in keep.eps fresh.eps; do
    rm -f "$kept"
    [ $kept = keep.eps ] && cp ramp.eps keep.eps
    ep save truncated.pgm $kept
    expect_rc "save of a truncated picture over $kept" 1
    if grep -q '^epsfilter: truncated.pgm: ' err; then pass; else fail "save of a truncated picture: $(cat err)"; fi
    if [ $kept = keep.eps ]; then expect_same_file "a failed save keeps OUT" keep.eps ramp.eps
    elif [ ! -e $kept ]; then pass; else fail "a failed save made $kept"; fi
    expect_beside_nothing "failed save over $kept" $kept
done
echo mine >keep.eps.part
ep save wide.pgm keep.eps
expect_rc "save over an earlier file" 0
expect_same_file "save over an earlier file" keep.eps wide.eps
expect_text "a file named like the one beside" keep.eps.part mine
if [ $under_wine -eq 0 ]; then
    chmod 600 keep.eps
    ep save ramp.pgm keep.eps
    if [ "$rc" -eq 0 ] && [ "$(stat -c %a keep.eps)" = 600 ]; then pass; else
        fail "a replaced file lost its permissions: $(stat -c %a keep.eps)"
    fi
    ln -s keep.eps link.eps
    ep save wide.pgm link.eps
    if [ "$rc" -eq 0 ] && [ -L link.eps ]; then pass; else fail "a save through a link replaced the link"; fi
    expect_same_file "a save through a link" keep.eps wide.eps
fi

# Damaged pictures: status 1, a line naming the picture, no output, and
# never a crash. Each case is a printf format for the file's bytes.
n=0
while IFS='|' read -r what bytes; do
    n=$((n + 1))
    # shellcheck disable=SC2059
    printf "$bytes" >bad$n.pnm
    rm -f out.eps
    ep save bad$n.pnm out.eps
    expect_rc "damaged picture: $what" 1
    if grep -q "^epsfilter: bad$n.pnm: " err && [ ! -e out.eps ] && [ -z "$(ls | grep '^out\.eps')" ]; then pass; else
        fail "damaged picture: $what: $(cat err)"
    fi
done <<'CASES'
empty file|
no netpbm magic|GIF89a
unknown magic|P8\n1 1\n255\n\000
no width|P5\n
width not a number|P5\nx 1\n255\n\000
width above 32 bits|P5\n4294967296 1\n255\n\000
width far above 32 bits|P5\n99999999999999999999999 1\n255\n\000
sides over the size limit|P5\n4294967295 4294967295\n255\n\000
side above 2^31-1|P5\n2147483648 1\n255\n\000
no rows|P5\n3 0\n255\n
no pixels in a row|P2\n0 2\n255\n
maxval 0|P5\n1 1\n0\n\000
maxval 65536|P5\n1 1\n65536\n\000\000
stray byte after maxval|P5\n1 1\n255x\000
raw samples cut short|P5\n4 2\n255\n\000\001\002
raw sample above maxval|P5\n2 1\n100\n\005\145
16-bit sample above maxval|P5\n1 1\n1000\n\003\351
raw colour cut short|P6\n2 1\n255\n\000\000\000\000
raw PBM cut short|P4\n9 2\n\377\200\377
plain sample above maxval|P2\n2 1\n3\n1 4\n
plain sample above 32 bits|P2\n1 1\n255\n99999999999\n
plain samples cut short|P3\n1 1\n255\n1 2
plain sample not a number|P2\n1 1\n255\nx\n
plain PBM pixel not a bit|P1\n2 1\n0 2\n
PAM without ENDHDR|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n
PAM without DEPTH|P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n\000
PAM depth 0|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 0\nMAXVAL 255\nENDHDR\n
PAM of unknown tuple type and depth 5|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n\000\000\000\000\000
PAM CMYK of depth 3|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\000\000\000
PAM width above 32 bits|P7\nWIDTH 4294967296\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\000
PAM width with stray text|P7\nWIDTH 1x\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\000
PAM unknown header line|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nCOLOUR red\nENDHDR\n\000
PAM samples cut short|P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\000\000\000
CASES

# Every file cut short, at every byte: a message each time, never a crash
# and never a picture.
printf 'P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 300\nTUPLTYPE RGB\nENDHDR\n' >whole.pam
printf '\000\001\000\002\000\003\000\004\000\005\000\006\000\007\000\010\000\011\000\012\000\013\001\054' >>whole.pam
printf 'P4\n# bits\n9 2\n\377\200\125\000' >whole.pbm
printf 'P2\n3 1\n255\n10 20 30\n' >whole.pgm
for whole in whole.pam whole.pbm whole.pgm; do
    size=$(wc -c <$whole)
    # A plain picture cut inside its last number is still a picture.
    case $whole in *.pgm) size=$((size - 3)) ;; esac
    cuts=0
    length=0
    while [ $length -lt "$size" ]; do
        head -c $length $whole >cut.pnm
        rm -f out.eps
        ep save cut.pnm out.eps
        if [ "$rc" -ne 1 ] || [ -e out.eps ] || ! grep -q '^epsfilter: cut.pnm: ' err; then
            fail "$whole cut to $length bytes: status $rc: $(cat err)"
            cuts=$((cuts + 1))
        fi
        length=$((length + 1))
    done
    if [ $cuts -eq 0 ]; then pass; fi
    ep save $whole out.eps
    expect_rc "$whole whole" 0
done

# "-" is the standard input (IN, FILE) or output (OUT). Each command run
# through the streams gives what it gives through files, byte for byte,
# whether the input is a pipe (read whole first) or a file (used as it
# stands); the picture holds the bytes a text-mode stream would change
# (CR, LF and Windows' end-of-file byte 0x1A).
printf 'P5\n4 2\n255\n\r\n\032\000\012\015\377\001' >ctl.pgm
ep save ctl.pgm ctl.eps
ep save --bottom-up ctl.pgm ctl-up.eps
ep load ctl.eps ctl-back.pgm
ep info ctl.eps
sed 's/^ctl\.eps:/-:/' out >ctl-info.txt
# streamed WHAT INPUT EXPECTED ARGS...: runs epsfilter with INPUT on its
# standard input, first through a pipe, then as a file; its standard output
# (or the file OUT given) must equal EXPECTED.
streamed() {
    what=$1 input=$2 expected=$3
    shift 3
    for how in pipe file; do
        rm -f got.out
        if [ $how = pipe ]; then
            cat "$input" | $EPSFILTER "$@" >out.raw 2>err.raw
        else
            $EPSFILTER "$@" <"$input" >out.raw 2>err.raw
        fi
        rc=$?
        tr -d '\r' <err.raw >err
        # Lines of text end in CR LF on a Windows console; files never change.
        case $expected in *.txt) tr -d '\r' <out.raw >out ;; *) cp out.raw out ;; esac
        if [ -e got.out ]; then cp got.out out; fi
        expect_rc "$what ($how)" 0
        expect_same_file "$what ($how)" out "$expected"
    done
}
streamed "save to the standard output" /dev/null ctl.eps save ctl.pgm -
streamed "save from the standard input" ctl.pgm ctl.eps save - got.out
streamed "save from and to the standard streams" ctl.pgm ctl.eps save - -
streamed "save bottom row first from the standard input" ctl.pgm ctl-up.eps save --bottom-up - -
streamed "load to the standard output" /dev/null ctl-back.pgm load ctl.eps -
streamed "load from the standard input" ctl.eps ctl-back.pgm load - got.out
streamed "load from and to the standard streams" ctl.eps ctl-back.pgm load - -
streamed "load in chunks of 3 from the standard input" ctl.eps ctl-back.pgm load --chunk 3 - -
streamed "info of the standard input" ctl.eps ctl-info.txt info -
# A standard input that stands inside a file starts where it stands.
{ echo "one line before the file"; cat ctl.eps; } >after-a-line.eps
(read -r line; $EPSFILTER load - -) <after-a-line.eps >out.raw 2>err.raw
rc=$?
expect_rc "load from a standard input inside a file" 0
expect_same_file "load from a standard input inside a file" out.raw ctl-back.pgm
# An empty or foreign standard input is not recognised, as a file would not be.
: | $EPSFILTER info - >out.raw 2>err.raw
rc=$?
tr -d '\r' <out.raw >out
expect_rc "info of an empty standard input" 1
expect_text "info of an empty standard input" out "-: not recognized"
$EPSFILTER load - got.pgm <ctl.pgm >out.raw 2>err.raw
rc=$?
tr -d '\r' <err.raw >err
expect_rc "load of a picture that is no EPS from the standard input" 1
expect_text "load of no EPS from the standard input" err "epsfilter: -: RC_BAD_FORMAT (-9): not an EPS file the module reads"
# A file named "-" is still reached as ./-.
ep save ctl.pgm ./-
expect_same_file "a file named -" ./- ctl.eps

finish
