// The PostScript scan with the expansion's memory against the plain way.
#pragma once

void registerExpansionBenchmarks();
