// The TIFF delegation's own state and its exchanges of the kernel's file
// routines: which delegation runs on each thread, the kernel's routines as
// the first delegation found them, the addresses of a block's slots, and
// the counts the redirect routines wait on. DllMain starts and stops it;
// the format-63 branches lend through it and the redirect routines ask it.
//
// Which delegation runs on a thread is marked in a thread-local slot of the
// delegation's own, never in the kernel's block: the block holds its six
// words, the size a kernel is told to expect, and nothing else; the mark
// points to the Delegation on the delegating call's stack.
//
// With a kernel whose exchange reaches every thread only one delegation at a
// time can hold its table. Every exchange step (a delegation's exchange with
// its check and, when refused, its undoing; the exchange back) is taken
// under a lock that every copy of the module in the process shares, so that
// no copy's step comes between another's exchange and its undoing; and a
// copy tells every copy's redirect routines (its own and those of a copy
// from another folder) from the kernel's by the file that holds them.
#pragma once

#include "module/kernel.h"
#include "module/lifecycle.h"
#include "preview/binary_header.h"

// A delegation to the sibling running on the calling thread, from
// startLending to stopLending.
struct Delegation {
    RedirectState *state;  // the thread's block, filled for this delegation
    const char *fileName;  // the file lent; null: every open is the sibling's
    // Set only while this delegation's exchange is in effect: the block's
    // slots then hold the routines the kernel used before.
    bool lending;
};

// At each process attach, before the thread block: a new slot for the marks
// and, unless it is open already, the copies' shared lock. False when the
// slot cannot be had; a copy without the lock attaches all the same and
// refuses every delegation. stopDelegations, at each process detach, gives the
// slot back, and the lock at the last one.
bool startDelegations();
void stopDelegations(bool lastDetach);

// The delegation running on the calling thread, or null.
Delegation *runningDelegation();

enum LendOutcome {
    LENT,            // the exchange is in effect: call the sibling, then stopLending
    HELD_ELSEWHERE,  // another delegation holds the kernel's one table; nothing changed
    NOT_MARKED,      // a delegation runs on this thread already, or no mark; nothing changed
};

// Marks the delegation, fills its block for the TIFF section of the file
// behind fileHandle and exchanges the kernel's routines for the redirect
// routines. A delegation never runs inside another on one thread.
LendOutcome startLending(Delegation *delegation, int32_t fileHandle, const EpsBinaryHeader &header);
// Puts the kernel's routines back and ends the mark of a delegation that
// startLending lent.
void stopLending(Delegation *delegation);

// For a redirect routine called on a thread that lends nothing: the routine
// to pass the call on to. It waits while any exchange step of this copy is
// under way; then, while one of its exchanges is in effect, it is the
// kernel's own routine (known from that exchange), and otherwise the
// kernel's service itself, which goes to whatever routine the kernel uses
// now. Never null.
KrnOpenFn displacedOpen();
KrnSeekFn displacedSeek();
KrnCloseFn displacedClose();

// Marks a delegation as running on the calling thread (false when one runs
// already or the mark cannot be set), and ends the mark. startLending and
// stopLending do this; the tests of the redirect routines do it by hand.
bool beginDelegation(Delegation *delegation);
void endDelegation(Delegation *delegation);
