// epsfilter info: one line for each file, as fltInfo describes it.
#include <stdio.h>
#include <string.h>

#include "host/commands.h"
#include "host/identify_file.h"
#include "host/result_names.h"

int runInfo(const LoadedModule &module, const std::vector<std::string> &files) {
    int status = EXIT_DONE;
    for (const std::string &file : files) {
        ImageInfo info;
        int32_t rc = identifyNamedFile(module.fltInfo, file.c_str(), info);
        if (rc == RC_NOT_RECOGNIZED) {
            printf("%s: not recognized\n", file.c_str());
        } else if (rc == RC_OK) {
            char compression[sizeof info.compression + 1];
            memcpy(compression, info.compression, sizeof info.compression);
            compression[sizeof info.compression] = 0;
            printf("%s: format=%d width=%d height=%d bitsPerPixel=%d imageSize=%d compression=%s\n",
                   file.c_str(), (int)info.format, (int)info.width, (int)info.height,
                   (int)info.bitsPerPixel, (int)info.imageSize, compression);
        } else {
            fflush(stdout);
            reportFailure(file, describeResult(rc));
            status = EXIT_FAILED;
        }
    }
    if (fflush(stdout) != 0) status = EXIT_FAILED;
    return status;
}
