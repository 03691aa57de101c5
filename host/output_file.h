// Writing an output so that the file already at its name is never lost: the
// bytes go to a new file beside it, which takes the name only once it is
// complete, and is removed on any failure or interruption.
#pragma once

#include <string>

class ReplacingOutput {
public:
    ReplacingOutput() = default;
    ReplacingOutput(const ReplacingOutput &) = delete;
    ReplacingOutput &operator=(const ReplacingOutput &) = delete;
    ~ReplacingOutput() { discard(); }

    // Decides where the bytes of the output `path` go and opens that file.
    // A symbolic link is followed to the file it names (made if it does not
    // exist yet, as the shell would). A file at the output that the user may
    // not write is refused, as the shell refuses it. The new file is made
    // beside the output, exclusively, with the output's permissions (0600 for
    // a new output until it is complete) and owner where the user may give
    // it; where no file can be made beside it, an existing output is written
    // to an unnamed temporary file first and copied into the output once
    // complete. A device or a pipe is written in place.
    // "cannot create: <the system's reason>" when none of that can be had.
    std::string prepare(const std::string &path);
    // The open file the bytes go to, the host's own: a writer takes a
    // duplicate. -1 before prepare.
    int descriptor() const { return fd_; }
    // A file (true) or a device or pipe, written in order (false).
    bool seeks() const { return seeks_; }
    // Gives the complete file the output's name, and checks that the name
    // is then the very file written (someone who may rename files in the
    // folder can swap the file beside meanwhile). An error text when that
    // cannot be done (the file beside is removed then) or the output is not
    // that file ("replaced while it was being written").
    std::string commit();
    // Removes the file beside, if there is one; never the output itself.
    void discard();

private:
    std::string openInPlace(const std::string &path);
    std::string copyBackOr(int error);
    // The file beside takes the output's name.
    std::string takeName();
    std::string copyBack();
#ifdef _WIN32
    std::string makeLinkTarget(const std::wstring &path);
    void *made_ = nullptr;  // the target made for a link that led nowhere
#endif

    enum class Way { None, InPlace, Beside, CopyBack };
    Way way_ = Way::None;
    std::string target_;  // the output, symbolic links followed
    std::string beside_;  // the file made beside it
    int fd_ = -1;
    bool seeks_ = true;
    bool existed_ = false;  // a plain file stood at the output
    unsigned mode_ = 0;     // the mode the complete file gets
};

// "cannot <what>: <reason>" with the system's words for `error` (an errno
// value), or "cannot <what>" when the reason is not known (0).
std::string cannot(const char *what, int error);
