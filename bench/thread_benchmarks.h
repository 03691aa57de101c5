#pragma once

// threads_*: the built module loading and saving on several threads at once.
void registerThreadBenchmarks();
