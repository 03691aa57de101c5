#include "picture_rgb.h"

#include "raster/row_layout.h"

namespace vxtest {

std::vector<uint8_t> rgbOf(const Bitmap &b, const std::vector<std::vector<uint8_t>> &rows) {
    // The depths with a palette, and their indices' width, are the loader's
    // table's; a depth the table does not know gives no pixels, so a test
    // of it fails rather than reading it as another depth.
    const DepthLayout *layout = depthLayout(b.bitsPerPixel);
    if (layout == nullptr)
        return {};
    const int32_t bits = b.bitsPerPixel;
    const int32_t perByte = layout->paletteSize > 0 ? 8 / bits : 0;
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t> &row : rows) {
        for (int32_t x = 0; x < b.width; x++) {
            if (bits == 24) {
                out.insert(out.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
                continue;
            }
            if (bits == 32) {
                // CMYK as libtiff's tifftopnm shows it: (255 - C)(255 - K) / 255.
                int k = 255 - row[4 * x + 3];
                for (int s = 0; s < 3; s++)
                    out.push_back((uint8_t)((255 - row[4 * x + s]) * k / 255));
                continue;
            }
            // Most significant bits first.
            const int32_t shift = (perByte - 1 - x % perByte) * bits;
            const int32_t index = (row[x / perByte] >> shift) & ((1 << bits) - 1);
            const RgbQuad &q = b.palette[index];
            out.push_back(q.rgbRed);
            out.push_back(q.rgbGreen);
            out.push_back(q.rgbBlue);
        }
    }
    return out;
}

}  // namespace vxtest
