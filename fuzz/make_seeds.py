#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets.

  python3 fuzz/make_seeds.py EPSFILTER          the committed seeds
  python3 fuzz/make_seeds.py --large DIR        1 MB adversarial texts for
                                                the identify and load targets

EPSFILTER is a built epsfilter program; the files the module's own writer
makes come from it. Every other seed is made here: one file for each depth
and each statement form the scan knows, a few of epstool's TIFF-preview
files from tests/fixtures/tiff, and texts that would make an unbounded scan
do unbounded work. Inputs that found faults are kept in the corpus folders
under names of their own and are never rewritten here.
"""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
HEAD = b"%!PS-Adobe-3.0 EPSF-3.0\r\n"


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
    s["depth_2_refused.eps"] = ps(image(4, 2, 2), "FFFF", "0000")
    s["depth_16_refused.eps"] = ps(image(2, 2, 16), "FFFFFFFF", "00000000")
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


def tiff_previews():
    s = {}
    fixtures = os.path.join(ROOT, "tests", "fixtures", "tiff")
    for name in ("mono1_tiff4.eps", "rgb24_tiff6p.eps", "gray_rgb24_tiff6u.eps",
                 "unsupported_ccitt_tiffg4.eps"):
        path = os.path.join(fixtures, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                s["epstool_" + name] = f.read()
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


def load_prefix(rbs, options=0, width=0):
    return bytes([rbs & 255, rbs >> 8 & 255, options]) + width.to_bytes(4, "little", signed=True)


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--large":
        big = adversarial(1 << 20)
        write(os.path.join(sys.argv[2], "identify_fuzz"), big)
        write(os.path.join(sys.argv[2], "load_fuzz"),
              {n: load_prefix(4096) + d for n, d in big.items()})
        return
    epsfilter = sys.argv[1] if len(sys.argv) > 1 else None
    files = {}
    files.update(hand_made())
    files.update(tiff_previews())
    files.update(saved_files(epsfilter))
    files.update(adversarial(16 << 10))
    write(os.path.join(CORPUS, "identify_fuzz"), files)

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
    write(os.path.join(CORPUS, "load_fuzz"), load)

    # The reader's seeds: a terminator name (length byte, then the name),
    # then the text.
    statements = {}
    for name, data in files.items():
        if data.startswith(b"%!PS") and len(data) < 20000:
            statements[name] = b"\x00" + data
    bd = b"\x02bd"
    statements["terminator_bd.ps"] = bd + lines("/im /image bd", "/x 100 bd", "/a /b c bd", "more",
                                                "/p {x bd} bd", "bd", "/a xbd", "/a /b def", "x")
    statements["terminator_long.ps"] = b"\x0fabcdefghijklmno" + lines("/x 1 abcdefghijklmno", "y")
    statements["cr_then_other.ps"] = b"\x00" + b"/a 1\rdef\r\nx\n\rgsave"
    statements["words_blanks.ps"] = b"\x00" + lines(" a", "a ", "a  b", "a\tb", "  gsave", "\t\tgrestore")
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
    def saveseed(w, h, converted=0, order=0, budget=None):
        flags = order | (2 if budget is not None else 0)
        b = budget or 0
        return bytes([w, h, converted, flags, b & 255, b >> 8 & 255]) + bytes(range(0, 256, 7))
    save = {
        "ramp_4x2.bin": saveseed(4, 2),
        "bottom_up_7x9.bin": saveseed(7, 9, order=1),
        "row_of_60.bin": saveseed(60, 2),
        "row_of_61_converted_to_120.bin": saveseed(61, 3, converted=5),
        "converted_to_nothing.bin": saveseed(5, 5, converted=6 | 0x20),
        "no_rows.bin": saveseed(9, 0),
        "short_in_the_header.bin": saveseed(10, 2, budget=100),
        "short_in_a_row.bin": saveseed(200, 3, budget=700),
    }
    write(os.path.join(CORPUS, "save_fuzz"), save)


if __name__ == "__main__":
    main()
