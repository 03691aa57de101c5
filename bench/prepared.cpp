/*
 * Keeps one square picture in a function-local static and remakes it when the side changes, so a
 * reference from an earlier call then shows the new picture.
 */
#include "bench/prepared.h"

#include "kernel_control.h"

const char kLoadFileName[] = "mem:bench-load.eps";
const char kSaveFileName[] = "mem:bench-save.eps";

const PreparedPicture &preparedPicture(int32_t side) {
    static PreparedPicture current;
    if (current.width != side || current.height != side) {
        current = PreparedPicture();
        current.width = current.height = side;
        current.pattern = makePattern(side);
        current.eps = writerText(current.pattern, side, side);
        kctlMemFileView(kLoadFileName, current.eps.text.data(), (uint32_t)current.eps.text.size());
    }
    return current;
}
