// Netpbm decoding. Every number of a header is read with an overflow check
// and every size is checked before memory is taken for it, so a damaged or
// hostile picture ends in a message, never in a crash or a huge allocation:
// rows are taken one at a time, and a file that ends early stops the read.
// The raster is read only as its rows are asked for, so the damage of a
// row is found when that row is reached.
#include "host/netpbm_read.h"

#include <string.h>

namespace {

constexpr uint64_t kNumberLimit = 0xffffffffu;

bool isBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The next byte, with a comment ("#" to the end of its line) read as the
// line end that closes it.
int getSkippingComment(FILE *in) {
    int c = getc(in);
    if (c != '#')
        return c;
    do {
        c = getc(in);
    } while (c != EOF && c != '\n' && c != '\r');
    return c == EOF ? EOF : '\n';
}

// One unsigned decimal number of a header or a plain raster: blanks and
// comments before it, digits, then one byte that must be a blank (or the end
// of the file when `endMayFollow`). That byte is consumed.
std::string readNumber(FILE *in, uint32_t &value, const char *what, bool endMayFollow) {
    int c;
    do {
        c = getSkippingComment(in);
    } while (isBlank(c));
    if (c == EOF)
        return std::string("file ends before the ") + what;
    if (!isDigit(c))
        return std::string("no number where the ") + what + " should be";
    uint64_t n = 0;
    while (isDigit(c)) {
        n = n * 10 + (uint64_t)(c - '0');
        if (n > kNumberLimit)
            return std::string("the ") + what + " is too large";
        c = getSkippingComment(in);
    }
    if (c == EOF ? !endMayFollow : !isBlank(c))
        return std::string("the ") + what + " is followed by a stray byte";
    value = (uint32_t)n;
    return std::string();
}

std::string checkSize(const Picture &p) {
    // As in netpbm itself: a picture has at least one pixel.
    if (p.width == 0 || p.height == 0)
        return "the picture has no pixels";
    if (p.width > kMaxSide || p.height > kMaxSide)
        return "the picture is too large";
    // Rows are read one at a time: only a row must fit in memory.
    if (p.rowBytes() > kMaxRowBytes)
        return "the picture is too large";
    return std::string();
}

std::string checkMaxval(uint32_t maxval) {
    if (maxval < 1 || maxval > 65535)
        return "the maxval is outside 1 to 65535";
    return std::string();
}

std::string readPnm(FILE *in, Picture &p, int type) {
    bool bits = type == 1 || type == 4;
    bool colour = type == 3 || type == 6;
    bool raw = type >= 4;
    std::string error = readNumber(in, p.width, "width", false);
    if (error.empty())
        error = readNumber(in, p.height, "height", false);
    if (!error.empty())
        return error;
    if (bits) {
        p.kind = PictureKind::Bilevel;
        p.maxval = 1;
    } else {
        error = readNumber(in, p.maxval, "maxval", false);
        if (error.empty())
            error = checkMaxval(p.maxval);
        if (!error.empty())
            return error;
        p.kind = colour ? PictureKind::Rgb : PictureKind::Grey;
        p.depth = colour ? 3 : 1;
        p.bytesPerSample = p.maxval > 255 ? 2 : 1;
    }
    p.encoding = bits ? (raw ? SampleEncoding::RawBits : SampleEncoding::PlainBits)
                      : (raw ? SampleEncoding::Raw : SampleEncoding::Plain);
    return checkSize(p);
}

// One PAM header line, without its line end; false at the end of the file
// or on a line too long to be a header line.
bool readLine(FILE *in, std::string &line) {
    line.clear();
    int c;
    while ((c = getc(in)) != EOF && c != '\n') {
        if (line.size() >= 1024)
            return false;
        line.push_back((char)c);
    }
    return c != EOF || !line.empty();
}

std::string parsePamNumber(const char *text, uint32_t &value, const char *what) {
    while (isBlank((unsigned char)*text))
        ++text;
    if (!isDigit((unsigned char)*text))
        return std::string("no number for ") + what;
    uint64_t n = 0;
    for (; isDigit((unsigned char)*text); ++text) {
        n = n * 10 + (uint64_t)(*text - '0');
        if (n > kNumberLimit)
            return std::string(what) + " is too large";
    }
    while (isBlank((unsigned char)*text))
        ++text;
    if (*text)
        return std::string("stray text after ") + what;
    value = (uint32_t)n;
    return std::string();
}

std::string readPam(FILE *in, Picture &p) {
    int c = getc(in);
    if (c != '\n')
        return "the PAM magic is not followed by a line end";
    // The header's numbers, each of which must be given.
    struct NumberLine {
        const char *key;
        uint32_t *value;
        bool given;
    } numbers[] = {{"WIDTH", &p.width, false},
                   {"HEIGHT", &p.height, false},
                   {"DEPTH", &p.depth, false},
                   {"MAXVAL", &p.maxval, false}};
    std::string tupleType, line;
    for (;;) {
        if (!readLine(in, line))
            return "the PAM header has no ENDHDR";
        size_t start = 0;
        while (start < line.size() && isBlank((unsigned char)line[start]))
            ++start;
        if (start == line.size() || line[start] == '#')
            continue;
        size_t end = start;
        while (end < line.size() && !isBlank((unsigned char)line[end]))
            ++end;
        std::string key = line.substr(start, end - start);
        const char *rest = line.c_str() + end;
        std::string error;
        if (key == "ENDHDR")
            break;
        NumberLine *number = nullptr;
        for (NumberLine &candidate : numbers)
            if (key == candidate.key)
                number = &candidate;
        if (number) {
            error = parsePamNumber(rest, *number->value, number->key);
            number->given = true;
        } else if (key == "TUPLTYPE") {
            while (isBlank((unsigned char)*rest))
                ++rest;
            std::string value(rest);
            while (!value.empty() && isBlank((unsigned char)value.back()))
                value.pop_back();
            if (!tupleType.empty())
                tupleType += ' ';
            tupleType += value;
        } else {
            error = "unknown PAM header line " + key;
        }
        if (!error.empty())
            return error;
    }
    for (const NumberLine &number : numbers)
        if (!number.given)
            return "the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL";
    std::string error = checkMaxval(p.maxval);
    if (!error.empty())
        return error;
    if (p.depth < 1 || p.depth > 16)
        return "the PAM depth is outside 1 to 16";
    uint32_t needed;
    if (tupleType == "BLACKANDWHITE" || tupleType == "BLACKANDWHITE_ALPHA" ||
        tupleType == "GRAYSCALE" || tupleType == "GRAYSCALE_ALPHA") {
        p.kind = PictureKind::Grey;
        needed = 1;
    } else if (tupleType == "RGB" || tupleType == "RGB_ALPHA") {
        p.kind = PictureKind::Rgb;
        needed = 3;
    } else if (tupleType == "CMYK") {
        p.kind = PictureKind::Cmyk;
        needed = 4;
    } else if (p.depth <= 2) {
        p.kind = PictureKind::Grey;
        needed = 1;
    } else if (p.depth <= 4) {
        p.kind = PictureKind::Rgb;
        needed = 3;
    } else {
        return "unknown PAM tuple type " + tupleType;
    }
    if (p.depth < needed)
        return "the PAM depth is too small for tuple type " + tupleType;
    p.bytesPerSample = p.maxval > 255 ? 2 : 1;
    p.encoding = SampleEncoding::Raw;
    return checkSize(p);
}

}  // namespace

std::string readNetpbmHeader(FILE *in, Picture &out) {
    out = Picture();
    int c0 = getc(in);
    int c1 = getc(in);
    if (c0 != 'P' || c1 < '1' || c1 > '7')
        return "not a netpbm picture";
    if (c1 == '7')
        return readPam(in, out);
    return readPnm(in, out, c1 - '0');
}

std::string NetpbmRows::open(FILE *in) {
    in_ = in;
    nextRow_ = 0;
    std::string error = readNetpbmHeader(in, picture_);
    if (!error.empty())
        return error;
    start_ = ftell(in);
    size_t packed =
        picture_.encoding == SampleEncoding::RawBits ? ((size_t)picture_.width + 7) / 8 : 0;
    packed_.assign(packed, 0);
    row_.assign((size_t)picture_.rowBytes(), 0);
    return std::string();
}

std::string NetpbmRows::next() {
    if (nextRow_ >= picture_.height)
        return "no row past the last";
    std::string error;
    uint8_t *row = row_.data();
    const uint32_t width = picture_.width;
    switch (picture_.encoding) {
    case SampleEncoding::Raw: {
        const size_t rowBytes = row_.size();
        if (fread(row, 1, rowBytes, in_) != rowBytes)
            return "the file ends inside the samples";
        const uint32_t maxval = picture_.maxval;
        if (picture_.bytesPerSample == 1) {
            if (maxval < 255) {
                uint8_t top = 0;
                for (size_t i = 0; i < rowBytes; ++i)
                    top = row[i] > top ? row[i] : top;
                if (top > maxval)
                    return "a sample is above the maxval";
            }
        } else if (maxval < 65535) {
            for (size_t i = 0; i < rowBytes; i += 2)
                if ((((uint32_t)row[i] << 8) | row[i + 1]) > maxval)
                    return "a sample is above the maxval";
        }
        break;
    }
    case SampleEncoding::RawBits:
        if (fread(packed_.data(), 1, packed_.size(), in_) != packed_.size())
            return "the file ends inside the samples";
        for (uint32_t x = 0; x < width; ++x)
            row[x] = (uint8_t)((packed_[x >> 3] >> (7 - (x & 7))) & 1);
        break;
    case SampleEncoding::Plain: {
        const uint64_t perRow = (uint64_t)width * picture_.depth;
        const bool wide = picture_.bytesPerSample == 2;
        for (uint64_t i = 0; i < perRow; ++i) {
            uint32_t v = 0;
            error = readNumber(in_, v, "sample", true);
            if (!error.empty())
                return error;
            if (v > picture_.maxval)
                return "a sample is above the maxval";
            if (wide) {
                row[2 * i] = (uint8_t)(v >> 8);
                row[2 * i + 1] = (uint8_t)v;
            } else {
                row[i] = (uint8_t)v;
            }
        }
        break;
    }
    case SampleEncoding::PlainBits:
        for (uint32_t x = 0; x < width; ++x) {
            int c;
            do {
                c = getSkippingComment(in_);
            } while (isBlank(c));
            if (c == EOF)
                return "the file ends inside the samples";
            if (c != '0' && c != '1')
                return "a plain PBM pixel is neither 0 nor 1";
            row[x] = (uint8_t)(c - '0');
        }
        break;
    }
    ++nextRow_;
    return std::string();
}

std::string NetpbmRows::seek(uint32_t y) {
    if (y >= picture_.height)
        return "no row past the last";
    if (y == nextRow_)
        return std::string();
    const bool raw =
        picture_.encoding == SampleEncoding::Raw || picture_.encoding == SampleEncoding::RawBits;
    if (raw) {
        // Raw rows have one size, so any row is one seek away.
        const uint64_t size =
            picture_.encoding == SampleEncoding::Raw ? row_.size() : packed_.size();
        const uint64_t at = (uint64_t)start_ + (uint64_t)y * size;
        if (start_ >= 0 && at <= 0x7fffffff && fseek(in_, (long)at, SEEK_SET) == 0) {
            nextRow_ = y;
            return std::string();
        }
    }
    // Plain rows differ in length: read forward from the first one.
    if (y < nextRow_) {
        if (start_ < 0 || fseek(in_, start_, SEEK_SET) != 0)
            return "the picture cannot be read again";
        nextRow_ = 0;
    }
    while (nextRow_ < y) {
        std::string error = next();
        if (!error.empty())
            return error;
    }
    return std::string();
}

bool NetpbmRows::morePictures() {
    if (!in_)
        return false;
    if (nextRow_ != picture_.height) {
        // Rows read bottom row first end at the top: raw rows are one seek
        // from the end, plain ones are not looked at again.
        const bool raw = picture_.encoding == SampleEncoding::Raw ||
                         picture_.encoding == SampleEncoding::RawBits;
        if (!raw || start_ < 0)
            return false;
        const uint64_t size =
            picture_.encoding == SampleEncoding::Raw ? row_.size() : packed_.size();
        const uint64_t at = (uint64_t)start_ + (uint64_t)picture_.height * size;
        if (at > 0x7fffffff || fseek(in_, (long)at, SEEK_SET) != 0)
            return false;
    }
    int c;
    do {
        c = getc(in_);
    } while (isBlank(c));
    if (c != 'P')
        return false;
    c = getc(in_);
    return c >= '1' && c <= '7';
}
