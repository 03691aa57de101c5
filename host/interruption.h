// An interrupted command (SIGINT, SIGTERM, SIGHUP; Ctrl-C or Ctrl-Break
// under Windows) leaves nothing beside its output: the file being written
// there is removed and the program ends with 128 + the signal's number.
//
// The handler may only unlink and exit, so the name it removes is copied
// into place beforehand, with the signals held back while it changes.
#pragma once

void installInterruptHandlers();

// Holds the signals back while the file beside the output comes to be or
// takes the output's name, so that the handler never sees half a change.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld &) = delete;
    InterruptsHeld &operator=(const InterruptsHeld &) = delete;
};

// The file an interruption removes (one at a time; null or "" for none).
// Call with the interrupts held.
void removeOnInterrupt(const char *path);
