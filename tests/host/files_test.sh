#!/bin/sh
# What epsfilter promises about files, tried as its users meet them: an
# output (OUT) is never destroyed or left half written, whatever stands at
# its name (a read-only file or folder, a link, a file of another user); the
# file written beside it is the host's own and goes on a failure or a
# signal; names are file names (no "mem:" of the kernel's); inputs that
# cannot seek (a pipe given as /dev/stdin or /dev/fd/N, a FIFO) are read once;
# a stream far larger than the host keeps in memory works, and info stops
# reading it once it knows; every output error is reported.
#
# Permissions bind only an ordinary user: run as root, the program runs as
# nobody (from a copy nobody can reach); under wine, where a prefix belongs
# to one user, those cases are skipped with a message.
. "$(dirname "$0")/lib.sh"
need pgmramp setpriv
case $EPSFILTER in *wine-run.sh*) under_wine=1 ;; *) under_wine=0 ;; esac

pgmramp -lr 40 30 >r.pgm
head -c 500 r.pgm >tr.pgm
ep save r.pgm r.eps
expect_rc "save of the picture every case writes" 0
ep load r.eps r-back.pgm
head -c 1500 r.eps >cut.eps
printf 'old\n' >old.txt

# The program as an ordinary user: itself when not root; as root, nobody
# running a copy in a folder of its own (the build folder may be out of
# nobody's reach).
as_user=""
user_skip=""
if [ "$(id -u)" -ne 0 ]; then
    as_user="$EPSFILTER"
elif [ $under_wine -eq 1 ]; then
    user_skip="under wine as root (a wine prefix serves one user)"
else
    program=${EPSFILTER##* }
    copy=$(mktemp -d /tmp/epsfilter-user.XXXXXX) || exit 1
    trap 'rm -rf "$copy"' EXIT
    for f in "$program" "$(dirname "$program")"/VXEPS62N.dll "$(dirname "$program")"/VXTIF62N.DLL \
        "$(dirname "$program")"/libVQKRN62N.so; do
        [ -e "$f" ] && cp "$f" "$copy/"
    done
    chmod -R a+rX "$copy"
    chmod a+rwx "$SCRATCH"
    nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
    if $nobody "$copy/$(basename "$program")" --version >/dev/null 2>&1; then
        as_user="$nobody $copy/$(basename "$program")"
    else
        user_skip="nobody cannot run the program here"
    fi
fi
[ -n "$user_skip" ] && echo "skipped: the cases of an ordinary user: $user_skip"

# state FILE: what stands at FILE, as the cases expect it: whether it is a
# link, what its content is (old, the new picture, or other), the mode and
# owner of the file it names.
state() {
    if [ -L "$1" ]; then link=link; else link=file; fi
    if [ ! -e "$1" ]; then echo "$link absent"; return; fi
    if cmp -s "$1" old.txt; then what=old
    elif cmp -s "$1" new.expected; then what=new
    else what=other; fi
    echo "$link $what $(stat -L -c '%a %U' "$1")"
}

# Each case: what it tries | who runs it (user: an ordinary user; any: who
# runs the test; native, wine: that build only; unix modes: a mode wine
# cannot give) | a shell line that prepares the case folder (old.txt
# holds "old") | the command's arguments | the status | the state of OUT
# after it | the output (o.eps, o.pgm, ...). The folder is made by root
# when the test runs as root; OUT's owner is named by the state.
me=$(id -un)
n=0
while IFS='|' read -r what who setup args status after out; do
    n=$((n + 1))
    case $who in user) if [ -n "$user_skip" ]; then continue; fi; runner=$as_user ;; *) runner=$EPSFILTER ;; esac
    if [ $under_wine -eq 1 ] && [ "$who" = native ]; then continue; fi
    if [ $under_wine -eq 0 ] && [ "$who" = wine ]; then continue; fi
    # Wine gives a file the unix mode it maps from Windows permissions,
    # which know the owner and everybody but no group: the group's rights
    # follow the owner's reading (600 comes out 640, 664 as 644).
    if [ $under_wine -eq 1 ] && [ "$who" = "unix modes" ]; then
        echo "skipped under wine: $what"
        continue
    fi
    case $who in native | wine) runner=$EPSFILTER ;; esac
    d=case$n
    rm -rf "$d" && mkdir "$d" && chmod 777 "$d" || exit 1
    cp r.pgm tr.pgm r.eps cut.eps "$d/"
    printf 'old\n' >"$d/old.txt"
    case $args in load*) cp r-back.pgm "$d/new.expected" ;; *) cp r.eps "$d/new.expected" ;; esac
    chmod a+r "$d"/*
    (cd "$d" && eval "$setup") || { fail "$what: setup"; continue; }
    expected=$(echo "$after" | sed "s/ME/$me/")
    # shellcheck disable=SC2086
    (cd "$d" && $runner $args >out.raw 2>err.raw)
    rc=$?
    tr -d '\r' <"$d/err.raw" >err
    expect_rc "$what" "$status"
    got=$(cd "$d" && state "$out")
    if [ "$got" = "$expected" ]; then pass; else fail "$what: $out is \"$got\", expected \"$expected\""; fi
    # A link at a name beside OUT is a case's own (planted there).
    left=$(cd "$d" && find . -name '*.part' ! -type l | tr '\n' ' ')
    if [ -z "$left" ]; then pass; else fail "$what: left beside OUT: $left"; fi
done <<'CASES'
failed save, folder read-only|user|mkdir rod && cp old.txt rod/o.eps && chmod 666 rod/o.eps && chmod 555 rod|save tr.pgm rod/o.eps|1|file old 666 root|rod/o.eps
save, folder read-only: copied into OUT|user|mkdir rod && cp old.txt rod/o.eps && chmod 666 rod/o.eps && chmod 555 rod|save r.pgm rod/o.eps|0|file new 666 root|rod/o.eps
failed load, folder read-only|user|mkdir rod && cp old.txt rod/o.pgm && chmod 666 rod/o.pgm && chmod 555 rod|load cut.eps rod/o.pgm|1|file old 666 root|rod/o.pgm
new OUT, folder read-only|user|mkdir rod && chmod 555 rod|save r.pgm rod/o.eps|1|file absent|rod/o.eps
read-only OUT refused|user|cp old.txt o.eps && chmod 444 o.eps|save r.pgm o.eps|1|file old 444 root|o.eps
read-only OUT refused by load|user|cp old.txt o.pgm && chmod 444 o.pgm|load r.eps o.pgm|1|file old 444 root|o.pgm
OUT of another user, writable by all|user|cp old.txt o.eps && chmod 666 o.eps|save r.pgm o.eps|0|file new 666 nobody|o.eps
OUT of another user and group: the user's group gets what all get|user|cp old.txt o.eps && chmod 662 o.eps|save r.pgm o.eps|0|file new 622 nobody|o.eps
mode 600 kept|unix modes|cp old.txt o.eps && chmod 600 o.eps|save r.pgm o.eps|0|file new 600 ME|o.eps
mode 640 kept|any|cp old.txt o.eps && chmod 640 o.eps|save r.pgm o.eps|0|file new 640 ME|o.eps
mode 664 kept by load|unix modes|cp old.txt o.pgm && chmod 664 o.pgm|load r.eps o.pgm|0|file new 664 ME|o.pgm
a new OUT as the umask allows|any|:|save r.pgm o.eps|0|file new 644 ME|o.eps
root keeps another user's file his|native|cp old.txt o.eps && chown 65534:65534 o.eps && chmod 640 o.eps|save r.pgm o.eps|0|file new 640 nobody|o.eps
under Windows another user's file becomes the writer's, with its mode|wine|cp old.txt o.eps && chown 65534:65534 o.eps && chmod 640 o.eps|save r.pgm o.eps|0|file new 640 ME|o.eps
a failed save over another user's file|any|cp old.txt o.eps && chown 65534:65534 o.eps && chmod 640 o.eps|save tr.pgm o.eps|1|file old 640 nobody|o.eps
a link to a file stays a link|any|cp old.txt t.eps && chmod 640 t.eps && ln -s t.eps o.eps|save r.pgm o.eps|0|link new 640 ME|o.eps
a dangling link: its target is made|any|ln -s t.eps o.eps|save r.pgm o.eps|0|link new 644 ME|o.eps
a dangling link: its target is made by load|any|ln -s t.pgm o.pgm|load r.eps o.pgm|0|link new 644 ME|o.pgm
a failed save through a dangling link makes nothing|any|ln -s t.eps o.eps|save tr.pgm o.eps|1|link absent|o.eps
a link loop refused|any|ln -s l2 o.eps && ln -s o.eps l2|save r.pgm o.eps|1|link absent|o.eps
a link into a missing folder refused|any|ln -s nodir/t.eps o.eps|save r.pgm o.eps|1|link absent|o.eps
a failed save through a link|any|cp old.txt t.eps && ln -s t.eps o.eps|save tr.pgm o.eps|1|link old 644 ME|o.eps
IN and OUT one file (save)|any|cp r.pgm o.eps|save o.eps o.eps|0|file new 644 ME|o.eps
IN and OUT one file, another user's|user|cp r.pgm o.eps && chmod 666 o.eps|save o.eps o.eps|0|file new 666 nobody|o.eps
a dangling link, an ordinary user|user|ln -s t.eps o.eps|save r.pgm o.eps|0|link new 644 nobody|o.eps
IN and OUT one file (load)|any|cp r.eps o.pgm|load o.pgm o.pgm|0|file new 644 ME|o.pgm
a name outside the ANSI code page|any|cp r.pgm 日本.pgm|save 日本.pgm 日本.eps|0|file new 644 ME|日本.eps
a name outside the ANSI code page (load)|any|cp r.eps 日本.eps|load 日本.eps 日本.pgm|0|file new 644 ME|日本.pgm
the largest chunk for a small file|any|:|load --chunk 2147483647 r.eps o.pgm|0|file new 644 ME|o.pgm
a link planted at OUT.part is not followed|native|cp old.txt victim && ln -s victim o.eps.part|save r.pgm o.eps|0|file new 644 ME|o.eps
mem: names are file names (save)|any|:|save r.pgm mem:o.eps|0|file new 644 ME|mem:o.eps
mem: names are file names (load)|any|:|load r.eps mem:o.pgm|0|file new 644 ME|mem:o.pgm
CASES

# The planted link's victim is untouched, and a umask of 077 gives a new OUT
# no rights for others.
if [ $under_wine -eq 0 ]; then
    for d in case*; do
        if [ -e "$d/victim" ] && ! cmp -s "$d/victim" "$d/old.txt"; then fail "a link planted at OUT.part was written through"; fi
    done
    (umask 077 && $EPSFILTER save r.pgm new077.eps)
    if [ "$(stat -c %a new077.eps)" = 600 ]; then pass; else fail "a new OUT under umask 077: $(stat -c %a new077.eps)"; fi
fi
# A hard-linked OUT: the new file takes the name, the other name keeps the
# old file (as with any program that replaces a file by renaming).
cp old.txt h.eps
ln h.eps h-other.eps
ep save r.pgm h.eps
expect_rc "a hard-linked OUT" 0
expect_same_file "a hard-linked OUT" h.eps r.eps
expect_same_file "the other name of a hard-linked OUT" h-other.eps old.txt

# A "mem:" file name that exists is read as the file it is.
cp r.eps mem:real.eps
ep info mem:real.eps
expect_rc "info of a file named mem:..." 0
expect_text "info of a file named mem:..." out "mem:real.eps: format=16 width=40 height=30 bitsPerPixel=8 imageSize=1200 compression=None"

# Inputs that cannot seek, given by name: each read once, as a file would be.
cat r.eps | $EPSFILTER load /dev/stdin got.pgm >out.raw 2>err.raw
rc=$?
expect_rc "load /dev/stdin from a pipe" 0
expect_same_file "load /dev/stdin from a pipe" got.pgm r-back.pgm
cat r.eps | $EPSFILTER info /dev/fd/0 >out.raw 2>err.raw
rc=$?
tr -d '\r' <out.raw >out
expect_rc "info /dev/fd/0 from a pipe" 0
expect_text "info /dev/fd/0 from a pipe" out "/dev/fd/0: format=16 width=40 height=30 bitsPerPixel=8 imageSize=1200 compression=None"
if [ $under_wine -eq 0 ]; then
    rm -f in.fifo && mkfifo in.fifo
    cat r.eps >in.fifo &
    ep load in.fifo got.pgm
    wait
    expect_rc "load of a FIFO" 0
    expect_same_file "load of a FIFO" got.pgm r-back.pgm
else
    # Wine opens a FIFO in its server without waiting for a writer.
    echo "skipped: a FIFO by name under wine"
fi
# Every input form, for every command: the standard input as -, as
# /dev/stdin and as /dev/fd/0 on a pipe, a FIFO by name (its writer there
# first: wine does not wait for one), and a descriptor of the shell's as
# /dev/fd/3. Under wine the program's descriptors beyond 2 are not the
# shell's: /dev/fd/3 is refused at once.
for command in save info load; do
    case $command in
    save) in=r.pgm out=got.eps want=r.eps ;;
    info) in=r.eps out="" want="" ;;
    load) in=r.eps out=got.pgm want=r-back.pgm ;;
    esac
    for form in - /dev/stdin /dev/fd/0 in.fifo /dev/fd/3; do
        rm -f got.eps got.pgm
        case $form in
        in.fifo)
            rm -f in.fifo && mkfifo in.fifo
            cat $in >in.fifo &
            writer=$!
            sleep 1
            $EPSFILTER $command in.fifo $out >out.raw 2>err.raw
            rc=$?
            kill $writer 2>/dev/null
            wait $writer
            ;;
        /dev/fd/3) $EPSFILTER $command /dev/fd/3 $out 3<$in >out.raw 2>err.raw; rc=$? ;;
        *) cat $in | $EPSFILTER $command $form $out >out.raw 2>err.raw; rc=$? ;;
        esac
        tr -d '\r' <err.raw >err
        what="$command from $form"
        if [ $under_wine -eq 1 ] && [ $form = /dev/fd/3 ]; then
            expect_rc "$what under wine" 1
            expect_text "$what under wine" err "epsfilter: /dev/fd/3: cannot open: No such file or directory"
            continue
        fi
        expect_rc "$what" 0
        if [ -n "$out" ]; then
            expect_same_file "$what" $out $want
        else
            tr -d '\r' <out.raw >out
            expect_text "$what" out "$form: format=16 width=40 height=30 bitsPerPixel=8 imageSize=1200 compression=None"
        fi
    done
    # A descriptor with nothing open is an error at once, never a wait.
    # shellcheck disable=SC2086
    timeout 120 $EPSFILTER $command /dev/fd/7 $out >out.raw 2>err.raw
    rc=$?
    tr -d '\r' <err.raw >err
    expect_rc "$command from /dev/fd/7 with nothing open" 1
    expect_text "$command from /dev/fd/7 with nothing open" err "epsfilter: /dev/fd/7: cannot open: No such file or directory"
done

# A stream past what memory holds (8 MB) goes to a temporary file.
pgmramp -tb 2400 2000 >tall.pgm
ep save tall.pgm tall.eps
cat tall.eps | $EPSFILTER load - got.pgm >out.raw 2>err.raw
rc=$?
expect_rc "load of a 10 MB stream" 0
expect_same_file "load of a 10 MB stream" got.pgm tall.pgm
# The largest chunk, cut to what the stream holds, in the 32-bit build too.
cat tall.eps | $EPSFILTER load --chunk 2147483647 - got.pgm >out.raw 2>err.raw
rc=$?
tr -d '\r' <err.raw >err
expect_rc "load of a 10 MB stream in the largest chunk" 0
expect_same_file "load of a 10 MB stream in the largest chunk" got.pgm tall.pgm
# The temporary folder by a name outside the ANSI code page, and one that
# is not there (which shows the folder given is the one used), for a stream
# load copies past memory and one save reads bottom row first. Wine takes
# TMP from the prefix's registry, not from the shell: cmd sets it for the
# program there, from variables so that no quote passes through wine.
mkdir -p 日本tmp
ep save --bottom-up tall.pgm bottom-up.eps
for folder in 日本tmp missing; do
    for case in "load - got.pgm|tall.eps|got.pgm|tall.pgm" \
        "save --bottom-up - got.eps|tall.pgm|got.eps|bottom-up.eps"; do
        IFS='|' read -r args input result want <<EOF_CASE
$case
EOF_CASE
        what="${args%% *} from a pipe, the temporary folder $folder"
        rm -f "$result"
        if [ $under_wine -eq 1 ]; then
            cat "$input" | EPS_TMP="Z:$(printf '%s' "$PWD/$folder" | tr / '\\')" \
                EPS_EXE="\"Z:$(printf '%s' "${EPSFILTER#* }" | tr / '\\')\"" EPS_ARGS="$args" \
                ${EPSFILTER%% *} cmd /c 'set TMP=%EPS_TMP%&& set TEMP=%EPS_TMP%&& %EPS_EXE% %EPS_ARGS%' \
                >out.raw 2>err.raw
        else
            # shellcheck disable=SC2086
            cat "$input" | TMPDIR=$PWD/$folder $EPSFILTER $args >out.raw 2>err.raw
        fi
        rc=$?
        tr -d '\r' <err.raw >err
        if [ $folder = missing ]; then
            expect_rc "$what" 1
            grep -q "^epsfilter: -: cannot make a temporary copy: " err && pass || fail "$what: $(cat err)"
            if [ -e "$result" ]; then fail "$what: $result made"; else pass; fi
            expect_beside_nothing "$what" "$result"
        else
            expect_rc "$what" 0
            expect_same_file "$what" "$result" "$want"
        fi
    done
done
cat tall.eps | $EPSFILTER info - >out.raw 2>err.raw
rc=$?
tr -d '\r' <out.raw >out
expect_text "info of a 10 MB stream" out "-: format=16 width=2400 height=2000 bitsPerPixel=8 imageSize=4800000 compression=None"
# An EPS whose image statement stands past the first part read (200 KB of
# comments first): the module reached the end of what it was shown, so the
# host shows it more, and the answer is the file's.
{
    head -1 r.eps
    i=0
    while [ $i -lt 3000 ]; do echo "% a comment line that pads the header out past the first part read"; i=$((i + 1)); done
    tail -n +2 r.eps
} >padded.eps
cat padded.eps | $EPSFILTER info - >out.raw 2>err.raw
rc=$?
tr -d '\r' <out.raw >out
expect_rc "info of a stream whose statement comes late" 0
expect_text "info of a stream whose statement comes late" out "-: format=16 width=40 height=30 bitsPerPixel=8 imageSize=1200 compression=None"
# info and load stop reading a stream that is no EPS file at its first
# bytes: the writer of 100 MB is cut off (SIGPIPE) rather than read to the end.
for command in info load; do
    case $command in info) args="-" ;; *) args="- got.pgm" ;; esac
    # shellcheck disable=SC2086
    { head -c 100000000 /dev/zero; echo $? >writer.rc; } | $EPSFILTER $command $args >out.raw 2>err.raw
    rc=$?
    expect_rc "$command of 100 MB of zeros" 1
    if [ "$(cat writer.rc)" -ne 0 ]; then pass; else fail "$command of 100 MB of zeros read all of it"; fi
done

# Several netpbm pictures in one stream: the first is saved, with a warning.
cat r.pgm tall.pgm | $EPSFILTER save - two.eps >out.raw 2>err.raw
rc=$?
tr -d '\r' <err.raw >err
expect_rc "save of two pictures" 0
expect_same_file "save of two pictures" two.eps r.eps
expect_text "save of two pictures" err "epsfilter: -: warning: more than one picture; only the first is saved"

# Standard descriptors closed when the program starts: no file of the
# program's takes their place (the warning about the second picture would
# go into OUT).
cat r.pgm r.pgm >two.pgm
for closed in '>&- 2>&-' '<&- >&- 2>&-'; do
    rm -f two.eps*
    eval "\$EPSFILTER save two.pgm two.eps $closed"
    rc=$?
    : >err
    expect_rc "save with $closed" 0
    expect_same_file "save with $closed" two.eps r.eps
    expect_beside_nothing "save with $closed" two.eps
done

# Every output error is reported, for every command.
while IFS='|' read -r what args line; do
    # shellcheck disable=SC2086
    $EPSFILTER $args >/dev/full 2>err.raw
    rc=$?
    tr -d '\r' <err.raw >err
    expect_rc "$what onto /dev/full" 1
    expect_text "$what onto /dev/full" err "$line"
done <<'CASES'
info|info r.eps|epsfilter: standard output: No space left on device
--help|--help|epsfilter: standard output: No space left on device
--version|--version|epsfilter: standard output: No space left on device
save to -|save r.pgm -|epsfilter: standard output: No space left on device
load to -|load r.eps -|epsfilter: standard output: No space left on device
CASES

# A signal in the middle of a save: the picture comes through a FIFO that
# the test holds open, so the save waits for rows with its file beside OUT
# made; the signal removes that file, OUT stays as it was, and the status is
# 128 + the signal (under wine: Windows' status for Ctrl-C, 0xC000013A, for
# SIGINT, which a shell sees as 58).
pgmramp -lr 2000 2000 >big.pgm
for sig in INT TERM HUP; do
    rm -f s.eps* in.fifo && mkfifo in.fifo
    cp old.txt s.eps
    chmod 600 s.eps
    # A non-interactive shell starts a background job with SIGINT ignored,
    # and a program keeps a signal ignored that it was given so.
    env --default-signal=INT,TERM,HUP $EPSFILTER save - s.eps <in.fifo >out.raw 2>err.raw &
    pid=$!
    exec 3>in.fifo
    head -c 1000000 big.pgm >&3
    tries=0
    while [ ! -e s.eps.part ] && [ $tries -lt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
    if [ $under_wine -eq 0 ]; then
        if [ "$(stat -c %a s.eps.part 2>/dev/null)" = 600 ]; then pass; else fail "SIG$sig: the file beside a 600 OUT is $(stat -c %a s.eps.part 2>&1)"; fi
    fi
    kill -"$sig" $pid
    wait $pid
    rc=$?
    exec 3>&-
    case $sig in INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; esac
    if [ $under_wine -eq 1 ] && [ $sig = INT ]; then want=58; fi
    expect_rc "SIG$sig in the middle of a save" $want
    expect_same_file "SIG$sig in the middle of a save" s.eps old.txt
    expect_beside_nothing "SIG$sig in the middle of a save" s.eps
done

# The file beside OUT swapped for a link while the save waits for rows (by
# someone who may rename files in the folder): the rename then gives OUT
# the link, which the program sees, and it fails; the link's target is
# untouched.
rm -f s.eps* in.fifo victim && mkfifo in.fifo
cp old.txt s.eps
cp old.txt victim
$EPSFILTER save - s.eps <in.fifo >out.raw 2>err.raw &
pid=$!
exec 3>in.fifo
head -c 1000000 big.pgm >&3
tries=0
while [ ! -e s.eps.part ] && [ $tries -lt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
rm -f s.eps.part
ln -s victim s.eps.part
tail -c +1000001 big.pgm >&3
exec 3>&-
wait $pid
rc=$?
tr -d '\r' <err.raw >err
expect_rc "the file beside OUT swapped for a link" 1
expect_text "the file beside OUT swapped for a link" err "epsfilter: s.eps: replaced while it was being written"
expect_same_file "the swapped link's target" victim old.txt
if [ ! -e s.eps.part ] && [ ! -L s.eps.part ]; then pass; else fail "the swapped link stays beside OUT"; fi

finish
