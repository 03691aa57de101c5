#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets.

  python3 fuzz/make_seeds.py EPSFILTER          the committed seeds
  python3 fuzz/make_seeds.py --large DIR        1 MB adversarial texts for
                                                the identify and load targets
  python3 fuzz/make_seeds.py --previews DIR     every TIFF preview fixture as
                                                an input of the load target,
                                                as the fixtures stand now

EPSFILTER is a built epsfilter program; the files the module's own writer
makes come from it. Every other seed is made here: one file for each depth
and each statement form the scan knows, epstool's TIFF-preview files of
every kind the stand-in TIFF filter reads (those of tests/fixtures/tiff, and
a PackBits one made here when epstool and Ghostscript are at hand), each
plain TIFF fixture behind a binary header of its own, texts that would make
an unbounded scan do unbounded work, and lifecycle sequences. Every seed
starts with the target's set-up bytes, a fault plan of none first
(fuzz/faults.h). Inputs that found faults are kept in fuzz/regressions and
are never written here.
"""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
HEAD = b"%!PS-Adobe-3.0 EPSF-3.0\r\n"
NO_FAULT = b"\0\0\0\0"
TRUTH = b"\0\0\0\0"  # the load target's getInfo tells the truth


def lines(*texts, end=b"\r\n"):
    return b"".join((t.encode() if isinstance(t, str) else t) + end for t in texts)


def image(w, h, bits, comps=1, op=None):
    text = "%d %d %d [%d 0 0 -%d 0 %d] {currentfile picstr readhexstring pop} " % (
        w, h, bits, w, h, h)
    if op:
        return text + op
    return text + ("image" if comps == 1 else "false %d colorimage" % comps)


def hexrows(w, h, bits, comps=1):
    row = {1: (w + 7) // 8, 4: (w + 1) // 2, 8: w * comps}.get(bits, w * comps)
    out = []
    for y in range(h):
        out.append("".join("%02X" % ((x * 37 + y * 11) & 255) for x in range(row)))
    return out


def ps(*body):
    return HEAD + lines(*body)


def hand_made():
    """One file for each depth and each statement form."""
    s = {}
    s["depth_1.eps"] = ps(image(10, 3, 1), *hexrows(10, 3, 1), "%%Trailer")
    s["depth_4.eps"] = ps(image(5, 3, 4), *hexrows(5, 3, 4), "%%Trailer")
    s["depth_8.eps"] = ps(image(7, 2, 8), *hexrows(7, 2, 8), "%%Trailer")
    s["depth_24_colorimage.eps"] = ps(image(2, 3, 8, 3), *hexrows(2, 3, 8, 3))
    s["depth_32_colorimage.eps"] = ps(image(2, 2, 8, 4), *hexrows(2, 2, 8, 4))
    s["depth_4_colorimage.eps"] = ps(image(4, 2, 4, 3), *hexrows(4, 2, 4, 3))
    # Depths no picture has, so that no depth the loader gains loads them.
    s["depth_5_refused.eps"] = ps(image(4, 2, 5), "FFFFFF", "000000")
    s["depth_10_refused.eps"] = ps(image(2, 2, 10), "FFFFFF", "000000")
    s["gsave_grestore.eps"] = ps("gsave " + image(3, 2, 8) + " grestore", *hexrows(3, 2, 8))
    s["operands_by_name.eps"] = ps("/w 6 def", "/h 2 def",
                                   "w h 8 [w 0 0 h neg 0 h] {currentfile picstr readhexstring pop} image",
                                   *hexrows(6, 2, 8))
    s["two_definitions.eps"] = ps("/a 4 def", "/w a def", "/w 9 def",
                                  "w 2 8 [w 0 0 -2 0 2] {currentfile picstr readhexstring pop} image",
                                  *hexrows(4, 2, 8))
    s["zero_width_fallback.eps"] = ps(image(3, 2, 8).replace("3 2 8", "0 2 8", 1), *hexrows(3, 2, 8))
    s["zero_height_fallback.eps"] = ps(image(3, 2, 8).replace("3 2 8", "3 0 8", 1), *hexrows(3, 2, 8))
    s["zero_name_fallback.eps"] = ps("/w 0 def", image(3, 2, 8).replace("3 2 8", "w 2 8", 1),
                                     *hexrows(3, 2, 8))
    s["zero_bits.eps"] = ps(image(3, 2, 0), "000000")
    s["procedure_holds_image.eps"] = ps(
        "/dopic {", "gsave", "3 2 8", "[3 0 0 -2 0 2]", "{currentfile picstr readhexstring pop}",
        "image", "grestore", "} def", "/outer {dopic} def", "outer", *hexrows(3, 2, 8))
    s["operands_to_procedure.eps"] = ps("/p {image} def", image(3, 2, 8, op="p"), "000000")
    s["bind_def_abbreviation.eps"] = ps("/bd {bind def} bind def", "/x 5 bd", "/im /image bd",
                                        "/a /b c bd", "more def", image(2, 2, 8), *hexrows(2, 2, 8))
    s["load_def_abbreviation.eps"] = ps("/ld {load def} bind def", "/im /image ld", image(2, 2, 8),
                                        *hexrows(2, 2, 8))
    s["bind_def_no_abbreviation.eps"] = ps("/bd {bind def} def", "/x 5 bd", image(2, 2, 8),
                                           *hexrows(2, 2, 8))
    s["shift_carried_over.eps"] = ps("/c 5 def", "/doimg {a b image c} def", "doimg",
                                     image(100, 50, 8), "00")
    s["lf_only.eps"] = (HEAD.replace(b"\r\n", b"\n") +
                        lines(image(3, 2, 8), *hexrows(3, 2, 8), end=b"\n"))
    s["cr_alone.eps"] = HEAD + lines(image(3, 2, 8), *hexrows(3, 2, 8), end=b"\r")
    s["long_letter_line.eps"] = ps("x" * 6000, image(2, 1, 8), "0000")
    s["long_definition_5000.eps"] = ps("/a " + "b" * 4992 + " def", image(2, 1, 8), "0000")
    s["long_hex_line.eps"] = ps("%comment", "A" * 240, image(2, 1, 8), "0000")
    s["date_and_title.eps"] = ps("%%CreationDate: 10/04/96", "%%Title: a/b", "%%Creator: x",
                                 "/w 5 def", "/h 6 def", "gsave")
    s["braces_and_comments.eps"] = ps("%%Title: }x", "[1 2] {3} x", "/a 1 def%comment",
                                      "/a 1 def /b 2 def", "/a 1 def\t/b 2 def", "//name 5 def",
                                      "next", "more def", "/5 x def", "/", "xy def", "/a 1 undef",
                                      b"ab\x00cd", b"/a 1 def\xa0x", image(2, 1, 8), "0000")
    s["digits_run_together.eps"] = ps("100 200", "300 400 moveto", "12345678", image(2, 1, 8), "0000")
    s["colorimage_short.eps"] = ps("a colorimage", image(2, 1, 8), "0000")
    s["colorimage_ncomp.eps"] = ps(image(2, 1, 8, op="false ncomp colorimage"), "00" * 128)
    s["colorimage_zero_comp.eps"] = ps(image(2, 1, 8, op="false 0 colorimage"), "0000")
    s["imagemask_not_image.eps"] = ps(image(2, 1, 8, op="imagemask"), image(2, 1, 8), "0000")
    s["image_alone.eps"] = ps("3 2 8 [3 0 0 -2 0 2]", "image", "000000000000")
    s["def_without_name.eps"] = ps("/def", "/ def", "/  x def", "/x def", "x", image(2, 1, 8), "0000")
    s["oversized_numbers.eps"] = ps(image(2, 1, 8).replace("2 1 8", "99999999999 1 8", 1), "00")
    s["oversized_image_size.eps"] = ps(image(70000, 70000, 8), "00")
    s["width_above_row_limit.eps"] = ps(image(536870908, 1, 1), "00")
    s["samples_lower_case_tabs.eps"] = ps(image(4, 2, 8), "0a a0 1f", "Aa\t\t0F", "f", "F", "zz")
    s["samples_high_bytes.eps"] = ps(image(3, 1, 8), b"\x80\xff\xa01 2")
    s["samples_short.eps"] = ps(image(8, 4, 8), "00112233")
    s["samples_blank_only.eps"] = ps(image(2, 2, 8)) + b"   \r\n\r\n"
    s["definitions_beyond_500.eps"] = ps(*["/d%d %d def" % (i, i) for i in range(505)], image(2, 1, 8), "0000")
    s["header_only.eps"] = b"%!PS"
    s["header_29.eps"] = b"%!PS-Adobe-3.0 EPSF-3.0\r\n%%Ti"
    s["not_postscript.txt"] = b"GIF89a" + b"\0" * 40
    return s


def binary_header(ps_len, tiff_off, tiff_len):
    b = bytearray(30)
    b[0:4] = b"\xc5\xd0\xd3\xc6"
    for at, v in ((4, 30), (8, ps_len), (12, 0), (16, 0), (20, tiff_off), (24, tiff_len)):
        b[at:at + 4] = v.to_bytes(4, "little")
    b[28:30] = b"\xff\xff"
    return bytes(b)


def epstool_preview(device):
    """epstool's preview of the colour fixture made by a Ghostscript device."""
    fixtures = os.path.join(ROOT, "tests", "fixtures", "tiff")
    if not shutil.which("epstool") or not shutil.which("gs"):
        return None
    tmp = tempfile.mkdtemp()
    try:
        out = os.path.join(tmp, "out.eps")
        subprocess.run(["epstool", "--quiet", "--add-tiff-preview", "--device", device,
                        os.path.join(fixtures, "colour_source.eps"), out],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if os.path.exists(out):
            with open(out, "rb") as f:
                return f.read()
    finally:
        shutil.rmtree(tmp)
    return None


def tiff_previews(made_by_epstool=True):
    s = {}
    fixtures = os.path.join(ROOT, "tests", "fixtures", "tiff")
    for name in sorted(os.listdir(fixtures)):
        path = os.path.join(fixtures, name)
        if name.endswith(".eps") and not name.endswith("_source.eps"):
            # epstool's, but for the damaged previews (fuzzing found them or one
            # they are made from).
            maker = "found_" if name.startswith("damaged_") else "epstool_"
            with open(path, "rb") as f:
                s[maker + name] = f.read()
        elif name.endswith(".tif"):
            # Every plain TIFF kind behind a header, the section right after it.
            with open(path, "rb") as f:
                tiff = f.read()
            s["binary_header_" + name[:-4] + ".eps"] = binary_header(0, 30, len(tiff)) + tiff
    packbits = epstool_preview("tiffpack") if made_by_epstool else None
    if packbits:
        s["epstool_mono1_tiffpack.eps"] = packbits
    # A plain TIFF file behind a header of our own, and a header without one.
    path = os.path.join(fixtures, "palette4_none_be.tif")
    if os.path.exists(path):
        with open(path, "rb") as f:
            tiff = f.read()
        body = ps(image(2, 1, 8), "0000")
        s["binary_header_tiff.eps"] = binary_header(len(body), 30 + len(body), len(tiff)) + body + tiff
    s["binary_header_no_tiff.eps"] = binary_header(40, 0, 0) + ps(image(2, 1, 8), "0000")
    # Sections where 32-bit sums of position and length leave the file.
    if os.path.exists(path):
        for name, (off, length) in {"beyond_31_bits": (0x7FFFFFF0, 0x7FFFFFFF),
                                    "at_the_top": (0xFFFFFFFF, 0xFFFFFFFF),
                                    "length_wraps": (30, 0xFFFFFFFF),
                                    "inside_the_header": (1, 100),
                                    "empty": (30, 0)}.items():
            s["binary_header_section_%s.eps" % name] = binary_header(0, off, length) + tiff
    return s


def saved_files(epsfilter):
    """What the module's own writer makes, through epsfilter save."""
    s = {}
    if not epsfilter:
        return s
    tmp = tempfile.mkdtemp()
    try:
        for w, h, bottom in ((1, 1, False), (3, 2, False), (4, 2, True), (60, 3, False),
                             (61, 2, False), (130, 2, False), (100, 50, False)):
            pgm = os.path.join(tmp, "in.pgm")
            with open(pgm, "wb") as f:
                f.write(b"P5\n%d %d\n255\n" % (w, h))
                f.write(bytes((x * 7 + y * 13) & 255 for y in range(h) for x in range(w)))
            out = os.path.join(tmp, "out.eps")
            cmd = [epsfilter, "save"] + (["--bottom-up"] if bottom else []) + [pgm, out]
            subprocess.run(cmd, check=True)
            with open(out, "rb") as f:
                s["saved_%dx%d%s.eps" % (w, h, "_bottom_up" if bottom else "")] = f.read()
    finally:
        shutil.rmtree(tmp)
    return s


def adversarial(size):
    """Texts on which a scan without bounds or memory would not finish."""
    s = {}
    # A chain of long definitions, each calling the next, called from many
    # short statements: every call repeats the whole chain of substitutions.
    links, filler = (100, 1200) if size >= (1 << 20) else (10, 300)
    chain = [HEAD]
    for i in range(links):
        chain.append(("/p%d %sp%d def\r\n" % (i, "q " * filler, i + 1)).encode())
    calls = b"p0\r\n"
    body = b"".join(chain)
    s["adversarial_definition_chain.eps"] = body + calls * max(1, (size - len(body)) // len(calls))
    # Procedures that call themselves or each other, called again and again
    # (the scan stops at the first image statement, so it comes last).
    loops = HEAD + lines("/p {p} def", "/q {r} def", "/r {q} def", "/w w def", "/h x def",
                         "/x h def")
    last = b"w h 8 [w 0 0 h neg 0 h] {x} image\r\n"
    calls = b"p\r\nq\r\n"
    s["adversarial_self_calls.eps"] = (loops + calls * max(1, (size - len(loops) - len(last)) // len(calls))
                                       + last)
    # Long bodies whose words get defined one by one between calls, so that
    # what a call leads to changes with every definition stored.
    links, words = (100, 600) if size >= (1 << 20) else (8, 60)
    text = [HEAD]
    for i in range(links):
        body = " ".join("w%d" % (400 + (i * 7 + j) % 400) for j in range(words))
        text.append(("/p%d p%d %s def\r\n" % (i, i + 1, body)).encode())
    text = b"".join(text)
    k = 0
    while len(text) < size - 40 and k < 398:
        text += ("/w%d p%d 2 3 def\r\np0\r\n" % (799 - k, (k * 13) % links)).encode()
        k += 1
    s["adversarial_redefinitions.eps"] = text
    # Lines of digits alone run together into one statement after another.
    digits = b"1234567890" * 12 + b"\r\n"
    s["adversarial_digit_runs.eps"] = HEAD + digits * max(1, (size - len(HEAD)) // len(digits))
    # Long definitions of 500 names, then many statements ending in each.
    names = 600 if size >= (1 << 20) else 40
    table = [HEAD] + [("/n%d %s def\r\n" % (i, "x " * 40)).encode() for i in range(names)]
    body = b"".join(table)
    ends = b"a b c n%d\r\n" % (names - 1)
    s["adversarial_many_definitions.eps"] = body + ends * max(1, (size - len(body)) // len(ends))
    return s


def load_prefix(rbs, options=0, width=0, fault=NO_FAULT, lie=TRUTH):
    return (fault + lie + bytes([rbs & 255, rbs >> 8 & 255, options]) +
            width.to_bytes(4, "little", signed=True))


def fault(kind, at=0, variant=0):
    """A fault plan: kind and variant in the first byte, at in three more."""
    return bytes([kind | variant << 4]) + at.to_bytes(3, "little")


ALLOCATION, READS_END, READS_FAIL, READ_SHORT, OPEN, WRITE, HOST = 1, 2, 3, 4, 5, 6, 7


def lifecycle():
    """Sequences of notifications and calls (see fuzz/targets/lifecycle_fuzz.cpp)."""
    def on(thread, op):
        return op | thread << 6
    return {
        "attach_identify_load_detach": bytes([0, 0, 5, 6, 7, 0, 8, 0, 1]),
        "late_thread_and_attached_thread": bytes([0, 0, on(1, 3), on(1, 7), 0, on(2, 2), 0, on(2, 8), 0,
                                                  on(1, 5), on(2, 6), on(1, 4), on(2, 4), 1]),
        "no_slot_then_attach": bytes([0, 1, 0, 0, 7, 0, 1]),
        "no_block_at_attach": bytes([0, 2, 0, 0, 8, 0, 1]),
        "no_module_name": bytes([0, 4, 7, 0, 8, 0, 1]),
        "name_cut_off": bytes([0, 8, 7, 0, 1]),
        "sibling_missing": bytes([0, 0x30, 7, 0, 8, 0, 1]),
        "second_process_attach": bytes([0, 0, on(1, 2), 0, 0, 0, on(1, 7), 0, 1, on(1, 8), 0, on(1, 4), 1]),
        "thread_block_refused": bytes([0, 0, on(1, 2), 1, on(1, 7), 1, on(1, 8), 0, on(1, 4), 1]),
        "attach_on_a_thread": bytes([on(1, 3), on(1, 0), 0, 7, 0, on(1, 7), 0, on(1, 1), on(1, 4)]),
        "sibling_path_too_long": bytes([0, 12, 7, 0, 8, 0, 1]),
        "slot_given_back_then_thread_attach": bytes([0, 0, 0, 0, 1, on(1, 2), 0, on(2, 3), on(2, 7), 0, 1]),
        "other_reasons": bytes([9, 0, 0, 0, 9, 251, 1]),
    }


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--large":
        big = adversarial(1 << 20)
        write(os.path.join(sys.argv[2], "identify_fuzz"), {n: NO_FAULT + d for n, d in big.items()})
        write(os.path.join(sys.argv[2], "load_fuzz"),
              {n: load_prefix(4096) + d for n, d in big.items()})
        return
    if len(sys.argv) == 3 and sys.argv[1] == "--previews":
        # The fixtures alone, nothing made by a program of the machine's, so
        # that every machine gets the same inputs.
        write(os.path.join(sys.argv[2], "load_fuzz"),
              {n: load_prefix(4096) + d for n, d in tiff_previews(False).items()})
        return
    epsfilter = sys.argv[1] if len(sys.argv) > 1 else None
    files = {}
    files.update(hand_made())
    files.update(tiff_previews())
    files.update(saved_files(epsfilter))
    files.update(adversarial(16 << 10))
    identify = {n: NO_FAULT + d for n, d in files.items()}
    # A few faults to start from: the scan's later allocations, and reads
    # that end, fail or fall short inside the statements or the preview.
    for name, plan in (("operands_by_name.eps", fault(ALLOCATION, 2)),
                       ("two_definitions.eps", fault(ALLOCATION, 3)),
                       ("depth_8.eps", fault(ALLOCATION, 1)),
                       ("bind_def_abbreviation.eps", fault(ALLOCATION, 4)),
                       ("saved_100x50.eps", fault(READS_END, 300)),
                       ("procedure_holds_image.eps", fault(READS_FAIL, 60)),
                       ("epstool_rgb24_tiff6p.eps", fault(READ_SHORT, 700)),
                       ("epstool_mono1_tiff4.eps", fault(ALLOCATION, 3)),
                       ("header_29.eps", fault(READ_SHORT, 10))):
        if name in files:
            identify["fault_" + name] = plan + files[name]
    write(os.path.join(CORPUS, "identify_fuzz"), identify)

    # The loader's seeds: each file behind a host set-up; chunk sizes vary.
    hosts = [load_prefix(4096), load_prefix(1), load_prefix(3, 0x12), load_prefix(7, 0x2c),
             load_prefix(64, 0x05, 2), load_prefix(0)]
    load = {}
    for name, data in files.items():
        # Picked by the name, so that a new seed leaves the others alone.
        load[name] = hosts[sum(name.encode()) % len(hosts)] + data
    load["geometry_wider_bitmap.eps"] = load_prefix(16, 0x01, 7) + files["depth_8.eps"]
    load["geometry_bitmap_width_overflow.eps"] = load_prefix(16, 0x01, 536870908) + files["depth_8.eps"]
    load["read_buffer_size_zero.eps"] = load_prefix(0) + files["depth_1.eps"]
    # Hosts whose getInfo lies (another format, a failure, other sizes) and
    # kernels and rowSinks that fail part way.
    lies = {"lie_format_63": bytes([1 | 1 << 3, 0, 0, 0]), "lie_failure": bytes([2 | 1 << 3, 0, 0, 0]),
            "lie_width": bytes([3, 5, 0, 0]), "lie_height": bytes([4, 0xff, 0xff, 0xff]),
            "lie_depth": bytes([5, 24, 0, 0]), "lie_format_0": bytes([1 | 2 << 3, 0, 0, 0])}
    for lie_name, lie in lies.items():
        load[lie_name + "_depth_8.eps"] = load_prefix(16, lie=lie) + files["depth_8.eps"]
    load["lie_format_16_preview.eps"] = load_prefix(16, lie=bytes([1, 0, 0, 0])) + files["epstool_mono1_tiff4.eps"]
    load["lie_format_63_short_file.eps"] = load_prefix(16, lie=bytes([1 | 1 << 3, 0, 0, 0])) + b"%!PS-Adobe"
    load["lie_format_63_open_fails.eps"] = (load_prefix(16, fault=fault(OPEN, 1), lie=bytes([1 | 1 << 3, 0, 0, 0]))
                                            + files["epstool_mono1_tiff4.eps"])
    for name, plan in (("alloc_read_buffer_depth_1.eps", fault(ALLOCATION, 2)),
                       ("alloc_row_depth_1.eps", fault(ALLOCATION, 3)),
                       ("open_fails_depth_4.eps", fault(OPEN, 1)),
                       ("reads_end_saved_61x2.eps", fault(READS_END, 700)),
                       ("reads_fail_saved_130x2.eps", fault(READS_FAIL, 900)),
                       ("read_short_depth_24_colorimage.eps", fault(READ_SHORT, 120)),
                       ("row_sink_stops_saved_3x2.eps", fault(HOST, 1, 1)),
                       ("row_sink_stops_preview.eps", fault(HOST, 3, 2))):
        source = name.split("_", 3)[-1] if not name.endswith("preview.eps") else "epstool_gray8_tiffgray.eps"
        for candidate in files:
            if name.endswith(candidate):
                source = candidate
        if source in files:
            load["fault_" + name] = load_prefix(7, fault=plan) + files[source]
    # The host-callback mode (fuzz/host_callbacks.h): bit 6 of the bitmap
    # byte, and six bytes of script behind the file: what getInfo does, then
    # what rowSink does at rows 1 to 5.
    callbacks = 0x40
    for name, source, script in (
            ("host_writes_its_own_file_depth_8.eps", "depth_8.eps", bytes([1 | 3 << 3, 1, 2 | 5 << 3, 1, 2, 1])),
            ("host_reenters_depth_8.eps", "depth_8.eps", bytes([3, 4, 5, 6, 3, 4])),
            ("host_starts_a_thread_depth_8.eps", "depth_8.eps", bytes([7, 7, 1, 0, 0, 0])),
            ("host_reenters_preview.eps", "epstool_gray8_tiffgray.eps", bytes([5, 5, 4, 3, 6, 1])),
            ("host_thread_and_files_preview.eps", "epstool_mono1_tiff4.eps", bytes([1, 7, 2, 1, 5, 7])),
            ("host_saves_inside_saved_3x2.eps", "saved_3x2.eps", bytes([6, 6, 2 | 1 << 3, 4, 0, 0]))):
        if source in files:
            load["callbacks_" + name] = load_prefix(4096, callbacks) + files[source] + script
    write(os.path.join(CORPUS, "load_fuzz"), load)

    # The reader's seeds: a terminator name (length byte, then the name),
    # then the text.
    statements = {}
    for name, data in files.items():
        if data.startswith(b"%!PS") and len(data) < 20000:
            statements[name] = NO_FAULT + b"\x00" + data
    bd = b"\x02bd"
    statements["terminator_bd.ps"] = NO_FAULT + bd + lines("/im /image bd", "/x 100 bd", "/a /b c bd", "more",
                                                "/p {x bd} bd", "bd", "/a xbd", "/a /b def", "x")
    statements["terminator_long.ps"] = NO_FAULT + b"\x0fabcdefghijklmno" + lines("/x 1 abcdefghijklmno", "y")
    statements["cr_then_other.ps"] = NO_FAULT + b"\x00" + b"/a 1\rdef\r\nx\n\rgsave"
    statements["words_blanks.ps"] = NO_FAULT + b"\x00" + lines(" a", "a ", "a  b", "a\tb", "  gsave", "\t\tgrestore")
    statements["reads_end_inside_a_word.ps"] = fault(READS_END, 7) + b"\x00" + lines("/abc def", "x")
    statements["reads_fail_behind_a_closing_word.ps"] = fault(READS_FAIL, 12) + bd + lines("/x 100 bd /y 2 bd")
    write(os.path.join(CORPUS, "statements_fuzz"), statements)

    # The decoders' seeds: row length and chunk length, then sample text.
    def hexseed(row, chunk, text):
        return bytes([(row - 1) & 255, (row - 1) >> 8 & 255, chunk - 1]) + text
    saved = files.get("saved_130x2.eps", b"")
    samples = saved[saved.find(b"dopic\r\n") + 7:] if saved else b"00FF" * 80
    wide = b"".join(("%02X" % (i & 255)).encode() for i in range(600))
    decode = {
        "saved_rows_130.hex": hexseed(130, 64, samples),
        "saved_rows_chunk_7.hex": hexseed(130, 7, samples),
        "wide_row_one_chunk.hex": hexseed(600, 256, wide),
        "blanks_thick.hex": hexseed(16, 33, b" 0 1\r\n2 3  4\r5\n6 " * 20),
        "pair_split_by_line_end.hex": hexseed(3, 5, b"F\r\nF0\r\n0A\r\nB" * 10),
        "lower_case_tabs_high.hex": hexseed(5, 17, b"0aa01fAa\t\t\x80\xff\xa0zz" * 8),
        "digits_only_long.hex": hexseed(40, 256, b"0123456789ABCDEF" * 40),
        "text_ends_inside_pair.hex": hexseed(8, 3, b"00112233445566778"),
    }
    write(os.path.join(CORPUS, "hex_decode_fuzz"), decode)

    # The writer's seeds: width, height, converted size, row order and short
    # writes, then pixels.
    def saveseed(w, h, converted=0, order=0, budget=None, plan=NO_FAULT):
        flags = order | (2 if budget is not None else 0)
        b = budget or 0
        return plan + bytes([w, h, converted, flags, b & 255, b >> 8 & 255]) + bytes(range(0, 256, 7))
    save = {
        "ramp_4x2.bin": saveseed(4, 2),
        "bottom_up_7x9.bin": saveseed(7, 9, order=1),
        "row_of_60.bin": saveseed(60, 2),
        "row_of_61_converted_to_120.bin": saveseed(61, 3, converted=5),
        "converted_to_nothing.bin": saveseed(5, 5, converted=6 | 0x20),
        "no_rows.bin": saveseed(9, 0),
        "short_in_the_header.bin": saveseed(10, 2, budget=100),
        "short_in_a_row.bin": saveseed(200, 3, budget=700),
        "line_buffer_refused.bin": saveseed(4, 2, plan=fault(ALLOCATION, 1)),
        "create_refused.bin": saveseed(4, 2, plan=fault(OPEN, 1)),
        "write_fails_in_a_row.bin": saveseed(130, 2, plan=fault(WRITE, 21, 0)),
        "write_short_in_the_trailer.bin": saveseed(3, 2, plan=fault(WRITE, 22, 3)),
        "convert_row_fails.bin": saveseed(5, 4, plan=fault(HOST, 2 << 2, 1)),
        "begin_conversion_fails.bin": saveseed(5, 4, plan=fault(HOST, 1, 2)),
        "begin_conversion_answers_2.bin": saveseed(5, 0, plan=fault(HOST, 1, 1)),
        "no_row_buffer.bin": saveseed(5, 3, plan=fault(HOST, 2)),
        "no_row_buffer_no_rows.bin": saveseed(5, 0, plan=fault(HOST, 2)),
        "no_converted_bitmap.bin": saveseed(5, 3, plan=fault(HOST, 3)),
    }
    write(os.path.join(CORPUS, "save_fuzz"), save)
    write(os.path.join(CORPUS, "lifecycle_fuzz"), lifecycle())


if __name__ == "__main__":
    main()
