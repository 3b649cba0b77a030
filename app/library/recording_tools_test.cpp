// test-labels: ffmpeg
// The recordings list's tools over files made by ffmpeg: the sound saved at
// its own speed, conversions and trims ffprobe reads, a trim onto the same
// path that fails leaving the recording as it was, the list's video to
// text with a stand-in recogniser, and what another user planted at the
// name of a saved sound or a conversion left as it was, with the reason in
// the job's error text and in the dialog's box (offscreen Qt).
#include "app/library/recording_tools.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/library/library_test_support.h"
#include "codecs/audio/audio_test_support.h"
#include "codecs/convert/video_conversion.h"
#include "core/diagnostics/log.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/files/file.h"
#include "core/testing/child_process.h"
#include "core/testing/planted_outputs.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"
#include "media/encode/output_format.h"

using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

namespace {

using Recorder = movra_testing::JobRecorder;

TEST(RecordingTools, DurationTexts) {
  struct Case {
    const char* text;
    int64_t ms;
    int fields;
  } cases[] = {
      {"00:01:05.250", 65250, 4}, {"00:01:05", 65000, 3}, {"1:00:00.5", 3600005, 4}, {"2:3", 7380000, 2}, {"", 0, 0}};
  for (const Case& c : cases) {
    int64_t ms = -1;
    EXPECT_EQ(ParseDurationText(ms, c.text), c.fields) << c.text;
    EXPECT_EQ(ms, c.ms) << c.text;
  }
}

TEST(RecordingTools, TextPathsBesideTheVideo) {
  EXPECT_EQ(VideoTextPathBeside("/r/talk.mp4"), "/r/talk.txt");
  // Only the file's own last extension: not a folder named like one.
  EXPECT_EQ(VideoTextPathBeside("/r/clips.mp4/talk.mp4"), "/r/clips.mp4/talk.txt");
  EXPECT_EQ(VideoTextPathBeside("/r/b.c/name"), "/r/b.c/name.txt");
  EXPECT_EQ(VideoTextPathBeside("/r/.hidden"), "/r/.hidden.txt");
  EXPECT_EQ(VideoTextPathBeside("/r/a.b.mov"), "/r/a.b.txt");
  const std::string folder = "/" + std::string(246, 'f') + "/";                              // 248 bytes
  EXPECT_EQ(VideoTextPathBeside((folder + "abcdefg.mp4").c_str()), folder + "abcdefg.txt");  // 259
  EXPECT_EQ(VideoTextPathBeside((folder + "abcdefgh.mp4").c_str()), "");                     // 260
}

// The trim's suggested name is always one the writers can make.
TEST(RecordingTools, TrimmedNamesAreWritable) {
  const struct {
    const char* name;
    const char* suggested;
  } cases[] = {
      {"clip.mp4", "clip.mp4"},  {"Clip.MOV", "Clip.MOV"},  {"a.b.mkv", "a.b.mkv"},  {"show.vob", "show.mpg"},
      {"SHOW.VOB", "SHOW.mpg"},  {"cam.mts", "cam.mp4"},    {"noext", "noext.mp4"},  {"anim.gif", "anim.gif"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimmedFileNameFor(c.name), c.suggested) << c.name;
}

class RecordingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeFreshHome("movra-recording-tools");
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  // A 160x120 10 fps test picture with a sine of frequency at rate and
  // channel count, for seconds.
  std::string Make(const std::string& name, int seconds, int rate, int channels, int frequency = 1000) {
    const std::string path = m_home + "/" + name;
    int status = -1;
    const std::string out = ReadCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=" + std::to_string(seconds) +
            " -f lavfi -i sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) +
            ":duration=" + std::to_string(seconds) + " -ac " + std::to_string(channels) +
            " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" + path + "' 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    return path;
  }
  double Probe(const std::string& path, const std::string& entry, const std::string& stream = "") {
    const std::string out =
        ReadCommand("ffprobe -v error " + stream + " -show_entries " + entry + " -of default=nw=1:nk=1 '" + path + "'");
    return out.empty() ? -1 : std::stod(out);
  }
  std::string Sha256(const std::string& path) { return ReadCommand("sha256sum < '" + path + "'"); }
  // Files of the home folder whose name starts with a dot and is not the
  // settings' folders: what a trim left behind.
  std::vector<std::string> HiddenFiles() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(m_home.c_str())) {
      while (const dirent* e = readdir(dir))
        if (e->d_name[0] == '.' && e->d_type == DT_REG) names.push_back(e->d_name);
      closedir(dir);
    }
    return names;
  }
  std::string m_home;
};

TEST_F(RecordingFiles, SoundIsSavedAtItsOwnSpeed) {
  const std::string source = Make("stereo48.mp4", 3, 48000, 2);
  const double duration = Probe(source, "stream=duration", "-select_streams a");
  ASSERT_GT(duration, 2.5);
  const std::string wav = m_home + "/stereo48_audio.wav";
  Recorder job;
  ASSERT_EQ(ExtractAudioFile(job, source.c_str(), wav.c_str(), kAudioWriterWav), 0) << job.error;
  EXPECT_EQ(ReadCommand("soxi -r '" + wav + "'"), "44100\n");
  EXPECT_NEAR(std::stod(ReadCommand("soxi -D '" + wav + "'")), duration, 0.010);
  // The tone is still at 1 kHz: the strongest bin of the spectrum.
  const std::string peak = ReadCommand(
      "/usr/bin/python3 -c \"import wave,numpy;w=wave.open('" + wav +
      "');d=numpy.frombuffer(w.readframes(w.getnframes()),'<i2').reshape(-1,2)[:,0].astype(float);"
      "f=numpy.abs(numpy.fft.rfft(d*numpy.hanning(len(d))));print(round(numpy.argmax(f)*w.getframerate()/len(d)))\"");
  EXPECT_NEAR(std::stod(peak), 1000, 5) << peak;

  // A mono recording gives a stereo 44100 Hz file; FLAC and MP3 writers too.
  const std::string mono = Make("mono.mp4", 2, 22050, 1);
  for (int type : {kAudioWriterWav, kAudioWriterFlac, kAudioWriterMp3}) {
    const std::string out = m_home + "/mono_audio" + AudioWriterExtension(type);
    ASSERT_EQ(ExtractAudioFile(job, mono.c_str(), out.c_str(), type), 0) << type << job.error;
    EXPECT_EQ(Probe(out, "stream=channels"), 2) << out;
    EXPECT_EQ(Probe(out, "stream=sample_rate"), 44100) << out;
    // MP3 frames hold 1152 samples and the encoder's delay: up to a few frames more.
    EXPECT_NEAR(Probe(out, "format=duration"), 2.0, type == kAudioWriterMp3 ? 0.15 : 0.05) << out;
  }
}

// Saving the sound of a lossless stream whose rate changes midway (two
// encodes joined, the whole length stated, under a recording's name) fails
// with our reader's refusal and writes nothing, instead of FFmpeg's sound
// at one rate; a plain stream under that name is saved at its own length.
TEST_F(RecordingFiles, SoundOfAStreamWhoseRateChangesIsNotSaved) {
  const std::string joined = LFlacMakeJoinedRates(m_home);
  const std::string source = m_home + "/rates.mp4";
  const std::string refusal =
      "The sound of \"" + source + "\" changes its sample rate within the stream; Movra cannot play it at one rate.";
  const struct {
    std::string bytes;
    bool refused;
  } cases[] = {{LFlacWithLength(joined, kLFlacJoinedTotal), true}, {ReadFile(m_home + "/a.flac"), false}};
  for (const auto& c : cases)
    for (int type : {kAudioWriterWav, kAudioWriterFlac}) {
      SCOPED_TRACE(std::string(c.refused ? "joined" : "plain") + AudioWriterExtension(type));
      WriteFile(source, c.bytes);
      const std::string out = m_home + "/rates_audio" + AudioWriterExtension(type);
      unlink(out.c_str());
      Recorder job;
      const int result = ExtractAudioFile(job, source.c_str(), out.c_str(), type);
      if (c.refused) {
        EXPECT_EQ(result, 2);
        EXPECT_EQ(job.error, refusal);
        EXPECT_NE(access(out.c_str(), F_OK), 0);
      } else {
        ASSERT_EQ(result, 0) << job.error;
        EXPECT_EQ(Probe(out, "stream=sample_rate"), 44100);
        EXPECT_NEAR(Probe(out, "format=duration"), 0.4, 0.01);
      }
    }
}

// A lossless file followed by zeros up to 600 MiB or 4 GiB (a download
// that preallocates its file; sparse here): the conversions' opening of its
// sound reads the stream as the reference decoder gives it, and the saved
// sound holds the same samples; each ends within bounded time in a child
// process (so that an abort fails the test), and the day's log grows by a
// few lines at most.
TEST_F(RecordingFiles, SoundOfALosslessFileFollowedByZerosIsTheStreamAlone) {
  const std::string flac = m_home + "/tone.flac";
  ReadCommand("sox -n -r 44100 -b 16 -c 2 '" + flac + "' synth 3 sine 300 sine 2000 gain -3");
  const std::string raw = ReadCommand("flac -d -s -c --force-raw-format --endian=little --sign=signed '" + flac + "'");
  std::vector<int16_t> expected(raw.size() / 2);
  memcpy(expected.data(), raw.data(), expected.size() * 2);
  ASSERT_EQ(expected.size(), size_t(2 * 3 * 44100));
  const std::string bytes = ReadFile(flac);
  char logPath[260];
  LLogGetFile().GetFilePath(logPath, time(nullptr));
  auto logSize = [&] {
    struct stat st;
    return stat(logPath, &st) == 0 ? int64_t(st.st_size) : int64_t(0);
  };
  auto same = [&](const std::vector<int16_t>& ours) {
    if (ours.size() != expected.size()) {
      fprintf(stderr, "%zu samples, the stream holds %zu\n", ours.size(), expected.size());
      return false;
    }
    for (size_t i = 0; i < ours.size(); i++)
      if (std::abs(int(ours[i]) - int(expected[i])) > 1) {
        fprintf(stderr, "sample %zu is %d, the stream's %d\n", i, ours[i], expected[i]);
        return false;
      }
    return true;
  };
  const std::string source = m_home + "/download.flac";
  const std::string saved = m_home + "/download_audio.wav";
  for (const int64_t size : {int64_t(600) << 20, int64_t(4) << 30}) {
    ASSERT_TRUE(LWriteSparse(source, bytes, size));
    for (const bool save : {false, true}) {
      SCOPED_TRACE(std::to_string(size >> 20) + " MiB, " + (save ? "saved" : "opened"));
      unlink(saved.c_str());
      const int64_t logBefore = logSize();
      const LWatchedRun run = LRunWatched(
          [&] {
            Recorder job;
            if (save) return ExtractAudioFile(job, source.c_str(), saved.c_str(), kAudioWriterWav) == 0;
            LSoundSource sound = OpenSoundOnly(&job, source.c_str(), -1);
            if (sound.IsNull() || sound->GetError() != LSoundErrorNone || sound->GetChannels() != 2 ||
                sound->GetSampleRate() != 44100 || sound->GetLength() != int64_t(expected.size() / 2)) {
              fprintf(stderr, "opened: %s\n",
                      sound.IsNull() ? "nothing"
                                     : ("error " + std::to_string(sound->GetError()) + ", " +
                                        std::to_string(sound->GetChannels()) + " channels at " +
                                        std::to_string(sound->GetSampleRate()) + " Hz, length " +
                                        std::to_string(sound->GetLength()))
                                           .c_str());
              return false;
            }
            std::vector<float> frames(expected.size());
            sound->Read(frames.data(), int64_t(expected.size() / 2));
            std::vector<int16_t> ours(frames.size());
            for (size_t i = 0; i < frames.size(); i++) ours[i] = int16_t(std::lround(frames[i] * 32767));
            return same(ours);
          },
          long(2) << 20, 300);
      EXPECT_EQ(run.status, 0) << run;
      EXPECT_LT(run.seconds, 60.0) << run;
      EXPECT_LT(logSize() - logBefore, 16 * 1024);
      if (save && run.status == 0) {
        EXPECT_EQ(ReadCommand("ffmpeg -v error -i '" + saved + "' -f null - 2>&1"), "");
        EXPECT_EQ(ReadCommand("soxi -r '" + saved + "'"), "44100\n");
        const std::string wav = ReadCommand("sox '" + saved + "' -t raw -e signed -b 16 -L - 2>/dev/null");
        std::vector<int16_t> ours(wav.size() / 2);
        memcpy(ours.data(), wav.data(), ours.size() * 2);
        EXPECT_TRUE(same(ours));
      }
    }
  }
  unlink(source.c_str());
}

TEST_F(RecordingFiles, ConvertAndTrim) {
  const std::string source = Make("clip.mp4", 6, 44100, 2);
  Recorder job;
  const std::string mkv = m_home + "/clip.MKV";
  ASSERT_EQ(ConvertRecordingFile(job, source.c_str(), mkv.c_str()), 0) << job.error;
  EXPECT_NE(ReadCommand("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + mkv + "'").find("matroska"),
            std::string::npos);
  EXPECT_EQ(ReadCommand("ffmpeg -v error -i '" + mkv + "' -f null - 2>&1"), "");
  EXPECT_NEAR(Probe(mkv, "format=duration"), 6.0, 0.2);

  const std::string trimmed = m_home + "/trimmed.mp4";
  ASSERT_EQ(TrimVideoFile(job, source.c_str(), trimmed.c_str(), 2000, 5000), 0) << job.error;
  EXPECT_NEAR(Probe(trimmed, "stream=duration", "-select_streams v"), 3.0, 0.1 + 1e-9);  // one frame at 10 fps
  EXPECT_TRUE(HiddenFiles().empty());
}

// A snapshot (one picture, no length of its own) converted to a movie lasts
// one picture's time: its header and its video stream say so.
TEST_F(RecordingFiles, ASnapshotConvertedToAMovieLastsOnePicture) {
  for (const char* picture : {"snap.png", "snap.jpg"}) {
    const std::string source = m_home + "/" + picture;
    int status = -1;
    const std::string made = ReadCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=1 -frames:v 1 '" + source + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << made;
    for (const char* target : {".mp4", ".mov"}) {
      SCOPED_TRACE(std::string(picture) + " to " + target);
      const std::string movie = source + target;
      Recorder job;
      ASSERT_EQ(ConvertRecordingFile(job, source.c_str(), movie.c_str()), 0) << job.error;
      EXPECT_EQ(Probe(movie, "stream=nb_frames", "-select_streams v"), 1);
      const double format = Probe(movie, "format=duration");
      const double stream = Probe(movie, "stream=duration", "-select_streams v");
      EXPECT_GT(format, 0.0);
      EXPECT_LE(format, 0.1);
      EXPECT_GT(stream, 0.0);
      EXPECT_LE(stream, 0.1);
      EXPECT_EQ(ReadCommand("ffmpeg -v error -i '" + movie + "' -f null - 2>&1"), "");
    }
  }
}

TEST_F(RecordingFiles, ATrimOntoItselfReplacesItOnlyWhenItSucceeds) {
  const std::string source = Make("same.mp4", 6, 44100, 2);
  const std::string before = Sha256(source);
  // Stopped half-way: the recording keeps every byte, no temporary is left.
  Recorder stopped;
  stopped.stopAt = 0.6;
  EXPECT_EQ(TrimVideoFile(stopped, source.c_str(), source.c_str(), 2000, 5000), 1);
  EXPECT_EQ(Sha256(source), before);
  EXPECT_TRUE(HiddenFiles().empty());
  // A destination folder that cannot take the temporary file fails before
  // anything is touched.
  Recorder job;
  EXPECT_EQ(TrimVideoFile(job, source.c_str(), (m_home + "/missing/same.mp4").c_str(), 2000, 5000), 2);
  EXPECT_FALSE(job.error.empty());
  // Done: the recording is the trimmed one.
  ASSERT_EQ(TrimVideoFile(job, source.c_str(), source.c_str(), 2000, 5000), 0) << job.error;
  EXPECT_NE(Sha256(source), before);
  EXPECT_NEAR(Probe(source, "stream=duration", "-select_streams v"), 3.0, 0.1 + 1e-9);
  EXPECT_TRUE(HiddenFiles().empty());
}

TEST_F(RecordingFiles, ARequestWithoutUsableSoundBuildsAVideoOnlyChain) {
  const std::string source = Make("video.mp4", 2, 44100, 2);
  Recorder job;
  LVideoSourcePtr video;
  LSoundSource sound;
  OpenVideoFileSources(&job, source.c_str(), video, sound, true);
  const std::string out = m_home + "/video_only.mp4";
  EncoderChainRequest request(video, LSoundSource(), out.c_str(), OutputSettingsForPath(out.c_str()), -1);
  EXPECT_EQ(request.sampleRate, 0);
  EXPECT_EQ(request.channels, 0);
  ASSERT_EQ(request.Run(job), 0) << job.error;
  EXPECT_TRUE(request.videoSink.IsOK());
}

TEST_F(RecordingFiles, TheListsVideoToTextJoinsCommaPiecesAndBreaksAtLongPauses) {
  ASSERT_TRUE(movra_testing::InstallSpeechRecognizerStandIn(m_home));
  // Pieces of four quarter-second words: the first ends in a comma and
  // goes on with the second; pauses of 2000 ms and 125 ms before the
  // others give T = 125.
  const char* const words[] = {"one",  "two", "three",  "four,",   "five", "six", "seven", "eight.",
                               "nine", "ten", "eleven", "twelve.", "a",    "b",   "c",     "d."};
  movra_testing::ScriptSpeech<4>(words, {0, 1.25, 4.25, 5.375});
  const std::string video = Make("talk.mp4", 7, 44100, 1, 440);
  const std::string text = VideoTextPathBeside(video.c_str());
  Recorder job;
  ASSERT_EQ(TranslateVideoToTextFile(job, video.c_str(), text.c_str()), 0) << job.error;
  EXPECT_EQ(ReadFile(text), "one two three four, five six seven eight.\nnine ten eleven twelve. a b c d.");
  movra_testing::RemoveSpeechRecognizerStandIn();
}

// A link at the text's name beside the video is not followed: the job
// fails with the reason and the file the link names is untouched.
TEST_F(RecordingFiles, TheListsVideoToTextFollowsNoLinkAtTheTextsName) {
  ASSERT_TRUE(movra_testing::InstallSpeechRecognizerStandIn(m_home));
  const char* const words[] = {"hello", "there", "my", "friend."};
  movra_testing::ScriptSpeech<1>(words, {0.5});
  const std::string video = Make("linked.mp4", 3, 44100, 1, 440);
  const std::string text = VideoTextPathBeside(video.c_str()), victim = m_home + "/victim.txt";
  movra_testing::WriteFile(victim, "not yours");
  ASSERT_EQ(symlink(victim.c_str(), text.c_str()), 0);
  Recorder job;
  EXPECT_EQ(TranslateVideoToTextFile(job, video.c_str(), text.c_str()), 2);
  EXPECT_EQ(job.error, "The text file cannot be written: it is a symbolic link, which is not followed.");
  EXPECT_EQ(ReadFile(victim), "not yours");
  struct stat st;
  ASSERT_EQ(lstat(text.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  movra_testing::RemoveSpeechRecognizerStandIn();
}

// A named pipe (another user reading at its other end) or another user's
// file at the text's name beside the video: nothing of the transcript
// reaches it, and the job says why.
TEST_F(RecordingFiles, TheListsVideoToTextWritesNoTextIntoAPipeOrAnotherUsersFile) {
  ASSERT_TRUE(movra_testing::InstallSpeechRecognizerStandIn(m_home));
  const char* const words[] = {"hello", "there", "my", "friend."};
  movra_testing::ScriptSpeech<1>(words, {0.5});
  const std::string video = Make("shared.mp4", 3, 44100, 1, 440);
  const std::string text = VideoTextPathBeside(video.c_str());
  {
    movra_testing::PlantedPipe pipe(text);
    Recorder job;
    EXPECT_EQ(TranslateVideoToTextFile(job, video.c_str(), text.c_str()), 2);
    EXPECT_EQ(job.error, "The text file cannot be written: it is a named pipe.");
    EXPECT_EQ(pipe.Received(), "");
    EXPECT_TRUE(pipe.IsAtItsName());
  }
  ASSERT_EQ(unlink(text.c_str()), 0);
  if (movra_testing::PlantOtherUsersFile(text, "their notes")) {
    Recorder job;
    EXPECT_EQ(TranslateVideoToTextFile(job, video.c_str(), text.c_str()), 2);
    EXPECT_EQ(job.error, "The text file cannot be written: it belongs to another user.");
    EXPECT_TRUE(movra_testing::IsOtherUsersFileUntouched(text, "their notes"));
  }
  movra_testing::RemoveSpeechRecognizerStandIn();
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away: the other user's file was not tried";
}

// A second name of one of the user's own files (a hard link) at the
// text's name: the transcript does not go into it, and the job says why.
TEST_F(RecordingFiles, TheListsVideoToTextWritesNoTextIntoAFileWithOtherNames) {
  ASSERT_TRUE(movra_testing::InstallSpeechRecognizerStandIn(m_home));
  const char* const words[] = {"hello", "there", "my", "friend."};
  movra_testing::ScriptSpeech<1>(words, {0.5});
  const std::string video = Make("linked.mp4", 3, 44100, 1, 440);
  const std::string text = VideoTextPathBeside(video.c_str()), victim = m_home + "/victim.txt";
  movra_testing::WriteFile(victim, "not yours");
  ASSERT_EQ(link(victim.c_str(), text.c_str()), 0);
  Recorder job;
  EXPECT_EQ(TranslateVideoToTextFile(job, video.c_str(), text.c_str()), 2);
  EXPECT_EQ(job.error, "The text file cannot be written: it has other names (hard links).");
  EXPECT_EQ(ReadFile(victim), "not yours");
  movra_testing::RemoveSpeechRecognizerStandIn();
}

// What another user can put at the name of an output in a shared folder,
// and what stays of it afterwards.
class PlantedAtOutput {
 public:
  enum Kind { kSymbolicLink, kHardLink, kNamedPipe, kOtherUsersFile };
  static constexpr const char* kTheirs = "the user's own notes\n";

  // Plants kind at path; a link names victim. False when this process
  // cannot plant it (another user's file needs root).
  bool Plant(Kind kind, const std::string& path, const std::string& victim) {
    m_kind = kind;
    m_path = path;
    m_victim = victim;
    switch (kind) {
      case kSymbolicLink:
        WriteFile(victim, kTheirs);
        return symlink(victim.c_str(), path.c_str()) == 0;
      case kHardLink:
        WriteFile(victim, kTheirs);
        return link(victim.c_str(), path.c_str()) == 0;
      case kNamedPipe:
        m_pipe = std::make_unique<movra_testing::PlantedPipe>(path);
        return true;
      case kOtherUsersFile:
        return movra_testing::PlantOtherUsersFile(path, kTheirs);
    }
    return false;
  }
  // What the user is to read of the refusal.
  static const char* Reason(Kind kind) {
    switch (kind) {
      case kSymbolicLink:
        return "it is a symbolic link, which is not followed";
      case kHardLink:
        return "it has other names (hard links)";
      case kNamedPipe:
        return "it is a named pipe";
      case kOtherUsersFile:
        return "it belongs to another user";
    }
    return "";
  }
  // Nothing of the output reached what was planted, and it is still there.
  void ExpectUntouched() {
    struct stat info;
    switch (m_kind) {
      case kSymbolicLink:
        EXPECT_EQ(ReadFile(m_victim), kTheirs);
        ASSERT_EQ(lstat(m_path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        break;
      case kHardLink:
        EXPECT_EQ(ReadFile(m_victim), kTheirs);
        ASSERT_EQ(lstat(m_victim.c_str(), &info), 0);
        EXPECT_EQ(info.st_nlink, 2u);
        break;
      case kNamedPipe:
        EXPECT_EQ(m_pipe->Received(), "");
        EXPECT_TRUE(m_pipe->IsAtItsName());
        break;
      case kOtherUsersFile:
        EXPECT_TRUE(movra_testing::IsOtherUsersFileUntouched(m_path, kTheirs));
        break;
    }
  }
  ~PlantedAtOutput() {
    m_pipe.reset();
    if (!m_path.empty()) unlink(m_path.c_str());
    if (!m_victim.empty()) unlink(m_victim.c_str());
  }

 private:
  Kind m_kind = kSymbolicLink;
  std::string m_path, m_victim;
  std::unique_ptr<movra_testing::PlantedPipe> m_pipe;
};

constexpr PlantedAtOutput::Kind kPlantedKinds[] = {PlantedAtOutput::kSymbolicLink, PlantedAtOutput::kHardLink,
                                                   PlantedAtOutput::kNamedPipe, PlantedAtOutput::kOtherUsersFile};

// The sound saved by each writer and the conversions by each kind of
// encoder, onto a name another user holds: the job fails, nothing reaches
// what is there, and the job's error text says why.
TEST_F(RecordingFiles, SavedSoundAndConversionsLeaveWhatOthersPlantAndSayWhy) {
  const std::string source = Make("clip.mp4", 2, 44100, 2);
  const struct {
    const char* name;
    const char* output;
    std::function<int(LProcessInterface& job, const char* output)> write;
  } writers[] = {
      {"WAV sound", "saved.wav",
       [&](LProcessInterface& job, const char* o) {
         return ExtractAudioFile(job, source.c_str(), o, kAudioWriterWav);
       }},
      {"FLAC sound", "saved.flac",
       [&](LProcessInterface& job, const char* o) {
         return ExtractAudioFile(job, source.c_str(), o, kAudioWriterFlac);
       }},
      {"MP3 sound", "saved.mp3",
       [&](LProcessInterface& job, const char* o) {
         return ExtractAudioFile(job, source.c_str(), o, kAudioWriterMp3);
       }},
      {"MKV conversion", "converted.mkv",
       [&](LProcessInterface& job, const char* o) { return ConvertRecordingFile(job, source.c_str(), o); }},
      {"AVI conversion", "converted.avi",
       [&](LProcessInterface& job, const char* o) { return ConvertRecordingFile(job, source.c_str(), o); }},
      {"GIF conversion", "converted.gif",
       [&](LProcessInterface& job, const char* o) { return ConvertRecordingFile(job, source.c_str(), o); }},
  };
  bool triedOtherUsers = false;
  for (const auto& w : writers) {
    const std::string output = m_home + "/" + w.output;
    // Nothing in the way: the writer writes.
    {
      Recorder job;
      ASSERT_EQ(w.write(job, output.c_str()), 0) << w.name << ": " << job.error;
      ASSERT_EQ(unlink(output.c_str()), 0);
    }
    for (const PlantedAtOutput::Kind kind : kPlantedKinds) {
      SCOPED_TRACE(std::string(w.name) + ": " + PlantedAtOutput::Reason(kind));
      PlantedAtOutput planted;
      if (!planted.Plant(kind, output, m_home + "/victim.txt")) continue;
      triedOtherUsers |= kind == PlantedAtOutput::kOtherUsersFile;
      Recorder job;
      EXPECT_EQ(w.write(job, output.c_str()), 2);
      EXPECT_EQ(job.error, "Cannot create the file \"" + output + "\": " + PlantedAtOutput::Reason(kind));
      planted.ExpectUntouched();
    }
  }
  if (!triedOtherUsers) GTEST_SKIP() << "only root can give a file away: the other user's file was not tried";
}

// The boxes shown, answered at once.
struct ShownBoxes {
  struct Box {
    std::string title, text;
  };
  std::vector<Box> boxes;
  ShownBoxes() {
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      boxes.push_back({info.messageText, info.informativeText.data ? info.informativeText.data : ""});
      return 1;
    });
  }
  ~ShownBoxes() { LMessageBoxSetTestHook(nullptr); }
};

// The dialog forms of saving the sound and of a conversion: one box after
// the job, its failure first and then why.
TEST_F(RecordingFiles, TheDialogsSayWhyTheFileWasNotWritten) {
  LTestApp();
  const std::string source = Make("clip.mp4", 2, 44100, 2);
  const std::string wav = m_home + "/saved.wav", mp4 = m_home + "/converted.mp4";
  {
    PlantedAtOutput planted;
    ASSERT_TRUE(planted.Plant(PlantedAtOutput::kNamedPipe, wav, ""));
    ShownBoxes shown;
    EXPECT_FALSE(ExtractAudio(source.c_str(), wav.c_str(), kAudioWriterWav, nullptr));
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].title, "Audio Extraction");
    EXPECT_EQ(shown.boxes[0].text,
              "Audio extraction failed\n\nCannot create the file \"" + wav + "\": it is a named pipe");
    planted.ExpectUntouched();
  }
  {
    PlantedAtOutput planted;
    ASSERT_TRUE(planted.Plant(PlantedAtOutput::kHardLink, mp4, m_home + "/victim.txt"));
    ShownBoxes shown;
    EXPECT_FALSE(ConvertVideo(source.c_str(), mp4.c_str(), nullptr));
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].title, "Video conversion");
    EXPECT_EQ(shown.boxes[0].text,
              "Video conversion failed\n\nCannot create the file \"" + mp4 + "\": it has other names (hard links)");
    planted.ExpectUntouched();
  }
  // A failure of the job's own (a video without sound) is one box too.
  const std::string silent = m_home + "/silent.mp4";
  int status = -1;
  ReadCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=1 -an -c:v libx264 "
              "-pix_fmt yuv420p '" + silent + "'",
              &status);
  ASSERT_EQ(status, 0);
  ShownBoxes shown;
  EXPECT_FALSE(ExtractAudio(silent.c_str(), wav.c_str(), kAudioWriterWav, nullptr));
  ASSERT_EQ(shown.boxes.size(), 1u);
  EXPECT_EQ(shown.boxes[0].text, "Audio extraction failed\n\nThe recording has no sound that can be read.");
  EXPECT_NE(access(wav.c_str(), F_OK), 0);
}

// A tone without a word: done, but no empty text file beside the video (a
// text of the same name already there stays as it was).
TEST_F(RecordingFiles, TheListsVideoToTextWritesNoFileWithoutSpeech) {
  ASSERT_TRUE(movra_testing::InstallSpeechRecognizerStandIn(m_home));
  const std::string video = Make("tone.mp4", 3, 44100, 1, 440);
  const std::string text = VideoTextPathBeside(video.c_str());
  setenv("MOVRA_FAKE_SPEECH", "", 1);
  Recorder job;
  {
    bool spoken = true;
    ASSERT_EQ(TranslateVideoToTextFile(job, video.c_str(), text.c_str(), &spoken), 0) << job.error;
    EXPECT_FALSE(spoken);
    EXPECT_FALSE(LFileExists(text.c_str()));
  }
  movra_testing::WriteFile(text, "my own notes");
  ASSERT_EQ(TranslateVideoToTextFile(job, video.c_str(), text.c_str()), 0) << job.error;
  EXPECT_EQ(ReadFile(text), "my own notes");
  // With speech the file is written and said so.
  const char* const words[] = {"hello", "there", "my", "friend."};
  movra_testing::ScriptSpeech<1>(words, {0.5});
  bool spoken = false;
  ASSERT_EQ(TranslateVideoToTextFile(job, video.c_str(), text.c_str(), &spoken), 0) << job.error;
  EXPECT_TRUE(spoken);
  EXPECT_EQ(ReadFile(text), "hello there my friend.");
  movra_testing::RemoveSpeechRecognizerStandIn();
}

// A named pipe without a writer or a link to /dev/zero under a recording's
// name: saving its sound, converting it and opening it as a conversion's
// input each end within seconds, refused with what the name leads to.
TEST_F(RecordingFiles, APipeOrADeviceAsTheSourceIsRefusedWithWhatItIs) {
  const std::string home = m_home;
  const struct {
    const char* opening;
    std::function<std::string(const std::string&)> open;
    std::string answer;  // %s: the source's path, %r: the reason
  } openings[] = {
      {"save the sound",
       [&](const std::string& source) {
         Recorder job;
         const int result = ExtractAudioFile(job, source.c_str(), (home + "/saved.wav").c_str(), kAudioWriterWav);
         return std::to_string(result) + " " + job.error;
       },
       "2 The recording has no sound that can be read because %r."},
      {"convert",
       [&](const std::string& source) {
         Recorder job;
         const int result = ConvertRecordingFile(job, source.c_str(), (home + "/converted.mkv").c_str());
         return std::to_string(result) + " " + job.error;
       },
       "2 The recording cannot be read because %r."},
      {"a conversion's input",
       [&](const std::string& source) {
         Recorder job;
         InputFileJob input(source.c_str(), true, true);
         return std::to_string(input.Run(&job)) + " " + job.error;
       },
       "2 Cannot open the file \"%s\" because %r."},
  };
  int n = 0;
  for (const movra_testing::PlantedInput& what : movra_testing::PlantedInputs())
    for (const auto& o : openings)
      for (const char* name : {"x.mp4", "x.flac"}) {
        SCOPED_TRACE(std::string(what.what) + " at " + name + ", " + o.opening);
        const std::string folder = m_home + "/case" + std::to_string(++n);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string source = folder + "/" + name;
        ASSERT_TRUE(what.plant(source));
        std::string expected = o.answer;
        expected.replace(expected.find("%r"), 2, what.reason);
        if (const size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, source);
        EXPECT_EQ(movra_testing::AnswerInChild(30, [&] { return o.open(source); }), expected);
        EXPECT_NE(access((home + "/saved.wav").c_str(), F_OK), 0);
        EXPECT_NE(access((home + "/converted.mkv").c_str(), F_OK), 0);
      }
}

}  // namespace
