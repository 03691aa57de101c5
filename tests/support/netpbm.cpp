#include "netpbm.h"

#include "test_files.h"

namespace vxtest {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A header field: its digits after blanks and comments; at most 8 of them.
bool field(const std::string &s, size_t *at, int32_t *out) {
    while (*at < s.size()) {
        if (s[*at] == '#') {
            while (*at < s.size() && s[*at] != '\n')
                ++*at;
        } else if (isBlank(s[*at])) {
            ++*at;
        } else {
            break;
        }
    }
    int32_t v = 0;
    size_t start = *at;
    while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9' && *at - start < 8)
        v = v * 10 + (s[(*at)++] - '0');
    *out = v;
    return *at > start;
}

}  // namespace

bool parseNetpbm(const std::string &bytes, Netpbm *out) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return false;
    out->channels = bytes[1] == '6' ? 3 : 1;
    size_t at = 2;
    int32_t maxval = 0;
    if (!field(bytes, &at, &out->width) || !field(bytes, &at, &out->height) ||
        !field(bytes, &at, &maxval) || maxval != 255 || out->width <= 0 || out->height <= 0)
        return false;
    ++at;  // the single blank after maxval
    const size_t count = (size_t)out->width * (size_t)out->height * (size_t)out->channels;
    if (at > bytes.size() || bytes.size() - at < count)
        return false;
    out->samples.assign(bytes.begin() + at, bytes.begin() + at + count);
    return true;
}

bool readNetpbm(const std::string &path, Netpbm *out) { return parseNetpbm(readFile(path), out); }

bool readPpm(const std::string &path, Netpbm *out) {
    return readNetpbm(path, out) && out->channels == 3;
}

}  // namespace vxtest
