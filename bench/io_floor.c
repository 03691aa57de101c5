/* vxfloor IN OUT BYTES: the least a program that reads IN and writes OUT
 * must do, in one small process: IN read to its end (and dropped), then
 * OUT opened as a shell's > opens it (made, or cut to nothing) and BYTES
 * bytes written to it, in the same 1 MiB writes the buffer holds. No shell
 * and no second program, whose starts would be counted against the filter.
 * bench/floor.sh times it beside epsfilter, BYTES being the size of the
 * file epsfilter writes. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { CHUNK = 1 << 20 };

static char buffer[CHUNK];

static int fail(const char *what) {
    fprintf(stderr, "vxfloor: %s: %s\n", what, strerror(errno));
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: vxfloor IN OUT BYTES\n");
        return 2;
    }
    char *end;
    errno = 0;
    const unsigned long long bytes = strtoull(argv[3], &end, 10);
    if (errno || *end || end == argv[3]) {
        fprintf(stderr, "vxfloor: not a size: %s\n", argv[3]);
        return 2;
    }
    const int in = open(argv[1], O_RDONLY);
    if (in < 0)
        return fail(argv[1]);
    for (;;) {
        const ssize_t got = read(in, buffer, CHUNK);
        if (got < 0)
            return fail(argv[1]);
        if (got == 0)
            break;
    }
    close(in);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        return fail(argv[2]);
    unsigned long long left = bytes;
    while (left > 0) {
        const size_t n = left < CHUNK ? (size_t)left : CHUNK;
        const ssize_t put = write(out, buffer, n);
        if (put < 0)
            return fail(argv[2]);
        left -= (unsigned long long)put;
    }
    if (close(out) != 0)
        return fail(argv[2]);
    return 0;
}
