/*
 * Formats each message into a fixed 4096-byte stack buffer, cutting longer text short, then passes
 * it to the installed sink or to stderr.
 */
#include "media/image/gpu/gpu_log.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<LGPULogSink> s_sink{nullptr};
}

void LGPUSetLogSink(LGPULogSink sink)
{
  s_sink.store(sink);
}

void LGPULog(const char* format, ...)
{
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // Loaded once, so the null test and the call see the same pointer even if another thread swaps
  // the sink.
  LGPULogSink sink = s_sink.load();
  if (sink)
    sink(text);
  else
    fprintf(stderr, "movra gpu: %s\n", text);
}
