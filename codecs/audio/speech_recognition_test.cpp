// Speech recognition: a spoken recording transcribed by the recogniser,
// windows of the sound, and the grouping of timed words into segments.
#include "codecs/audio/speech_recognition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"

using movra_testing::ReadCommand;

namespace {

class Recorder : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { error = text; }
  void SetStatus(const char* text, int line) override {
    if (line == 0) status.push_back(text);
  }
  std::string error;
  std::vector<std::string> status;
};

// Each test gets a fresh home with the settings cache flushed before its body runs, because the
// job's constructor already reads user settings.
class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeFreshHome("movra-speech");
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  std::string Speak(const std::string& words, const std::string& name) {
    const std::string path = m_home + "/" + name;
    // Half a second of silence is added on both sides of the words. The raw.wav in between is
    // overwritten by the next call.
    ReadCommand("espeak-ng -v en-us+m1 -s 150 -w '" + m_home + "/raw.wav' '" + words + "' && sox '" + m_home +
                "/raw.wav' -r 22050 '" + path + "' pad 0.5 0.5");
    return path;
  }
  std::string m_home;
};

TEST_F(SpeechTest, TranscribesARecording) {
  SpeechRecognitionJob job;
  std::string text;
  job.outputText = &text;
  job.audioFilePath = Speak("hello world", "hello.wav");
  Recorder context;
  ASSERT_EQ(job.Run(context), 0) << context.error;
  EXPECT_NE(text.find("hello"), std::string::npos) << text;
  ASSERT_FALSE(job.segments.empty());
  // The segments cover the words of the text, in time order.
  const SpeechSegment& first = job.segments.front();
  EXPECT_EQ(text.substr(size_t(first.byteOffset), 5), "hello");
  // The words come after 500 ms of added silence; the lower bound leaves the recogniser some room
  // in placing the start.
  EXPECT_GE(first.startMs, 300);
  EXPECT_GT(first.endMs, first.startMs);
  EXPECT_EQ(context.status.back(), "Speech recognition finished successfully.");
  std::string copy;
  job.GetText(copy);
  EXPECT_EQ(copy, text);
}

// Collects the hook's calls for comparison with the job's output text.
class Windows : public SpeechRecognitionJob {
 public:
  void OnTextWindow(const std::string& text, int64_t startMs, int64_t durationMs) override {
    windows.push_back({text, startMs, durationMs});
  }
  struct Window {
    std::string text;
    int64_t start, duration;
  };
  std::vector<Window> windows;
};

TEST_F(SpeechTest, WindowsAreJoined) {
  // Two phrases 2.5 s apart, heard in windows of 2 s.
  Speak("hello world", "a.wav");
  const std::string path = m_home + "/two.wav";
  // The recording is joined to itself, so the silence at the end of one phrase and the start of
  // the next adds up to at least a second.
  ReadCommand("sox '" + m_home + "/a.wav' '" + m_home + "/a.wav' '" + path + "'");
  Windows job;
  std::string text;
  job.outputText = &text;
  job.audioFilePath = path;
  job.windowHook = true;
  job.windowMs = 2000;
  Recorder context;
  ASSERT_EQ(job.Run(context), 0) << context.error;
  int minutes = 0;
  for (const std::string& s : context.status) minutes += s.rfind("Starting for minute ", 0) == 0;
  EXPECT_GE(minutes, 2);
  ASSERT_GE(job.windows.size(), 2u);
  // Windows without words make no call, so entry 1 may come from a later window than the second,
  // but never from an earlier one.
  EXPECT_GE(job.windows[1].start, 2000);
  // The windows' texts with one blank between them.
  std::string joined;
  for (const auto& w : job.windows) joined += (joined.empty() ? "" : " ") + w.text;
  EXPECT_EQ(text, joined);
  for (const SpeechSegment& s : job.segments) {
    ASSERT_LE(size_t(s.byteOffset + s.byteLength), text.size());
    // A segment starting on a blank would mean the joining blank was left out of the character
    // offset.
    EXPECT_NE(text[size_t(s.byteOffset)], ' ');
  }
}

TEST_F(SpeechTest, SegmentGroups) {
  SpeechRecognitionJob job;
  std::string text = "a b c d e f g";
  job.outputText = &text;
  std::vector<LRecognizedSegment> words;
  // The 0.8 s step from b to c starts a new group. The words c to f then fill a group of four, so
  // g stands alone although it follows after 0.1 s.
  const double times[] = {0.0, 0.4, 1.2, 1.3, 1.5, 1.6, 1.7};
  // One-letter words, two characters apart and 0.1 s long.
  for (int i = 0; i < 7; i++) words.push_back({2 * i, 1, times[i], 0.1});
  job.StoreSegments(words, 60000, 0);
  ASSERT_EQ(job.segments.size(), 3u);
  EXPECT_EQ(job.segments[0].startMs, 60000);
  // Two durations of 100 ms after the start; the pause between a and b is not included.
  EXPECT_EQ(job.segments[0].endMs, 60200);
  EXPECT_EQ(text.substr(size_t(job.segments[0].byteOffset), size_t(job.segments[0].byteLength)), "a b");
  EXPECT_EQ(text.substr(size_t(job.segments[1].byteOffset), size_t(job.segments[1].byteLength)), "c d e f");
  EXPECT_EQ(job.segments[1].startMs, 61200);
  EXPECT_EQ(text.substr(size_t(job.segments[2].byteOffset), size_t(job.segments[2].byteLength)), "g");
}

// The error text expected for the missing file is set only after the component and locale checks
// have passed. The French job has neither path nor source, as the locale is refused before any
// sound is opened.
TEST_F(SpeechTest, Failures) {
  Recorder context;
  SpeechRecognitionJob missingFile;
  missingFile.audioFilePath = m_home + "/none.wav";
  EXPECT_EQ(missingFile.Run(context), 2);
  EXPECT_EQ(context.error, "Failed to open wav file");
  SpeechRecognitionJob french;
  french.locale = "fr-FR";
  EXPECT_EQ(french.Run(context), 2);
}

}  // namespace
