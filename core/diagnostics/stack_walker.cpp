/*
 * Turns the calling thread's stack into readable text, one frame a line, optionally between
 * banners naming the thread. GetCallStackString captures return addresses, has them resolved to
 * raw strings, skips the logging frames on top and passes each remaining one to FormatFrame. The
 * frames gather in a separate string, which is appended to the output after the opening banner.
 */
#include "core/diagnostics/stack_walker.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/diagnostics/thread_data.h"
#include "core/text/format.h"

namespace {

constexpr int kMaxFrames = 128;
constexpr const char* kRule = "---------------------------------------------";

// "module(symbol+0xoff) [0xaddr]" as "n  module  0xaddr  name + off", with
// C++ names demangled.
void FormatFrame(LStringLongTemplate<char>& out, int index, const char* raw, void* address) {
  const char* open = strchr(raw, '(');
  const char* close = open ? strchr(open, ')') : nullptr;
  LStringLongTemplate<char> module, symbol, offset;
  if (open && close) {
    module.SetFromRange(raw, static_cast<uint64_t>(open - raw), 0, static_cast<uint64_t>(open - raw));
    const char* plus = static_cast<const char*>(memchr(open, '+', static_cast<size_t>(close - open)));
    const char* nameEnd = plus ? plus : close;
    symbol.SetFromRange(open + 1, static_cast<uint64_t>(nameEnd - open - 1), 0, static_cast<uint64_t>(nameEnd - open - 1));
    if (plus) offset.SetFromRange(plus + 1, static_cast<uint64_t>(close - plus - 1), 0, static_cast<uint64_t>(close - plus - 1));
  } else {
    module = raw;
  }
  const char* base = module.data ? strrchr(module.data, '/') : nullptr;
  const char* moduleName = base ? base + 1 : module.GetText();
  const char* name = symbol.GetText();
  char* demangled = nullptr;
  if (name[0]) {
    int status = 0;
    // Fails for plain C names, which then print as they are.
    demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && demangled) name = demangled;
  }
  if (!name[0]) name = "???";
  tsprintfappend(out, "%-4d%-32s %p %s", index, moduleName, address, name);
  if (offset.length) tsprintfappend(out, " + %s", offset.data);
  // Freed only after printing, because name may point into this buffer; null is harmless here.
  free(demangled);
}

}  // namespace

bool LStackWalker::GetCallStackString(LStringLongTemplate<char>& out, unsigned wanted, void* context, bool header) {
  (void)context;
  out.Empty();
  void* addresses[kMaxFrames];
  int count = backtrace(addresses, kMaxFrames);
  if (count < 2) return false;
  char** symbols = backtrace_symbols(addresses, count);
  if (!symbols) return false;

  // Our caller's frame is the one that returns to where it called us; the
  // frames before it are this function and the unwinder's own (line 0 of
  // the stack text is this function).
  void* caller = __builtin_return_address(0);
  // Stays 1 if no address matches the caller, so at least this function's own frame is dropped.
  int first = 1;
  for (int i = 0; i < count; i++)
    if (addresses[i] == caller) {
      first = i;
      break;
    }
  while (first < count && (strstr(symbols[first], "LDebug") || strstr(symbols[first], "Log"))) first++;
  int last = count;
  // A wanted of 0 means no limit. With count 20, first 3 and wanted 5, last becomes 8 and frames 3
  // to 7 are printed, keeping their original numbers.
  if (wanted && static_cast<unsigned>(count - first) > wanted) last = first + static_cast<int>(wanted);

  LStringLongTemplate<char> lines;
  for (int i = first; i < last; i++) {
    if (i > first) lines.Append("\n");
    FormatFrame(lines, i, symbols[i], addresses[i]);
  }
  // One block holds the array and its strings, so a single free, after the last FormatFrame,
  // releases everything.
  free(symbols);

  if (header) {
    const LDebugThreadData* entry = LDebugThreadFindData();
    bool mainThread = LDebugGetThreadId() == getpid();
    if (mainThread) {
      tsprintfappend(out, "\n%s\nStack Dump Begin for Thread: %s\n%s\n", kRule, "MAIN", kRule);
    } else if (entry && entry->name[0]) {
      tsprintfappend(out, "\n%s\nStack Dump Begin for Thread: %s\n%s\n", kRule, entry->name, kRule);
    } else {
      tsprintfappend(out, "\n%s\nStack Dump Begin for Thread ID: %u\n%s\n", kRule,
                     static_cast<unsigned>(LDebugGetThreadId()), kRule);
    }
  }
  out.Append(lines.GetText());
  if (header) tsprintfappend(out, "\n%s\nStack Dump Complete\n%s\n", kRule, kRule);
  return true;
}
