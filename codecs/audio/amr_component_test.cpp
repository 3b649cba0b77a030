// The AMR narrow-band encoder component: 3GP recordings through the FFmpeg
// encoder take their sound from it, the AMR file writer runs it, and a
// component that fails fails the file. The real component is the one the
// build makes; the stand-in of testdata misbehaves on request.
// test-labels: ffmpeg
#include <gtest/gtest.h>
#include <climits>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "codecs/audio/component_encoders.h"
#include "codecs/audio/component_process.h"
#include "core/threads/process_interface.h"
#include "core/diagnostics/fault_record.h"
#include "core/testing/test_support.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/ffmpeg_encoder.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/encode/recording_test_support.h"

using namespace movra_testing;

namespace {

class AmrComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LRDFaultSetStore([](const char*, const char*, const char*) {});
    m_dir = MakeTempFolder("movra-amr");
    ASSERT_FALSE(m_dir.empty());
    m_components = m_dir + "/components";
    ASSERT_EQ(mkdir(m_components.c_str(), 0755), 0);
    LComponentSetFolder(m_components.c_str());
    LAMRInstallComponentEncoder();
    unsetenv("MOVRA_FAKE_AMR_FAULT");
  }
  void TearDown() override {
    unsetenv("MOVRA_FAKE_AMR_FAULT");
    LComponentSetFolder(nullptr);
    RemoveTree(m_dir);
  }
  void Install(const std::string& program) {
    ASSERT_EQ(symlink(program.c_str(), (m_components + "/amrenc3x64").c_str()), 0);
  }
  void InstallReal() { Install(MOVRA_AMRENC3X64); }
  void InstallFake() {
    char path[PATH_MAX];
    // Tests run in their source folder.
    ASSERT_NE(realpath("testdata/fake_component.py", path), nullptr);
    Install(path);
  }

  // A 3 s 3GP recording of the default codecs (H.263 and AMR-NB): the
  // result of Close, the frames written and the encoder.
  bool Record(const std::string& path, int& frames, LFFMPEGEncoderPtr& encoder) {
    VideoOutputSettings settings;
    settings.SetFormat(kLOutputFormat3GP, "");
    settings.realTime = true;
    encoder = LFFMPEGEncoderPtr(new LFFMPEGEncoder(settings));
    EXPECT_TRUE(encoder->CreateOutput(path.c_str())) << encoder->GetErrorText();
    LVideoSinkPtr video = encoder->AddVideoStream(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 352, 288), 30.0));
    EXPECT_TRUE(video.IsOK()) << encoder->GetErrorText();
    LSoundSink sound = encoder->AddSoundStream(48000, 2);
    EXPECT_FALSE(sound->IsRefusing()) << encoder->GetSoundErrorText();
    EXPECT_EQ(sound->GetSampleRate(), 8000);
    EXPECT_EQ(sound->GetChannels(), 1);
    EXPECT_TRUE(encoder->WriteHeader()) << encoder->GetErrorText();
    // The card and the tone; a failing encoder stops taking both.
    for (frames = 0; frames < 90; frames++) {
      const LImageFormat wanted = video.GetFormat().GetImageFormat();
      LVideoFrame frame, card;
      EXPECT_TRUE(card.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, wanted.GetWidth(), wanted.GetHeight())));
      DrawCard(card.GetImage(), frames);
      EXPECT_TRUE(frame.GetImage().Allocate(wanted));
      EXPECT_TRUE(frame.GetImage().ConvertFrom(card.GetImage()));
      frame.SetTime(int64_t(std::llround(frames * 1000.0 / 30)));
      if (!video.WriteFrame(frame)) break;
      std::vector<float> block(8000 / 30 + 1);
      const int64_t from = frames * 8000LL / 30, to = (frames + 1) * 8000LL / 30;
      for (int64_t f = from; f < to; f++)
        block[size_t(f - from)] = float(0.5 * std::sin(2 * M_PI * kToneHz * double(f) / 8000));
      sound->Write(block.data(), to - from);
    }
    video = LVideoSinkPtr();
    sound = LSoundSink();
    return encoder->Close();
  }

  std::string m_dir, m_components;
};

TEST_F(AmrComponentTest, ThreeGPRecordingCarriesAMRSound) {
  InstallReal();
  const std::string path = m_dir + "/a.3gp";
  int frames = 0;
  LFFMPEGEncoderPtr encoder;
  ASSERT_TRUE(Record(path, frames, encoder)) << encoder->GetErrorText();
  auto probe = ProbeStreams(path);
  EXPECT_EQ(probe["errors"], "");
  EXPECT_EQ(probe["video.codec_name"], "h263");
  EXPECT_EQ(probe["video.nb_read_frames"], std::to_string(frames));
  EXPECT_EQ(probe["audio.codec_name"], "amr_nb");
  EXPECT_EQ(probe["audio.sample_rate"], "8000");
  EXPECT_EQ(probe["audio.channels"], "1");
  const std::vector<int16_t> samples = DecodeSound(path);
  // The sound lasts what the pictures last, within a frame of each.
  EXPECT_NEAR(double(samples.size()) / 48000.0, frames / 30.0, 1.0 / 30 + 0.02);
  ExpectTone(samples);
}

TEST_F(AmrComponentTest, FileWriterKeepsTheLength) {
  InstallReal();
  // Not a whole number of 20 ms frames: the last one is completed.
  const int64_t count = 8000 * 2 + 77;
  std::vector<float> tone(size_t(count), 0.0f);
  for (int64_t i = 0; i < count; i++) tone[size_t(i)] = float(0.5 * std::sin(2 * M_PI * kToneHz * double(i) / 8000));
  for (int mode : {0, 4, 7}) {
    SCOPED_TRACE(mode);
    const std::string path = m_dir + "/" + std::to_string(mode) + ".amr";
    {
      LSoundSink sink;
      LCreateAMRSink(sink, path.c_str(), mode);
      ASSERT_FALSE(sink->IsRefusing());
      sink->Write(tone.data(), count);
      EXPECT_FALSE(sink->IsRefusing());
    }
    EXPECT_EQ(
        ReadCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" + path + "'"),
        "amr_nb,8000,1\n");
    const std::string bytes =
        ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f s16le -ac 1 -ar 8000 - | wc -c");
    const double samples = atof(bytes.c_str()) / 2;
    EXPECT_GE(samples, double(count));
    EXPECT_LT(samples, double(count + 160));
    std::vector<int16_t> decoded = DecodeSound(path);
    ASSERT_GT(decoded.size(), 48000u * 2);
    decoded.resize(48000u * 2);
    ExpectTone(decoded);
  }
}

TEST_F(AmrComponentTest, FailingComponentFailsTheFile) {
  InstallFake();
  for (const char* fault : {"exit", "short"}) {
    SCOPED_TRACE(fault);
    setenv("MOVRA_FAKE_AMR_FAULT", fault, 1);
    const std::string path = m_dir + "/" + fault + ".3gp";
    int frames = 0;
    LFFMPEGEncoderPtr encoder;
    EXPECT_FALSE(Record(path, frames, encoder));
    EXPECT_NE(encoder->GetErrorText().find("AMR encoder component"), std::string::npos) << encoder->GetErrorText();
  }
}

TEST_F(AmrComponentTest, MissingComponentRecordsWithoutSound) {
  VideoOutputSettings settings;
  settings.SetFormat(kLOutputFormat3GP, "");
  LFFMPEGEncoderPtr encoder(new LFFMPEGEncoder(settings));
  ASSERT_TRUE(encoder->CreateOutput((m_dir + "/none.3gp").c_str()));
  ASSERT_TRUE(encoder->AddVideoStream(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 352, 288), 30.0)).IsOK());
  EXPECT_TRUE(encoder->AddSoundStream(48000, 2)->IsRefusing());
  EXPECT_EQ(encoder->GetSoundErrorText(), "The AMR encoder component is not installed");
}

// The check before a 3GP recording with sound: the component is there, is
// installed on demand by the installer the program sets, or is missing
// with a reason that names it.
TEST_F(AmrComponentTest, TheEncoderCheckInstallsAMissingComponentOrNamesIt) {
  if (LFFMPEGIsEncoderAvailable(kLCodecAMRNB)) GTEST_SKIP() << "this libavcodec encodes AMR-NB itself";
  VideoOutputSettings settings;
  settings.SetFormat(kLOutputFormat3GP, "");
  EncoderComponentRequest request{&settings, kEncoderComponentVideo | kEncoderComponentSound | kEncoderComponentFFmpeg};
  struct Job : LProcessInterfaceVoid {
    void SetError(const char* text) override { error = text; }
    std::string error;
  };
  const std::string component = m_components + "/amrenc3x64";
  int installs = 0;
  bool installWorks = false;
  LComponentSetInstaller([&](LProcessInterface&, const char* name) {
    ++installs;
    return installWorks && std::string(name) == "amrenc3x64" &&
           symlink(MOVRA_AMRENC3X64, component.c_str()) == 0;
  });
  {
    Job job;
    EXPECT_EQ(CheckEncoderComponents(&job, request), 2);
    EXPECT_EQ(installs, 1);
    EXPECT_NE(job.error.find("\"amrenc3x64\""), std::string::npos) << job.error;
  }
  {
    installWorks = true;
    Job job;
    EXPECT_EQ(CheckEncoderComponents(&job, request), 0) << job.error;
    EXPECT_EQ(installs, 2);
    EXPECT_EQ(job.error, "");
    // Present now: no second install.
    EXPECT_EQ(CheckEncoderComponents(&job, request), 0);
    EXPECT_EQ(installs, 2);
  }
  // Without sound nothing is asked for.
  request.flags = kEncoderComponentVideo | kEncoderComponentFFmpeg;
  ASSERT_EQ(unlink(component.c_str()), 0);
  EXPECT_EQ(CheckEncoderComponents(nullptr, request), 0);
  LComponentSetInstaller(nullptr);
}

}  // namespace
