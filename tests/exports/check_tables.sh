#!/bin/sh
# Compares a built module's export and import tables with the .def files
# that define them. The .def files are the only source of the numbers.
#   check_tables.sh OBJDUMP MODULE.dll exports.def kernel_imports.def
# Exports: exactly the names and numbers of exports.def, nothing else.
# Imports: the kernel (the LIBRARY of kernel_imports.def) by number only,
# exactly its numbers; anything else only from Windows' own DLLs.
set -u
objdump=$1 module=$2 exports_def=$3 imports_def=$4
tables=$(mktemp) || exit 1
trap 'rm -f "$tables"' EXIT
"$objdump" -p "$module" >"$tables" || { echo "cannot read $module"; exit 1; }

awk -v exports_def="$exports_def" -v imports_def="$imports_def" '
function lower(s) { return tolower(s) }
# "name = internal @n" or "name @n": the exported name and its number.
function read_exports(file,    line, f, n, i, name, ord) {
    while ((getline line < file) > 0) {
        sub(/;.*/, "", line); sub(/^[ \t]+/, "", line)
        n = split(line, f, /[ \t]+/)
        if (n == 0 || f[1] == "EXPORTS" || f[1] == "LIBRARY") continue
        name = f[1]; ord = ""
        for (i = 2; i <= n; i++) if (f[i] ~ /^@[0-9]+$/) ord = substr(f[i], 2) + 0
        if (ord == "") { print "exports.def: no number for " name; bad = 1; continue }
        want_export[name] = ord
    }
    close(file)
}
function read_imports(file,    line, f, n, i) {
    while ((getline line < file) > 0) {
        sub(/;.*/, "", line); sub(/^[ \t]+/, "", line)
        n = split(line, f, /[ \t]+/)
        if (n == 0 || f[1] == "EXPORTS") continue
        if (f[1] == "LIBRARY") { kernel = lower(f[2]); continue }
        for (i = 2; i <= n; i++) if (f[i] ~ /^@[0-9]+$/) want_import[substr(f[i], 2) + 0] = f[1]
    }
    close(file)
}
BEGIN {
    read_exports(exports_def); read_imports(imports_def)
    windows["kernel32.dll"]; windows["msvcrt.dll"]; windows["ntdll.dll"]
    windows["user32.dll"]; windows["advapi32.dll"]
    section = ""
}
/^The Import Tables/ { section = "imports"; next }
/^The Export Tables/ { section = "exports"; next }
/^PE File Base Relocations/ || /^The Function Table/ || /^Resource/ { section = "" }
section == "imports" && /DLL Name:/ { dll = lower($3); dlls[dll] = 1; next }
# Each DLL'"'"'s entries have a heading of their own. binutils 2.40 (bookworm)
# print "vma:  Hint/Ord Member-Name Bound-To", an entry being vma, the hint or
# the number, and the name ("<none>" when imported by number); 2.44 (trixie)
# print "vma:  Ordinal  Hint  Member-Name  Bound-To", an entry being vma, the
# number ("<none>" when imported by name), the hint and the name.
section == "imports" && dll != "" && /^\tvma:/ { split_columns = ($0 ~ /[ \t]Ordinal[ \t]/); next }
section == "imports" && dll != "" && /^\t[0-9a-f]+[ \t]/ {
    name = split_columns ? $4 : $3
    if (dll == kernel) {
        if (name != "<none>") { print "kernel import by name: " name; bad = 1 }
        else got_import[$2 + 0] = 1
    } else if (!(dll in windows)) {
        print "import from a DLL that is not Windows own: " dll " " name; bad = 1
    }
    next
}
section == "exports" && /^Export Address Table -- Ordinal Base/ {
    base = $NF + 0; sub_section = "address"; next
}
section == "exports" && /^\[Ordinal\/Name Pointer\] Table/ { sub_section = "names"; next }
section == "exports" && sub_section == "address" && /\+base\[/ {
    s = $0; sub(/.*\+base\[ */, "", s); sub(/\].*/, "", s); address[s + 0] = 1; next
}
section == "exports" && sub_section == "names" && /^\t\[ *[0-9]+\]/ {
    s = $0; sub(/^\t\[ */, "", s); idx = s; sub(/\].*/, "", idx)
    name = $NF
    got_export[name] = idx + base; next
}
END {
    for (n in want_export) {
        if (!(n in got_export)) { print "missing export " n " @" want_export[n]; bad = 1 }
        else if (got_export[n] != want_export[n]) {
            print "export " n " at @" got_export[n] ", wanted @" want_export[n]; bad = 1
        }
    }
    for (n in got_export) if (!(n in want_export)) { print "extra export " n " @" got_export[n]; bad = 1 }
    for (o in address) {
        found = 0
        for (n in got_export) if (got_export[n] == o) found = 1
        if (!found) { print "export by number only @" o; bad = 1 }
    }
    if (kernel == "") { print "kernel_imports.def names no LIBRARY"; bad = 1 }
    else if (!(kernel in dlls)) { print "no imports from " kernel; bad = 1 }
    for (o in want_import) if (!(o in got_import)) { print "kernel service not imported: " want_import[o] " @" o; bad = 1 }
    for (o in got_import) if (!(o in want_import)) { print "kernel import @" o " not in kernel_imports.def"; bad = 1 }
    exit bad
}' "$tables"
