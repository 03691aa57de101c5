#!/bin/sh
# The command-line contract of epsfilter: usage errors, help, the form of
# failure lines and exit statuses, info lines, and damaged input pictures.
. "$(dirname "$0")/lib.sh"
need pgmramp

# Usage errors: status 2, the usage text on stderr, nothing on stdout.
while IFS='|' read -r what args; do
    # shellcheck disable=SC2086
    ep $args
    expect_rc "usage: $what" 2
    if grep -q '^usage: epsfilter' err && [ ! -s out ]; then pass; else fail "usage: $what: no usage text on stderr"; fi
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
--bottom-up on info|info --bottom-up x
CASES

ep --help
expect_rc "--help" 0
if grep -q '^usage: epsfilter' out && [ ! -s err ]; then pass; else fail "--help: usage not on stdout alone"; fi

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

# Failure lines name the file and the result code.
cp "$FIX/ramp4x2.pgm" ramp.pgm
ep save ramp.pgm no-such-folder/out.eps
expect_rc "create failure" 1
expect_text "create failure line" err "epsfilter: no-such-folder/out.eps: RC_CREATE_FAILED (-14)"

# The kernel buffers writes, so writing to a full device only fails when the
# file is closed; the save must still fail.
ep save ramp.pgm /dev/full
expect_rc "full device" 1
expect_text "full device line" err "epsfilter: /dev/full: RC_SHORT_WRITE (-5)"

ep save no-such-picture.pgm out.eps
expect_rc "missing input" 1
if grep -q '^epsfilter: no-such-picture.pgm: ' err; then pass; else fail "missing input: line $(cat err)"; fi

# info: one line a file, in the order given; a file that cannot be opened
# is reported on stderr and makes the status 1, the others still answered.
pgmramp -lr 100 50 >wide.pgm
ep save wide.pgm wide.eps
expect_rc "save 100x50" 0
ep save ramp.pgm ramp.eps
ep info wide.eps ramp.pgm ramp.eps
expect_rc "info" 0
expect_text "info lines" out "wide.eps: format=16 width=100 height=50 bitsPerPixel=8 imageSize=5000 compression=None
ramp.pgm: not recognized
ramp.eps: format=16 width=4 height=2 bitsPerPixel=8 imageSize=8 compression=None"
ep info ramp.eps no-such-file.eps ramp.pgm
expect_rc "info with a missing file" 1
expect_text "info lines around a missing file" out "ramp.eps: format=16 width=4 height=2 bitsPerPixel=8 imageSize=8 compression=None
ramp.pgm: not recognized"
expect_text "info missing file line" err "epsfilter: no-such-file.eps: RC_OPEN_FAILED (-10)"

# load failures.
ep load ramp.pgm out.pgm
expect_rc "load of a picture that is no EPS" 1
expect_text "load of no EPS line" err "epsfilter: ramp.pgm: RC_BAD_FORMAT (-9)"
ep load --chunk 0 ramp.eps out.pgm
expect_rc "load with chunk 0" 1
expect_text "load with chunk 0 line" err "epsfilter: ramp.eps: RC_BAD_FORMAT (-9)"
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
ep load wide.eps out.pgm
expect_rc "load over an earlier output" 0
expect_same_file "load over an earlier output" out.pgm wide.pgm
rm -f out.pgm
ep load ramp.eps no-such-folder/out.pgm
expect_rc "load into a missing folder" 1
expect_text "load into a missing folder line" err "epsfilter: no-such-folder/out.pgm: cannot create the file"
ep load ramp.eps /dev/full
expect_rc "load onto a full device" 1
expect_text "load onto a full device line" err "epsfilter: /dev/full: cannot write the file"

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
    if grep -q "^epsfilter: bad$n.pnm: " err && [ ! -e out.eps ]; then pass; else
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

finish
