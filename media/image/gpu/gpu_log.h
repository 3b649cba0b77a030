// Diagnostics of the GPU layer (shader compile and link errors). GPU
// operations themselves fail quietly with false results.
#pragma once

#include <cstdarg>

// Where GPU diagnostics go; the default writes one line to stderr.
typedef void (*LGPULogSink)(const char* text);
void LGPUSetLogSink(LGPULogSink sink);

void LGPULog(const char* format, ...) __attribute__((format(printf, 1, 2)));
