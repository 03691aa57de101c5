// epsfilter info: one line for each file, as fltInfo describes it. Like
// ImageMagick's identify, every file gets its line and the status says
// whether all of them were recognised.
#include <stdio.h>
#include <string.h>

#include "host/commands.h"
#include "host/identify_file.h"
#include "host/output_file.h"
#include "host/result_names.h"
#include "host/standard_streams.h"
#include "host/tiff_filter_check.h"
#include "host_services.h"

// Handles each file on its own: a failure sets the status to EXIT_FAILED, which nothing sets back,
// and the loop goes on. Descriptions and "not recognized" lines go to standard output, other
// failures to stderr. Standard output is flushed before each stderr report, so the two keep the
// order of the files.
int runInfo(const LoadedModule &module, const std::vector<std::string> &files) {
    int status = EXIT_DONE;
    TiffFilterCheck tiffFilter(module);
    for (const std::string &file : files) {
        ModuleInput input;
        std::string error = input.open(file);
        if (!error.empty()) {
            flushStandardOutput();
            reportFailure(file, error);
            status = EXIT_FAILED;
            continue;
        }
        ImageInfo info;
        // Drops an error left by earlier calls, so that the one taken after RC_OPEN_FAILED belongs
        // to this file.
        khostTakeSystemError();
        int32_t rc = identifyInput(module.fltInfo, input, info, error, true);
        // Tested before rc: a failed read also returns RC_OPEN_FAILED, but its reason is in error.
        if (!error.empty()) {
            flushStandardOutput();
            reportFailure(file, error);
            status = EXIT_FAILED;
        } else if (rc == RC_NOT_RECOGNIZED) {
            tiffFilter.warnBefore(input.moduleName());
            writeStandardOutput(file + ": not recognized\n");
            status = EXIT_FAILED;
        } else if (rc == RC_OK) {
            // The extra byte ends the text even when the field is full and holds no zero.
            char compression[sizeof info.compression + 1];
            memcpy(compression, info.compression, sizeof info.compression);
            compression[sizeof info.compression] = 0;
            char line[160];
            snprintf(line, sizeof line,
                     ": format=%d width=%d height=%d bitsPerPixel=%d imageSize=%d compression=%s\n",
                     (int)info.format, (int)info.width, (int)info.height, (int)info.bitsPerPixel,
                     (int)info.imageSize, compression);
            // The name is joined outside the fixed buffer, so a long path is not cut.
            writeStandardOutput(file + line);
        } else {
            flushStandardOutput();
            std::string words;
            if (rc == RC_OUT_OF_MEMORY)
                words = "out of memory";
            if (rc == RC_OPEN_FAILED)
                words = cannot("open", khostTakeSystemError());
            reportFailure(file, explainResult(rc, words));
            status = EXIT_FAILED;
        }
    }
    return status;
}
