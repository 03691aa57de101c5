// A workload runs the entry point a fixed number of times and prints the
// bytes it covered, so that a count of instructions divides into a count
// per byte. With --file the picture goes through a disk file instead of an
// in-memory one, and the rows are never kept: what such a process holds at
// its peak is the module's working memory and the kernel's buffers.
#include "bench/workloads.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bench/bench_host.h"
#include "bench/pictures.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "tests/support/test_files.h"

namespace {

struct Options {
    const char *file = nullptr;
    int repeat = 1;
    uint32_t chunk = 64 * 1024;
};

// Arguments that match no option are passed over without a message, and the last of a repeated
// option wins.
Options parseOptions(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (!strncmp(argv[i], "--file=", 7))
            o.file = argv[i] + 7;
        else if (!strncmp(argv[i], "--repeat=", 9))
            o.repeat = atoi(argv[i] + 9);
        else if (!strncmp(argv[i], "--chunk=", 8))
            o.chunk = (uint32_t)strtoul(argv[i] + 8, nullptr, 10);
    }
    // atoi gives 0 for text that is no number, so such a --repeat still runs the workload once.
    if (o.repeat < 1)
        o.repeat = 1;
    return o;
}

// "W" or "W:H" after the kind's colon.
bool parseSize(const char *text, int32_t *width, int32_t *height) {
    char *end = nullptr;
    long w = strtol(text, &end, 10);
    // A lone W means a square: "640" gives 640 x 640, "640:480" gives 640 x 480.
    long h = w;
    if (*end == ':')
        h = strtol(end + 1, &end, 10);
    // Text left over, as in "64x", is refused; empty text, or nothing after the colon, parses as 0
    // and fails the lower bound. The outputs are written only on success.
    if (*end || w < 1 || h < 1 || w > 100000 || h > 100000)
        return false;
    *width = (int32_t)w;
    *height = (int32_t)h;
    return true;
}

int loadWorkload(const char *size, const Options &o) {
    int32_t width = 0, height = 0;
    std::string name = "mem:workload.eps";
    EpsText eps;
    PicturePattern pattern;
    if (o.file) {
        name = o.file;  // as it is on disk; its sizes come from its own header
    } else {
        if (!parseSize(size, &width, &height))
            return 2;
        pattern = makePattern(width);
        eps = writerText(pattern, width, height);
        kctlMemFileView(name.c_str(), eps.text.data(), (uint32_t)eps.text.size());
    }
    RowTally tally;
    int32_t rc = RC_OK;
    for (int i = 0; i < o.repeat && rc == RC_OK; ++i)
        rc = loadOnce(name.c_str(), o.chunk, &tally);
    // With --file eps stays empty, so hex_bytes is 0. Otherwise it is one picture's sample text
    // times the repeats: for 64 x 64, a row takes 128 digits and two line ends, 132 bytes, so ten
    // loads give 84480.
    printf("load rc=%d rows=%d hex_bytes=%llu\n", rc, tally.rows,
           (unsigned long long)(eps.sampleBytes * (uint64_t)o.repeat));
    return rc == RC_OK ? 0 : 1;
}

int saveWorkload(const char *size, const Options &o) {
    int32_t width = 0, height = 0;
    if (!parseSize(size, &width, &height))
        return 2;
    PicturePattern pattern = makePattern(width);
    const char *name = o.file ? o.file : "mem:workload-save.eps";
    int32_t rc = RC_OK;
    for (int i = 0; i < o.repeat && rc == RC_OK; ++i)
        rc = saveOnce(name, pattern, width, height);
    // The size is taken once, after the last save, and multiplied by the repeats: each save gets
    // the same pattern and dimensions, so one length stands for all.
    uint64_t written = 0;
    if (!o.file) {
        const void *data = nullptr;
        uint32_t bytes = 0;
        kctlMemFileGet(name, &data, &bytes);
        written = bytes;
    } else {
        FILE *f = fopen(name, "rb");
        if (f) {
            fseek(f, 0, SEEK_END);
            written = (uint64_t)ftell(f);
            fclose(f);
        }
    }
    printf("save rc=%d eps_bytes=%llu\n", rc, (unsigned long long)(written * (uint64_t)o.repeat));
    return rc == RC_OK ? 0 : 1;
}

int infoWorkload(const char *which, const Options &o) {
    std::string text;
    uint64_t scanned = 0;
    if (!strcmp(which, "writer")) {
        // Two rows are enough here: the header still announces 4000 x 4000, and scanned counts
        // just the bytes up to the first sample digit.
        EpsText eps = writerText(makePattern(4000), 4000, 4000, 2);
        text = eps.text;
        scanned = eps.headerBytes;
    } else if (!strncmp(which, "defs:", 5)) {
        // Counts below 3, and text that atoi reads as 0, are raised to 3 by definitionsText.
        text = definitionsText(atoi(which + 5), 640, 480, &scanned);
    } else {
        return 2;
    }
    kctlMemFileSet("mem:workload.ps", text.data(), (uint32_t)text.size());
    int32_t handle = krnOpen("mem:workload.ps", KRN_OPEN_READ, KRN_MODE_READ);
    if (handle < 0)
        return 1;
    ImageInfo info{};
    int32_t rc = RC_OK;
    // One handle serves all the repeats, so opening and closing stay outside the repeated work.
    for (int i = 0; i < o.repeat && rc == RC_OK; ++i)
        rc = infoOnce(handle, &info);
    krnClose(handle);
    printf("info rc=%d width=%d height=%d header_bytes=%llu\n", rc, info.width, info.height,
           (unsigned long long)(scanned * (uint64_t)o.repeat));
    return rc == RC_OK ? 0 : 1;
}

// Writes the text that loadWorkload would build for the same size, so that a later "load" with
// --file can read it without building it in its own memory.
int textWorkload(const char *size, const Options &o) {
    int32_t width = 0, height = 0;
    if (!o.file || !parseSize(size, &width, &height))
        return 2;
    EpsText eps = writerText(makePattern(width), width, height);
    if (!vxtest::writeFile(o.file, eps.text))
        return 1;
    printf("text bytes=%llu\n", (unsigned long long)eps.text.size());
    return 0;
}

}  // namespace

int runWorkload(const char *workload, int argc, char **argv) {
    Options o = parseOptions(argc, argv);
    // The bare name is accepted only with --file; without it, "load" matches none of the prefixes
    // below and ends as unknown. "load:W" with --file reads the file and ignores W.
    if (!strcmp(workload, "load") && o.file)
        return loadWorkload("", o);
    if (!strncmp(workload, "load:", 5))
        return loadWorkload(workload + 5, o);
    if (!strncmp(workload, "save:", 5))
        return saveWorkload(workload + 5, o);
    if (!strncmp(workload, "info:", 5))
        return infoWorkload(workload + 5, o);
    if (!strncmp(workload, "text:", 5))
        return textWorkload(workload + 5, o);
    fprintf(stderr, "unknown workload %s\n", workload);
    return 2;
}
