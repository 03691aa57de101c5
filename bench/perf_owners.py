#!/usr/bin/env python3
"""Shares of one process's cpu-clock samples by whose code asked for them.

Reads `perf script -F period,ip,sym,dso` of a run recorded with call graphs
(perf record --call-graph dwarf) on stdin. A sample belongs to the first
frame, from the leaf outwards, that lies in the host (epsfilter), the
stand-in kernel (libVQKRN62N.so) or the module (VXEPS62N.dll): a memcpy of
the C library counts for whoever called it, and time in the system's kernel
for whoever made the system call. Samples with none of them on the stack
are the process's start and end (exec, the loader, exit). Each owner's share
is split into user and system time, and system time by the system call.
"""
import re
import sys
from collections import Counter

OWNERS = {"epsfilter": "host", "libVQKRN62N.so": "stand-in kernel", "VXEPS62N.dll": "module"}
ORDER = ["module", "stand-in kernel", "host", "start and end"]
FRAME = re.compile(r"^\s*[0-9a-f]+\s+(.*?)\s+\((.*)\)\s*$")


def samples(lines):
    period, frames = None, []
    for line in lines:
        if not line.strip():
            if period is not None:
                yield period, frames
            period, frames = None, []
            continue
        m = FRAME.match(line)
        if m and period is not None:
            frames.append((m.group(1), m.group(2).rsplit("/", 1)[-1]))
        elif period is None:
            words = line.split()
            period = int(words[-1]) if words and words[-1].isdigit() else 1
    if period is not None:
        yield period, frames


def syscallOf(frames):
    """The system call: the frame that the system's syscall entry called."""
    names = [s for s, _ in frames]
    if "do_syscall_64" not in names:
        return "no call (faults, exec)"
    called = names[names.index("do_syscall_64") - 1] if names.index("do_syscall_64") else ""
    return re.sub(r"^(__x64_sys_|__ia32_sys_|__se_sys_|__do_sys_|ksys_|do_sys_)", "", called) or "other"


def main():
    total = 0
    share = Counter()
    calls = Counter()
    symbols = Counter()
    for period, frames in samples(sys.stdin):
        if not frames:
            continue
        total += period
        space = "system" if frames[0][1] == "[kernel.kallsyms]" else "user"
        owner = next((OWNERS[d] for _, d in frames if d in OWNERS), "start and end")
        share[(owner, space)] += period
        if space == "system":
            call = syscallOf(frames)
            calls[(owner, call)] += period
        else:
            symbols[(owner, frames[0][0].split("+")[0], frames[0][1])] += period
    if not total:
        print("no samples")
        return
    pct = lambda v: "%.1f %%" % (100.0 * v / total)
    print("| whose | user | system | system calls (share of all samples) |")
    print("|---|---|---|---|")
    for owner in ORDER:
        u, s = share[(owner, "user")], share[(owner, "system")]
        if not u and not s:
            continue
        top = sorted(((v, c) for (o, c), v in calls.items() if o == owner), reverse=True)[:3]
        print("| %s | %s | %s | %s |" % (owner, pct(u), pct(s),
                                        ", ".join("%s %s" % (c, pct(v)) for v, c in top) or "–"))
    print()
    print("Costliest user-space code (the leaf function; a C library function counts for its caller's owner):")
    print()
    for (owner, sym, dso), v in symbols.most_common(8):
        print("- %s: `%s` (%s) %s" % (owner, sym, dso, pct(v)))


main()
