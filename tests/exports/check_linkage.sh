#!/bin/sh
# One built library's imports and exports against its lists.
#   check_linkage.sh elf LIBRARY 'NEEDED ...' FILE.def ...
#   check_linkage.sh pe OBJDUMP LIBRARY 'DLL ...' FILE.def ...
# Imports: the libraries it needs (an ELF library's NEEDED entries, a DLL's
# import table), exactly those given, in any order; a DLL's name in any
# case. Exports: the names of the .def files and nothing else. A DLL
# exports a NONAME entry by number alone, so there the count of its
# exported addresses must be that of the .def files' entries as well.
set -u
format=$1; shift
objdump=""
if [ "$format" = pe ]; then objdump=$1; shift; fi
library=$1 needed=$2; shift 2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# Every .def entry as "name" or "name NONAME": the first word without its
# stdcall decoration.
awk '{ sub(/;.*/, ""); if (NF == 0 || $1 == "LIBRARY" || $1 == "EXPORTS") next
       name = $1; sub(/@[0-9]+$/, "", name)
       noname = 0; for (i = 2; i <= NF; i++) if ($i == "NONAME") noname = 1
       print name (noname ? " NONAME" : "") }' "$@" >"$work/entries"

case $format in
elf)
    readelf -d "$library" >"$work/dynamic" || { echo "cannot read $library"; exit 1; }
    sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' "$work/dynamic" | sort >"$work/got_needed"
    nm -D --defined-only "$library" >"$work/symbols" || exit 1
    awk '{ print $NF }' "$work/symbols" | sort >"$work/got_exports"
    awk '{ print $1 }' "$work/entries" | sort >"$work/want_exports"
    ;;
pe)
    "$objdump" -p "$library" >"$work/tables" || { echo "cannot read $library"; exit 1; }
    awk '/DLL Name:/ { print tolower($3) }' "$work/tables" | sort >"$work/got_needed"
    needed=$(echo "$needed" | tr 'A-Z' 'a-z')
    awk '/^Export Address Table/ { s = "address"; next }
         /^\[Ordinal\/Name Pointer\] Table/ { s = "names"; next }
         /^$/ { s = "" }
         s == "address" && /Export RVA/ { print "address" >"/dev/stderr" }
         s == "names" && /^\t\[/ { print $NF }' "$work/tables" 2>"$work/addresses" |
        sort >"$work/got_exports"
    awk '$2 != "NONAME" { print $1 }' "$work/entries" | sort >"$work/want_exports"
    got=$(wc -l <"$work/addresses") want=$(wc -l <"$work/entries")
    if [ "$got" -ne "$want" ]; then
        echo "$library: $got exported addresses, the .def files have $want entries"
        bad=1
    fi
    ;;
*)
    echo "unknown format $format"; exit 2 ;;
esac
for n in $needed; do echo "$n"; done | sort >"$work/want_needed"

bad=${bad:-0}
report() {  # what, wanted list, got list
    comm -23 "$2" "$3" | sed "s|^|$library: missing $1 |"
    comm -13 "$2" "$3" | sed "s|^|$library: unlisted $1 |"
    cmp -s "$2" "$3" || bad=1
}
report import "$work/want_needed" "$work/got_needed"
report export "$work/want_exports" "$work/got_exports"
[ "$bad" = 0 ] && echo "$library: imports and exports as listed"
exit $bad
