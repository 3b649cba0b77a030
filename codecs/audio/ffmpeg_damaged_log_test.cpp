// A damaged ten-minute AAC file opened and decoded the way the program opens
// sound files, FFmpeg's complaints about it going through the program's log
// callback: the day's log and the terminal get a bounded number of them, and
// the log tells how many it left out once the minute is over. What a
// recording's encoders and muxer say in that minute, after the file took
// its whole allowance, is in the log all the same.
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
#include "media/encode/encoding_chain.h"
#include "media/encode/recording_test_support.h"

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

// Makes the damaged file at path: ten minutes of AAC, one byte in every 997
// turned over, from the first frames to the last.
void MakeDamagedFile(const std::string& path) {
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
}

// The log's clock at 2033-03-08 14:20:00 local time; the day's log file.
std::string StartTheMinute() {
  tm start{};
  start.tm_year = 2033 - 1900;
  start.tm_mon = 2;
  start.tm_mday = 8;
  start.tm_hour = 14;
  start.tm_min = 20;
  start.tm_isdst = -1;
  gNow = mktime(&start);
  LLogFile::SetClock([] { return gNow; });
  // The day's file is opened again at its next line (a test before this
  // one removed it).
  LLogGetFile().day = 0;
  char logPath[260];
  LLogGetFile().GetFilePath(logPath, gNow);
  return logPath;
}

// Opens and decodes the whole file at path as the program opens sound
// files: the frames decoded, the length it has (0 when it did not open).
int64_t DecodeWhole(const std::string& path, const std::string& home, int64_t* length) {
  int64_t frames = 0;
  *length = 0;
  LSoundSource sound;
  if (ProcessAudioOpen(sound, path.c_str(), nullptr, true, home.c_str()) != LProcessResultDone) return 0;
  *length = sound->GetLength();
  const int channels = sound->GetChannels() > 0 ? sound->GetChannels() : 1;
  std::vector<float> buffer(size_t(65536) * size_t(channels));
  while (frames < *length) {
    const int64_t n = std::min<int64_t>(65536, *length - frames);
    sound->Read(buffer.data(), n);
    frames += n;
  }
  return frames;
}

TEST(FFmpegDamagedLogTest, ADamagedFileWritesBoundedLinesToTheLogAndTheTerminal) {
  const std::string home = MakeFreshHome("movra-ffmpeg-damaged-log");
  ASSERT_FALSE(home.empty());
  const std::string path = home + "/damaged.aac";
  MakeDamagedFile(path);
  if (HasFatalFailure()) return;
  const std::string logPath = StartTheMinute();

  // The terminal: FFmpeg's errors go to stderr, here a file.
  const std::string errPath = home + "/stderr.txt";
  fflush(stderr);
  const int savedErr = dup(2);
  const int errFile = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(errFile, 0);
  ASSERT_EQ(dup2(errFile, 2), 2);
  close(errFile);

  int64_t length = 0;
  DecodeWhole(path, home, &length);
  fflush(stderr);
  dup2(savedErr, 2);
  close(savedErr);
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
  unlink(logPath.c_str());
}

// Recordings made in the minute after the damaged file's openings took the
// whole allowance of what is read: what their encoders and muxers say is
// in the log, each of them (a table of the loggers of a recording: H.264 and AAC
// through the own video writer and Matroska's muxer, MPEG-4 Part 2 and AAC
// through FFmpeg's encoder and the MP4 muxer).
TEST(FFmpegDamagedLogTest, ARecordingsLinesReachTheLogAfterADamagedFileTookTheAllowance) {
  const std::string home = MakeFreshHome("movra-ffmpeg-damaged-recording-log");
  ASSERT_FALSE(home.empty());
  const std::string path = home + "/damaged.aac";
  MakeDamagedFile(path);
  if (HasFatalFailure()) return;
  const std::string logPath = StartTheMinute();
  // Opened three times, as the player, the recordings list's reading of
  // its length and a conversion do: three containers and three decoders
  // complain, more lines than the allowance over all.
  for (int opening = 0; opening < 3; opening++) {
    int64_t length = 0;
    DecodeWhole(path, home, &length);
    EXPECT_GT(length, int64_t(44100) * 540);
  }

  struct Recording {
    const char* name;
    int format;
    SettingsChange change;
  };
  const Recording recordings[] = {
      {"h264-aac.mkv", kLOutputFormatMKV, Codecs(kLCodecH264, kLCodecAAC)},
      {"mpeg4-aac.mp4", kLOutputFormatMP4, Codecs(kLCodecMPEG4, kLCodecAAC)},
  };
  for (const Recording& r : recordings) {
    SCOPED_TRACE(r.name);
    const VideoOutputSettings settings = RealTimeSettings(r.format, r.change);
    const std::string out = home + "/" + r.name;
    LProcessInterfaceVoid job;
    const LVideoFormat input(LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0);
    LVideoSinkPtr video;
    LSoundSink sound;
    ASSERT_TRUE(BuildEncoderSinkChain(&job, input, 48000, 2, out.c_str(), video, sound, settings, true));
    EXPECT_EQ(FeedCardAndTone(video, sound, 1.0, [] { return std::string(); }), 30);
    video.SetEndTime(1000);
    EXPECT_TRUE(video->Close()) << video->GetErrorText();
    video = LVideoSinkPtr(kVideoErrorCannotDeliver);
    sound.Reset();
    EXPECT_NE(ReadCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + out + "'").find("aac"),
              std::string::npos);
  }

  gNow += kLLogRepeatSeconds + 1;
  LLogWrite("after the recordings");
  LLogFile::SetClock(nullptr);
  const std::vector<std::string> log = Lines(ReadFile(logPath));
  unlink(logPath.c_str());
  // The damaged file took its whole allowance: the log counts lines it
  // left out.
  const std::regex othersCount(
      "\\(([0-9]+) more lines of repeating messages were left out in the minute from 14:20:00\\)");
  uint64_t leftOut = 0;
  std::string text;
  for (const std::string& line : log) {
    std::smatch match;
    const std::string t = line.substr(9);
    if (std::regex_match(t, match, othersCount)) leftOut += std::stoull(match[1]);
    text += t + "\n";
  }
  EXPECT_GT(leftOut, 0u) << text;
  // What the recordings' encoders said at their close: libx264's figures
  // and each AAC encoder's.
  const struct {
    const char* pattern;
    int count;
  } expected[] = {
      {"^\\[libx264 @ 0x[0-9a-f]+\\] frame I:[0-9]+", 1},
      {"^\\[aac @ 0x[0-9a-f]+\\] Qavg: ", 2},
  };
  for (const auto& e : expected) {
    const std::regex wanted(e.pattern);
    int found = 0;
    for (const std::string& line : log) found += std::regex_search(line.substr(9), wanted);
    EXPECT_EQ(found, e.count) << e.pattern << " in the log:\n" << text;
  }
}

}  // namespace
