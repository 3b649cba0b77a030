// Decoder programs of other formats, and Dart files.
#include "codecs/audio/plugin_decode.h"

#include <gtest/gtest.h>

#include <string>

#include "codecs/audio/audio_open.h"
#include "codecs/audio/component_process.h"
#include "codecs/audio/sox_test_support.h"
#include "core/files/file.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/reported_size.h"
#include "core/threads/process_interface.h"

using movra_testing::LReportedSize;
using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

namespace {

// Keeps the latest error text so that a test can check its wording; a new error replaces the one
// before.
class Errors : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { error = text; }
  std::string error;
};

class PluginTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so no test works with an empty home
  // path.
  void SetUp() override {
    m_home = movra_testing::MakeFreshHome("movra-plugin");
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  std::string Path(const std::string& name) { return m_home + "/" + name; }
  std::string m_home;
  Errors m_job;
};

TEST_F(PluginTest, ArgumentOrder) {
  std::string name;
  // The .wma row names no component of its own, so wmadec must come from the shared table.
  EXPECT_EQ(LBuildPluginArguments("dec", "/a/in.wma", "/b/out.wav", name),
            (std::vector<std::string>{"dec", "-i", "/a/in.wma", "-vn", "-f", "wav", "/b/out.wav"}));
  EXPECT_EQ(name, "wmadec");
  // The upper-case extension must match without regard to case, and the path with its space and
  // shell characters must stay one unchanged element.
  EXPECT_EQ(LBuildPluginArguments("dec", "/a/in $(x).OGG", "/b/out.wav", name),
            (std::vector<std::string>{"dec", "-o", "/b/out.wav", "/a/in $(x).OGG"}));
  // FLAC has options in both places, which shows that -F lands between the two paths and not
  // before them.
  EXPECT_EQ(LBuildPluginArguments("dec", "/a/in.flac", "/b/out.wav", name),
            (std::vector<std::string>{"dec", "-d", "-o", "/b/out.wav", "-F", "/a/in.flac"}));
  // The name still holds the FLAC decoder from the call before, so this also proves that an
  // unknown extension clears it.
  EXPECT_TRUE(LBuildPluginArguments("dec", "/a/in.rec", "/b/out.wav", name).empty());
  EXPECT_EQ(name, "");
}

TEST_F(PluginTest, MissingDecoders) {
  // The input need not exist: an extension without a row fails before the file is opened.
  EXPECT_EQ(DecodeWithPlugin(m_job, Path("a.rec").c_str(), Path("out.wav").c_str()), 2);
  EXPECT_NE(m_job.error.find("No plugin appears to be available"), std::string::npos);
  EXPECT_NE(m_job.error.find("extension \".rec\""), std::string::npos);
  const std::string empty = Path("none");
  mkdir(empty.c_str(), 0755);
  // Pointing the component folder at an empty directory leaves the .sd2 decoder with nothing to be
  // found there.
  LComponentSetFolder(empty.c_str());
  // A decoder with a name but no program.
  EXPECT_EQ(DecodeWithPlugin(m_job, Path("a.sd2").c_str(), Path("out.wav").c_str()), 2);
  EXPECT_NE(m_job.error.find("You will need to download and install the plugin yourself"), std::string::npos);
  // SetUp does not touch the component folder, so the test passes nullptr itself before it ends.
  LComponentSetFolder(nullptr);
}

TEST_F(PluginTest, SystemOggDecoderThroughTheOpener) {
  // The space and the double quotes in the name check that the path reaches the decoder whole.
  const std::string ogg = Path("tone \"x\".ogg");
  ReadCommand("sox -n -r 22050 -c 2 '" + ogg + "' synth 1 sine 440 vol 0.5");
  LSoundSource source;
  ASSERT_EQ(ProcessAudioOpen(source, ogg.c_str(), &m_job, false, m_home.c_str()), 0) << m_job.error;
  EXPECT_EQ(source->GetSampleRate(), 22050);
  EXPECT_EQ(source->GetChannels(), 2);
  // One second at 22050 Hz has to come back as exactly 22050 frames, with no padding left from the
  // coding.
  EXPECT_EQ(source->GetLength(), 22050);
  std::vector<float> s = ReadFrames(source, 22050);
  float peak = 0;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  // The tolerance allows for lossy coding, which does not return the exact peak of 0.5.
  EXPECT_NEAR(peak, 0.5f, 0.05f);
  // The decoded file goes with its source.
  source.Reset();
  EXPECT_FALSE(LFileExists(Path("Temp1.wav").c_str()));
}

TEST_F(PluginTest, DartFiles) {
  // The file ends before byte 1024, where the data would begin. Seeking past the end succeeds and
  // the first read returns nothing, so the result is a bare header with a RIFF size of 70.
  WriteFile(Path("short.dart"), std::string(1000, 'x'));
  ASSERT_EQ(LoadDartFile(m_job, Path("short.dart").c_str(), Path("short.wav").c_str()), 0);
  const std::string header = ReadFile(Path("short.wav"));
  ASSERT_EQ(header.size(), 78u);
  EXPECT_EQ(header.substr(0, 4), "RIFF");
  EXPECT_EQ(uint8_t(header[4]), 70);
  EXPECT_EQ(uint8_t(header[20]), 34);  // TrueSpeech
  EXPECT_EQ(header.substr(70, 4), "data");

  // Different letters for the skipped part and the data would expose a wrong start offset. The
  // 70000 bytes take three reads, 32768 + 32768 + 4464, and the short one ends the loop.
  WriteFile(Path("long.dart"), std::string(1024, 'h') + std::string(70000, 'd'));
  ASSERT_EQ(LoadDartFile(m_job, Path("long.dart").c_str(), Path("long.wav").c_str()), 0);
  const std::string wav = ReadFile(Path("long.wav"));
  ASSERT_EQ(wav.size(), 78u + 70000u);
  EXPECT_EQ(wav.substr(78), std::string(70000, 'd'));
  // 70000 does not fit in 16 bits, so the third byte has to be right too.
  EXPECT_EQ(uint8_t(wav[74]) | uint8_t(wav[75]) << 8 | uint8_t(wav[76]) << 16, 70000);
  EXPECT_EQ(LoadDartFile(m_job, Path("none.dart").c_str(), Path("x.wav").c_str()), 2);
  // Here the input is fine but the output's folder does not exist, which must be reported as a
  // failure as well.
  EXPECT_EQ(LoadDartFile(m_job, Path("long.dart").c_str(), (m_home + "/no/x.wav").c_str()), 2);
}

// The sizes in the WAV header count the bytes copied, whatever size the
// file system reports for the Dart file: more (it shrank since), less (it
// is still growing) or none.
TEST_F(PluginTest, DartSizesCountTheBytesCopied) {
  WriteFile(Path("long.dart"), std::string(1024, 'h') + std::string(70000, 'd'));
  const struct {
    LReportedSize kind;
    int64_t amount;
  } sizes[] = {{LReportedSize::kReal, 0},
               {LReportedSize::kMore, 5000},
               {LReportedSize::kLess, 30000},
               {LReportedSize::kFixed, 0}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(int(size.kind));
    // Compared after the load to prove that the altered size was really used; otherwise a case
    // could pass without testing anything. The real size must leave the counter alone.
    const long changes = movra_testing::gReportedSizeChanges;
    {
      // The inner block ends the altered size before the output is read back.
      movra_testing::ReportedSizeScope reported(size.kind, size.amount);
      ASSERT_EQ(LoadDartFile(m_job, Path("long.dart").c_str(), Path("long.wav").c_str()), 0);
    }
    EXPECT_EQ(movra_testing::gReportedSizeChanges > changes, size.kind != LReportedSize::kReal);
    const std::string wav = ReadFile(Path("long.wav"));
    ASSERT_EQ(wav.size(), 78u + 70000u);
    EXPECT_EQ(wav.substr(78), std::string(70000, 'd'));
    // Joins four bytes, lowest first. Going through uint8_t keeps a char of 0x80 or more from
    // being sign-extended into the higher bits.
    auto field = [&](size_t at) {
      return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 | uint32_t(uint8_t(wav[at + 2])) << 16 |
             uint32_t(uint8_t(wav[at + 3])) << 24;
    };
    // The whole file has 70078 bytes, and the RIFF size leaves out the first 8.
    EXPECT_EQ(field(4), 70u + 70000u);  // RIFF
    EXPECT_EQ(field(74), 70000u);       // data
  }
}

}  // namespace
