// epsfilter save: a netpbm picture becomes the host bitmap, and fltSave
// writes it through the host's grey conversion, which reads the picture's
// rows from its file as they are asked for. The module writes a new file
// beside the output, which takes the output's name only when the save
// succeeded: a save that fails leaves an earlier output as it was.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "host/commands.h"
#include "host/grey_conversion.h"
#include "host/netpbm_read.h"
#include "host/output_file.h"
#include "host/result_names.h"
#include "host/standard_streams.h"
#include "host/temporary_file.h"
#include "host_services.h"

namespace {

// The picture's file: a named file, or the standard input. Rows asked for
// bottom row first are read backwards, which a pipe cannot do, so such a
// stream is copied whole into a temporary file first.
struct PictureFile {
    FILE *file = nullptr;
    bool own = false;
    bool named = false;  // a file of its own name, untouched so far

    ~PictureFile() {
        if (own && file)
            fclose(file);
    }

    // The input is opened once, as info and load open theirs: a FIFO, a
    // descriptor given as /dev/fd/N and the standard input alike.
    std::string open(const std::string &name, bool readBackwards) {
        int fd = -1;
        bool ownFd = false;
        const std::string refused = openInput(name, fd, ownFd);
        if (!refused.empty())
            return refused;
        FILE *from = stdin;
        if (fd != 0 || ownFd) {
            // A descriptor the host did not open stays open for its owner.
            const int mine = ownFd ? fd : dupDescriptor(fd);
            file = mine < 0 ? nullptr : fdopen(mine, "rb");
            if (!file) {
                const int why = errno;
                closeDescriptor(mine);
                return cannot("open", why);
            }
            own = true;
            named = ownFd;
            if (!readBackwards || streamSeeks(file))
                return std::string();
            from = file;  // a FIFO or a device
        } else if (!readBackwards || streamSeeks(stdin)) {
            file = stdin;
            return std::string();
        }
        // In the temporary folder every other copy goes to (the C runtime's
        // tmpfile writes into the root of the drive under Windows).
        int why = 0;
        const int copied = makeUnnamedFile(why);
        FILE *copy = copied < 0 ? nullptr : fdopen(copied, "w+b");
        if (!copy) {
            if (copied >= 0) {
                why = errno;
                closeDescriptor(copied);
            }
            return cannot("make a temporary copy", why);
        }
        std::vector<char> chunk((size_t)1 << 16);
        size_t n;
        std::string error;
        while (error.empty() && (n = fread(chunk.data(), 1, chunk.size(), from)) > 0)
            if (fwrite(chunk.data(), 1, n, copy) != n)
                error = cannot("make a temporary copy", errno);
        if (error.empty() && ferror(from))
            error = cannot("read", errno);
        if (error.empty() && (fflush(copy) != 0 || fseek(copy, 0, SEEK_SET) != 0))
            error = cannot("make a temporary copy", errno);
        if (own)
            fclose(file);
        file = copy;
        own = true;
        named = false;
        return error;
    }

    // The picture is read: under Windows an output of the same name can
    // take its place only once no handle holds it.
    void close() {
        if (own && file)
            fclose(file);
        file = nullptr;
        own = false;
    }
};

// The output file under the host's own name, while the module writes it.
class BoundOutput {
public:
    ~BoundOutput() { release(); }
    std::string bind(int fd, bool seeks) {
        if (!khostBindDescriptor(kName, fd, seeks ? 1 : 0))
            return "cannot hand the output to the module";
        bound_ = true;
        return std::string();
    }
    const char *moduleName() const { return kName; }
    void release() {
        if (bound_)
            khostUnbindDescriptor(kName);
        bound_ = false;
    }

private:
    static constexpr const char *kName = "epsfilter:output";
    bool bound_ = false;
};

// netpbm streams may hold several pictures one after the other; EPS holds
// one, so only the first is written, and the user hears of the others.
void warnOfMorePictures(const std::string &in, PictureSource &source) {
    if (source.rows.morePictures())
        reportFailure(in, "warning: more than one picture; only the first is saved");
}

std::string saveFailureWords(int32_t rc, int systemError) {
    switch (rc) {
    case RC_OUT_OF_MEMORY:
        return "out of memory";
    case RC_SHORT_WRITE:
        return cannot("write", systemError);
    case RC_CREATE_FAILED:
        return cannot("create", systemError);
    case RC_UNSUPPORTED_DEPTH:
        return "the module writes 8-bit grey only";
    }
    return std::string();
}

}  // namespace

int runSave(const LoadedModule &module, const std::string &in, const std::string &out,
            bool bottomUp) {
    // Rows are read as the writer asks for them, so a picture of any height
    // is held one row at a time; a big buffer keeps the reads few. It
    // outlives the file it serves; the standard input keeps its own.
    std::vector<char> inputBuffer((size_t)1 << 18);
    PictureFile input;
    std::string error = input.open(in, bottomUp);
    if (!error.empty()) {
        reportFailure(in, error);
        return EXIT_FAILED;
    }
    if (input.named)
        setvbuf(input.file, inputBuffer.data(), _IOFBF, inputBuffer.size());
    PictureSource source;
    error = source.rows.open(input.file);
    if (!error.empty()) {
        reportFailure(in, error);
        return EXIT_FAILED;
    }

    ReplacingOutput replaced;
    ModuleOutput stream;
    const bool toStream = isStandardStream(out);
    error = toStream ? stream.bind() : replaced.prepare(out);
    // The module writes into the file the host made, under a name of the
    // host's own: it creates and truncates nothing by a name of the user's.
    BoundOutput bound;
    if (error.empty() && !toStream)
        error = bound.bind(replaced.descriptor(), replaced.seeks());
    if (!error.empty()) {
        reportFailure(out, error);
        return EXIT_FAILED;
    }

    Bitmap bitmap;
    bindBitmap(bitmap, source, bottomUp ? 2 : 0);
    SaveRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = toStream ? stream.moduleName() : bound.moduleName();
    request.bitmap = &bitmap;
    request.bitsPerPixel = 8;
    request.beginConversion = beginGreyConversion;
    request.endConversion = endGreyConversion;
    request.convertRow = convertGreyRow;

    // The kernel buffers writes: one that fails only when the file is
    // closed is not seen by fltSave, and still means the file is incomplete.
    int32_t deferredBefore = khostDeferredWriteFailures();
    khostTakeSystemError();
    int32_t rc = module.fltSave(&request);
    if (rc >= 1 && khostDeferredWriteFailures() != deferredBefore)
        rc = RC_SHORT_WRITE;
    const int systemError = khostTakeSystemError();
    if (!source.error.empty()) {
        replaced.discard();
        reportFailure(in, source.error);
        return EXIT_FAILED;
    }
    if (rc < 1) {
        replaced.discard();
        // The standard output's failure reads as every command's.
        if (toStream && (rc == RC_SHORT_WRITE || rc == RC_CREATE_FAILED))
            standardOutputFailed(systemError);
        else
            reportFailure(out, explainResult(rc, saveFailureWords(rc, systemError)));
        return EXIT_FAILED;
    }
    bound.release();
    warnOfMorePictures(in, source);
    input.close();
    error = replaced.commit();
    if (!error.empty()) {
        reportFailure(out, error);
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}
