// The sibling's path from this module's file name.
#include "module/sibling_path.h"

// Index of the byte after the last `mark` at or after `from`, else `from`.
static uint32_t cutAfterLast(const char *text, uint32_t from, char mark) {
    uint32_t start = from;
    for (uint32_t i = from; text[i] != '\0'; ++i) {
        if (text[i] == mark)
            start = i + 1;
    }
    return start;
}

static uint32_t textLength(const char *text) {
    uint32_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

static void appendText(char *buffer, uint32_t at, const char *piece) {
    uint32_t i = 0;
    for (; piece[i] != '\0'; ++i)
        buffer[at + i] = piece[i];
    buffer[at + i] = '\0';
}

int32_t makeSiblingPath(char *buffer, uint32_t size) {
    // The drive first, then the directories of either slash: what is left
    // after the three cuts is the name part, and all before it stays.
    uint32_t namePart = cutAfterLast(buffer, 0, ':');
    namePart = cutAfterLast(buffer, namePart, '\\');
    namePart = cutAfterLast(buffer, namePart, '/');

    // The toolkit names each filter from three parts, "VX", the format and
    // the release's suffix (this module is VXEPS62N, the kernel VQKRN62N):
    // the sibling's name is put together the same way, so that only the
    // suffix changes when the toolkit's release does.
    static const char first[] = "VX";
    static const char second[] = "TIF";
    static const char third[] = "62N.DLL";
    const uint32_t added = sizeof first - 1 + sizeof second - 1 + sizeof third - 1;
    if (size == 0 || namePart > size - 1 || added > size - 1 - namePart)
        return 0;

    appendText(buffer, namePart, first);
    appendText(buffer, textLength(buffer), second);
    appendText(buffer, textLength(buffer), third);
    return 1;
}
