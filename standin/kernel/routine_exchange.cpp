// krnExchangeIo: the file routines the kernel's services go through, traded
// per thread (the default) or, as some toolkits' kernels do, for the whole
// process. The slots may stand at any address the caller's blocks have, an
// odd one included: they are taken as plain addresses of bytes and copied
// byte by byte, never read or written as routine pointers in place.
#include "kernel_private.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace standin {

std::atomic<int32_t> g_exchangedThreads{0};

namespace {

struct Routines {
    KrnOpenFn open = ownOpen;
    KrnReadFn read = ownRead;
    KrnWriteFn write = ownWrite;
    KrnSeekFn seek = ownSeek;
    KrnCloseFn close = ownClose;
    bool exchanged = false;
};

Routines &threadRoutines() {
    static thread_local Routines routines;
    return routines;
}

// One table for the process, switched on by kctlProcessWideExchange, as a
// kernel that keeps one table would: each exchange trades the whole table
// under the table's lock, so that two threads' exchanges follow one
// another. The services read each routine on its own, without the lock,
// and so may meet a table that an exchange has half traded.
struct SharedRoutines {
    std::atomic<KrnOpenFn> open{ownOpen};
    std::atomic<KrnReadFn> read{ownRead};
    std::atomic<KrnWriteFn> write{ownWrite};
    std::atomic<KrnSeekFn> seek{ownSeek};
    std::atomic<KrnCloseFn> close{ownClose};
    std::atomic<bool> exchanged{false};
};
SharedRoutines g_shared;
std::mutex g_sharedMutex;
std::atomic<int32_t> g_processWide{0};
// Microseconds a slow exchange sleeps, widening the windows a slow kernel
// leaves; 0 off. Where it sleeps: after the whole table is traded, before
// it returns (other threads already see the traded routines), or half-way,
// between trading the open routine and the others.
std::atomic<int32_t> g_slowExchange{0};
std::atomic<int32_t> g_slowPlace{KCTL_SLOW_AFTER_TRADES};

void sleepIfSlowAt(int32_t place) {
    const int32_t us = g_slowExchange.load(std::memory_order_relaxed);
    if (us > 0 && g_slowPlace.load(std::memory_order_relaxed) == place)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

inline bool processWide() { return g_processWide.load(std::memory_order_relaxed) != 0; }

// Either table, the thread's or the shared one; the shared slots are read
// one by one, each as it stands.
template <typename Table>
bool areOwn(const Table &r) {
    return r.open == ownOpen && r.read == ownRead && r.write == ownWrite && r.seek == ownSeek &&
           r.close == ownClose;
}

// A slot is the address of a routine's bytes; only memcpy touches it.
template <typename F>
void trade(void *slot, std::atomic<F> &current, bool &changed) {
    if (!slot)
        return;
    F given;
    std::memcpy(&given, slot, sizeof given);
    F taken = current.exchange(given);
    std::memcpy(slot, &taken, sizeof taken);
    changed = true;
}

template <typename F>
void trade(void *slot, F &current, bool &changed) {
    if (!slot)
        return;
    F t;
    std::memcpy(&t, slot, sizeof t);
    std::memcpy(slot, &current, sizeof current);
    current = t;
    changed = true;
}

// Either table's slots, in one order, with a slow kernel's pause half-way
// when it pauses there.
template <typename Table>
void tradeAll(Table &table, void *openSlot, void *readSlot, void *writeSlot, void *seekSlot,
              void *closeSlot, bool &changed) {
    trade(openSlot, table.open, changed);
    sleepIfSlowAt(KCTL_SLOW_HALF_WAY);
    trade(readSlot, table.read, changed);
    trade(writeSlot, table.write, changed);
    trade(seekSlot, table.seek, changed);
    trade(closeSlot, table.close, changed);
}

}  // namespace

KrnOpenFn currentOpen() { return processWide() ? g_shared.open.load() : threadRoutines().open; }
KrnReadFn currentRead() { return processWide() ? g_shared.read.load() : threadRoutines().read; }
KrnWriteFn currentWrite() { return processWide() ? g_shared.write.load() : threadRoutines().write; }
KrnSeekFn currentSeek() { return processWide() ? g_shared.seek.load() : threadRoutines().seek; }
KrnCloseFn currentClose() { return processWide() ? g_shared.close.load() : threadRoutines().close; }

int32_t exchangeRoutines(void *openSlot, void *readSlot, void *writeSlot, void *seekSlot,
                         void *closeSlot) {
    bool changed = false;
    if (processWide()) {
        {
            std::lock_guard<std::mutex> lock(g_sharedMutex);
            tradeAll(g_shared, openSlot, readSlot, writeSlot, seekSlot, closeSlot, changed);
            const bool own = areOwn(g_shared);
            if (!own && !g_shared.exchanged.exchange(true))
                g_exchangedThreads.fetch_add(1);
            else if (own && g_shared.exchanged.exchange(false))
                g_exchangedThreads.fetch_sub(1);
        }
        // Every thread's calls already reach the traded routines.
        sleepIfSlowAt(KCTL_SLOW_AFTER_TRADES);
        return changed ? 1 : 0;
    }
    Routines &r = threadRoutines();
    tradeAll(r, openSlot, readSlot, writeSlot, seekSlot, closeSlot, changed);
    const bool own = areOwn(r);
    if (!own && !r.exchanged) {
        r.exchanged = true;
        g_exchangedThreads.fetch_add(1);
    } else if (own && r.exchanged) {
        r.exchanged = false;
        g_exchangedThreads.fetch_sub(1);
    }
    sleepIfSlowAt(KCTL_SLOW_AFTER_TRADES);
    return changed ? 1 : 0;
}

bool routinesAreOwn() { return processWide() ? areOwn(g_shared) : areOwn(threadRoutines()); }

void setProcessWide(bool on) { g_processWide = on ? 1 : 0; }

void setSlowExchange(int32_t microseconds) { g_slowExchange = microseconds > 0 ? microseconds : 0; }

void setSlowExchangePlace(int32_t place) {
    g_slowPlace = place == KCTL_SLOW_HALF_WAY ? KCTL_SLOW_HALF_WAY : KCTL_SLOW_AFTER_TRADES;
}

}  // namespace standin
