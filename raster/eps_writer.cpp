// fltSave: the host converts the bitmap to 8-bit grey one row at a time; each
// row becomes hexadecimal sample lines behind a small PostScript program that
// draws them with "image".
//
// Every write's count is compared. After the first short write nothing more
// of the header or the samples is written and no further row is converted,
// but the trailer still is, so the file ends as a PostScript file should; the
// save then answers RC_SHORT_WRITE.
#include "raster/eps_writer.h"

#include "module/kernel.h"
#include "raster/decimal_text.h"
#include "raster/hex/hex_encode.h"

namespace {

enum {
    LINE_BUFFER_SIZE = 130,  // 120 digits, the line end and a zero, with room
    BYTES_PER_LINE = 60,     // 120 digits
    OUTPUT_DEPTH = 8,
};

const char kFirstLine[] = "%!PS-Adobe-3.0 EPSF-3.0\r\n";

// Lines 9 to 19: the procedure that draws the samples, then its call.
const char *const kProgramLines[] = {
    "/picstr width string def\r\n",
    "/dopic {\r\n",
    "gsave\r\n",
    "width height 8\r\n",
    "[width 0 0 height neg 0 height]\r\n",
    "{currentfile picstr readhexstring pop}\r\n",
    "image\r\n",
    "grestore\r\n",
    "} def\r\n",
    "pixwidth pixheight scale\r\n",
    "dopic\r\n",
};

const char kTrailerLine[] = "%%Trailer\r\n";
const char kShowpageLine[] = "showpage\r\n";

uint32_t textLength(const char *text) {
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// The page size of n pixels of 1.25 units each, n x 1250 / 1000 with the
// division truncating toward zero, in 64 bits so that no 32-bit size
// overflows (-1 gives -1).
int64_t pageUnits(int32_t pixels) { return 5 * (int64_t)pixels / 4; }

struct EpsOutput {
    int32_t file;
    bool shortWrite;    // a write fell short: the body is over
    HexEncoder encode;  // the encoder for this CPU
};

void writeCounted(EpsOutput *out, const char *bytes, uint32_t length) {
    int32_t written = krnWrite(out->file, bytes, length);
    if (written < 0 || (uint32_t)written != length)
        out->shortWrite = true;
}

void writeBodyLine(EpsOutput *out, const char *bytes, uint32_t length) {
    if (!out->shortWrite)
        writeCounted(out, bytes, length);
}

uint32_t closeLine(char *line, char *end) {
    end[0] = '\r';
    end[1] = '\n';
    return (uint32_t)(end + 2 - line);
}

void writeHeader(EpsOutput *out, char *line, const Bitmap *converted, int64_t pixWidth,
                 int64_t pixHeight) {
    uint32_t width = (uint32_t)converted->width;
    uint32_t height = (uint32_t)converted->height;
    char *end;

    end = putText(line, "%%TemplateBox:0 0 ");
    end = putUnsigned(end, width);
    *end++ = ' ';
    end = putUnsigned(end, height);
    writeBodyLine(out, line, closeLine(line, end));

    end = putText(line, "%%BoundingBox: 0 0 ");
    end = putSigned(end, pixWidth);
    *end++ = ' ';
    end = putSigned(end, pixHeight);
    writeBodyLine(out, line, closeLine(line, end));

    writeBodyLine(out, "%%PageOrigin:0 0\r\n", 18);

    end = putText(line, "/width ");
    end = putUnsigned(end, width);
    writeBodyLine(out, line, closeLine(line, putText(end, " def")));

    end = putText(line, "/height ");
    end = putUnsigned(end, height);
    writeBodyLine(out, line, closeLine(line, putText(end, " def")));

    // As the PostScript reads them, unsigned 32-bit numbers.
    end = putText(line, "/pixwidth ");
    end = putUnsigned(end, (uint32_t)pixWidth);
    writeBodyLine(out, line, closeLine(line, putText(end, " def")));

    end = putText(line, "/pixheight ");
    end = putUnsigned(end, (uint32_t)pixHeight);
    writeBodyLine(out, line, closeLine(line, putText(end, " def")));

    for (const char *text : kProgramLines)
        writeBodyLine(out, text, textLength(text));
}

// One row: full lines of 120 digits, then the rest (possibly nothing) with
// its own line end.
void writeRow(EpsOutput *out, char *line, const uint8_t *bytes, int32_t count) {
    uint32_t left = count > 0 ? (uint32_t)count : 0;
    while (left >= BYTES_PER_LINE && !out->shortWrite) {
        writeBodyLine(out, line, closeLine(line, out->encode(line, bytes, BYTES_PER_LINE)));
        bytes += BYTES_PER_LINE;
        left -= BYTES_PER_LINE;
    }
    // After a short write the rest of the row may not fit the line buffer,
    // and nothing more of it is written anyway.
    if (out->shortWrite)
        return;
    writeBodyLine(out, line, closeLine(line, out->encode(line, bytes, left)));
}

// Everything one save holds; saveEps gives back what it took in one place.
struct Save {
    SaveRequest *request;
    Bitmap *bitmap;
    HostWord optionA;  // read once, before the conversion begins
    HostWord optionB;
    Bitmap *converted;  // beginConversion's picture and row buffer
    uint8_t *rowBuffer;
    HostWord conversionHandle;
    EpsOutput out;    // out.file is -1 until the file is created
    char *line;       // the line buffer, null until taken
    bool rowRefused;  // convertRow answered other than 1
};

// Everything of a save after the conversion began with `result`, which
// stands as the save's answer while no row has been converted.
int32_t writeFile(Save *save, int64_t pixWidth, int64_t pixHeight, int32_t result) {
    SaveRequest *request = save->request;
    Bitmap *bitmap = save->bitmap;
    EpsOutput *out = &save->out;
    // A conversion that claims success without a picture to read gives
    // nothing to write; without a row buffer it still serves a picture whose
    // samples are never read (no rows, or rows without samples).
    if (!save->converted || (!save->rowBuffer && save->converted->width > 0 && bitmap->height > 0))
        return RC_OUT_OF_MEMORY;

    out->file = krnOpen(request->fileName, KRN_OPEN_CREATE, KRN_MODE_WRITE);
    if (out->file < 0)
        return RC_CREATE_FAILED;
    writeBodyLine(out, kFirstLine, sizeof kFirstLine - 1);

    save->line = (char *)krnAlloc(LINE_BUFFER_SIZE);
    if (!save->line)
        return RC_OUT_OF_MEMORY;
    writeHeader(out, save->line, save->converted, pixWidth, pixHeight);

    // The row index counts rows as the bitmap stores them; bottom-up bitmaps
    // are walked backwards so that the file's first row is the picture's top.
    const int32_t height = bitmap->height;
    int32_t rowIndex = bitmap->rowOrder == 2 ? height - 1 : 0;
    const int32_t step = bitmap->rowOrder == 2 ? -1 : 1;
    for (int32_t rowsLeft = height; rowsLeft > 0 && !out->shortWrite;
         --rowsLeft, rowIndex += step) {
        result = request->convertRow(bitmap, save->converted, save->rowBuffer, rowIndex, 1,
                                     request->flags, save->optionA, save->optionB);
        if (result != 1) {
            save->rowRefused = true;
            return result;
        }
        writeRow(out, save->line, save->rowBuffer, save->converted->width);
    }

    writeCounted(out, kTrailerLine, sizeof kTrailerLine - 1);
    writeCounted(out, kShowpageLine, sizeof kShowpageLine - 1);
    return out->shortWrite ? RC_SHORT_WRITE : result;
}

}  // namespace

int32_t saveEps(SaveRequest *request) {
    if (request->bitsPerPixel != OUTPUT_DEPTH)
        return RC_UNSUPPORTED_DEPTH;
    Bitmap *bitmap = request->bitmap;
    const int64_t pixWidth = pageUnits(bitmap->width);
    const int64_t pixHeight = pageUnits(bitmap->height);

    request->flags |= BITMAP_FLAG_FILTER_OWNED;
    Save save = {request,
                 bitmap,
                 request->conversionOptionA,
                 request->conversionOptionB,
                 nullptr,
                 nullptr,
                 0,
                 {-1, false, pickHexEncoder()},
                 nullptr,
                 false};

    int32_t saveResult = request->beginConversion(bitmap, &save.converted, OUTPUT_DEPTH,
                                                  &request->flags, &save.rowBuffer, 1, save.optionA,
                                                  save.optionB, &save.conversionHandle);
    if (saveResult >= 1)
        saveResult = writeFile(&save, pixWidth, pixHeight, saveResult);

    // endConversion comes once, whatever happened, and after the file is
    // closed. Hosts see the kernel's calls in this order, and the tests'
    // record of them holds it: a file written to its end (or cut short by a
    // write) gives the line buffer back before the close, a save whose row
    // the host refused only after endConversion. Hosts and kernels rely on
    // this order; keep it.
    if (save.line && !save.rowRefused)
        krnFree(save.line);
    if (save.out.file >= 0)
        krnClose(save.out.file);
    request->endConversion(bitmap, &save.converted, &request->flags, &save.rowBuffer,
                           &save.conversionHandle);
    if (save.line && save.rowRefused)
        krnFree(save.line);
    return saveResult;
}
