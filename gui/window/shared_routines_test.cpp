/*
 * Checks several helper routines by what they leave behind: files, result codes and returned
 * values. The tests that touch the disk work in a temporary folder and remove it at the end; the
 * lock and program tests first point environment variables at that folder. Base64 output is read
 * back through the system's base64 tool, and the program test runs a real shell script. The
 * remaining tests compare returned values with fixed ones.
 */
#include "gui/window/shared_routines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <vector>

#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;

TEST(RunLock, OnlyTheHolderRemovesTheFileAndALeftFileMeansAnUncleanEnd) {
  const std::string folder = MakeTempFolder("runlock");
  // Both variables go into the lock's path, so they must be set before LDebugRunLockPath runs.
  setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  setenv("LOGNAME", "tester", 1);
  const std::string path = folder + "/_movra_rl_tester";
  {
    LDebugRunLock holder;
    LDebugRunLockPath(holder);
    EXPECT_EQ(path, holder.path);
    EXPECT_EQ(LDebugRunLockCheck(holder), 0);
    {
      LDebugRunLock second;  // a second instance: refused, and it leaves the file alone
      LDebugRunLockPath(second);
      EXPECT_EQ(LDebugRunLockCheck(second), 2);
    }
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    // Another process that never took the lock ends: the file stays.
    const pid_t child = fork();
    if (child == 0) {
      {
        // The inner scope matters: _exit runs no destructors, so this object has to end before it.
        LDebugRunLock other;
        LDebugRunLockPath(other);
      }
      _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0);  // the holder's normal end removes it

  WriteFile(path, "123\n");  // left by a crash
  LDebugRunLock next;
  LDebugRunLockPath(next);
  // The result tells the states apart: 0 for a lock newly taken, 2 while another object holds it,
  // 1 when a file is there that nobody holds.
  EXPECT_EQ(LDebugRunLockCheck(next), 1);
  RemoveTree(folder);
}

TEST(Base64Lines, DecodeWithBase64AndKeepLinesOf76PlusCrLf) {
  const std::string folder = MakeTempFolder("b64");
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (size_t size : {size_t(0), size_t(57), size_t(58), size_t(1000)}) {
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    const std::string file = folder + "/out" + std::to_string(size) + ".txt";
    FILE* out = fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // The e-mail writer's blocks of 57 bytes: one full line each.
    for (size_t at = 0; at < size; at += 57) {
      ASSERT_EQ(Base64WriteLinesToFile(nullptr, out, data.data() + at, std::min<size_t>(57, size - at)), 0);
    }
    if (size == 0) {
      // The loop above makes no call for size 0, so the empty write is tried here; it must succeed
      // and add no line.
      ASSERT_EQ(Base64WriteLinesToFile(nullptr, out, data.data(), 0), 0);
    }
    fclose(out);
    const std::string text = ReadFile(file);
    size_t lines = 0;
    for (size_t at = 0; at < text.size(); ++lines) {
      const size_t end = text.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - at, 76u);
      // (size + 56) / 57 rounds up: 57 gives 1 line, 58 gives 2 and 1000 gives 18. The last line
      // is exempt because it may be short: 1000 bytes leave 31 for it, which make 44 characters.
      if (lines + 1 < (size + 56) / 57) {
        EXPECT_EQ(end - at, 76u);  // every full block is one full line
      }
      at = end + 2;
    }
    EXPECT_EQ(lines, (size + 56) / 57) << size;
    if (size == 58) {
      EXPECT_EQ(text.substr(78), text.substr(78, 2) + "==\r\n");  // 76 + CRLF, then 4 with two padding + CRLF
    }
    int status = -1;
    // With -i the tool skips characters outside the alphabet, here the carriage returns.
    const std::string decoded = ReadCommand("base64 -d -i '" + file + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(decoded, data) << size;
  }
  FILE* full = fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::string big(57 * 200, 'x');
  int failed = 0;
  // Writes to /dev/full fail for lack of space, but stdio may buffer the first ones. 200 lines of
  // 78 bytes make 15600, enough to bring the error out; the loop then stops and keeps its code.
  for (size_t at = 0; at < big.size() && !failed; at += 57)
    failed = Base64WriteLinesToFile(nullptr, full, big.data() + at, 57);
  EXPECT_EQ(failed, 2);
  fclose(full);
  RemoveTree(folder);
}

TEST(OggDecoder, ComponentName) {
  char name[260];
  EXPECT_STREQ(SetOggDecoderComponentName(name), "oggdec3x64");
}

TEST(AudioWriterSettings, LayoutTagsAndBitRate) {
  // For 1, 3, 7 and 8 channels the low 16 bits of the tag repeat the channel count, while 0 and 9
  // expect the same fallback from both functions.
  struct Case {
    uint8_t channels;
    uint32_t plain, compressed;
  } cases[] = {{0, 0xFFFF0000u, 0xFFFF0000u},           {1, (100u << 16) | 1, (100u << 16) | 1},
               {3, (131u << 16) | 3, (114u << 16) | 3}, {7, (125u << 16) | 7, (142u << 16) | 7},
               {8, (128u << 16) | 8, (127u << 16) | 8}, {9, 0xFFFF0000u, 0xFFFF0000u}};
  for (const auto& c : cases) {
    EXPECT_EQ(AudioWriterChannelLayoutTag(c.channels), c.plain) << int(c.channels);
    EXPECT_EQ(AudioWriterAACChannelLayoutTag(c.channels), c.compressed) << int(c.channels);
  }
  struct Rate {
    uint16_t kbits;
    int channels, bits;
  } rates[] = {{128, 6, 384000}, {97, 2, 96000}, {0, 2, 0}};
  for (const auto& r : rates) {
    unsigned char record[8] = {};
    // The rate is read from byte 2 of the record. 128 with six channels expects 128000 * 6 / 2 =
    // 384000, and 97 with two channels expects 96000, not 97000.
    memcpy(record + 2, &r.kbits, 2);
    EXPECT_EQ(AudioWriterBitRate(0, 48000, r.channels, record), r.bits);
  }
}

namespace {

// The code 5 differs from the 0 and 2 expected elsewhere in the test, so it can be recognised when
// it comes back.
int FailingInstaller(LProcessInterface&, const LRelatedProgramRequest&) { return 5; }

}  // namespace

TEST(RelatedProgram, StartsWithAnArgumentVectorAndReportsTheRealResult) {
  LTestApp();
  const std::string home = MakeTempFolder("related");
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  mkdir((home + "/Applications").c_str(), 0700);
  const std::string program = home + "/Applications/Helper.app";
  const std::string marker = home + "/args.txt";
  WriteFile(program, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + marker + "'\n");
  chmod(program.c_str(), 0700);

  LRelatedProgramRequest request;
  request.programName = "Helper";
  request.arguments = "-open \"my file.mov\" ;touch";  // no shell: a semicolon is a plain character
  request.wait = true;
  // The same request serves all three runs; only the file on disk and the installer change between
  // them.
  LRelatedProgramProgressDialog started("Run Helper", &request);
  started.RunTask();
  EXPECT_EQ(started.result, 0);
  EXPECT_EQ(ReadFile(marker), "-open\nmy file.mov\n;touch\n");

  // Not executable: the start fails and says so.
  chmod(program.c_str(), 0600);
  LRelatedProgramProgressDialog refused("Run Helper", &request);
  refused.RunTask();
  EXPECT_EQ(refused.result, 2);

  // Missing and its installation fails: the installer's code, nothing runs.
  unlink(program.c_str());
  // The marker of the first run has to go, or its presence would look like a new start.
  unlink(marker.c_str());
  LRelatedProgramSetInstaller(FailingInstaller);
  LRelatedProgramProgressDialog missing("Run Helper", &request);
  missing.RunTask();
  EXPECT_EQ(missing.result, 5);
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  // The installer is set for the whole process, so it is cleared before other tests run.
  LRelatedProgramSetInstaller(nullptr);
  RemoveTree(home);
}
