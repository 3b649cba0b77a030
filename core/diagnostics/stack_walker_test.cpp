// Linked with -rdynamic so that the frames of this file carry their names.
#include "core/diagnostics/stack_walker.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics/thread_data.h"

namespace {

// Splits at line feeds and keeps empty pieces: "a\nb" gives 2 entries, an empty text gives 1 empty
// entry, and a line feed at the end adds an empty entry after it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

// Exported (not static) so that backtrace_symbols names them.
__attribute__((noinline)) std::string StackWalkerLogHelper(unsigned frames, bool header) {
  LStringLongTemplate<char> text;
  LStackWalker walker;
  EXPECT_TRUE(walker.GetCallStackString(text, frames, nullptr, header));
  asm volatile("");
  return text.GetText();
}

// Calls the Log helper, so that two skipped names stand in a row between the walker and
// StackWalkerOuterFrame.
__attribute__((noinline)) std::string StackWalkerLDebugHelper(unsigned frames, bool header) {
  std::string text = StackWalkerLogHelper(frames, header);
  // Work after the call keeps the compiler from turning it into a tail call, which would take this
  // frame off the stack.
  asm volatile("");
  return text;
}

__attribute__((noinline)) std::string StackWalkerOuterFrame(unsigned frames, bool header) {
  std::string text = StackWalkerLDebugHelper(frames, header);
  asm volatile("");
  return text;
}

TEST(StackWalker, SkipsLoggingFramesAndTakesTheFramesAsked) {
  std::string text = StackWalkerOuterFrame(3, false);
  std::vector<std::string> lines = Lines(text);
  // An ASSERT, because lines[0] and lines[1] are read below.
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_NE(lines[0].find("StackWalkerOuterFrame"), std::string::npos) << text;
  EXPECT_EQ(text.find("StackWalkerLogHelper"), std::string::npos);
  EXPECT_EQ(text.find("StackWalkerLDebugHelper"), std::string::npos);
  // The test's own name contains "Log" too; its frame must stay, since the skipping stops at the
  // first other frame, StackWalkerOuterFrame.
  EXPECT_NE(lines[1].find("SkipsLoggingFramesAndTakesTheFramesAsked"), std::string::npos) << text;
  // Names are demangled.
  EXPECT_NE(lines[0].find("(unsigned int, bool)"), std::string::npos) << text;

  std::string all = StackWalkerOuterFrame(0, false);
  EXPECT_GT(Lines(all).size(), 3u);
  EXPECT_EQ(StackWalkerOuterFrame(100000, false).size() > 0, true);
  // Asking for more frames than there are gives the whole stack; both calls start at the same
  // depth, so the line counts agree.
  EXPECT_EQ(Lines(StackWalkerOuterFrame(100000, false)).size(), Lines(all).size());
}

TEST(StackWalker, HeaderNamesTheThread) {
  const std::string rule = "---------------------------------------------";
  // The main thread (where the tests run) is "MAIN".
  std::string text = StackWalkerOuterFrame(2, true);
  // rfind with position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(text.rfind("\n" + rule + "\nStack Dump Begin for Thread: MAIN\n" + rule + "\n", 0), 0u) << text;
  EXPECT_NE(text.find("StackWalkerOuterFrame"), std::string::npos);
  std::string end = "\n" + rule + "\nStack Dump Complete\n" + rule + "\n";
  EXPECT_EQ(text.substr(text.size() - end.size()), end);

  std::thread([&] {
    LDebugThreadDataStartThread("WORK");
    std::string named = StackWalkerOuterFrame(2, true);
    EXPECT_NE(named.find("Stack Dump Begin for Thread: WORK\n"), std::string::npos) << named;
    LDebugThreadDataEndThread();
    // With its entry freed the thread has no name left, so the header falls back to the kernel
    // thread id.
    std::string unnamed = StackWalkerOuterFrame(2, true);
    EXPECT_NE(unnamed.find("Stack Dump Begin for Thread ID: " + std::to_string(LDebugGetThreadId()) + "\n"),
              std::string::npos)
        << unnamed;
  }).join();
}
