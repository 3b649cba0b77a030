// Opening audio files by extension, the raw format question, the
// temporary file reservation and the texts of files that do not open.
#include "codecs/audio/audio_open.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "codecs/audio/component_process.h"
#include "codecs/audio/system_audio_file.h"
#include "codecs/audio/sox_test_support.h"
#include "codecs/audio/testdata/smf_bytes.h"
#include "core/files/file.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/open_hook.h"
#include "core/threads/process_interface.h"

using movra_testing::ReadCommand;
using movra_testing::WriteFile;

namespace {

// Tests run in their source folder.
std::string FakeComponentPath() {
  char path[PATH_MAX];
  return realpath("testdata/fake_component.py", path) ? path : "";
}

class Errors : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

class AudioOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeFreshHome("movra-open");
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  void TearDown() override { LComponentSetFolder(nullptr); }
  std::string Path(const std::string& name) { return m_home + "/" + name; }
  int Open(const std::string& name, LSoundSource& out, bool quiet = false, const LRawFormatAsker& ask = nullptr) {
    m_errors.texts.clear();
    return ProcessAudioOpen(out, Path(name).c_str(), &m_errors, quiet, m_home.c_str(), ask);
  }
  std::string m_home;
  Errors m_errors;
};

TEST_F(AudioOpenTest, OwnReadersByExtension) {
  struct Case {
    const char* name;
    const char* sox;
  };
  const Case cases[] = {{"a.WAV", "-t wav -b 16"}, {"b.aiff", "-t aiff -b 16"}, {"c.au", "-t au -b 16"},
                        {"d.voc", "-t voc -b 16"}, {"e.flac", "-t flac -b 16"}, {"f.Aifc", "-t aifc -b 16"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadCommand(std::string("sox -n -r 8000 -c 1 ") + c.sox + " '" + Path(c.name) + "' synth 0.1 sine 300");
    LSoundSource source;
    ASSERT_EQ(Open(c.name, source), 0);
    EXPECT_EQ(source->GetSampleRate(), 8000);
    EXPECT_NEAR(double(source->GetLength()), 800.0, 4.0);
    EXPECT_TRUE(m_errors.texts.empty());
  }
}

TEST_F(AudioOpenTest, RawFormatIsAskedAndNeverStored) {
  ReadCommand("sox -n -r 16000 -c 2 -t raw -e signed -b 16 '" + Path("a.raw") + "' synth 0.1 sine 300");
  ASSERT_TRUE(LUserSettingSetInt("RawAudio", "SampleRate", 11025));
  RawAudioFormat asked;
  bool askedVox = true;
  LSoundSource source;
  ASSERT_EQ(Open("a.raw", source, false,
                 [&](RawAudioFormat& f, bool vox) {
                   asked = f;
                   askedVox = vox;
                   f.SampleRate = 16000;
                   f.Channels = 2;
                   return true;
                 }),
            0);
  EXPECT_EQ(asked.SampleRate, 11025);
  EXPECT_EQ(asked.Codec, 3);
  EXPECT_FALSE(askedVox);
  EXPECT_EQ(source->GetSampleRate(), 16000);
  EXPECT_EQ(source->GetLength(), 1600);
  EXPECT_EQ(LUserSettingGetInt("RawAudio", "SampleRate", 0), 11025);
  // Cancelling the question stops the open.
  EXPECT_EQ(Open("a.raw", source, false, [](RawAudioFormat&, bool) { return false; }), 1);
  // A voice file without a question: the stored defaults, 8000 Hz ADPCM.
  WriteFile(Path("b.vox"), std::string(100, '\x11'));
  ASSERT_EQ(Open("b.vox", source), 0);
  EXPECT_EQ(source->GetSampleRate(), 8000);
  EXPECT_EQ(source->GetLength(), 200);
}

// A lossless file (whose stream information states its length) opened
// again and again while a writer still appends it in small pieces, as a
// download or a copy does: every open ends; what opens plays the samples
// written so far, then silence, and what does not is reported.
TEST_F(AudioOpenTest, GrowingLosslessFileOpensAsFarAsItIsWritten) {
  ReadCommand("sox -n -r 44100 -b 16 -c 2 '" + Path("g.flac") + "' synth 10 sine 300 sine 2000 gain -3");
  const std::string bytes = movra_testing::ReadFile(Path("g.flac"));
  ASSERT_LT(bytes.size(), size_t(1) << 21);
  const int64_t frames = 10 * 44100;
  const std::vector<int16_t> expected = SoxSamples16(Path("g.flac"));
  ASSERT_EQ(int64_t(expected.size()), 2 * frames);
  int opens = 0, partial = 0;
  {
    LGrowingFile writer(Path("growing.flac"), bytes, 3);
    while (!writer.IsDone()) {
      struct stat st;
      if (stat(Path("growing.flac").c_str(), &st) != 0) continue;
      partial += size_t(st.st_size) < bytes.size();
      opens++;
      LSoundSource source;
      if (Open("growing.flac", source) != 0) {
        EXPECT_FALSE(m_errors.texts.empty());
        continue;
      }
      ASSERT_EQ(source->GetChannels(), 2);
      const std::vector<float> read = ReadFrames(source, frames);
      std::vector<int16_t> ours(read.size());
      for (size_t i = 0; i < read.size(); i++) ours[i] = int16_t(std::lround(read[i] * 32767));
      // (Another decoder than ours, for a file cut inside its headers, may
      // scale by 32768.)
      ASSERT_TRUE(LIsPrefixThenSilence(ours, expected, 1)) << "open " << opens;
    }
  }
  EXPECT_GE(partial, 5) << opens << " opens";
}

// The same at fixed places: a lossless file that has only its first bytes
// (none, part of its marker or of its stream information; or its headers
// whole) when our reader opens it has grown into its first frames, cut
// within one, when anything opens it next, and goes on growing by pieces
// that end within frames while it is read. What opens plays the samples
// written by then and silence after them; what does not is reported.
TEST_F(AudioOpenTest, LosslessFileGrowingWhileOpenedAtFixedPlaces) {
  ReadCommand("sox -n -r 44100 -b 16 -c 2 '" + Path("g.flac") + "' synth 10 sine 300 sine 2000 gain -3");
  const std::string bytes = movra_testing::ReadFile(Path("g.flac"));
  const int64_t frames = 10 * 44100;
  const std::vector<int16_t> expected = SoxSamples16(Path("g.flac"));
  ASSERT_EQ(int64_t(expected.size()), 2 * frames);
  const size_t early = 20000;  // within the first frames
  for (const size_t cut : {size_t(0), size_t(3), size_t(30), size_t(60), early}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string path = Path("growing.flac");
    WriteFile(path, bytes.substr(0, cut));
    const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    auto growTo = [&](size_t size) {
      struct stat st;
      ASSERT_EQ(fstat(writer, &st), 0);
      const size_t at = size_t(st.st_size);
      if (size > at) {
        ASSERT_EQ(pwrite(writer, bytes.data() + at, size - at, off_t(at)), ssize_t(size - at));
      }
    };
    LSoundSource source;
    int result;
    {
      movra_testing::OpenHookScope hook(path, [&](int opened) {
        if (opened >= 2) growTo(early);
      });
      result = Open("growing.flac", source);
    }
    if (result != 0) {
      EXPECT_EQ(result, 2);
      EXPECT_FALSE(m_errors.texts.empty());
    } else {
      ASSERT_EQ(source->GetChannels(), 2);
      // Read in blocks while the file grows by pieces that end within
      // frames: the reader meets the written end again and again.
      std::vector<float> read;
      size_t size = std::max(cut, early);
      for (int64_t at = 0; at < frames; at += 4096) {
        const std::vector<float> block = ReadFrames(source, std::min<int64_t>(4096, frames - at));
        read.insert(read.end(), block.begin(), block.end());
        size = std::min(bytes.size(), size + 5000);
        growTo(size);
      }
      std::vector<int16_t> ours(read.size());
      for (size_t i = 0; i < read.size(); i++) ours[i] = int16_t(std::lround(read[i] * 32767));
      EXPECT_TRUE(LIsPrefixThenSilence(ours, expected, 1));
    }
    close(writer);
  }
}

TEST_F(AudioOpenTest, FilesThatDoNotOpen) {
  WriteFile(Path("bad.wav"), "RIFF\x10\0\0\0WAVEjunkjunk");
  LSoundSource source;
  EXPECT_EQ(Open("bad.wav", source), 2);
  ASSERT_EQ(m_errors.texts.size(), 2u);
  EXPECT_NE(m_errors.texts[0].find("because it is corrupt"), std::string::npos);
  EXPECT_EQ(m_errors.texts[1], "Unable to open file of type '.wav'.");
  EXPECT_EQ(Open("bad.wav", source, true), 2);
  EXPECT_TRUE(m_errors.texts.empty());
  WriteFile(Path("x.unknown"), "data");
  EXPECT_EQ(Open("x.unknown", source), 2);
  EXPECT_EQ(m_errors.texts.back(), "Unable to open file of type '.unknown'.");
  // No lock file is left behind.
  EXPECT_FALSE(LFileExists(Path("Temp1.wav.lck").c_str()));
}

// MIDI files open through the synthesiser: the sound lasts as long as the
// file's ticks at its tempos say, and is not silent.
TEST_F(AudioOpenTest, MidiFilesOfBothFormatsRender) {
  using namespace movra_smf_testing;
  // Format 0, one track: a piano note for a quarter at 500000 us, then
  // (at 250000 us from the second quarter on) a chord held for two quarters:
  // 0.5 s + 0.5 s.
  const std::string single =
      MidiFile(0,
               {Track(Tempo(0, 500000) + Program(0, 0) + Note(0, 0, 60, 110, true) + Note(96, 0, 60, 0, false) +
                      Tempo(0, 250000) + Note(0, 0, 64, 100, true) + Note(0, 0, 67, 100, true) +
                      Note(192, 0, 64, 0, false) + Note(0, 0, 67, 0, false))},
               96);
  // Format 1: the tempo track, then two tracks of notes on their own
  // channels; the strings end last, at 3 quarters of 600000 us: 1.8 s.
  const std::string multi =
      MidiFile(1,
               {Track(Tempo(0, 600000)), Track(Program(0, 0) + Note(0, 0, 60, 110, true) + Note(480, 0, 60, 0, false)),
                Track(Program(1, 48) + Note(240, 1, 55, 100, true) + Note(1200, 1, 55, 0, false))},
               480);
  struct Case {
    const char* name;
    const std::string* bytes;
    int64_t lengthMs;
  } cases[] = {{"single.mid", &single, 1000}, {"multi.MIDI", &multi, 1800}, {"multi.smf", &multi, 1800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path(c.name), *c.bytes);
    LSoundSource source;
    ASSERT_EQ(Open(c.name, source), 0) << (m_errors.texts.empty() ? "" : m_errors.texts.back());
    EXPECT_TRUE(m_errors.texts.empty());
    ASSERT_EQ(source->GetError(), LSoundErrorNone);
    EXPECT_EQ(source->GetSampleRate(), 44100);
    EXPECT_EQ(source->GetChannels(), 2);
    EXPECT_EQ(source->GetLength(), c.lengthMs * 44100 / 1000);
    std::vector<float> frames(size_t(source->GetLength()) * 2);
    source->Read(frames.data(), source->GetLength());
    float peak = 0;
    for (float v : frames) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
  }
  // Not a MIDI file: the text the user gets names it.
  WriteFile(Path("notes.mid"), "MThd but nothing more");
  LSoundSource source;
  EXPECT_EQ(Open("notes.mid", source), 2);
  ASSERT_FALSE(m_errors.texts.empty());
  EXPECT_EQ(m_errors.texts[0], "Unable to decode MIDI file.");
}

TEST_F(AudioOpenTest, TemporaryFileNumbers) {
  LLockFile other;
  ASSERT_TRUE(other.Lock(Path("Temp1.wav.lck").c_str()));
  LLockFile lock;
  EXPECT_EQ(LReserveTempWav(m_home.c_str(), lock), Path("Temp2.wav"));
  // A leftover file nobody holds is taken over (and deleted).
  lock.Unlock();
  other.Unlock();
  WriteFile(Path("Temp1.wav"), "old");
  EXPECT_EQ(LReserveTempWav(m_home.c_str(), lock), Path("Temp1.wav"));
  EXPECT_FALSE(LFileExists(Path("Temp1.wav").c_str()));
}

TEST_F(AudioOpenTest, ComponentDecodedFiles) {
  const std::string components = Path("components");
  mkdir(components.c_str(), 0755);
  const std::string script = FakeComponentPath();
  for (const char* name : {"devoc", "qcpdec", "amrdec3x64"})
    ASSERT_EQ(symlink(script.c_str(), (components + "/" + name).c_str()), 0);
  LComponentSetFolder(components.c_str());
  ASSERT_TRUE(LUserSettingSetInt("RawAudio", "SampleRate", 44100));
  // A voice-recorder ".voc" goes to its decoder.
  WriteFile(Path("rca.voc"), "RIFF.._VOC_File" + std::string(40, '\0'));
  WriteFile(Path("a.qcp"), "qcp");
  WriteFile(Path("a.amr"), "#!AMR\n");
  for (const char* name : {"rca.voc", "a.qcp", "a.amr"}) {
    SCOPED_TRACE(name);
    LSoundSource source;
    ASSERT_EQ(Open(name, source), 0);
    EXPECT_EQ(source->GetSampleRate(), 8000);
    EXPECT_EQ(source->GetLength(), std::string(name) == "a.amr" ? 160 : 100);
  }
  EXPECT_EQ(LUserSettingGetInt("RawAudio", "SampleRate", 0), 44100);
}

}  // namespace

// A lossless stream whose rate changes midway (two encodes joined, as in
// the uncommon set of the public test files): our reader refuses it at the
// open, whatever length its stream information states and whatever the
// file is called (the format is known by its first bytes, also after an
// ID3v2 tag), and no other decoder plays it at one rate instead. A plain
// stream under such names opens through our reader: its rate, length and
// samples are those the reference decoder gives (the 11025 Hz one names
// its rate in every frame header).
TEST_F(AudioOpenTest, AStreamWhoseRateChangesIsNotPlayedAtOneRate) {
  const std::string joined = LFlacMakeJoinedRates(m_home);
  ReadCommand("sox -n -r 11025 -b 16 -c 2 '" + Path("c.wav") + "' synth 0.5 sine 440 sine 660 gain -3");
  ReadCommand("flac -5 -s -f -o '" + Path("c.flac") + "' '" + Path("c.wav") + "'");
  struct Case {
    std::string bytes;
    const char* plain;  // the plain stream's file, or null for the joined one
  };
  std::vector<Case> cases;
  for (const uint64_t length : {uint64_t(0), uint64_t(kLFlacJoinedFirst), uint64_t(kLFlacJoinedTotal)})
    cases.push_back({LFlacWithLength(joined, length), nullptr});
  for (const char* plain : {"a.flac", "c.flac"}) cases.push_back({movra_testing::ReadFile(Path(plain)), plain});
  for (const Case& c : cases)
    for (const std::string name : {"rates.flac", "rates.wav", "rates.bin", "rates", "tagged.mp3"}) {
      SCOPED_TRACE(name + ", " + (c.plain ? c.plain : "joined") + ", " + std::to_string(c.bytes.size()) + " bytes");
      WriteFile(Path(name), name == "tagged.mp3" ? LWithId3Tag(c.bytes) : c.bytes);
      LSoundSource source;
      const int result = Open(name, source);
      unlink(Path(name).c_str());
      // Our reader's source either way.
      ASSERT_FALSE(source.IsNull());
      if (!c.plain) {
        EXPECT_EQ(result, 2);
        EXPECT_EQ(source->GetSampleRate(), 44100);
        EXPECT_EQ(source->GetError(), LSoundErrorRateChanges);
        ASSERT_FALSE(m_errors.texts.empty());
        EXPECT_EQ(m_errors.texts[0], "Cannot open the file \"" + Path(name) +
                                         "\" because its sample rate changes within the stream, which Movra "
                                         "cannot play at one rate.");
        // Nothing was decoded into a temporary file by another decoder.
        EXPECT_EQ(ReadCommand("ls '" + m_home + "' | grep -c '^Temp.*\\.wav$'"), "0\n");
        continue;
      }
      ASSERT_EQ(result, 0);
      EXPECT_TRUE(m_errors.texts.empty());
      const bool a = strcmp(c.plain, "a.flac") == 0;
      EXPECT_EQ(source->GetSampleRate(), a ? 44100 : 11025);
      const int channels = source->GetChannels();
      EXPECT_EQ(channels, a ? 1 : 2);
      const std::string raw = ReadCommand("sox '" + Path(c.plain) + "' -t raw -e signed -b 16 -L -");
      std::vector<int16_t> reference(raw.size() / 2);
      memcpy(reference.data(), raw.data(), reference.size() * 2);
      ASSERT_EQ(source->GetLength() * channels, int64_t(reference.size()));
      std::vector<float> read(reference.size());
      source->Read(read.data(), source->GetLength());
      size_t differ = 0;
      for (size_t i = 0; i < read.size(); i++) differ += std::lround(read[i] * 32767.0) != reference[i];
      EXPECT_EQ(differ, 0u);
    }
}

// MP3 goes to our own decoder; a format without a reader of ours (Matroska
// here) reaches the system's audio file services.
TEST_F(AudioOpenTest, MP3AndSystemFormats) {
  struct Case {
    const char* name;
    const char* codec;
    int rate;
  } cases[] = {{"tone.mp3", "libmp3lame", 44100}, {"tone.mka", "pcm_s16le", 22050}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadCommand(std::string("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=") + std::to_string(c.rate) +
                ":duration=1 -c:a " + c.codec + " '" + Path(c.name) + "' 2>&1");
    LSoundSource source;
    ASSERT_EQ(Open(c.name, source), 0);
    EXPECT_EQ(source->GetSampleRate(), c.rate);
    EXPECT_NEAR(double(source->GetLength()), double(c.rate), c.rate * 0.01);
  }
}

// Streams whose container tells no length (Matroska written to a pipe)
// are decoded into a temporary WAV file, the stream chosen by the settings.
TEST_F(AudioOpenTest, StreamsWithoutLengthThroughTheDecoders) {
  // Two sound streams: 22050 Hz stereo 0.5 s, then 8000 Hz mono 0.25 s.
  ReadCommand(
      "ffmpeg -v error -y -f lavfi -i sine=f=440:sample_rate=22050:d=0.5 -f lavfi -i "
      "sine=f=300:sample_rate=8000:d=0.25 -map 0 -map 1 -ac:0 2 -c:a flac -f matroska - > '" +
      Path("piped.mka") + "'");
  {
    // The file services alone do not take it.
    LSoundSource system;
    OpenSystemAudioFileSource(system, Path("piped.mka").c_str());
    ASSERT_EQ(system->GetError(), 18);
  }
  struct Case {
    int stream;  // -1: no setting
    int rate, channels;
    int64_t frames;
  } cases[] = {{-1, 22050, 2, 11025}, {1, 8000, 1, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    if (c.stream >= 0) {
      ASSERT_TRUE(LUserSettingSetInt("FFMPEGAUDIO", "SoundStreamIndex", c.stream));
    }
    LSoundSource source;
    ASSERT_EQ(Open("piped.mka", source), 0);
    EXPECT_EQ(source->GetSampleRate(), c.rate);
    EXPECT_EQ(source->GetChannels(), c.channels);
    ASSERT_EQ(source->GetLength(), c.frames);
    // The samples are ffmpeg's decoding of that stream.
    const std::string map = "0:a:" + std::to_string(c.stream < 0 ? 0 : c.stream);
    EXPECT_LE(WorstDifference(ReadFrames(source, c.frames), FfmpegSamples16(Path("piped.mka"), map), 32767), 1.0f);
    // The temporary file goes with its source.
    source.Reset();
    EXPECT_FALSE(LFileExists(Path("Temp1.wav").c_str()));
  }
  // The user's stop during the decoding ends the open.
  class Stopping : public LProcessInterfaceVoid {
    bool IsToStop() override { return true; }
  } stopping;
  LSoundSource source;
  EXPECT_EQ(ProcessAudioOpen(source, Path("piped.mka").c_str(), &stopping, true, m_home.c_str()), 1);
  EXPECT_FALSE(LFileExists(Path("Temp1.wav").c_str()));
  // A stream that is not a sound stream fails the stage.
  ASSERT_TRUE(LUserSettingSetInt("FFMPEGAUDIO", "SoundStreamIndex", 5));
  EXPECT_EQ(Open("piped.mka", source, true), 2);
}
