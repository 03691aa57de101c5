// A file with no name in the temporary folder (TMPDIR): it goes when its
// last descriptor closes, whatever ends the program, so nothing is ever
// left behind.
#pragma once

#include <string>

// An open descriptor, read and write, on a new empty unnamed file; -1 and
// `error` (an errno value) when none can be had.
int makeUnnamedFile(int &error);

// A duplicate of `fd`, -1 (errno set) when none can be had.
int dupDescriptor(int fd);

// Closes a descriptor the host opened itself.
void closeDescriptor(int fd);
