// test-labels: ffmpeg
// Video to text: the pause threshold and paragraph rules, the whole task
// over a video made by ffmpeg with a stand-in recogniser that prints timed
// words, and the command from the open panel to the opened text file.
#include "app/library/video_to_text.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <algorithm>
#include <string>
#include <vector>

#include "app/library/library_test_support.h"
#include "core/files/file.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/planted_outputs.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "gui/window/file_panels.h"
#include "gui/window/window_test_app.h"

using movra_testing::ReadCommand;
using movra_testing::ReadFile;

namespace {

using Recorder = movra_testing::JobRecorder;

TEST(VideoToText, PauseThreshold) {
  struct Case {
    std::vector<int64_t> pauses;
    int64_t threshold;
  } cases[] = {
      {{}, 2000},
      {{100}, 2000},
      {{100, 300, 2500, 320}, 310},  // the median of an even count, rounded down
      {{100, 301, 2500, 320}, 310},
      {{0, 2000, 100}, 100},       // the middle entry of an odd count
      {{100, 200, 250}, 250},      // all within 200 ms: the largest
      {{1900, 2000, 2100}, 2100},  // still the largest: the smallest is below 2001
      {{2100, 2200}, 0},           // all long and alike: every sentence its own paragraph
  };
  for (const Case& c : cases) EXPECT_EQ(TranscriptPauseThreshold(c.pauses), c.threshold) << c.pauses.size();
}

TEST(VideoToText, SentencesAndParagraphs) {
  // A piece ending in a comma or without punctuation goes on with the next;
  // sentence starts at 100, 1000 (after 300), 4000 (after 2500), 5320
  // (after 320): T = 310, so the last two start paragraphs.
  std::vector<TranscriptSegment> segments = {
      {100, 400, "Well,", 0, 0},  {400, 700, "hello there.", 0, 0}, {1000, 1500, "How are", 0, 0},
      {1500, 1500, "you?", 0, 0}, {4000, 5000, "Fine!", 0, 0},      {5320, 6000, "Good", 0, 0},
  };
  NumberTranscriptSegments(segments);
  const int32_t sentences[] = {0, 0, 1, 1, 2, 3}, paragraphs[] = {0, 0, 0, 0, 1, 2};
  for (size_t i = 0; i < segments.size(); i++) {
    EXPECT_EQ(segments[i].sentence, sentences[i]) << i;
    EXPECT_EQ(segments[i].paragraph, paragraphs[i]) << i;
  }
  // One sentence: T is 2000, and a start later than that opens a paragraph.
  std::vector<TranscriptSegment> late = {{2500, 3000, "Late start.", 0, 0}};
  NumberTranscriptSegments(late);
  EXPECT_EQ(late[0].paragraph, 1);
}

class VideoToTextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeFreshHome("movra-video-text");
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
    ASSERT_TRUE(movra_testing::InstallSpeechRecognizerStandIn(m_home));
    // Four sentences of four quarter-second words, starting at 125 ms, with
    // pauses of 250, 2500 and 375 ms before the later three: T = 312.
    const char* const words[] = {"one",  "two", "three",  "four.",   "five",     "six",      "seven",   "eight.",
                                 "nine", "ten", "eleven", "twelve.", "thirteen", "fourteen", "fifteen", "sixteen."};
    movra_testing::ScriptSpeech<4>(words, {0.125, 1.375, 4.875, 6.25});
  }
  void TearDown() override { movra_testing::RemoveSpeechRecognizerStandIn(); }
  std::string MakeVideo(const std::string& name, bool withSound) {
    const std::string path = m_home + "/" + name;
    const std::string sound = withSound ? " -f lavfi -i sine=frequency=440:duration=8 -c:a aac" : " -an";
    int status = -1;
    ReadCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=8" + sound +
                    " -c:v libx264 -pix_fmt yuv420p '" + path + "'",
                &status);
    EXPECT_EQ(status, 0);
    return path;
  }
  std::string m_home;
};

constexpr char kExpected[] =
    "one two three four. five six seven eight.\nnine ten eleven twelve.\nthirteen fourteen fifteen sixteen.";

TEST_F(VideoToTextFiles, TheTaskWritesParagraphsAtLongPauses) {
  const std::string video = MakeVideo("talk.mp4", true);
  const std::string text = m_home + "/talk.txt";
  Recorder job;
  ASSERT_EQ(VideoToTextTask(job, video.c_str(), text.c_str(), -1), 0) << job.error;
  EXPECT_EQ(ReadFile(text), kExpected);
  // The recogniser heard the sound through a file of its own.
  EXPECT_NE(ReadFile(m_home + "/components/speechrecognizer.args").find("-infile"), std::string::npos);
}

TEST_F(VideoToTextFiles, AVideoWithoutSoundWritesNothing) {
  const std::string video = MakeVideo("silent.mp4", false);
  const std::string text = m_home + "/silent.txt";
  Recorder job;
  EXPECT_EQ(VideoToTextTask(job, video.c_str(), text.c_str(), -1), 2);
  EXPECT_EQ(job.error, "Video file has no sound source. Try again with a video file that includes an audio track.");
  EXPECT_FALSE(LFileExists(text.c_str()));
}

// A link at the text's name (planted by another user of a shared folder)
// is not followed: the task fails and says why, and the file the link
// names keeps what it held.
TEST_F(VideoToTextFiles, ALinkAtTheTextsNameIsNotFollowed) {
  const std::string video = MakeVideo("talk.mp4", true);
  const std::string victim = m_home + "/victim.txt", text = m_home + "/talk.txt";
  movra_testing::WriteFile(victim, "not yours");
  ASSERT_EQ(symlink(victim.c_str(), text.c_str()), 0);
  Recorder job;
  EXPECT_EQ(VideoToTextTask(job, video.c_str(), text.c_str(), -1), 2);
  EXPECT_EQ(job.error, "The text file cannot be written: it is a symbolic link, which is not followed.");
  EXPECT_EQ(ReadFile(victim), "not yours");
  struct stat st;
  ASSERT_EQ(lstat(text.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A named pipe with another user reading at its other end, or a file of
// another user, at the text's name (a shared folder): the task neither
// waits nor writes the transcript there, and says why.
TEST_F(VideoToTextFiles, ANamedPipeOrAnotherUsersFileAtTheTextsNameGetsNoText) {
  const std::string video = MakeVideo("talk.mp4", true), text = m_home + "/talk.txt";
  {
    movra_testing::PlantedPipe pipe(text);
    Recorder job;
    EXPECT_EQ(VideoToTextTask(job, video.c_str(), text.c_str(), -1), 2);
    EXPECT_EQ(job.error, "The text file cannot be written: it is a named pipe.");
    EXPECT_EQ(pipe.Received(), "");
    EXPECT_TRUE(pipe.IsAtItsName());
  }
  ASSERT_EQ(unlink(text.c_str()), 0);
  if (!movra_testing::PlantOtherUsersFile(text, "their notes")) GTEST_SKIP() << "only root can give a file away";
  Recorder job;
  EXPECT_EQ(VideoToTextTask(job, video.c_str(), text.c_str(), -1), 2);
  EXPECT_EQ(job.error, "The text file cannot be written: it belongs to another user.");
  EXPECT_TRUE(movra_testing::IsOtherUsersFileUntouched(text, "their notes"));
}

// A second name of one of the user's own files (a hard link another user
// made in a shared folder) at the text's name: the transcript does not go
// into that file, and the task says why.
TEST_F(VideoToTextFiles, AFileWithOtherNamesAtTheTextsNameGetsNoText) {
  const std::string video = MakeVideo("talk.mp4", true);
  const std::string victim = m_home + "/victim.txt", text = m_home + "/talk.txt";
  movra_testing::WriteFile(victim, "not yours");
  ASSERT_EQ(link(victim.c_str(), text.c_str()), 0);
  Recorder job;
  EXPECT_EQ(VideoToTextTask(job, video.c_str(), text.c_str(), -1), 2);
  EXPECT_EQ(job.error, "The text file cannot be written: it has other names (hard links).");
  EXPECT_EQ(ReadFile(victim), "not yours");
}

TEST_F(VideoToTextFiles, TextPaths) {
  const std::string folder = m_home + "/texts";
  mkdir(folder.c_str(), 0700);
  EXPECT_EQ(VideoToTextPath(folder.c_str(), "/v/my.clip.mp4"), folder + "/my.clip.txt");
  movra_testing::WriteFile(folder + "/my.clip.txt", "x");
  EXPECT_EQ(VideoToTextPath(folder.c_str(), "/v/my.clip.mp4"), folder + "/my.clip (0).txt");
  movra_testing::WriteFile(folder + "/my.clip (0).txt", "x");
  EXPECT_EQ(VideoToTextPath(folder.c_str(), "/v/my.clip.mp4"), folder + "/my.clip (1).txt");
  // A long name is cut to 250 bytes, never inside a character.
  std::string name;
  for (int i = 0; i < 126; i++) name += "\xC3\xA9";  // 252 bytes
  EXPECT_EQ(VideoToTextPath(folder.c_str(), ("/v/" + name + ".mp4").c_str()),
            folder + "/" + name.substr(0, 250) + ".txt");
}

TEST_F(VideoToTextFiles, TheCommandOpensTheTextInTheCachesFolder) {
  LTestApp();
  const std::string video = MakeVideo("clip.mp4", true);
  // xdg-open stand-in: records the one argument it is given.
  const std::string bin = m_home + "/bin";
  mkdir(bin.c_str(), 0755);
  movra_testing::WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> \"" + m_home + "/opened\"\n");
  chmod((bin + "/xdg-open").c_str(), 0755);
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  std::string title;
  LFileDialogSetTestHook([&](QFileDialog& dialog) {
    title = dialog.windowTitle().toStdString();
    dialog.selectFile(QString::fromStdString(video));
    return true;
  });
  VideoToTextFromFile(nullptr);
  VideoToTextFromFile(nullptr);
  LFileDialogSetTestHook(nullptr);
  EXPECT_EQ(title, "Select Video File");
  char caches[260];
  LFile::GetTempFolder(caches);
  EXPECT_EQ(ReadFile(std::string(caches) + "/clip.txt"), kExpected);
  EXPECT_EQ(ReadFile(std::string(caches) + "/clip (0).txt"), kExpected);
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        const std::string opened = ReadFile(m_home + "/opened");
        return std::count(opened.begin(), opened.end(), '\n') >= 2;
      },
      20000));
  const std::string opened = ReadFile(m_home + "/opened");
  EXPECT_EQ(opened,
            "1:file://" + std::string(caches) + "/clip.txt\n1:file://" + std::string(caches) + "/clip%20%280%29.txt\n");
  setenv("PATH", path.c_str(), 1);
}

}  // namespace
