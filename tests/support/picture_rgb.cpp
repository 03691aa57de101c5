#include "picture_rgb.h"

namespace vxtest {

std::vector<uint8_t> rgbOf(const Bitmap &b, const std::vector<std::vector<uint8_t>> &rows) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t> &row : rows) {
        for (int32_t x = 0; x < b.width; x++) {
            if (b.bitsPerPixel == 24) {
                out.insert(out.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
                continue;
            }
            if (b.bitsPerPixel == 32) {
                // CMYK as libtiff's tifftopnm shows it: (255 - C)(255 - K) / 255.
                int k = 255 - row[4 * x + 3];
                for (int s = 0; s < 3; s++)
                    out.push_back((uint8_t)((255 - row[4 * x + s]) * k / 255));
                continue;
            }
            int32_t index;
            if (b.bitsPerPixel == 8)
                index = row[x];
            else if (b.bitsPerPixel == 4)
                index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
            else
                index = (row[x / 8] >> (7 - x % 8)) & 1;
            const RgbQuad &q = b.palette[index];
            out.push_back(q.rgbRed);
            out.push_back(q.rgbGreen);
            out.push_back(q.rgbBlue);
        }
    }
    return out;
}

}  // namespace vxtest
