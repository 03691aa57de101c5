#include "host/result_names.h"

#include "module/vxeps.h"

std::string describeResult(int32_t rc) {
    const char *name = nullptr;
    switch (rc) {
    case RC_OK:
        name = "RC_OK";
        break;
    case RC_NOT_RECOGNIZED:
        name = "RC_NOT_RECOGNIZED";
        break;
    case RC_OUT_OF_MEMORY:
        name = "RC_OUT_OF_MEMORY";
        break;
    case RC_SHORT_WRITE:
        name = "RC_SHORT_WRITE";
        break;
    case RC_SHORT_READ:
        name = "RC_SHORT_READ";
        break;
    case RC_BAD_FORMAT:
        name = "RC_BAD_FORMAT";
        break;
    case RC_OPEN_FAILED:
        name = "RC_OPEN_FAILED";
        break;
    case RC_CREATE_FAILED:
        name = "RC_CREATE_FAILED";
        break;
    case RC_UNSUPPORTED_DEPTH:
        name = "RC_UNSUPPORTED_DEPTH";
        break;
    }
    if (!name)
        return std::to_string(rc);
    return std::string(name) + " (" + std::to_string(rc) + ")";
}

std::string explainResult(int32_t rc, const std::string &words) {
    if (words.empty())
        return describeResult(rc);
    return describeResult(rc) + ": " + words;
}
