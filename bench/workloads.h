// Fixed amounts of work for tools that count rather than time (callgrind)
// and for peak-memory measurements of whole processes.
#pragma once

// Runs the named workload ("load:W[:H]", or "load" with --file,
// "save:W[:H]", "info:writer", "info:defs:N", "text:W[:H]" with --file) with
// the other options of the command line; prints what it did. The exit
// status is 0 on success.
int runWorkload(const char *workload, int argc, char **argv);
