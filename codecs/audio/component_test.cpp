// Codec components run as child processes: the stand-in component of
// testdata records exactly what it was given; the system's Ogg Vorbis
// encoder makes a real file.
#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "codecs/audio/component_decoders.h"
#include "codecs/audio/component_encoders.h"
#include "codecs/audio/sox_test_support.h"
#include "codecs/audio/wav_file.h"
#include "core/files/file.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/threads/process_interface.h"
#include "media/sound/sound_samples.h"

using movra_testing::ReadFile;

namespace {

// Tests run in their source folder.
std::string FakeComponentPath() {
  // The path has to be absolute, because a relative link target would be resolved from the folder
  // that holds the link.
  char path[PATH_MAX];
  return realpath("testdata/fake_component.py", path) ? path : "";
}

const char* const kFakes[] = {"oggenc3x64", "mpcenc3x64", "amrenc3x64", "speexenc4x64", "amrdec2",
                              "aacdec3",    "a52dec3",    "qcpdec",     "devoc",        "amrdec3x64"};

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeFreshHome("movra-components");
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
    m_components = m_home + "/components";
    mkdir(m_components.c_str(), 0755);
    const std::string script = FakeComponentPath();
    for (const char* name : kFakes) ASSERT_EQ(symlink(script.c_str(), (m_components + "/" + name).c_str()), 0);
    LComponentSetFolder(m_components.c_str());
    // A name no shell may read as a command (a shell would make "pwned" in
    // the home folder).
    m_hostile = m_home + "/out $(cd; touch pwned) \"q\" 'a' \\b`cd; touch pwned`";
  }
  void TearDown() override {
    // The folder and the environment variable belong to the process and outlive the fixture, so
    // both are put back for the next test.
    LComponentSetFolder(nullptr);
    unsetenv("MOVRA_FAKE_COMPONENT_HANG");
    // Checked after each test of the fixture. The hostile name carries the command twice, once in
    // $( ) and once in backticks, and a shell expanding either would leave this file.
    EXPECT_FALSE(LFileExists((m_home + "/pwned").c_str()));
  }
  // What the stand-in was run with, as its JSON record.
  std::string Args(const char* name) { return ReadFile(m_components + "/" + name + ".args"); }
  std::string Stdin(const char* name) { return ReadFile(m_components + "/" + name + ".stdin"); }
  // Formats arguments as the record does, with a comma and a space between them: -o and raw become
  // ["-o", "raw"]. Escaping quotes and backslashes is enough for the arguments used here, which
  // hold no control characters.
  static std::string Json(const std::vector<std::string>& argv) {
    std::string s = "[";
    for (size_t i = 0; i < argv.size(); i++) {
      if (i) s += ", ";
      s += '"';
      for (char c : argv[i]) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
      }
      s += '"';
    }
    return s + "]";
  }
  // The bytes a sink should have piped for these samples, two a sample, so 1000 samples give 2000
  // bytes. They are in the machine's own byte order, which equals the pipe's on a little-endian
  // machine.
  static std::string Pcm(const std::vector<float>& samples) {
    std::vector<int16_t> pcm(samples.size());
    LFloatToPCM16(pcm.data(), samples.data(), int64_t(samples.size()));
    return std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
  }

  std::string m_home, m_components, m_hostile;
};

// Runs the three piped encoders through the same checks: the arguments, the bytes on standard
// input and the file behind standard output.
TEST_F(ComponentTest, PipeEncodersGetTheirArgumentsAndSamples) {
  const std::vector<float> tone = TestTone(1000, 2);
  struct Case {
    const char* component;
    std::vector<std::string> expected;  // after the component's path
    size_t header;                      // bytes before the samples
  };
  // The output goes to the component as its standard output, opened by
  // the sink: "-" stands for the output file.
  const std::string out = m_hostile;
  const Case cases[] = {
      {"oggenc3x64", {"-r", "-C", "2", "-R", "22050", "-q", "4", "-Q", "-", "-o", "-"}, 0},
      {"mpcenc3x64", {"--quality", "5", "--silent", "--overwrite", "-", "-"}, 46},
      {"amrenc3x64", {"MR74", "-", "-"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    unlink(out.c_str());
    {
      // The sink has its own block because its end closes the pipe and waits for the child; only
      // then are the records and the output file complete.
      LSoundSink sink;
      if (std::string(c.component) == "oggenc3x64") LCreateOggVorbisSink(sink, out.c_str(), {}, 22050, 2, nullptr);
      if (std::string(c.component) == "mpcenc3x64") LCreateMusepackSink(sink, out.c_str(), 5, 22050, 2);
      if (std::string(c.component) == "amrenc3x64") LCreateAMRSink(sink, out.c_str(), 4);
      ASSERT_FALSE(sink->IsRefusing());
      // Write counts frames, so dividing by the channels sends 1000 samples each time: 500 stereo
      // frames, or 1000 mono ones for AMR.
      sink->Write(tone.data(), 1000 / sink->GetChannels());
    }
    EXPECT_NE(Args(c.component).find("\"argv\": " + Json(c.expected)), std::string::npos) << Args(c.component);
    const std::string input = Stdin(c.component);
    // Stops the test before substr, which throws when its start lies beyond the end of the string.
    ASSERT_GE(input.size(), c.header);
    EXPECT_EQ(input.substr(c.header), Pcm(std::vector<float>(tone.begin(), tone.begin() + 1000)));
    EXPECT_EQ(ReadFile(out), std::string("encoded by ") + c.component);
  }
  // The stream header of the Musepack encoder: 16-bit PCM at the snapped
  // rate, of unknown length.
  const std::string header = Stdin("mpcenc3x64").substr(0, 46);
  // Both sizes stand for an unknown length but still agree: the RIFF size also counts the 38
  // header bytes that follow it (46 - 8), and 0xFFFFFFFF - 38 is the data size 0xFFFFFFD9.
  EXPECT_EQ(header.substr(0, 4), "RIFF");
  EXPECT_EQ(header.substr(4, 4), "\xFF\xFF\xFF\xFF");
  // 0x7D00 in little-endian order, so the 22050 Hz asked for became 32000. The explicit length is
  // needed because the literal starts with a zero byte.
  EXPECT_EQ(header.substr(24, 4), std::string("\x00\x7D\x00\x00", 4));  // 32000
  EXPECT_EQ(header.substr(42, 4), "\xD9\xFF\xFF\xFF");
}

TEST_F(ComponentTest, PathsThatDoNotFitAndMissingComponents) {
  const std::string tooLong = m_home + "/" + std::string(300, 'x') + ".ogg";
  LSoundSink sink;
  // The components are still linked at this point, so these refusals come from the path length, or
  // from mode 9 outside 0 to 7, and not from a missing program.
  EXPECT_TRUE(LCreateOggVorbisSink(sink, tooLong.c_str(), {}, 44100, 2, nullptr)->IsRefusing());
  EXPECT_TRUE(LCreateAMRSink(sink, tooLong.c_str(), 4)->IsRefusing());
  EXPECT_TRUE(LCreateAMRSink(sink, (m_home + "/a.amr").c_str(), 9)->IsRefusing());
  EXPECT_TRUE(LCreateSpeexSink(sink, tooLong.c_str(), {}, 8000, 1)->IsRefusing());
  // No program of that name and none of the system's stands for it.
  unlink((m_components + "/amrenc3x64").c_str());
  EXPECT_TRUE(LCreateAMRSink(sink, (m_home + "/a.amr").c_str(), 4)->IsRefusing());
  // This path does lead to an existing link, since the folder is itself called components; the
  // slash in the name is what refuses it.
  EXPECT_EQ(LComponentGetPath("../components/amrdec2"), "");
}

TEST_F(ComponentTest, OggVorbisOptions) {
  struct Case {
    bool quality;
    int rate, channels, min, max, downmixTo;
    std::vector<std::string> expected;
  };
  // In bit rate mode the limits depend on rate and channels: a maximum of 500 becomes 432 at 48000
  // Hz stereo and 198 at 22050 Hz. A minimum of 96 above a maximum of 40 comes down to 40, and
  // that low rate adds resampling to 16000. Mono at 6000 Hz is declared as 8000 in bit rate mode
  // but stays 6000 in quality mode. Downmixing is asked for when a stereo source meets a setting
  // of one channel.
  const Case cases[] = {
      {false, 48000, 2, 96, 500, 2, {"-r", "-C", "2", "-R", "48000", "-m", "96", "-M", "432", "--resample", "44100"}},
      {false, 22050, 2, 96, 500, 2, {"-r", "-C", "2", "-R", "22050", "-m", "96", "-M", "198"}},
      {false, 44100, 2, 96, 40, 2, {"-r", "-C", "2", "-R", "44100", "-m", "40", "-M", "40", "--resample", "16000"}},
      {true, 6000, 1, 96, 128, 1, {"-r", "-C", "1", "-R", "6000", "-q", "4"}},
      {false, 6000, 1, 96, 128, 1, {"-r", "-C", "1", "-R", "8000", "-m", "36", "-M", "36"}},
      {true, 44100, 2, 96, 128, 1, {"-r", "-C", "2", "-R", "44100", "--downmix", "-q", "4"}},
  };
  for (const Case& c : cases) {
    OggEncoderSettings s;
    s.qualityMode = c.quality;
    s.vbrMinBitRate = uint16_t(c.min);
    s.vbrMaxBitRate = uint16_t(c.max);
    s.channels = uint8_t(c.downmixTo);
    // The function takes the rate by reference and can change it, so each case passes its own
    // copy.
    int rate = c.rate;
    std::vector<std::string> expected = {"enc"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.insert(expected.end(), {"-Q", "-", "-o", "x.ogg"});
    EXPECT_EQ(LOggVorbisArguments("enc", "x.ogg", s, rate, uchar(c.channels), nullptr), expected) << c.rate;
  }
  // Tags keep their quotes: no shell reads them.
  const LSoundTags tags = {{"TITLE", "\"\""}, {"ARTIST", "$(a) b"}, {"COMMENT", "c"}, {"DATE", ""}};
  OggEncoderSettings s;
  s.stripComments = true;
  int rate = 44100;
  // The map sorts ARTIST first, yet the title leads, so the order is the function's own. The empty
  // DATE adds no argument, and COMMENT is passed as tag=c. A mono source with the default of two
  // channels gets no downmix.
  const std::vector<std::string> expected = {
      "enc",      "-r",     "-C",        "1",     "-R", "44100", "-q", "4",    "--discard-comments", "--title", "\"\"",
      "--artist", "$(a) b", "--comment", "tag=c", "-Q", "-",     "-o", "x.ogg"};
  EXPECT_EQ(LOggVorbisArguments("enc", "x.ogg", s, rate, 1, &tags), expected);
}

TEST_F(ComponentTest, OggVorbisSettingsWrittenBack) {
  // The value has trailing text on purpose: it must read as false and be stored again as a plain
  // 0.
  ASSERT_TRUE(LUserSettingSetString("OggEncoder", "Quality", "0 off"));
  OggEncoderSettings s;
  LoadOggEncoderSettings(s, 1);
  EXPECT_FALSE(s.qualityMode);
  EXPECT_EQ(s.channels, 1);
  char text[260];
  _LUserSettingGetString("OggEncoder", "Quality", "", text);
  EXPECT_STREQ(text, "0");
  // With the item gone the default applies. The same struct still holds false from the first load,
  // so true can only come from the second one, which also writes 1 back.
  ASSERT_TRUE(LUserSettingDeleteItem("OggEncoder", "Quality"));
  LoadOggEncoderSettings(s, 2);
  EXPECT_TRUE(s.qualityMode);
  _LUserSettingGetString("OggEncoder", "Quality", "", text);
  EXPECT_STREQ(text, "1");
}

TEST_F(ComponentTest, SystemOggVorbisEncoderMakesAFile) {
  const std::string empty = m_home + "/none";
  mkdir(empty.c_str(), 0755);
  // An empty folder makes the lookup fall through to the system's own oggenc, so this test needs
  // that program installed.
  LComponentSetFolder(empty.c_str());
  ASSERT_NE(LComponentGetPath("oggenc3x64"), "");
  const std::string out = m_home + "/a \"b\" $(c).ogg";
  {
    LSoundSink sink;
    OggEncoderSettings s;
    LCreateOggVorbisSink(sink, out.c_str(), s, 22050, 2, nullptr);
    ASSERT_FALSE(sink->IsRefusing());
    const std::vector<float> tone = TestTone(22050, 2);
    sink->Write(tone.data(), 8192);
    // The second part starts 8192 frames on, which is 16384 floats for interleaved stereo, and
    // holds the remaining 13858 frames. Two writes of uneven size must still give one continuous
    // stream.
    sink->Write(tone.data() + 8192 * 2, 22050 - 8192);
  }
  EXPECT_EQ(FfprobeAudio(out), "vorbis,22050,2");
}

TEST_F(ComponentTest, SpeexOptionsAndRun) {
  struct Case {
    int rate, channels, option;
    std::vector<std::string> expected;
  };
  // The rates sit at the edges of the choice: 12000 still goes to 8000, 12001 goes to 16000 and
  // 24001 to 32000, with -n, -w and -u following the chosen rate. The bit rate settings are in
  // kbit/s, so 192 is passed as 192000. Option 7 is none of the four known ones and adds no rate
  // control argument.
  const Case cases[] = {
      {12000, 1, 1, {"--rate", "8000", "--quality", "8", "-n"}},
      {12001, 2, 2, {"--rate", "16000", "--stereo", "--bitrate", "192000", "-w"}},
      {24001, 1, 3, {"--rate", "32000", "--vbr", "--vbr-max-bitrate", "192000", "-u"}},
      {8000, 1, 4, {"--rate", "8000", "--abr", "192000", "-n"}},
      {8000, 1, 7, {"--rate", "8000", "-n"}},
  };
  for (const Case& c : cases) {
    SpeexEncoderSettings s;
    s.QualityOption = c.option;
    uchar channels = uchar(c.channels);
    int rate = 0;
    std::vector<std::string> expected = {"speexenc4x64"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(LSpeexArguments("speexenc4x64", s, c.rate, channels, rate), expected) << c.rate;
  }
  // The component gets a finished WAV file, and the output file as its
  // standard output ("-").
  const std::string out = m_hostile + ".spx";
  {
    LSoundSink sink;
    SpeexEncoderSettings s;
    s.ApplyDenoise = true;
    LCreateSpeexSink(sink, out.c_str(), s, 16000, 1);
    ASSERT_FALSE(sink->IsRefusing());
    const std::vector<float> tone = TestTone(1600, 1);
    sink->Write(tone.data(), 1600);
  }
  const std::string args = Args("speexenc4x64");
  // The temporary WAV file's path comes right after --denoise and is not known in advance, so the
  // record is compared in two pieces, before and after it.
  EXPECT_NE(args.find("\"--rate\", \"16000\", \"--quality\", \"8\", \"-w\", \"--denoise\", \""), std::string::npos);
  EXPECT_NE(args.find(".wav\", \"-\"]"), std::string::npos) << args;
  LSoundSource back;
  OpenWavSoundSource(back, out.c_str());
  EXPECT_EQ(back->GetLength(), 1600);
  // The temporary WAV file is gone.
  const size_t start = args.find(".wav\"");
  ASSERT_NE(start, std::string::npos);
  // Cuts the temporary path out of the record, from just after its opening quote up to and
  // including .wav. With the quote at 100 and .wav at 120 that is 23 characters from 101.
  const size_t open = args.rfind('"', start - 1);
  EXPECT_FALSE(LFileExists(args.substr(open + 1, start + 4 - open - 1).c_str()));
}

TEST_F(ComponentTest, AmrFrameEncoderDrainsThePipe) {
  bool failed = true;
  // 8000 bit/s is not the rate of any of the eight modes, so the encoder falls back to 7400, which
  // is MR74 with 20-byte frames.
  LAMRFrameEncoder encoder(8000, failed);
  ASSERT_FALSE(failed);
  EXPECT_STREQ(encoder.GetModeName(), "MR74");
  EXPECT_EQ(encoder.GetFrameBytes(), 20);
  const std::vector<int16_t> pcm(160 * 3, 100);
  encoder.Write(pcm.data(), pcm.size() * 2);
  // Without the end of input the last ReadFrame below would wait for a fourth frame and not return
  // 0.
  encoder.FinishInput();
  // The frames are still in the pipe: not drained until they are read.
  uint8_t frame[64];
  for (int f = 0; f < 3; f++) {
    EXPECT_FALSE(encoder.IsDrained()) << f;
    ASSERT_EQ(encoder.ReadFrame(frame), 20) << f;
    EXPECT_EQ(frame[0], f);
  }
  EXPECT_EQ(encoder.ReadFrame(frame), 0);
  EXPECT_TRUE(encoder.IsDrained());
  // A frame lasts 20 ms: 12200 bit/s gives 244 bits, rounded up to 31 bytes, plus one header byte
  // makes 32. At 4750 bit/s it is 95 bits, 12 bytes and the header, 13.
  for (auto [rate, name, bytes] : {std::tuple{12200, "MR122", 32}, {4750, "MR475", 13}}) {
    LAMRFrameEncoder other(rate, failed);
    EXPECT_STREQ(other.GetModeName(), name);
    EXPECT_EQ(other.GetFrameBytes(), bytes);
  }
}

TEST_F(ComponentTest, StreamDecoders) {
  bool failed = true;
  LAMRComponentDecoder amr(failed);
  ASSERT_FALSE(failed);
  // Types 0, 7 and 15: 13 + 32 + 1 bytes, three frames.
  std::vector<uint8_t> packet(46, 0);
  // The frame type sits above the low three bits of the header byte. Each header has to lie where
  // the frame before it ends: 0 + 13 = 13, then 13 + 32 = 45, and the last frame is its header
  // alone.
  packet[0] = 0 << 3;
  packet[13] = 7 << 3;
  packet[45] = 15 << 3;
  EXPECT_EQ(LAMRComponentDecoder::CountFrames(packet.data(), packet.size()), 3);
  std::vector<uint8_t> pcm(4096);
  amr.Write(nullptr, 0);  // the magic goes first, once
  amr.Write(packet.data(), packet.size());
  ASSERT_EQ(amr.Read(pcm.data()), 960u);
  EXPECT_EQ(pcm[0], 0);
  EXPECT_EQ(pcm[320], 7 << 3);
  EXPECT_EQ(pcm[959], 15 << 3);
  EXPECT_EQ(amr.GetSampleRate(), 8000);

  for (int rate : {22050, 48000}) {
    LAACComponentDecoder aac(2, rate, failed);
    ASSERT_FALSE(failed);
    // The decoder reports 44100 for a 22050 Hz stream, twice its rate, while 48000 stays as it is.
    EXPECT_EQ(aac.GetSampleRate(), rate == 22050 ? 44100 : 48000);
    const uint8_t data[3] = {1, 2, 3};
    aac.Write(data, 3);
    std::vector<uint8_t> back(LPacketComponentDecoder::kMaxPacket);
    ASSERT_EQ(aac.Read(back.data()), 6u);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 6), (std::vector<uint8_t>{3, 2, 1, 3, 2, 1}));
  }
  EXPECT_NE(Args("aacdec3").find(Json({"-s", "48000", "-l", "2", "-d", "-w", "-"})), std::string::npos);
  LAC3ComponentDecoder ac3(48000, failed);
  ASSERT_FALSE(failed);
  const uint8_t one[1] = {9};
  ac3.Write(one, 1);
  ASSERT_EQ(ac3.Read(pcm.data()), 2u);
  EXPECT_NE(Args("a52dec3").find(Json({"-o", "raw"})), std::string::npos);
  // No system program stands for this name, so with the link gone the constructor must report
  // failure, and reading the unstarted decoder gives 0 bytes.
  unlink((m_components + "/a52dec3").c_str());
  LAC3ComponentDecoder missing(48000, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(missing.Read(pcm.data()), 0u);
}

TEST_F(ComponentTest, FileDecoders) {
  const std::string source = m_hostile + ".qcp";
  movra_testing::WriteFile(source, "qcp data");
  LDecodePaths paths;
  strcpy(paths.source, source.c_str());
  LProcessInterfaceVoid job;
  ASSERT_EQ(LDecodeQCPToWav(&job, paths), 0);
  LSoundSource wav;
  OpenWavSoundSource(wav, paths.output);
  EXPECT_EQ(wav->GetLength(), 100);
  // The copy the component read is gone; it was given as the one argument.
  const std::string args = Args("qcpdec");
  // The output is named after the copy with .wav added, so taking off four characters gives back
  // the path that the component was run with.
  const std::string copy = std::string(paths.output).substr(0, strlen(paths.output) - 4);
  EXPECT_NE(args.find(Json({copy})), std::string::npos);
  EXPECT_FALSE(LFileExists(copy.c_str()));
  unlink(paths.output);

  ASSERT_EQ(LDecodeRCAVocToWav(&job, paths), 0);
  EXPECT_EQ(std::string(paths.output).substr(strlen(paths.output) - 4), ".wav");
  EXPECT_NE(Args("devoc").find("[\"-w\", \""), std::string::npos);
  OpenWavSoundSource(wav, paths.output);
  EXPECT_EQ(wav->GetLength(), 100);
  unlink(paths.output);

  // Here the caller chooses the output name, while the two decoders above filled it in themselves.
  // Both hostile names must reach the component unchanged, as separate arguments.
  strcpy(paths.output, (m_hostile + ".raw").c_str());
  ASSERT_EQ(LDecodeAMRToWav(&job, paths), 0);
  // One decoded frame: 160 samples of two bytes.
  EXPECT_EQ(ReadFile(paths.output).size(), 320u);
  EXPECT_NE(Args("amrdec3x64").find(Json({source, paths.output})), std::string::npos);
}

// Stops the job once the component has started (its record exists).
class StopWhenStarted : public LProcessInterfaceVoid {
 public:
  explicit StopWhenStarted(std::string record) : m_record(std::move(record)) {}
  // A true result asks the job to stop. Until the record exists this sleeps for the time asked, so
  // the loop that polls it does not spin.
  bool ProcessWait(unsigned ms) override {
    if (LFileExists(m_record.c_str())) return true;
    usleep(ms * 1000);
    return false;
  }

 private:
  std::string m_record;
};

TEST_F(ComponentTest, StoppedDecodeEndsItsComponentFirst) {
  setenv("MOVRA_FAKE_COMPONENT_HANG", "devoc", 1);
  const std::string source = m_home + "/a.voc";
  movra_testing::WriteFile(source, "voc data");
  LDecodePaths paths;
  strcpy(paths.source, source.c_str());
  StopWhenStarted job(m_components + "/devoc.args");
  EXPECT_EQ(LDecodeRCAVocToWav(&job, paths), 1);
  const std::string args = Args("devoc");
  const size_t at = args.find("\"pid\": ");
  ASSERT_NE(at, std::string::npos);
  // The searched text is 7 characters long, so the digits of the process id start at at + 7.
  const pid_t pid = pid_t(atoi(args.c_str() + at + 7));
  // Ended and reaped before the call returned, its files gone.
  EXPECT_EQ(kill(pid, 0), -1);
  // Signal 0 only asks whether the process exists. One that was killed but not reaped would still
  // be found, so this error proves both.
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(LFileExists(paths.output));
  // The component's input copy shares the output's name, with .voc in place of .wav.
  const std::string copy = std::string(paths.output).substr(0, strlen(paths.output) - 4) + ".voc";
  EXPECT_FALSE(LFileExists(copy.c_str()));
}

class ErrorText : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { m_text = text; }
  std::string m_text;
};

TEST_F(ComponentTest, OpenErrorTexts) {
  struct Case {
    const char* path;
    int code;  // -1: no source
    const char* start;
  };
  // The text depends on both the extension and the code: code 3 means corrupt for .xyz, but names
  // the MIDI, FFmpeg or unsupported format case for others. Upper case .WAV is treated as .wav.
  // The folder /tmp/q in the .flac text comes from the temporary file's path passed in below.
  const Case cases[] = {
      {"/x/a.xyz", 4, "Cannot open the file \"/x/a.xyz\". Check it exists"},
      {"/x/a.xyz", 3, "Cannot open the file \"/x/a.xyz\" because it is corrupt."},
      {"/x/a.xyz", 7, "Error: 7. Cannot open the file \"/x/a.xyz\". It is possible"},
      {"/x/a.WAV", 3, "Cannot open the file \"/x/a.WAV\" because it is corrupt."},
      {"/x/a.wav", 5,
       "Cannot open the file \"/x/a.wav\" because the required codec (\"Microsoft Unknown Wave Format\")"},
      {"/x/a.mp3", 4, "Cannot open the file \"/x/a.mp3\". It is possibly either corrupt"},
      {"/x/a.cda", -1, "Error: 1. Cannot open the file \"/x/a.cda\". Please check your CD"},
      {"/x/a.midi", 3, "Unable to decode MIDI file."},
      {"/x/a.dct", 6, "Cannot open the file \"/x/a.dct\" because it is encrypted.\r\n\r\n"},
      {"/x/a.flac", 2,
       "The decoder process failed when decompressing the file \"/x/a.flac\" to wave format. It is "
       "possible your logon account does not have write access to the folder \"/tmp/q\""},
      {"/x/a.m4a", 3, "The FFmpeg libraries were unable to decode the file \"/x/a.m4a\"."},
      {"/x/a.dss", 3, "Cannot open the file \"/x/a.dss\" because this format is not supported on Linux."},
  };
  for (const Case& c : cases) {
    ErrorText job;
    // For -1 a source is still made, with code 0, but a null pointer is passed in its place; the
    // expected text then reports error 1.
    LSoundSource source = LSoundSourceNull::Create(uchar(c.code < 0 ? 0 : c.code));
    EXPECT_EQ(LReportSoundFileOpenError(&job, c.code < 0 ? nullptr : &source, c.path, "/tmp/q/Temp1.wav"), 0);
    // rfind from position 0 can match only at the start, so this is a test for the beginning of
    // the text; the rest may vary.
    EXPECT_EQ(job.m_text.rfind(c.start, 0), 0u) << job.m_text;
  }
  // No text speaks of another system or its player.
  for (const char* path : {"/x/a.ogg", "/x/a.dct", "/x/a.flac", "/x/a.m4a", "/x/a.dss", "/x/a.mp4"}) {
    ErrorText job;
    LSoundSource source = LSoundSourceNull::Create(5);
    EXPECT_EQ(LReportSoundFileOpenError(&job, &source, path, "/tmp/q/Temp1.wav"), 0);
    for (const char* word : {"OS X", "Mac", "Quicktime", "QuickTime"})
      EXPECT_EQ(job.m_text.find(word), std::string::npos) << job.m_text;
  }
}

}  // namespace
