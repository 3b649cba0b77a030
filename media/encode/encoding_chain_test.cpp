/*
 * Tests the encoding chain by building it around a synthetic grey source and looking at the error
 * texts, the nodes, the pixels or the finished file. Job collects what a builder reports, and
 * FrameSource supplies a known number of frames with computed time stamps. The GIF tests write
 * real files into a folder made for each test and read them back with ffprobe, which must be
 * installed.
 */
#include "media/encode/encoding_chain.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "media/video/frame_rate_node.h"
#include "media/video/format_adapt.h"

using namespace movra_testing;

namespace {

// Keeps the error texts a builder reports.
class Job : public LProcessInterfaceVoid {
 public:
  // Stores a copy of each text, so that tests can check how often something was reported as well
  // as what.
  void SetError(const char* text) override { errors.push_back(text); }
  std::vector<std::string> errors;
};

// A file-like source of frames of one size, each filled with grey.
class FrameSource : public LVideoSourceBase {
 public:
  FrameSource(int width, int height, int count, double rate = 30.0) : m_count(count) {
    m_format.Set(kLPixelFormatBGRA32, width, height);
    m_format.SetFrameRate(rate);
    // In milliseconds and truncated: 5 frames at 30 per second last 166.
    m_duration = int64_t(count * 1000 / rate);
  }
  bool ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) override {
    if (m_next >= m_count) return false;
    // The stamp is computed from the frame index, not by adding up a rounded step, so rounding
    // does not accumulate: 0, 33, 66, 100, 133 at 30 per second.
    if (!frame.Allocate(m_format, int64_t(m_next * 1000 / m_format.GetFrameRate()), true)) return false;
    // Opaque mid grey. The pixel tests count on 0x80 in the colour bytes to tell the picture from
    // a black border.
    frame.GetImage().Fill(0xFF808080u);
    ++m_next;
    return true;
  }
  // The source reads forwards only, once.
  bool Seek(int64_t) override { return false; }

 private:
  int m_count;
  int m_next = 0;
};

VideoOutputSettings Settings(int format) {
  VideoOutputSettings settings;
  settings.formatId = format;
  return settings;
}

struct EncodingChainTest : ::testing::Test {
  std::string dir = MakeTempFolder("encoding-chain");
  // GoogleTest also runs this after a failed ASSERT, so the folder goes away in that case too.
  void TearDown() override { RemoveTree(dir); }
};

TEST_F(EncodingChainTest, FormatsWithoutEncoderFailQuietly) {
  for (int format :
       {kLOutputFormatReserved, kLOutputFormatDPG, kLOutputFormatHLS, kLOutputFormatAPNG, kLOutputFormatNone}) {
    Job job;
    LVideoFormat video;
    video.Set(kLPixelFormatBGRA32, 64, 48);
    LVideoSinkPtr videoSink;
    LSoundSink soundSink;
    EXPECT_FALSE(
        CreateEncoderSink(&job, video, 0, 0, (dir + "/x").c_str(), videoSink, soundSink, Settings(format), nullptr))
        << format;
    // An empty list shows that the call returned before the step that adds a general text.
    EXPECT_TRUE(job.errors.empty()) << format;
    // The handle holds no real sink here; the null sink behind it answers that it refuses.
    EXPECT_TRUE(soundSink->IsRefusing());
  }
}

TEST_F(EncodingChainTest, AviWithAnotherCompressorSaysSo) {
  Job job;
  LVideoFormat video;
  video.Set(kLPixelFormatBGRA32, 64, 48);
  video.SetFrameRate(0.0);
  VideoOutputSettings settings = Settings(kLOutputFormatAVI);
  // A nonzero type makes the AVI step return an error without a text, which leads to the
  // compressor message. No file is opened on this path.
  settings.aviType = 1;
  LVideoSinkPtr videoSink;
  LSoundSink soundSink;
  EXPECT_FALSE(
      CreateEncoderSink(&job, video, 44100, 2, (dir + "/x.avi").c_str(), videoSink, soundSink, settings, nullptr));
  // Exactly one text: neither a missing report nor a general one on top.
  ASSERT_EQ(job.errors.size(), 1u);
  EXPECT_EQ(job.errors[0], "Unable to use selected video compressor. Please select a different video compressor.");
  EXPECT_DOUBLE_EQ(video.GetFrameRate(), 30.0);  // a rate of exactly 0 counts as 30
}

TEST_F(EncodingChainTest, GifChainTakesNeitherMinimumRateNorAlpha) {
  Job job;
  const std::string path = dir + "/pull.gif";
  LVideoSourcePtr video(new FrameSource(64, 48, 5));
  LSoundSource sound;
  LVideoSinkPtr videoSink;
  LSoundSink soundSink;
  // Variable rate is allowed, so the format alone must keep the minimum-rate node out. The empty
  // sound source selects the chain without sound.
  ASSERT_TRUE(BuildEncoderChain(&job, video, sound, path.c_str(), videoSink, soundSink, Settings(kLOutputFormatGIF),
                                nullptr, true, -1));
  EXPECT_TRUE(soundSink->IsRefusing());
  // Walk the chain from its end: no minimum-rate and no opaque-alpha node.
  for (LVideoSourceBase* node = video.Get(); node;) {
    EXPECT_EQ(dynamic_cast<LVideoSourceMinFrameRate*>(node), nullptr);
    EXPECT_EQ(dynamic_cast<LVideoSourceOpaqueAlpha*>(node), nullptr);
    // Each filter leads to the node it reads from. The walk ends at FrameSource, which is not a
    // filter.
    LVideoSourceFilter* filter = dynamic_cast<LVideoSourceFilter*>(node);
    node = filter ? filter->GetUpstream().Get() : nullptr;
  }
  LProcessInterfaceVoid reader;
  LVideoFrame frame;
  // WriteFrame's result is added as 0 or 1, so this counts the frames accepted, not merely those
  // read.
  int frames = 0;
  while (video.ReadFrame(&reader, frame, 0)) frames += videoSink.WriteFrame(frame);
  EXPECT_EQ(frames, 5);
  // Set before closing: 5 * 1000 / 30 is 166, which gives the last frame, starting at 133, a
  // length of 33 ms.
  videoSink.SetEndTime(5 * 1000 / 30);
  EXPECT_TRUE(videoSink->Close());
  // With -count_frames ffprobe decodes the file, so the count comes from real pictures and not
  // from a header field.
  const std::string probe = ReadCommand(
      "ffprobe -v error -count_frames -show_entries stream=nb_read_frames,width "
      "-of default=noprint_wrappers=1 '" +
      path + "'");
  EXPECT_NE(probe.find("width=64"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=5"), std::string::npos) << probe;
}

TEST_F(EncodingChainTest, PushChainResizesForTheEncoder) {
  Job job;
  const std::string path = dir + "/push.gif";
  VideoOutputSettings settings = Settings(kLOutputFormatGIF);
  settings.edit.resize = true;
  settings.edit.width = 160;
  settings.edit.height = 120;
  LVideoFormat input;
  input.Set(kLPixelFormatBGRA32, 320, 240);
  LVideoSinkPtr videoSink;
  LSoundSink soundSink;
  // The one-frame-per-second option is on, but it adds no node for a GIF.
  ASSERT_TRUE(BuildEncoderSinkChain(&job, input, 0, 0, path.c_str(), videoSink, soundSink, settings, true));
  EXPECT_EQ(videoSink.GetFormat().GetWidth(), 320);  // takes what the caller pushes
  LVideoSourcePtr source(new FrameSource(320, 240, 3));
  LProcessInterfaceVoid reader;
  LVideoFrame frame;
  while (source.ReadFrame(&reader, frame, 0)) EXPECT_TRUE(videoSink.WriteFrame(frame));
  EXPECT_TRUE(videoSink->Close());
  const std::string probe =
      ReadCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + path + "'");
  // The file has the edited size although the sink accepted 320 x 240, so the scaling happened
  // inside the chain.
  EXPECT_EQ(probe, "160,120\n");
}

TEST_F(EncodingChainTest, DestinationThatCannotBeCreatedIsReported) {
  Job job;
  LVideoFormat video;
  video.Set(kLPixelFormatBGRA32, 64, 48);
  LVideoSinkPtr videoSink;
  LSoundSink soundSink;
  EXPECT_FALSE(CreateEncoderSink(&job, video, 0, 0, (dir + "/no/such/folder.gif").c_str(), videoSink, soundSink,
                                 Settings(kLOutputFormatGIF), nullptr));
  EXPECT_TRUE(videoSink.HasError());
  // The sink's own reason arrives once, and the next line checks that it names the file.
  ASSERT_EQ(job.errors.size(), 1u);
  EXPECT_NE(job.errors[0].find("folder.gif"), std::string::npos) << job.errors[0];
}

TEST_F(EncodingChainTest, AdaptingFitsAndCentresThePicture) {
  struct Case {
    int width, height, targetWidth, targetHeight;
    int scaledWidth;  // the picture's width inside the target
  } cases[] = {
      {1919, 1080, 1920, 1080, 1920},  // within a pixel: takes the target's side
      {640, 480, 1280, 720, 960},      // scaled to 960 x 720, 160 columns of black each side
  };
  for (const Case& c : cases) {
    LVideoFormat target;
    target.Set(kLPixelFormatBGRA32, c.targetWidth, c.targetHeight);
    LVideoSourcePtr source =
        LAdaptVideoSourceToFormat(LVideoSourcePtr(new FrameSource(c.width, c.height, 1)), target, false, true, false);
    LProcessInterfaceVoid reader;
    LVideoFrame frame;
    ASSERT_TRUE(source.ReadFrame(&reader, frame, 0));
    const LImageBuffer& image = frame.GetImage();
    ASSERT_EQ(image.GetWidth(), c.targetWidth);
    ASSERT_EQ(image.GetHeight(), c.targetHeight);
    // Columns of border on each side: 0 in the first case, (1280 - 960) / 2 = 160 in the second.
    const int pad = (c.targetWidth - c.scaledWidth) / 2;
    // The middle row crosses the picture whatever the fitting does above and below.
    const uint8_t* row = image.GetData() + uint64_t(c.targetHeight / 2) * image.GetStride();
    // Without a border, pad - 1 would index in front of the row.
    if (pad > 0) {
      EXPECT_EQ(row[(pad - 1) * 4 + 1], 0) << c.width;  // black border
    }
    // Pixels are four bytes in the order B, G, R, A, so + 1 reads green and + 3 alpha. Together
    // with the next check this pins both edges: columns 160 and 1119 in the second case.
    EXPECT_EQ(row[pad * 4 + 1], 0x80) << c.width;  // the picture
    EXPECT_EQ(row[(c.targetWidth - pad - 1) * 4 + 1], 0x80) << c.width;
    EXPECT_EQ(row[(c.targetWidth / 2) * 4 + 3], 255);  // opaque
  }
}

TEST_F(EncodingChainTest, EditingResizesByType) {
  struct Case {
    int resizeType;
    int width, height;
  } cases[] = {{0, 200, 100}, {1, 200, 100}, {2, 200, 100}};
  for (const Case& c : cases) {
    EditOutputSettings edit;
    edit.resize = true;
    edit.width = c.width;
    edit.height = c.height;
    edit.resizeType = c.resizeType;
    LVideoSourcePtr source = ApplyEditOutputToSource(LVideoSourcePtr(new FrameSource(320, 240, 1)), edit);
    LProcessInterfaceVoid reader;
    LVideoFrame frame;
    ASSERT_TRUE(source.ReadFrame(&reader, frame, 0)) << c.resizeType;
    EXPECT_EQ(frame.GetImage().GetWidth(), c.width) << c.resizeType;
    EXPECT_EQ(frame.GetImage().GetHeight(), c.height) << c.resizeType;
  }
  EditOutputSettings none;
  // An empty source must come back as an error even when no edit is requested.
  EXPECT_TRUE(ApplyEditOutputToSource(LVideoSourcePtr(), none).HasError());
}

}  // namespace
