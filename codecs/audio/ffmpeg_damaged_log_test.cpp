// A damaged ten-minute AAC file opened and decoded the way the program opens
// sound files, FFmpeg's complaints about it going through the program's log
// callback: the day's log and the terminal get a bounded number of them, and
// the log tells how many it left out once the minute is over.
// test-labels: ffmpeg
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/audio/audio_open.h"
#include "core/diagnostics/log.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"

using namespace movra_testing;

namespace {

// 2033-03-08 14:20:00 local time: every line of the decoding goes into one
// minute of one day's file.
time_t gNow = 0;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(FFmpegDamagedLogTest, ADamagedFileWritesBoundedLinesToTheLogAndTheTerminal) {
  const std::string home = MakeFreshHome("movra-ffmpeg-damaged-log");
  ASSERT_FALSE(home.empty());
  const std::string path = home + "/damaged.aac";
  int status = 0;
  const std::string made = ReadCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=44100:d=600 -c:a aac "
      "-b:a 64k -f adts '" +
          path + "' 2>&1",
      &status);
  ASSERT_EQ(status, 0) << made;
  // One byte in every 997 turned over, from the first frames to the last.
  std::string bytes = ReadFile(path);
  ASSERT_GT(bytes.size(), 4000000u);
  for (size_t at = 1000; at < bytes.size(); at += 997) bytes[at] = char(~bytes[at]);
  WriteFile(path, bytes);

  tm start{};
  start.tm_year = 2033 - 1900;
  start.tm_mon = 2;
  start.tm_mday = 8;
  start.tm_hour = 14;
  start.tm_min = 20;
  start.tm_isdst = -1;
  gNow = mktime(&start);
  LLogFile::SetClock([] { return gNow; });
  char logPath[260];
  LLogGetFile().GetFilePath(logPath, gNow);

  // The terminal: FFmpeg's errors go to stderr, here a file.
  const std::string errPath = home + "/stderr.txt";
  fflush(stderr);
  const int savedErr = dup(2);
  const int errFile = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(errFile, 0);
  ASSERT_EQ(dup2(errFile, 2), 2);
  close(errFile);

  int64_t frames = 0, length = 0;
  int opened;
  {
    LSoundSource sound;
    opened = ProcessAudioOpen(sound, path.c_str(), nullptr, true, home.c_str());
    if (opened == LProcessResultDone) {
      length = sound->GetLength();
      const int channels = sound->GetChannels() > 0 ? sound->GetChannels() : 1;
      std::vector<float> buffer(size_t(65536) * size_t(channels));
      while (frames < length) {
        const int64_t n = std::min<int64_t>(65536, length - frames);
        sound->Read(buffer.data(), n);
        frames += n;
      }
    }
  }
  fflush(stderr);
  dup2(savedErr, 2);
  close(savedErr);
  ASSERT_EQ(opened, LProcessResultDone);
  // The whole file was decoded: about ten minutes of sound.
  EXPECT_GT(length, int64_t(44100) * 540);

  gNow += kLLogRepeatSeconds + 1;
  LLogWrite("after the decoding");
  LLogFile::SetClock(nullptr);

  const std::vector<std::string> log = Lines(ReadFile(logPath));
  const std::vector<std::string> terminal = Lines(ReadFile(errPath));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back().substr(9), "after the decoding");
  // FFmpeg's lines, each "[aac @ 0x...] ..." (or without a source); the
  // counts of what was left out come after them.
  const std::regex ffmpegLine("\\[[a-z0-9_]+ @ 0x[0-9a-f]+\\] .*");
  const std::regex othersCount(
      "\\(([0-9]+) more lines of repeating messages were left out in the minute from 14:20:00\\)");
  const std::regex textCount("\\(the line \".*\" came ([0-9]+) more times in the minute from 14:20:00\\)");
  int fromFFmpeg = 0, counts = 0;
  uint64_t leftOut = 0;
  for (const std::string& line : log) {
    const std::string text = line.substr(9);
    std::smatch match;
    if (std::regex_match(text, match, othersCount) || std::regex_match(text, match, textCount)) {
      counts++;
      leftOut += std::stoull(match[1]);
    } else if (std::regex_match(text, ffmpegLine)) {
      fromFFmpeg++;
    }
  }
  EXPECT_GT(fromFFmpeg, 0);
  EXPECT_LE(fromFFmpeg, kLLogRepeatAllLines);
  EXPECT_LE(log.size(), size_t(kLLogRepeatAllLines + 17 + 1)) << log.size() << " lines in the log";
  EXPECT_GE(counts, 1);
  EXPECT_LE(counts, 17);
  // The file has a complaint for far more packets than were written.
  EXPECT_GT(leftOut, uint64_t(kLLogRepeatAllLines));
  // The terminal had only errors, and no more of them than the log.
  EXPECT_GT(terminal.size(), 0u);
  EXPECT_LE(terminal.size(), size_t(kLLogRepeatAllLines)) << terminal.size() << " lines on the terminal";
  unlink(logPath);
}

}  // namespace
