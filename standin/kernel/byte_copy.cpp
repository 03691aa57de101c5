// The kernel's copies between a file's bytes and a caller's: one read of a
// memory file, one refill of a disk buffer's reader, one line into a disk
// buffer. Over the C runtime's memcpy the Windows build copies at the pace
// of wine's msvcrt, which moves 64 KiB chunks well below what the machine
// does natively; where the processor says its string moves are fast (ERMS),
// one `rep movsb` runs at the machine's own pace in both builds (the figures
// are in bench/RESULTS.md, "The 32-bit read path"). Short copies stay with
// memcpy, whose start-up is cheaper than the string move's; the sanitizer
// builds keep memcpy everywhere, so that every copy is checked.
#include "kernel_private.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace standin {

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_KRN_CHECKED_COPIES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VX_KRN_CHECKED_COPIES 1
#endif

#if (defined(__i386__) || defined(__x86_64__)) && !defined(VX_KRN_CHECKED_COPIES)
#define VX_KRN_STRING_MOVES 1

// From here on the string move beats memcpy's start-up under wine and
// matches it natively.
enum : size_t { STRING_MOVE_FROM = 2048 };

// Asked once: inside a virtual machine every cpuid leaves the guest.
bool askFastStringMoves() {
    unsigned int a, b, c, d;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return (b & (1u << 9)) != 0;  // leaf 7, EBX bit 9: enhanced rep movsb
}

bool fastStringMoves() {
    static const bool fast = askFastStringMoves();
    return fast;
}
#endif

}  // namespace

void copyBytes(void *to, const void *from, size_t n) {
#ifdef VX_KRN_STRING_MOVES
    if (n >= STRING_MOVE_FROM && fastStringMoves()) {
        __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
        return;
    }
#endif
    std::memcpy(to, from, n);
}

}  // namespace standin
