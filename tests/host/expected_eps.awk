# The EPS text that saving an 8-bit grey picture gives, written out from the
# file format alone: 19 header lines, each row as upper-case hex digits in
# lines of at most 120 (a row that fills its last line whole is followed by
# an empty line), then the trailer; every line ends in CR LF. An independent
# oracle: the writer's layout again, apart from its code, on purpose.
# Usage: awk -f expected_eps.awk picture.plain   (plain PGM, maxval 255)
{ for (i = 1; i <= NF; i++) t[++n] = $i }
END {
    w = t[2]; h = t[3]; pw = int(w * 5 / 4); ph = int(h * 5 / 4)
    e = "\r\n"
    printf "%%!PS-Adobe-3.0 EPSF-3.0%s%%%%TemplateBox:0 0 %d %d%s", e, w, h, e
    printf "%%%%BoundingBox: 0 0 %d %d%s%%%%PageOrigin:0 0%s", pw, ph, e, e
    printf "/width %d def%s/height %d def%s", w, e, h, e
    printf "/pixwidth %d def%s/pixheight %d def%s", pw, e, ph, e
    printf "/picstr width string def%s/dopic {%sgsave%swidth height 8%s", e, e, e, e
    printf "[width 0 0 height neg 0 height]%s{currentfile picstr readhexstring pop}%s", e, e
    printf "image%sgrestore%s} def%spixwidth pixheight scale%sdopic%s", e, e, e, e, e
    for (y = 0; y < h; y++) {
        for (x = 0; x < w; x++) {
            printf "%02X", t[5 + y * w + x]
            if (x % 60 == 59) printf "%s", e
        }
        printf "%s", e
    }
    printf "%%%%Trailer%sshowpage%s", e, e
}
