#!/usr/bin/env python3
"""The in-process figures of one run as RESULTS.md shows them.

  bench/in_process_table.py NATIVE_LOG WINE_LOG

Each log is vxeps_bench's output with --benchmark_repetitions and the
median, lowest and highest repetition of each benchmark (Google Benchmark's
_median/_min/_max aggregates natively, the built-in loop's under wine).
Prints the table of every benchmark (median, and the lowest and highest
repetition's rate), then fltLoad against the copies of the same bytes made
in the same run, with nominal cycles a text byte; fltLoad against memcpy
back to back (fltLoad_vs_memcpy); and the threads table (threads_*).
"""
import re
import sys

SI = {"": 1, "k": 1e3, "M": 1e6, "G": 1e9, "m": 1e-3, "u": 1e-6, "n": 1e-9}
LINE = re.compile(r"^(\S+?)(?:/real_time)?_(median|min|max)\s+(\S+)\s+(\w+)\s")
VALUE = re.compile(r"^([0-9.eE+-]+)([kMGmun]?)(?:/s|s|%)?$")


ERROR = re.compile(r"^(\S+?)(?:/real_time)?\s+ERROR OCCURRED: '(.*)'")
errors = {}


def parse(path):
    runs = {}
    try:
        lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    except OSError:
        return runs
    for line in lines:
        e = ERROR.match(line)
        if e:
            errors.setdefault(path, {})[e.group(1)] = e.group(2)
            continue
        m = LINE.match(line)
        if not m:
            continue
        name, stat = m.group(1), m.group(2)
        fields = {"time": float(m.group(3)), "unit": m.group(4)}
        for word in line.split():
            if "=" not in word:
                continue
            key, value = word.split("=", 1)
            v = VALUE.match(value)
            if v:
                fields[key] = float(v.group(1)) * SI[v.group(2)]
        runs.setdefault(name, {})[stat] = fields
    return runs


def rate(fields, key, scale=None):
    v = fields.get(key)
    if v is None:
        return "–"
    scale = scale or (1e9 if v >= 1e9 else 1e6)
    return ("%.2f" % (v / scale)) if scale == 1e9 else ("%.0f" % (v / scale))


def unit(v):
    return 1e9 if v >= 1e9 else 1e6


def cell(runs, name):
    """The median repetition's rate, and the lowest and highest repetition's."""
    r = runs.get(name)
    if not r or "median" not in r:
        return "–"
    med = r["median"]
    key = next((k for k in ("file", "eps_written", "header") if k in med), None)
    if not key:
        return "%g %s" % (med["time"], med["unit"])
    scale = unit(med[key])
    others = sorted(r[s][key] for s in ("min", "max") if s in r and key in r[s])
    text = "%s %s" % (rate(med, key, scale), "G/s" if scale == 1e9 else "M/s")
    if len(others) == 2:
        text += " (%s–%s)" % (rate({key: others[0]}, key, scale), rate({key: others[1]}, key, scale))
    if "s_per_byte" in med:
        text += ", %.1f ns/byte" % (med["s_per_byte"] * 1e9)
    return text


def spread(runs, name, key, fmt, scale=1.0):
    """The median repetition's value of a counter, and the lowest and highest."""
    r = runs.get(name, {})
    if "median" not in r or key not in r["median"]:
        return None
    low = r.get("min", {}).get(key)
    high = r.get("max", {}).get(key)
    text = fmt % (r["median"][key] / scale)
    if low is not None and high is not None:
        text += " (%s–%s)" % (fmt % (min(low, high) / scale), fmt % (max(low, high) / scale))
    return text


def against_memcpy(native, wine):
    print("fltLoad against memcpy back to back (`fltLoad_vs_memcpy`: each iteration one load from")
    print("the kernel's memory in 64 KiB chunks, then one memcpy of the same file's bytes, each timed")
    print("on its own); the ratio's median repetition (lowest–highest); rates over the file's bytes;")
    print("decode: the loader's decoder alone over the same sample text:")
    print()
    print("| build | picture | fltLoad ÷ memcpy | fltLoad | memcpy | decode alone |")
    print("|---|---|---|---|---|---|")
    for build, runs in (("native", native), ("wine", wine)):
        for side in ("1000", "4000", "8000"):
            name = "fltLoad_vs_memcpy/" + side
            ratio = spread(runs, name, "load_per_memcpy", "%.2f")
            if not ratio:
                continue
            med = runs[name]["median"]
            print("| %s | %s² | %s | %.1f G/s | %.1f G/s | %.1f G/s |" % (
                build, side, ratio, med.get("load_GBps", 0), med.get("memcpy_GBps", 0),
                med.get("decode_GBps", 0)))
    print()


THREAD_RUNS = (("load16", "load, format 16"), ("load63", "load, format 63"), ("save", "save"))


def threads_table(build, runs, log):
    names = [n for n in runs if n.startswith("threads_")]
    failed = {n: m for n, m in errors.get(log, {}).items() if n.startswith("threads_")}
    if not names and not failed:
        return
    print("Threads, %s: all threads' file bytes a second (median repetition, lowest–highest);" % build)
    print("speed-up: against the same run on one thread; busy: the share of the wall clock the")
    print("threads ran; speed-up by processor time: threads × (rate a processor-second ÷ one")
    print("thread's), what the wall clock would show with a processor for each thread:")
    print()
    print("| job | exchange | threads | rate | speed-up | busy | speed-up by processor time |")
    print("|---|---|---|---|---|---|---|")
    for kind, label in THREAD_RUNS:
        for exchange in ("thread", "process"):
            base = "threads_%s_%s" % (kind, exchange)
            one = runs.get(base + "/1", {}).get("median")
            for t in ("1", "2", "4", "8"):
                name = base + "/" + t
                if name in failed:
                    print("| %s | %s | %s | fails: %s | | | |" % (label, exchange, t, failed[name]))
                    continue
                rate_text = spread(runs, name, "file", "%.2f", 1e9)
                if not rate_text:
                    continue
                med = runs[name]["median"]
                up = med["file"] / one["file"] if one else 0
                cpu_up = int(t) * med["file_per_cpu_s"] / one["file_per_cpu_s"] if one and one.get("file_per_cpu_s") else 0
                print("| %s | %s | %s | %s G/s | %.2f | %.2f | %.2f |" % (
                    label, exchange, t, rate_text, up, med.get("busy", 0), cpu_up))
    print()


def main():
    native, wine = parse(sys.argv[1]), parse(sys.argv[2])
    names = [n for n in list(native) + [n for n in wine if n not in native]
             if not n.startswith("threads_")]
    print("Median of 5 repetitions (lowest–highest repetition); fltLoad and memcpy: the file's")
    print("bytes a second, fltSave: the file written, fltInfo: the header scanned.")
    print()
    print("| benchmark | native | win32 under wine |")
    print("|---|---|---|")
    for name in names:
        print("| `%s` | %s | %s |" % (name, cell(native, name), cell(wine, name)))
    print()
    print("fltLoad against the copies of the same file's bytes in the same run (medians; rates of")
    print("the file's bytes; cycles are the time-stamp counter's, a byte of sample text):")
    print()
    print("| build | picture | fltLoad | memcpy in 64 KiB chunks | fltLoad ÷ it | memcpy whole | fltLoad ÷ it | fltLoad cycles/byte | memcpy whole cycles/byte |")
    print("|---|---|---|---|---|---|---|---|---|")
    for build, runs in (("native", native), ("wine", wine)):
        for side in ("100", "1000", "4000", "8000"):
            load = runs.get("fltLoad/" + side, {}).get("median")
            chunks = runs.get("memcpy_chunks/" + side, {}).get("median")
            whole = runs.get("memcpy_whole/" + side, {}).get("median")
            if not (load and chunks and whole):
                continue
            print("| %s | %s² | %s G/s | %s G/s | %.2f | %s G/s | %.2f | %.2f | %.2f |" % (
                build, side, rate(load, "file", 1e9), rate(chunks, "file", 1e9),
                load["file"] / chunks["file"], rate(whole, "file", 1e9), load["file"] / whole["file"],
                load.get("cyc_per_text_byte", 0), whole.get("cyc_per_text_byte", 0)))
    print()
    against_memcpy(native, wine)
    threads_table("native", native, sys.argv[1])
    threads_table("win32 under wine", wine, sys.argv[2])


main()
