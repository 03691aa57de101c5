// The commands of epsfilter. Each returns the program's exit status:
// 0 done, 1 a file failed (reported on stderr).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "host/module_loader.h"

enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

int runSave(const LoadedModule &module, const std::string &in, const std::string &out,
            bool bottomUp);
int runInfo(const LoadedModule &module, const std::vector<std::string> &files);
int runLoad(const LoadedModule &module, const std::string &file, const std::string &out,
            uint32_t chunk, bool cmykAsRgb);

// "epsfilter: FILE: what" on stderr.
void reportFailure(const std::string &file, const std::string &what);

// Flushes the standard output; the reason of a failure is kept for the end
// of the program, which reports it.
void flushStandardOutput();
// Writes `text` to the standard output, keeping the reason of a failure.
void writeStandardOutput(const std::string &text);
// The command's writes to the standard output failed for `error` (an errno
// value, 0 when not known): reported at the end in the words every command
// uses, "standard output: <reason>".
void standardOutputFailed(int error);
