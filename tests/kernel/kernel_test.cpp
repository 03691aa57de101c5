// The stand-in kernel is the ground the module's tests stand on: its
// positions must be exact, its controls must do what they say, and the
// routine exchange must stay on the calling thread.
#include "host_services.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "test_support.h"
#include "case_name.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

using vxtest::scratchPath;

struct FileCase {
    const char *name;
    bool memory;
};

// 'a' to 'z' over and over, so that a byte read from the wrong place shows.
std::string letters(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += char('a' + i % 26);
    return text;
}

class KernelFiles : public ::testing::TestWithParam<FileCase> {
protected:
    std::string path() const {
        return GetParam().memory ? std::string("mem:") + GetParam().name
                                 : scratchPath(GetParam().name);
    }
    void SetUp() override { kctlReset(); }
};

TEST_P(KernelFiles, WriteThenReadBackWithExactPositions) {
    vxtest::KernelLedger ledger;
    std::string p = path();
    int32_t h = krnOpen(p.c_str(), KRN_OPEN_CREATE, KRN_MODE_WRITE);
    ASSERT_GE(h, 0);
    const std::string text = letters(200000);
    ASSERT_EQ(krnWrite(h, text.data(), 100000), 100000);
    ASSERT_EQ(krnWrite(h, text.data() + 100000, 100000), 100000);
    ASSERT_EQ(krnClose(h), 0);

    h = krnOpen(p.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
    ASSERT_GE(h, 0);
    char c = 0;
    // One byte at a time across the buffer border, with the scan's seek back.
    for (int i = 0; i < 70000; ++i) {
        ASSERT_EQ(krnRead(h, &c, 1), 1);
        ASSERT_EQ(c, text[i]);
        if (i % 1000 == 999) {
            ASSERT_EQ(krnRead(h, &c, 1), 1);
            ASSERT_EQ(krnSeek(h, -1, KRN_SEEK_CUR), i + 1);
        }
    }
    EXPECT_EQ(krnSeek(h, 0, KRN_SEEK_CUR), 70000);
    EXPECT_EQ(krnSeek(h, -8, KRN_SEEK_END), 200000 - 8);
    char tail[16] = {};
    EXPECT_EQ(krnRead(h, tail, 16), 8);
    EXPECT_EQ(std::string(tail, 8), text.substr(200000 - 8));
    EXPECT_EQ(krnRead(h, tail, 16), 0);
    EXPECT_EQ(krnSeek(h, 5, KRN_SEEK_SET), 5);
    std::string big(150000, '\0');
    EXPECT_EQ(krnRead(h, &big[0], 150000), 150000);
    EXPECT_EQ(big, text.substr(5, 150000));
    EXPECT_EQ(krnSeek(h, -1, KRN_SEEK_SET), -1);
    EXPECT_EQ(krnClose(h), 0);
    EXPECT_EQ(krnClose(h), -1);
    ledger.expectSame();
    if (GetParam().memory)
        kctlMemFileRemove(p.c_str());
}

// A read leaves the bytes after it ready to take: a write over them, or one
// that grows the file (and may move its bytes), must not leave the old ones.
TEST_P(KernelFiles, ReadsWhatWasWrittenOverTheBytesAhead) {
    std::string p = path();
    int32_t h = krnOpen(p.c_str(), KRN_OPEN_CREATE, KRN_MODE_WRITE);
    ASSERT_GE(h, 0);
    const std::string text = letters(100);
    ASSERT_EQ(krnWrite(h, text.data(), 100), 100);
    ASSERT_EQ(krnSeek(h, 0, KRN_SEEK_SET), 0);
    char c = 0;
    ASSERT_EQ(krnRead(h, &c, 1), 1);
    ASSERT_EQ(krnWrite(h, "XY", 2), 2);
    EXPECT_EQ(krnRead(h, &c, 1), 1);
    EXPECT_EQ(c, text[3]);
    ASSERT_EQ(krnSeek(h, 90, KRN_SEEK_SET), 90);
    ASSERT_EQ(krnRead(h, &c, 1), 1);
    const std::string more(200, 'Z');
    ASSERT_EQ(krnWrite(h, more.data(), 200), 200);
    EXPECT_EQ(krnRead(h, &c, 1), 0);
    EXPECT_EQ(krnSeek(h, 0, KRN_SEEK_CUR), 291);
    EXPECT_EQ(krnClose(h), 0);
    if (GetParam().memory)
        kctlMemFileRemove(p.c_str());
}

// A step of a file's life: write `n` bytes, seek to `n`, read `n` bytes at
// once, or read `n` bytes one call a byte (the scan's way).
struct Step {
    enum Kind { Write, Seek, Read, ReadBytes } kind;
    int n;
};

struct StepsCase {
    const char *what;
    std::vector<Step> steps;
};

// Writes of every size against the buffer (a line that fits, one that fills
// it, a buffer's worth or more with and without bytes pending), reads between
// them, and the whole file read back at the end: each checked against the
// bytes the steps make.
TEST_P(KernelFiles, AgreesWithWhatTheStepsMake) {
    const Step::Kind W = Step::Write, S = Step::Seek, R = Step::Read, B = Step::ReadBytes;
    std::vector<Step> lines;
    for (int i = 0; i < 1200; ++i)
        lines.push_back({W, 122});  // the writer's lines, over two buffers
    // clang-format off
    const StepsCase cases[] = {
        {"lines", lines},
        {"a large write with nothing pending", {{W, 200000}}},
        {"a large write after a line", {{W, 10}, {W, 200000}, {W, 5}}},
        {"exactly a buffer, twice", {{W, 65536}, {W, 65536}, {W, 1}}},
        {"a write that fills the buffer and leaves less than one", {{W, 65000}, {W, 1000}, {W, 3}}},
        {"a write that fills it and leaves more than one", {{W, 65000}, {W, 140000}, {W, 3}}},
        {"over the read-ahead",
         {{W, 300000}, {S, 0}, {B, 10}, {S, 5}, {W, 100000}, {B, 3}, {S, 7}, {W, 3}, {B, 2}}},
        {"back into pending bytes", {{W, 1000}, {S, 500}, {W, 10}, {B, 4}, {W, 600}}},
        {"reads between lines",
         {{W, 122}, {S, 0}, {R, 100}, {W, 122}, {S, 150}, {B, 1}, {S, 122}, {R, 50}, {W, 70000},
          {S, 3}, {B, 1}}},
        {"past the end", {{W, 10}, {S, 100}, {W, 70000}, {S, 50}, {R, 100}}},
        {"chunks behind a header read byte by byte, then bytes and chunks again",
         {{W, 300000}, {S, 0}, {B, 700}, {R, 65536}, {R, 65536}, {B, 3}, {R, 65536}, {R, 65536},
          {R, 65536}, {R, 65536}}},
    };
    // clang-format on
    const std::string source = letters(400000);
    for (const StepsCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = path();
        int32_t h = krnOpen(p.c_str(), KRN_OPEN_CREATE, KRN_MODE_WRITE);
        ASSERT_GE(h, 0);
        std::string model;
        size_t pos = 0, from = 0;  // `from`: where in `source` the next write's bytes start
        for (const Step &s : c.steps) {
            switch (s.kind) {
            case Step::Write:
                ASSERT_EQ(krnWrite(h, source.data() + from, (uint32_t)s.n), s.n);
                if (model.size() < pos + s.n)
                    model.resize(pos + s.n, '\0');
                model.replace(pos, (size_t)s.n, source, from, (size_t)s.n);
                pos += (size_t)s.n;
                from = (from + (size_t)s.n) % 26 + 1;  // the next write's bytes differ
                break;
            case Step::Seek:
                ASSERT_EQ(krnSeek(h, s.n, KRN_SEEK_SET), s.n);
                pos = (size_t)s.n;
                break;
            case Step::Read: {
                std::string got((size_t)s.n, '\0');
                const int32_t n = krnRead(h, &got[0], (uint32_t)s.n);
                const size_t want =
                    pos < model.size() ? std::min(model.size() - pos, (size_t)s.n) : 0;
                ASSERT_EQ(n, (int32_t)want);
                EXPECT_EQ(got.substr(0, want), model.substr(pos, want));
                pos += want;
                break;
            }
            case Step::ReadBytes:
                for (int i = 0; i < s.n; ++i, ++pos) {
                    char ch = 0;
                    ASSERT_EQ(krnRead(h, &ch, 1), 1);
                    ASSERT_EQ(ch, model[pos]) << "at " << pos;
                }
                break;
            }
            ASSERT_EQ(krnSeek(h, 0, KRN_SEEK_CUR), (int32_t)pos);
        }
        ASSERT_EQ(krnClose(h), 0);
        h = krnOpen(p.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
        ASSERT_GE(h, 0);
        std::string back(model.size() + 1, '\0');
        EXPECT_EQ(krnRead(h, &back[0], (uint32_t)back.size()), (int32_t)model.size());
        back.resize(model.size());
        EXPECT_TRUE(back == model) << "the file differs from what the steps make";
        EXPECT_EQ(krnClose(h), 0);
        if (GetParam().memory)
            kctlMemFileRemove(p.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, KernelFiles,
                         ::testing::Values(FileCase{"disk.bin", false},
                                           FileCase{"memory.bin", true}),
                         [](const ::testing::TestParamInfo<FileCase> &i) {
                             return std::string(i.param.memory ? "Memory" : "Disk");
                         });

TEST(KernelControls, FailsTheNthAllocationAndCountsLiveBlocks) {
    kctlReset();
    int32_t live = kctlLiveBlocks();
    kctlFailAllocation(2);
    void *a = krnAlloc(10);
    void *b = krnAlloc(10);
    void *c = krnAllocBlock(24, 1);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    uint32_t size = 0, count = 0;
    kctlLastAllocBlock(&size, &count);
    EXPECT_EQ(size, 24u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(kctlLiveBlocks(), live + 2);
    krnFree(a);
    krnFree(c);
    krnFree(nullptr);
    EXPECT_EQ(kctlNullFrees(), 1);
    EXPECT_EQ(kctlLiveBlocks(), live);
}

TEST(KernelControls, ShortWritesAndEndingReads) {
    kctlReset();
    int32_t h = krnOpen("mem:short", KRN_OPEN_CREATE, KRN_MODE_WRITE);
    ASSERT_GE(h, 0);
    kctlShortWritesAfter(5);
    EXPECT_EQ(krnWrite(h, "abc", 3), 3);
    EXPECT_EQ(krnWrite(h, "defg", 4), 2);
    EXPECT_EQ(krnWrite(h, "h", 1), 0);
    kctlShortWritesAfter(-1);
    EXPECT_EQ(krnWrite(h, "ij", 2), 2);
    krnClose(h);
    const void *data;
    uint32_t size;
    ASSERT_EQ(kctlMemFileGet("mem:short", &data, &size), 1);
    EXPECT_EQ(std::string(static_cast<const char *>(data), size), "abcdeij");

    h = krnOpen("mem:short", KRN_OPEN_READ, KRN_MODE_READ);
    kctlReadsEndAfter(3);
    char buf[8];
    EXPECT_EQ(krnRead(h, buf, 2), 2);
    EXPECT_EQ(krnRead(h, buf, 2), 1);
    EXPECT_EQ(krnRead(h, buf, 2), 0);
    kctlReadsEndAfter(-1);
    krnClose(h);
    kctlMemFileRemove("mem:short");
}

TEST(KernelControls, DiskShortWriteBudgetAppliesToBufferedWrites) {
    kctlReset();
    std::string p = scratchPath("short.bin");
    int32_t h = krnOpen(p.c_str(), KRN_OPEN_CREATE, KRN_MODE_WRITE);
    kctlShortWritesAfter(4);
    EXPECT_EQ(krnWrite(h, "123456", 6), 4);
    kctlShortWritesAfter(-1);
    EXPECT_EQ(krnClose(h), 0);
    EXPECT_EQ(vxtest::readFile(p), "1234");
}

// Creating opens cut a file to nothing whatever it held before (an empty
// file is opened without the system's truncation, a file with bytes is cut),
// and an open for reading leaves the bytes alone.
TEST(KernelDiskOpen, CreatingOpensLeaveNothingOfTheOldBytes) {
    struct Case {
        const char *what;
        bool exists;
        const char *before;
        int32_t flags;
        const char *written, *after;
    };
    const Case cases[] = {
        {"a missing file", false, "", KRN_OPEN_CREATE, "new", "new"},
        {"an empty file", true, "", KRN_OPEN_CREATE, "new", "new"},
        {"a file with bytes", true, "old bytes, more of them", KRN_OPEN_CREATE, "new", "new"},
        {"a file with bytes, nothing written", true, "old bytes", KRN_OPEN_CREATE, "", ""},
        {"a file with bytes, opened for reading", true, "old bytes", KRN_OPEN_READ, "",
         "old bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kctlReset();
        const std::string p = scratchPath("truncated.bin");
        if (c.exists) {
            ASSERT_TRUE(vxtest::writeFile(p, c.before));
        }
        const int32_t h = krnOpen(p.c_str(), c.flags, KRN_MODE_WRITE);
        ASSERT_GE(h, 0);
        const uint32_t n = (uint32_t)strlen(c.written);
        if (n) {
            EXPECT_EQ(krnWrite(h, c.written, n), (int32_t)n);
        }
        EXPECT_EQ(krnSeek(h, 0, KRN_SEEK_END), (int32_t)strlen(c.after));
        EXPECT_EQ(krnClose(h), 0);
        EXPECT_EQ(vxtest::readFile(p), c.after);
    }
}

// A disk that refuses every write: a host's descriptor opened for reading
// only, bound to a name.
class RefusingDisk {
public:
    RefusingDisk() : name_(scratchPath("refusing.bin")) {
        vxtest::writeFile(name_, "");
#ifdef _WIN32
        fd_ = _open(name_.c_str(), _O_RDONLY | _O_BINARY);
#else
        fd_ = open(name_.c_str(), O_RDONLY);
#endif
        bound_ = fd_ >= 0 && khostBindDescriptor(name_.c_str(), fd_, 1) == 1;
    }
    ~RefusingDisk() {
        khostUnbindDescriptor(name_.c_str());
#ifdef _WIN32
        if (fd_ >= 0)
            _close(fd_);
#else
        if (fd_ >= 0)
            close(fd_);
#endif
    }
    bool bound() const { return bound_; }
    const char *name() const { return name_.c_str(); }

private:
    std::string name_;
    int fd_ = -1;
    bool bound_ = false;
};

// Which call learns that the disk refused: the write that had to send the
// buffer (short), or, for bytes still pending, the read, the seek to the end
// or the close that sent them (counted for the host, the close failing too).
TEST(KernelDiskFailures, TheCallThatSendsTheBytesTellsOrTheyAreCounted) {
    struct Case {
        const char *what;
        int firstWrite, secondWrite;  // the second's answer is 0 when the disk had to take bytes
        int32_t secondAnswer;
        enum { Close, Read, SeekEnd } then;
        int32_t closeAnswer, deferred;
    };
    const Case cases[] = {
        {"a line that fits, then close", 100, 0, 0, Case::Close, -1, 1},
        {"a write that fills the buffer", 100, 70000, 0, Case::Close, 0, 0},
        {"a large write with nothing pending", 0, 200000, 0, Case::Close, 0, 0},
        {"exactly a buffer", 0, 65536, 0, Case::Close, 0, 0},
        {"pending bytes, then a read", 100, 0, 0, Case::Read, 0, 1},
        {"pending bytes, then the end sought", 100, 0, 0, Case::SeekEnd, 0, 1},
    };
    const std::string source = letters(200000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kctlReset();
        RefusingDisk disk;
        ASSERT_TRUE(disk.bound());
        khostTakeSystemError();
        const int32_t deferredBefore = khostDeferredWriteFailures();
        int32_t h = krnOpen(disk.name(), KRN_OPEN_CREATE, KRN_MODE_WRITE);
        ASSERT_GE(h, 0);
        if (c.firstWrite) {
            EXPECT_EQ(krnWrite(h, source.data(), (uint32_t)c.firstWrite), c.firstWrite);
        }
        if (c.secondWrite) {
            EXPECT_EQ(krnWrite(h, source.data(), (uint32_t)c.secondWrite), c.secondAnswer);
            EXPECT_NE(khostTakeSystemError(), 0);
        }
        char ch = 0;
        if (c.then == Case::Read) {
            EXPECT_EQ(krnRead(h, &ch, 1), 0);  // nothing reached the file
        } else if (c.then == Case::SeekEnd) {
            EXPECT_EQ(krnSeek(h, 0, KRN_SEEK_END), 0);
        }
        EXPECT_EQ(krnClose(h), c.closeAnswer);
        EXPECT_EQ(khostDeferredWriteFailures() - deferredBefore, c.deferred);
        EXPECT_EQ(vxtest::readFile(disk.name()), "");
    }
}

// Behind bytes already pending, where a line goes straight into the buffer.
TEST(KernelControls, DiskShortWriteBudgetAppliesBehindPendingBytes) {
    kctlReset();
    std::string p = scratchPath("short.bin");
    int32_t h = krnOpen(p.c_str(), KRN_OPEN_CREATE, KRN_MODE_WRITE);
    EXPECT_EQ(krnWrite(h, "12", 2), 2);
    kctlShortWritesAfter(2);
    EXPECT_EQ(krnWrite(h, "3456", 4), 2);
    EXPECT_EQ(krnWrite(h, "7", 1), 0);
    kctlShortWritesAfter(-1);
    EXPECT_EQ(krnWrite(h, "8", 1), 1);
    EXPECT_EQ(krnClose(h), 0);
    EXPECT_EQ(vxtest::readFile(p), "12348");
}

TEST(KernelControls, OpenFailsForMissingFilesAndOnRequest) {
    kctlReset();
    EXPECT_LT(krnOpen(scratchPath("missing").c_str(), KRN_OPEN_READ, KRN_MODE_READ), 0);
    EXPECT_LT(krnOpen("mem:missing", KRN_OPEN_READ, KRN_MODE_READ), 0);
    kctlFailOpen(1);
    EXPECT_LT(krnOpen("mem:x", KRN_OPEN_CREATE, KRN_MODE_WRITE), 0);
    int32_t h = krnOpen("mem:x", KRN_OPEN_CREATE, KRN_MODE_WRITE);
    EXPECT_GE(h, 0);
    krnClose(h);
    kctlMemFileRemove("mem:x");
}

// khostMemoryEndsSeen moves only for what shows where a memory file ends: a
// read that comes short and a seek from the end; reads within the file and
// a disk file's end leave it alone, so a host may take an answer on a
// stream's first part as the whole stream's.
TEST(KernelHostServices, MemoryEndsSeenCountsOnlyWhatShowsTheEnd) {
    kctlReset();
    const std::string text = letters(100);
    kctlMemFileSet("mem:ends", text.data(), (uint32_t)text.size());
    ASSERT_TRUE(vxtest::writeFile(scratchPath("ends"), text));
    struct Step {
        const char *what;
        bool memory;
        int32_t seekTo, origin;  // origin -1: no seek
        uint32_t read;
        bool moves;
    };
    const Step steps[] = {
        {"a read within", true, 0, -1, 100, false},
        {"one byte at the last", true, 99, KRN_SEEK_SET, 1, false},
        {"a read past the end", true, 90, KRN_SEEK_SET, 20, true},
        {"one byte at the end", true, 100, KRN_SEEK_SET, 1, true},
        {"a seek from the end", true, -5, KRN_SEEK_END, 0, true},
        {"a disk file's short read", false, 90, KRN_SEEK_SET, 20, false},
    };
    for (const Step &step : steps) {
        const std::string name = step.memory ? std::string("mem:ends") : scratchPath("ends");
        const int32_t h = krnOpen(name.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
        ASSERT_GE(h, 0) << step.what;
        const int32_t before = khostMemoryEndsSeen();
        if (step.origin >= 0)
            krnSeek(h, step.seekTo, step.origin);
        // One byte goes the scan's way, through the read window.
        char buffer[128];
        if (step.read > 0)
            krnRead(h, buffer, step.read);
        EXPECT_EQ(khostMemoryEndsSeen() != before, step.moves) << step.what;
        krnClose(h);
    }
    kctlMemFileRemove("mem:ends");
}

// A host's stream: the bytes it read already, then a pipe read as the
// handle asks. Steps on one handle, each with the answer it must get; a read
// must bring the stream's own bytes from where it stands.
struct StreamStep {
    enum Kind { Seek, Read, Scan } kind;
    int32_t n;       // Seek: the offset; Read: the count; Scan: the position to reach
    int32_t origin;  // Seek only
    int32_t answer;  // Seek, Read: what the call gives
};

struct StreamCase {
    const char *name;
    uint32_t head;  // bytes served from memory before the pipe's
    std::vector<StreamStep> steps;
};

#ifdef _WIN32
int makePipe(int fds[2]) { return _pipe(fds, 1 << 16, _O_BINARY); }
#define vx_close_fd _close
#define vx_write_fd _write
#define vx_read_fd _read
#else
int makePipe(int fds[2]) { return pipe(fds); }
#define vx_close_fd close
#define vx_write_fd write
#define vx_read_fd read
#endif

class KernelStreams : public ::testing::TestWithParam<StreamCase> {};

const int32_t kStreamLength = 400000;

TEST_P(KernelStreams, ReadsOnceInOrderWithinTheWindow) {
    const StreamCase &c = GetParam();
    const std::string text = letters(kStreamLength);
    int fds[2];
    ASSERT_EQ(makePipe(fds), 0);
    // Written in cuts that match nothing of the kernel's, so the reads come
    // short wherever the pipe happens to be.
    std::thread writer([&] {
        for (size_t at = c.head; at < text.size(); at += 777) {
            const size_t n = text.size() - at < 777 ? text.size() - at : 777;
            if (vx_write_fd(fds[1], text.data() + at, (unsigned)n) != (int)n)
                break;
        }
        vx_close_fd(fds[1]);
    });
    ASSERT_EQ(khostServeStream("stream", text.data(), c.head, fds[0]), 1);
    const int32_t h = krnOpen("stream", KRN_OPEN_READ, KRN_MODE_READ);
    ASSERT_GE(h, 0);
    EXPECT_LT(krnOpen("stream", KRN_OPEN_READ, KRN_MODE_READ), 0) << "a second reader";
    int32_t at = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const StreamStep &step = c.steps[i];
        if (step.kind == StreamStep::Seek) {
            const int32_t got = krnSeek(h, step.n, step.origin);
            EXPECT_EQ(got, step.answer) << "step " << i;
            if (got >= 0)
                at = got;
        } else if (step.kind == StreamStep::Read) {
            std::string bytes((size_t)step.n, '\0');
            const int32_t got = krnRead(h, &bytes[0], (uint32_t)step.n);
            EXPECT_EQ(got, step.answer) << "step " << i;
            if (got > 0) {
                EXPECT_EQ(bytes.substr(0, (size_t)got), text.substr((size_t)at, (size_t)got))
                    << "step " << i;
            }
            at += got > 0 ? got : 0;
        } else {
            // The scan's way: a byte a call, one more ahead now and then and
            // a step back over it.
            int wrong = 0;
            for (char byte = 0; at < step.n; ++at) {
                wrong += krnRead(h, &byte, 1) != 1 || byte != text[(size_t)at];
                if (at % 997 == 0) {
                    wrong += krnRead(h, &byte, 1) != 1;
                    wrong += krnSeek(h, -1, KRN_SEEK_CUR) != at + 1;
                }
            }
            EXPECT_EQ(wrong, 0) << "step " << i;
        }
    }
    EXPECT_EQ(krnClose(h), 0);
    EXPECT_EQ(khostEndStream("stream"), 0);
    // What nobody read lets the writer finish.
    char rest[4096];
    while (vx_read_fd(fds[0], rest, sizeof rest) > 0) {
    }
    vx_close_fd(fds[0]);
    writer.join();
}

const StreamStep::Kind kSeek = StreamStep::Seek, kRead = StreamStep::Read, kScan = StreamStep::Scan;

INSTANTIATE_TEST_SUITE_P(
    Steps, KernelStreams,
    ::testing::Values(
        StreamCase{"ScanToTheEnd",
                   1000,
                   {{kSeek, 0, KRN_SEEK_SET, 0}, {kScan, kStreamLength, 0, 0}, {kRead, 10, 0, 0}}},
        StreamCase{"EveryWindowBorderStepsBack",
                   0,
                   {{kScan, 65535, 0, 0},
                    {kRead, 1, 0, 1},
                    {kSeek, -1, KRN_SEEK_CUR, 65535},
                    {kRead, 2, 0, 2},
                    {kSeek, -2, KRN_SEEK_CUR, 65535},
                    {kScan, 65536 * 5 + 3, 0, 0}}},
        StreamCase{"BackIntoTheHeadFromFarOn",
                   5000,
                   {{kRead, 300000, 0, 300000},
                    {kSeek, 10, KRN_SEEK_SET, 10},
                    {kRead, 4990, 0, 4990},
                    {kRead, 1, 0, 0}}},
        StreamCase{"PassedBytesAreGone",
                   5000,
                   {{kRead, 300000, 0, 300000},
                    {kSeek, -4096, KRN_SEEK_CUR, 300000 - 4096},
                    {kRead, 4096, 0, 4096},
                    {kSeek, 100000, KRN_SEEK_SET, 100000},
                    {kRead, 1, 0, 0}}},
        StreamCase{
            "ASeekForwardPassesTheBytesOnTheWay",
            10,
            {{kSeek, 350000, KRN_SEEK_SET, 350000}, {kRead, 60000, 0, 50000}, {kRead, 1, 0, 0}}},
        StreamCase{"TheEndIsNotKnown", 10, {{kSeek, -1, KRN_SEEK_END, -1}, {kRead, 5, 0, 5}}},
        StreamCase{"AllInTheHead",
                   (uint32_t)kStreamLength,
                   {{kScan, kStreamLength, 0, 0}, {kRead, 1, 0, 0}}}),
    vxtest::CaseName());

TEST(KernelStreams, AStreamIsForReadingAndAFailedReadIsGivenBack) {
    char head[] = "abc";
    EXPECT_EQ(khostServeStream("mem:stream", head, 3, 0), 0);
#ifdef _WIN32
    EXPECT_EQ(khostServeStream("stream", head, 3, 0), 1);
    EXPECT_LT(krnOpen("stream", KRN_OPEN_CREATE, KRN_MODE_WRITE), 0);
    EXPECT_EQ(khostEndStream("stream"), 0);
#else
    // A folder's descriptor refuses every read.
    const int folder = open(".", O_RDONLY);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(khostServeStream("stream", head, 3, folder), 1);
    EXPECT_LT(krnOpen("stream", KRN_OPEN_CREATE, KRN_MODE_WRITE), 0);
    const int32_t h = krnOpen("stream", KRN_OPEN_READ, KRN_MODE_READ);
    ASSERT_GE(h, 0);
    char bytes[8] = {};
    EXPECT_EQ(krnRead(h, bytes, 8), 3);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_EQ(krnClose(h), 0);
    EXPECT_EQ(khostEndStream("stream"), EISDIR);
    close(folder);
#endif
    // Ended, the name is an ordinary file's again.
    EXPECT_LT(krnOpen("stream", KRN_OPEN_READ, KRN_MODE_READ), 0);
}

int32_t VX_CALL fakeSeek(int32_t, int32_t offset, int32_t) { return 1000 + offset; }

TEST(KernelExchange, TradesRoutinesForTheCallingThreadOnly) {
    KrnSeekFn slot = fakeSeek;
    EXPECT_EQ(kctlRoutinesAreOwn(), 1);
    krnExchangeIo(nullptr, nullptr, nullptr, &slot, nullptr);
    EXPECT_EQ(kctlRoutinesAreOwn(), 0);
    EXPECT_NE(slot, fakeSeek);
    EXPECT_EQ(krnSeek(7, 5, 0), 1005);
    int32_t other = 0, otherOwn = 0;
    std::thread t([&] {
        otherOwn = kctlRoutinesAreOwn();
        other = krnSeek(-3, 0, 0);  // the kernel's own seek: a bad handle
    });
    t.join();
    EXPECT_EQ(otherOwn, 1);
    EXPECT_EQ(other, -1);
    krnExchangeIo(nullptr, nullptr, nullptr, &slot, nullptr);
    EXPECT_EQ(slot, fakeSeek);
    EXPECT_EQ(kctlRoutinesAreOwn(), 1);
}

TEST(KernelBitmap, RecordsCallsAndSetsGeometry) {
    kctlReset();
    Bitmap bm = {};
    krnInitBitmap(&bm, 7, 9, 8);
    krnPaletteChanged(&bm);
    KctlBitmapCalls calls;
    kctlBitmapCalls(&calls);
    EXPECT_EQ(calls.initCount, 1);
    EXPECT_EQ(calls.initBitmap, &bm);
    EXPECT_EQ(calls.initWidth, 7);
    EXPECT_EQ(calls.initHeight, 9);
    EXPECT_EQ(calls.initBitsPerPixel, 8);
    EXPECT_EQ(calls.paletteChangedCount, 1);
    EXPECT_EQ(bm.width, 7);
    EXPECT_EQ(bm.bitsPerPixel, 8);
}

}  // namespace

namespace {

TEST(KernelControls, OddBlocksAreUsableAndGoBack) {
    const int32_t live = kctlLiveBlocks();
    kctlOddBlocks(1);
    unsigned char *block = static_cast<unsigned char *>(krnAllocBlock(24, 1));
    kctlOddBlocks(0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) & 1, 1u);
    std::memset(block, 0xA5, 24);
    EXPECT_EQ(kctlLiveBlocks(), live + 1);
    krnFree(block);
    EXPECT_EQ(kctlLiveBlocks(), live);
}

// The process-wide table: one thread's exchange reaches every thread, and
// a second exchange, from another thread, trades with what the first put
// in (the table is traded whole, one exchange after the other).
TEST(KernelExchange, ProcessWideTableReachesEveryThread) {
    kctlProcessWideExchange(1);
    kctlSlowExchange(50);
    KrnSeekFn mine = fakeSeek;
    krnExchangeIo(nullptr, nullptr, nullptr, &mine, nullptr);
    KrnSeekFn theirs = nullptr, taken = nullptr;
    int32_t seen = 0;
    std::thread([&] {
        seen = krnSeek(7, 5, 0);
        krnExchangeIo(nullptr, nullptr, nullptr, &theirs, nullptr);
        taken = theirs;
        krnExchangeIo(nullptr, nullptr, nullptr, &theirs, nullptr);
    }).join();
    EXPECT_EQ(seen, 1005) << "the other thread's seek went to the routine exchanged in";
    EXPECT_EQ(taken, fakeSeek) << "the other thread's exchange took what this one put in";
    EXPECT_EQ(theirs, nullptr);
    krnExchangeIo(nullptr, nullptr, nullptr, &mine, nullptr);
    EXPECT_EQ(mine, fakeSeek);
    EXPECT_EQ(kctlRoutinesAreOwn(), 1);
    kctlSlowExchange(0);
    kctlProcessWideExchange(0);
}

// A slow process-wide exchange trades the table first and returns later:
// another thread's calls reach the routine traded in while the exchanging
// thread still waits for its answer.
TEST(KernelExchange, SlowExchangePublishesTheTableBeforeItReturns) {
    kctlProcessWideExchange(1);
    kctlSlowExchange(200 * 1000);
    KrnSeekFn mine = fakeSeek;
    std::atomic<bool> returned{false};
    std::thread exchanger([&] {
        krnExchangeIo(nullptr, nullptr, nullptr, &mine, nullptr);
        returned = true;
    });
    while (!returned.load() && krnSeek(7, 5, 0) != 1005)
        std::this_thread::yield();
    EXPECT_FALSE(returned.load()) << "the traded routine was seen only after the exchange returned";
    exchanger.join();
    kctlSlowExchange(0);
    krnExchangeIo(nullptr, nullptr, nullptr, &mine, nullptr);
    EXPECT_EQ(mine, fakeSeek);
    EXPECT_EQ(kctlRoutinesAreOwn(), 1);
    kctlProcessWideExchange(0);
}

// A memory file read on one thread while another grows it: every byte read
// is the byte written there (the writer's bytes only ever grow the file).
TEST(KernelMemoryFiles, ReadWhileAnotherThreadGrowsTheFile) {
    kctlMemFileSet("mem:growing", "", 0);
    const int kChunks = 400;
    std::thread writer([] {
        const int32_t w = krnOpen("mem:growing", KRN_O_BINARY | KRN_O_RDWR, KRN_MODE_WRITE);
        ASSERT_GE(w, 0);
        std::string chunk(257, '\0');
        for (int i = 0; i < kChunks; ++i) {
            for (size_t k = 0; k < chunk.size(); ++k)
                chunk[k] = static_cast<char>((i * chunk.size() + k) % 251);
            EXPECT_EQ(krnWrite(w, chunk.data(), static_cast<uint32_t>(chunk.size())), 257);
        }
        EXPECT_EQ(krnClose(w), 0);
    });
    const int32_t r = krnOpen("mem:growing", KRN_OPEN_READ, KRN_MODE_READ);
    ASSERT_GE(r, 0);
    int64_t at = 0;
    int wrong = 0;
    for (int round = 0; round < 20000 && at < 257 * kChunks; ++round) {
        unsigned char bytes[64];
        const uint32_t want = round % 2 ? 1 : 64;
        const int32_t got = krnRead(r, bytes, want);
        for (int32_t k = 0; k < got; ++k, ++at)
            wrong += bytes[k] != static_cast<unsigned char>(at % 251);
    }
    writer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(krnClose(r), 0);
    kctlMemFileRemove("mem:growing");
}

}  // namespace
