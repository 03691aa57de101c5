// "-" as a file name, as netpbm's programs take it: the standard input for
// a file a command reads, the standard output for the one it writes.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

bool isStandardStream(const std::string &name);

// Descriptors 0 to 2 (under Windows the standard handles) that were closed
// when the program started are opened on the null device, so that no file
// the program opens takes their place and gets what is meant for the
// standard output or error. Called first.
void reserveStandardDescriptors();

// Windows opens the standard streams in text mode, which turns every "\n"
// written into "\r\n" and reads "\r\n" back as "\n": a stream that carries a
// picture or an EPS file is switched to binary, so that no byte changes.
void useBinaryMode(FILE *stream);

// True when the stream is a file one can seek in, not a pipe, terminal or
// socket.
bool streamSeeks(FILE *stream);

// True when the descriptor is a file one can seek in.
bool descriptorSeeks(int fd);

// Opens an input once for reading, with the system's reason when it cannot
// (a folder included): "-" is the standard input, and under Windows so are
// /dev/stdin and /dev/fd/0, while /dev/fd/N is the C runtime's descriptor N
// (refused at once when none is open there). `own` says whether the host
// opened `fd` itself, and closes it.
std::string openInput(const std::string &name, int &fd, bool &own);

// A file a command hands the module. The host opens it once, with the
// system's reason when it cannot, and the module is given a name of the
// host's own for that very file, never the name the user typed (so a name
// such as "mem:x" is an ordinary file name). A file that can seek is handed
// over as it stands (the standard input from where it stands); any other
// input (a pipe, a FIFO, /dev/stdin, a character device) is read once, its
// first megabytes into memory and beyond that into an unnamed temporary
// file, as the module seeks in what it reads.
class ModuleInput {
public:
    ModuleInput() = default;
    ModuleInput(const ModuleInput &) = delete;
    ModuleInput &operator=(const ModuleInput &) = delete;
    ~ModuleInput() { release(); }

    // Opens the file ("-": the standard input) and, for a stream, reads its
    // first part only. An error text when the file cannot be had.
    std::string open(const std::string &name);
    // True once the module sees every byte of the input.
    bool complete() const { return complete_; }
    // Reads on in a stream: a larger part, and once memory would hold more
    // than a few megabytes, all the rest into a temporary file.
    std::string readMore();
    // The same for a reader that reads the stream once and never steps back
    // more than a few bytes past what memory holds (fltInfo on PostScript
    // text): the rest is served as it is read, and nothing goes to disk.
    std::string readMoreOnce();
    // What a stream gave so far, in memory.
    const std::vector<uint8_t> &firstBytes() const { return bytes_; }
    // Once the module is done with a stream served by readMoreOnce: why its
    // reading failed, empty when it did not.
    std::string endServedStream();
    std::string readAll();
    // The bytes the module can still read from where the input stands.
    uint64_t size() const;
    // The name the module is to open.
    const char *moduleName() const;
    void release();

private:
    std::string readInto(size_t limit);
    std::string spill();

    int fd_ = -1;
    bool ownFd_ = false;
    bool bound_ = false;
    bool inMemory_ = false;
    bool complete_ = false;
    bool ended_ = false;   // the stream has given its last byte
    bool served_ = false;  // the rest of the stream is read as the module asks
    int spill_ = -1;
    std::vector<uint8_t> bytes_;
};

// The standard output under the name "-" for the module to create and write
// in order (it never seeks). Bound while the object lives.
class ModuleOutput {
public:
    ModuleOutput() = default;
    ModuleOutput(const ModuleOutput &) = delete;
    ModuleOutput &operator=(const ModuleOutput &) = delete;
    ~ModuleOutput();

    // An error text when the standard output cannot be handed over.
    std::string bind();
    const char *moduleName() const;

private:
    bool bound_ = false;
};
