# Compares a picture with a rendering of it made k times larger on each side:
# the sample at the centre of each k x k cell of the rendering must be within
# tol grey levels of the picture's sample. Both files are plain PGM (P2).
# Usage: awk -v k=K -v tol=T -f cells.awk picture.plain rendering.plain
FNR == NR { for (i = 1; i <= NF; i++) a[++na] = $i; next }
{ for (i = 1; i <= NF; i++) b[++nb] = $i }
END {
    if (a[1] != "P2" || b[1] != "P2") { print "not plain PGM"; exit 1 }
    w = a[2]; h = a[3]; rw = b[2]; rh = b[3]
    if (rw != w * k || rh != h * k) {
        printf "size %dx%d, expected %dx%d\n", rw, rh, w * k, h * k; exit 1
    }
    bad = 0; worst = 0
    for (y = 0; y < h; y++) for (x = 0; x < w; x++) {
        v = a[5 + y * w + x]
        r = b[5 + (y * k + int(k / 2)) * rw + x * k + int(k / 2)]
        d = v - r; if (d < 0) d = -d
        if (d > worst) worst = d
        if (d > tol && bad++ < 5) printf "pixel %d,%d: %d, rendered %d\n", x, y, v, r
    }
    if (bad) { printf "%d pixels off (worst by %d)\n", bad, worst; exit 1 }
}
