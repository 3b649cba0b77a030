// Recordings through the FFmpeg encoder and muxer: a moving test card and a
// 440 Hz tone into every output that does not take the program's own
// writers, checked with ffprobe and ffmpeg.
// test-labels: ffmpeg
#include "media/encode/ffmpeg_encoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <functional>
#include <string>
#include <thread>

#include "core/diagnostics/fault_record.h"
#include "media/encode/durable_output.h"
#include "media/encode/ffmpeg_video_encoder.h"
#include "media/encode/recording_test_support.h"
#include "media/ffmpeg/ffmpeg_calls.h"

using namespace movra_testing;

namespace {

struct Case {
  const char* name;
  int format;
  SettingsChange adjust;
  const char* videoName;
  const char* audioName;  // null: no sound stream (reported by the case)
  const char* rate;       // r_frame_rate
  const char* tag;        // the video FourCC, or null
};

class FFmpegEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LRDFaultSetStore([](const char*, const char*, const char*) {});
    m_dir = MakeTempFolder("movra-ffmpeg-encoder");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { RemoveTree(m_dir); }
  std::string m_dir;
};

// Opens an encoder with a video and a sound stream on path; null with a
// test failure when a step is refused.
LFFMPEGEncoderPtr Open(const VideoOutputSettings& settings, const std::string& path, LVideoSinkPtr& video,
                       LSoundSink& sound, LSubtitleSource* subtitles = nullptr) {
  LFFMPEGEncoderPtr encoder(new LFFMPEGEncoder(settings));
  EXPECT_TRUE(encoder->IsReady());
  if (!encoder->CreateOutput(path.c_str())) {
    ADD_FAILURE() << "no output: " << encoder->GetErrorText();
    return LFFMPEGEncoderPtr();
  }
  encoder->SetSubtitleSource(subtitles);
  video = encoder->AddVideoStream(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0));
  if (!video.IsOK()) {
    ADD_FAILURE() << "no video stream: " << encoder->GetErrorText();
    return LFFMPEGEncoderPtr();
  }
  sound = encoder->AddSoundStream(48000, 2);
  if (!encoder->WriteHeader()) {
    ADD_FAILURE() << "no header: " << encoder->GetErrorText();
    return LFFMPEGEncoderPtr();
  }
  return encoder;
}

// Matroska with MPEG-4 Part 2 video and MP3 sound: the FFmpeg encoder's.
VideoOutputSettings MatroskaMPEG4() {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatMKV, "");
  s.videoCodec = kLCodecMPEG4;
  s.audioCodec = kLCodecMP3;
  return s;
}

// An encoder with only a video stream of B,G,R,A frames of width x height
// at 30 fps, its header written; null with a test failure when a step is
// refused.
LFFMPEGEncoderPtr OpenVideoOnly(const VideoOutputSettings& settings, const std::string& path, int width, int height,
                                LVideoSinkPtr& video) {
  LFFMPEGEncoderPtr encoder(new LFFMPEGEncoder(settings));
  if (!encoder->CreateOutput(path.c_str())) {
    ADD_FAILURE() << "no output: " << encoder->GetErrorText();
    return LFFMPEGEncoderPtr();
  }
  video = encoder->AddVideoStream(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, width, height), 30.0));
  if (!video.IsOK() || !encoder->WriteHeader()) {
    ADD_FAILURE() << "no video stream: " << encoder->GetErrorText();
    return LFFMPEGEncoderPtr();
  }
  return encoder;
}

// Writes frames pictures of width x height at 30 a second, picture i
// showing card(i) (DrawCard), to a video stream of encoder.
void WriteCards(LVideoSinkPtr& video, LFFMPEGEncoder& encoder, int width, int height, int frames,
                const std::function<int(int)>& card) {
  LVideoFrame bgra;
  ASSERT_TRUE(bgra.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, width, height)));
  for (int i = 0; i < frames; i++) {
    DrawCard(bgra.GetImage(), card(i));
    LVideoFrame frame;
    ASSERT_TRUE(frame.GetImage().Allocate(video.GetFormat().GetImageFormat()));
    ASSERT_TRUE(frame.GetImage().ConvertFrom(bgra.GetImage()));
    frame.SetTime(i * 1000 / 30);
    ASSERT_TRUE(video.WriteFrame(frame)) << encoder.GetErrorText();
  }
}

}  // namespace

TEST_F(FFmpegEncoderTest, EveryOutputFormatPlaysBack) {
  // MPEG-4 video with one of the muxer options.
  auto mpeg4With = [](bool VideoOutputSettings::*option) {
    return [=](VideoOutputSettings& s) {
      s.videoCodec = kLCodecMPEG4;
      s.*option = true;
    };
  };
  const Case cases[] = {
      {"avi-mpeg4", kLOutputFormatAVI, [](VideoOutputSettings& s) { s.aviFFmpegType = 0; }, "mpeg4", "mp3", "30/1",
       "XVID"},
      {"avi-huffyuv", kLOutputFormatAVI, [](VideoOutputSettings& s) { s.aviFFmpegType = 1; }, "huffyuv", "mp3", "30/1",
       "HFYU"},
      {"wmv", kLOutputFormatWMV, nullptr, "wmv2", "wmav2", "30/1", nullptr},
      {"asf", kLOutputFormatWMV, [](VideoOutputSettings& s) { s.wmFormat = 1; }, "wmv2", "wmav2", "30/1", nullptr},
      {"mpg-mpeg2", kLOutputFormatMPG, nullptr, "mpeg2video", "mp2", "30/1", nullptr},
      {"mpg-mpeg1", kLOutputFormatMPG, [](VideoOutputSettings& s) { s.mpgVideoCodec = kLCodecMPEG1Video; },
       "mpeg1video", "mp2", "30/1", nullptr},
      // The 3GP default sound is AMR narrow-band, which Debian's libavcodec
      // cannot encode; without the encoder component (codecs/audio, not
      // linked here) the video is recorded without sound.
      {"3gp-h263-amr", kLOutputFormat3GP, nullptr, "h263", nullptr, "30/1", nullptr},
      {"3gp-mpeg4-aac", kLOutputFormat3GP,
       [](VideoOutputSettings& s) {
         s.gp3VideoCodec = kLCodecMPEG4;
         s.gp3SoundCodec = kLCodecAAC;
         s.gp3AudioBitrate = 96;
       },
       "mpeg4", "aac", "30/1", nullptr},
      {"mp4-mpeg4", kLOutputFormatMP4, Codecs(kLCodecMPEG4, kLCodecAAC), "mpeg4", "aac", "30/1", nullptr},
      {"mp4-psp", kLOutputFormatMP4, mpeg4With(&VideoOutputSettings::mp4PspMuxer), "mpeg4", "aac", "30000/1001",
       nullptr},
      {"mp4-ipod", kLOutputFormatMP4, mpeg4With(&VideoOutputSettings::mp4IpodMuxer), "mpeg4", "aac", "30/1", nullptr},
      {"m4v-mpeg4", kLOutputFormatM4V, Codecs(kLCodecMPEG4, kLCodecAAC), "mpeg4", "aac", "30/1", nullptr},
      {"mov-mpeg4-ac3", kLOutputFormatMOV, Codecs(kLCodecMPEG4, kLCodecAC3), "mpeg4", "ac3", "30/1", nullptr},
      {"flv-sorenson", kLOutputFormatFLV, Codecs(kLCodecFLV1, kLCodecMP3), "flv1", "mp3", "30/1", nullptr},
      {"swf", kLOutputFormatSWF, Codecs(kLCodecFLV1, kLCodecMP3), "flv1", "mp3", "30/1", nullptr},
      {"rm", kLOutputFormatRM, Codecs(kLCodecRV20, kLCodecAC3), "rv20", "ac3", "30/1", nullptr},
      {"dv-ntsc", kLOutputFormatDV, nullptr, "dvvideo", "pcm_s16le", "30000/1001", nullptr},
      {"dv-pal", kLOutputFormatDV, [](VideoOutputSettings& s) { s.dvPal = true; }, "dvvideo", "pcm_s16le", "25/1",
       nullptr},
      {"m2ts-mpeg2-ac3", kLOutputFormatM2TS,
       [](VideoOutputSettings& s) {
         s.m2tsVideoCodec = kLCodecMPEG2Video;
         s.m2tsAudioCodec = kLCodecAC3;
       },
       "mpeg2video", "ac3", "30/1", nullptr},
      {"mkv-mpeg4-mp3", kLOutputFormatMKV, Codecs(kLCodecMPEG4, kLCodecMP3), "mpeg4", "mp3", "30/1", nullptr},
      {"mkv-av1-vorbis", kLOutputFormatMKV, Codecs(kLCodecAV1, kLCodecVorbis), "av1", "vorbis", "30/1", nullptr},
      {"mkv-vp9-vorbis", kLOutputFormatMKV, Codecs(kLCodecVP9, kLCodecVorbis), "vp9", "vorbis", "30/1", nullptr},
      {"ogv", kLOutputFormatOGV, Codecs(kLCodecTheora, kLCodecVorbis), "theora", "vorbis", "30/1", nullptr},
      {"webm-vp8", kLOutputFormatWEBM, Codecs(kLCodecVP8, kLCodecVorbis), "vp8", "vorbis", "30/1", nullptr},
      {"webm-vp9", kLOutputFormatWEBM, Codecs(kLCodecVP9, kLCodecVorbis), "vp9", "vorbis", "30/1", nullptr},
      // The default DivX and Xvid profiles (home theatre) hold 25 fps.
      {"divx", kLOutputFormatDIVX, nullptr, "mpeg4", "ac3", "25/1", "DIVX"},
      {"xvid", kLOutputFormatXVID, nullptr, "mpeg4", "ac3", "25/1", "XVID"},
      {"xvid-mobile", kLOutputFormatXVID, [](VideoOutputSettings& s) { s.xvidProfile = 0; }, "mpeg4", "ac3", "30/1",
       "XVID"},
      // A stored profile outside the table takes the default one.
      {"divx-bad-profile", kLOutputFormatDIVX, [](VideoOutputSettings& s) { s.divxProfile = 9; }, "mpeg4", "ac3",
       "25/1", "DIVX"},
      // 16 fps does not divide 22050 Hz into whole sound blocks: 15 does.
      {"amv", kLOutputFormatAMV, nullptr, "amv", "adpcm_ima_amv", "1000000/66667", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VideoOutputSettings settings = RealTimeSettings(c.format, c.adjust);
    if (settings.UsesOwnVideoWriter()) {
      ADD_FAILURE() << "the case takes the own writers";
      continue;
    }
    const std::string path = m_dir + "/" + c.name + settings.GetExtension();
    LVideoSinkPtr video;
    LSoundSink sound;
    LFFMPEGEncoderPtr encoder = Open(settings, path, video, sound);
    if (!encoder) continue;
    EXPECT_EQ(sound.IsNull(), c.audioName == nullptr) << encoder->GetSoundErrorText();
    const double fps = video.GetFormat().GetFrameRate();
    const int frames = FeedCardAndTone(video, sound, 3.0, [&] { return encoder->GetErrorText(); });
    video = LVideoSinkPtr();
    sound = LSoundSink();
    EXPECT_TRUE(encoder->Close()) << encoder->GetErrorText();

    auto probe = ProbeStreams(path);
    EXPECT_EQ(probe["errors"], "");
    EXPECT_EQ(probe["video.codec_name"], c.videoName);
    EXPECT_EQ(probe["video.nb_read_frames"], std::to_string(frames));
    EXPECT_EQ(probe["video.r_frame_rate"], c.rate);
    if (c.tag) {
      EXPECT_EQ(probe["video.codec_tag_string"], c.tag);
    }
    ExpectPicturesSpan(path, probe, 3.0, fps);
    EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
    if (!c.audioName) {
      EXPECT_EQ(probe.count("audio.codec_name"), 0u);
      EXPECT_NE(encoder->GetSoundErrorText(), "");
      continue;
    }
    EXPECT_EQ(probe["audio.codec_name"], c.audioName);
    // Both streams last as long: the decoded sound within a frame of the
    // decoded pictures.
    const std::vector<int16_t> samples = DecodeSound(path);
    EXPECT_NEAR(double(samples.size()) / 48000.0, frames / fps, 1.0 / fps + 0.05) << "decoded sound length";
    ExpectTone(samples);
  }
}

// Sound that reaches the muxer after the last picture stays in the file: the
// sound encoder's tail, which comes out only at Close; sound that runs on
// past the last picture; and the last sound packets when a durability step
// (here every millisecond) writes the interleaving queue, the last picture
// with it, before they come. The SWF muxer writes the sound it holds only
// before a picture; Flash video, with the same codecs, is the comparison.
// Every sample fed decodes (the last MP3 frame padded with silence), and
// every picture.
TEST_F(FFmpegEncoderTest, SoundAfterTheLastPictureStaysInTheFile) {
  const struct {
    const char* name;
    int format;
    double soundPastPictures;  // seconds of sound after the last picture's end
    int durabilityPeriodMs;    // 0: the recordings' own
  } cases[] = {
      {"swf", kLOutputFormatSWF, 0.0, 0},
      {"swf-durability-steps", kLOutputFormatSWF, 0.0, 1},
      {"swf-longer-sound", kLOutputFormatSWF, 0.5, 0},
      {"flv-durability-steps", kLOutputFormatFLV, 0.0, 1},
      {"flv-longer-sound", kLOutputFormatFLV, 0.5, 0},
  };
  struct PeriodRestore {
    ~PeriodRestore() { LSetRecordingDurabilityPeriod(0); }
  } restore;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LSetRecordingDurabilityPeriod(c.durabilityPeriodMs);
    VideoOutputSettings settings;
    settings.SetFormat(c.format, "");
    settings.realTime = true;
    settings.videoCodec = kLCodecFLV1;
    settings.audioCodec = kLCodecMP3;
    const std::string path = m_dir + "/" + c.name + settings.GetExtension();
    LVideoSinkPtr video;
    LSoundSink sound;
    LFFMPEGEncoderPtr encoder = Open(settings, path, video, sound);
    ASSERT_TRUE(encoder);
    ASSERT_FALSE(sound.IsNull()) << encoder->GetSoundErrorText();
    const int rate = sound->GetSampleRate(), channels = sound->GetChannels();
    const double fps = video.GetFormat().GetFrameRate();
    const int frames = FeedCardAndTone(video, sound, 2.0, [&] { return encoder->GetErrorText(); });
    // The tone goes on where the feed left it.
    const int64_t fed = std::llround(frames * rate / fps);
    const int64_t past = std::llround(c.soundPastPictures * rate);
    std::vector<float> tail(size_t(past) * size_t(channels));
    for (int64_t f = 0; f < past; f++)
      for (int ch = 0; ch < channels; ch++)
        tail[size_t(f * channels + ch)] = float(0.5 * std::sin(2 * M_PI * kToneHz * double(fed + f) / rate));
    if (past > 0) sound->Write(tail.data(), past);
    EXPECT_FALSE(sound->IsRefusing()) << encoder->GetErrorText();
    video = LVideoSinkPtr();
    sound = LSoundSink();
    ASSERT_TRUE(encoder->Close()) << encoder->GetErrorText();

    auto probe = ProbeStreams(path);
    EXPECT_EQ(probe["errors"], "");
    EXPECT_EQ(probe["video.nb_read_frames"], std::to_string(frames));
    const double given = double(fed + past) / rate;
    const std::vector<int16_t> samples = DecodeSound(path);
    const double decoded = double(samples.size()) / 48000.0;
    EXPECT_GE(decoded, given - 0.001) << "decoded sound length";
    EXPECT_LE(decoded, given + 1152.0 / rate + 0.001) << "decoded sound length";
    ExpectTone(samples);
  }
}

TEST_F(FFmpegEncoderTest, SubtitleTracksBecomeStreams) {
  // Matroska with MPEG-4 video and two subtitle tracks: every item of each
  // track is written once when its time comes, the later ones too.
  LSubtitleSource source;
  LSubtitleTrack ssa;
  ssa.kind = kLSubtitleSSA;
  ssa.title = "Captions";
  LSubtitleTrack text;
  text.kind = kLSubtitleText;
  text.title = "Notes";
  for (int i = 0; i < 3; i++) {
    LSubtitleItem item;
    item.start = 500 + i * 800;
    item.duration = 600;
    item.text = "line " + std::to_string(i);
    ssa.items.push_back(item);
    text.items.push_back(item);
  }
  // A picture track: one white box on a transparent ground, and an item
  // without a picture, which is passed over.
  LSubtitleTrack bitmap;
  bitmap.kind = kLSubtitleBitmap;
  bitmap.title = "Signs";
  auto box = std::make_shared<LImageBuffer>();
  ASSERT_TRUE(box->Allocate(LImageFormat(kLPixelFormatBGRA32, 64, 16)));
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 64; x++) {
      uint8_t* p = box->GetWritableData() + y * box->GetStride() + x * 4;
      const bool inside = x >= 8 && x < 56 && y >= 4 && y < 12;
      p[0] = p[1] = p[2] = 255;
      p[3] = inside ? 255 : 0;
    }
  LSubtitleItem sign;
  sign.start = 1000;
  sign.duration = 1000;
  sign.top = 20;
  sign.image = box;
  LSubtitleItem empty = sign;
  empty.start = 1500;
  empty.image.reset();
  bitmap.items = {sign, empty};
  source.tracks = {ssa, text, bitmap};
  const VideoOutputSettings settings = MatroskaMPEG4();
  const std::string path = m_dir + "/subtitles.mkv";
  LVideoSinkPtr video;
  LSoundSink sound;
  LFFMPEGEncoderPtr encoder = Open(settings, path, video, sound, &source);
  ASSERT_TRUE(encoder);
  FeedCardAndTone(video, sound, 3.0, [&] { return encoder->GetErrorText(); });
  video = LVideoSinkPtr();
  sound = LSoundSink();
  ASSERT_TRUE(encoder->Close()) << encoder->GetErrorText();
  for (const LSubtitleTrack& track : source.tracks)
    for (const LSubtitleItem& item : track.items) EXPECT_TRUE(item.done);

  const std::string streams = ReadCommand(
      "ffprobe -v error -show_entries stream=index,codec_name:stream_tags=title -of csv=p=0 '" + path + "'");
  EXPECT_NE(streams.find("ass,Captions"), std::string::npos) << streams;
  EXPECT_NE(streams.find("Notes"), std::string::npos) << streams;
  EXPECT_NE(streams.find("dvd_subtitle,Signs"), std::string::npos) << streams;
  // The picture item as one packet that decodes, at its time.
  const std::string signs =
      ReadCommand("ffprobe -v error -select_streams s:2 -show_entries packet=pts_time -of csv=p=0 '" + path + "'");
  EXPECT_NEAR(std::atof(signs.c_str()), 1.0, 0.05) << signs;
  EXPECT_EQ(std::count(signs.begin(), signs.end(), '\n'), 1) << signs;
  // The events as a player reads them back: every item once, at its time
  // (the whole file may start later by the sound encoder's priming delay,
  // under 50 ms).
  for (int track = 0; track < 2; track++) {
    SCOPED_TRACE(track);
    std::istringstream in(
        ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:s:" + std::to_string(track) + " -f ass - 2>&1"));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
      int h1, m1, s1, c1, h2, m2, s2, c2;
      char text[64] = {};
      if (sscanf(line.c_str(), "Dialogue: %*d,%d:%d:%d.%d,%d:%d:%d.%d,Default,,%*d,%*d,%*d,,%63[^\r\n]", &h1, &m1, &s1,
                 &c1, &h2, &m2, &s2, &c2, text) != 9)
        continue;
      const int start = ((h1 * 60 + m1) * 60 + s1) * 1000 + c1 * 10;
      const int end = ((h2 * 60 + m2) * 60 + s2) * 1000 + c2 * 10;
      EXPECT_EQ(std::string(text), "line " + std::to_string(count));
      EXPECT_NEAR(start, 500 + count * 800 + 25, 25);
      EXPECT_NEAR(end - start, 600, 10);
      count++;
    }
    EXPECT_EQ(count, 3);
  }
}

TEST_F(FFmpegEncoderTest, VideoAndSoundFromTheirOwnThreads) {
  // The chain's video and sound threads write at the same time; the file
  // holds all of both.
  const VideoOutputSettings settings = MatroskaMPEG4();
  const std::string path = m_dir + "/threads.mkv";
  LVideoSinkPtr video;
  LSoundSink sound;
  LFFMPEGEncoderPtr encoder = Open(settings, path, video, sound);
  ASSERT_TRUE(encoder);
  ASSERT_FALSE(sound.IsNull());
  const int rate = sound->GetSampleRate(), channels = sound->GetChannels();
  std::thread soundThread([&] {
    std::vector<float> block(size_t(rate / 100) * size_t(channels));
    for (int64_t f0 = 0; f0 < 3 * rate; f0 += rate / 100) {
      for (int i = 0; i < rate / 100; i++)
        for (int ch = 0; ch < channels; ch++)
          block[size_t(i * channels + ch)] = float(0.5 * std::sin(2 * M_PI * kToneHz * double(f0 + i) / rate));
      sound->Write(block.data(), rate / 100);
    }
  });
  const int frames = FeedCardAndTone(video, LSoundSink(), 3.0, [&] { return encoder->GetErrorText(); });
  soundThread.join();
  EXPECT_FALSE(sound->IsRefusing()) << encoder->GetErrorText();
  video = LVideoSinkPtr();
  sound = LSoundSink();
  ASSERT_TRUE(encoder->Close()) << encoder->GetErrorText();
  auto probe = ProbeStreams(path);
  EXPECT_EQ(probe["video.nb_read_frames"], std::to_string(frames));
  EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
  const std::vector<int16_t> samples = DecodeSound(path);
  EXPECT_NEAR(double(samples.size()) / 48000.0, 3.0, 0.1);
  ExpectTone(samples);
}

TEST_F(FFmpegEncoderTest, EncodedPacketsAreCopiedWithTheirTimes) {
  // A conversion hands on packets encoded elsewhere, stamped in its own time
  // base (here milliseconds): they land in the file unchanged, at their
  // times.
  LFFMPEGMPEG4Encoder source;
  const LVideoFormat format(LImageFormat(kLPixelFormatI420, 320, 240), 30.0);
  ASSERT_TRUE(source.Setup(format)) << source.GetErrorText();
  const std::string path = m_dir + "/copied.mkv";
  LFFMPEGEncoderPtr encoder(new LFFMPEGEncoder(MatroskaMPEG4()));
  ASSERT_TRUE(encoder->CreateOutput(path.c_str()));
  ASSERT_TRUE(encoder->AddVideoStream(format).IsOK()) << encoder->GetErrorText();
  ASSERT_TRUE(encoder->WriteHeader()) << encoder->GetErrorText();
  encoder->SetPacketTimeBase(1, 1000);
  int written = 0;
  auto copy = [&] {
    LEncodedPacket packet;
    while (source.GetPacket(packet)) {
      // The source stamps in its codec's 1/30 s; the copy takes ms.
      packet.pts = packet.pts * 1000 * packet.timeBaseNum / packet.timeBaseDen;
      packet.dts = packet.dts * 1000 * packet.timeBaseNum / packet.timeBaseDen;
      ASSERT_TRUE(encoder->WriteVideoPacket(packet)) << encoder->GetErrorText();
      written++;
      packet.Reset();
    }
  };
  for (int i = 0; i < 30; i++) {
    LVideoFrame bgra;
    ASSERT_TRUE(bgra.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, 320, 240)));
    DrawCard(bgra.GetImage(), i);
    LVideoFrame frame;
    ASSERT_TRUE(frame.GetImage().Allocate(format.GetImageFormat()));
    ASSERT_TRUE(frame.GetImage().ConvertFrom(bgra.GetImage()));
    frame.SetTime(i * 100);  // 10 pictures a second
    ASSERT_TRUE(source.WriteFrame(frame)) << source.GetErrorText();
    copy();
  }
  ASSERT_TRUE(source.Flush());
  copy();
  EXPECT_EQ(written, 30);
  ASSERT_TRUE(encoder->Close()) << encoder->GetErrorText();
  auto probe = ProbeStreams(path);
  EXPECT_EQ(probe["video.codec_name"], "mpeg4");
  EXPECT_EQ(probe["video.nb_read_frames"], "30");
  EXPECT_NEAR(PictureSpan(path), 2.9, 0.011);
  EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
}

TEST_F(FFmpegEncoderTest, AFailingMuxerStopsTheSinkWithItsReason) {
  // The output cannot grow past its first 64 KiB (a file size limit, as a
  // full disk): once the muxer flushes, every write fails and the sink
  // stops with libavformat's reason instead of dropping the rest of the
  // recording while reporting success. (A link to /dev/full would be
  // refused: outputs never follow a link at their name.) A live Theora
  // output meets the refusal on its coding thread: the sink stops at a
  // later frame.
  VideoOutputSettings avi;
  avi.SetFormat(kLOutputFormatAVI, "");
  avi.aviFFmpegType = 0;
  VideoOutputSettings ogv;
  ogv.SetFormat(kLOutputFormatOGV, "");
  ogv.realTime = true;
  const struct {
    const char* name;
    VideoOutputSettings settings;
    bool queued;
  } cases[] = {{"full.avi", avi, false}, {"full.ogv", ogv, true}};
  struct FileSizeLimit {
    struct rlimit before {};
    void (*handler)(int) = SIG_DFL;
    FileSizeLimit() {
      getrlimit(RLIMIT_FSIZE, &before);
      handler = signal(SIGXFSZ, SIG_IGN);
      struct rlimit small = before;
      small.rlim_cur = 64 * 1024;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
      setrlimit(RLIMIT_FSIZE, &before);
      signal(SIGXFSZ, handler);
    }
  } limit;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LVideoSinkPtr video;
    LFFMPEGEncoderPtr encoder = OpenVideoOnly(c.settings, m_dir + "/" + c.name, 320, 240, video);
    ASSERT_TRUE(encoder);
    EXPECT_EQ(encoder->HasVideoThread(), c.queued);
    bool refused = false;
    uint32_t noise = 1;
    for (int i = 0; i < 300 && !refused; i++) {
      LVideoFrame frame;
      ASSERT_TRUE(frame.GetImage().Allocate(video.GetFormat().GetImageFormat()));
      uint8_t* p = frame.GetImage().GetWritableData();
      for (uint64_t b = 0; b < frame.GetImage().GetStride() * uint64_t(frame.GetImage().GetHeight()); b++)
        p[b] = uint8_t((noise = noise * 1664525u + 1013904223u) >> 24);
      frame.SetTime(i * 33);
      refused = !video.WriteFrame(frame);
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(video.HasError());
    EXPECT_FALSE(video.WriteFrame(LVideoFrame()));
    EXPECT_FALSE(encoder->Close());
    EXPECT_NE(encoder->GetErrorText().find("File too large"), std::string::npos) << encoder->GetErrorText();
  }
}

// The encoders that cannot spread a picture over threads code a live
// recording's pictures on a thread of its own; the others, and every
// conversion, on the sink's thread. Every picture handed over reaches the
// file, in order (here 1280 x 720 Theora, whose key frames take longest).
TEST_F(FFmpegEncoderTest, ALiveRecordingCodesOnItsOwnThreadWhenTheEncoderHasNone) {
  const struct {
    const char* name;
    int format, video, audio;
    bool live, queued;
  } cases[] = {
      {"live.ogv", kLOutputFormatOGV, kLCodecTheora, kLCodecVorbis, true, true},
      {"converted.ogv", kLOutputFormatOGV, kLCodecTheora, kLCodecVorbis, false, false},
      {"live.webm", kLOutputFormatWEBM, kLCodecVP8, kLCodecVorbis, true, false},
      {"live.mkv", kLOutputFormatMKV, kLCodecMPEG4, kLCodecMP3, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoOutputSettings settings;
    settings.SetFormat(c.format, "");
    settings.videoCodec = c.video;
    settings.audioCodec = c.audio;
    settings.realTime = c.live;
    const std::string path = m_dir + "/" + c.name;
    LVideoSinkPtr video;
    LFFMPEGEncoderPtr encoder = OpenVideoOnly(settings, path, 1280, 720, video);
    ASSERT_TRUE(encoder);
    EXPECT_EQ(encoder->HasVideoThread(), c.queued);
    if (!c.queued) continue;
    constexpr int kFrames = 40;
    WriteCards(video, *encoder, 1280, 720, kFrames, [](int i) { return i; });
    video = LVideoSinkPtr();
    ASSERT_TRUE(encoder->Close()) << encoder->GetErrorText();
    auto probe = ProbeStreams(path);
    EXPECT_EQ(probe["video.nb_read_frames"], std::to_string(kFrames));
    EXPECT_NEAR(PictureSpan(path), (kFrames - 1) / 30.0, 0.011);
    EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
  }
}

// A live Theora recording that ends on a still screen: libtheora codes each
// repeat of the last picture as an empty packet, and the file keeps them to
// the end. Its length (the Ogg stream's last granule, as ffprobe reads it)
// is every picture's, not the last changed one's.
TEST_F(FFmpegEncoderTest, ATheoraRecordingThatEndsOnAStillPictureKeepsItsLastPictures) {
  VideoOutputSettings settings;
  settings.SetFormat(kLOutputFormatOGV, "");
  settings.videoCodec = kLCodecTheora;
  settings.audioCodec = kLCodecVorbis;
  settings.realTime = true;
  for (const int still : {1, 10, 29}) {
    SCOPED_TRACE(std::to_string(still) + " still pictures at the end");
    const std::string path = m_dir + "/still-end-" + std::to_string(still) + ".ogv";
    LVideoSinkPtr video;
    LFFMPEGEncoderPtr encoder = OpenVideoOnly(settings, path, 320, 240, video);
    ASSERT_TRUE(encoder);
    constexpr int kChanging = 15;
    const int frames = kChanging + still;
    WriteCards(video, *encoder, 320, 240, frames, [](int i) { return std::min(i, kChanging - 1); });
    video = LVideoSinkPtr();
    ASSERT_TRUE(encoder->Close()) << encoder->GetErrorText();
    auto probe = ProbeStreams(path);
    EXPECT_EQ(probe["errors"], "");
    EXPECT_NEAR(atof(probe["video.duration"].c_str()), frames / 30.0, 0.011);
    EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
  }
}

TEST_F(FFmpegEncoderTest, AnAVIOfAnotherTypeIsNeverReady) {
  VideoOutputSettings settings;
  settings.SetFormat(kLOutputFormatAVI, "");
  settings.aviType = 1;
  LFFMPEGEncoderPtr encoder(new LFFMPEGEncoder(settings));
  EXPECT_FALSE(encoder->IsReady());
  EXPECT_FALSE(encoder->CreateOutput((m_dir + "/never.avi").c_str()));
  EXPECT_TRUE(encoder->AddVideoStream(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0)).HasError());
  EXPECT_TRUE(encoder->AddSoundStream(48000, 2).IsNull());
  EXPECT_FALSE(encoder->WriteHeader());
  EXPECT_FALSE(encoder->Close());
}

TEST_F(FFmpegEncoderTest, SizesAndRatesTheCodecsNeed) {
  // Sizes and rates the codecs and muxers force on the source.
  struct Row {
    const char* name;
    int format;
    std::function<void(VideoOutputSettings&)> adjust;
    int width, height;
    double rate;
    int outWidth, outHeight;
    int rateNum, rateDen;  // the time base inverted
  } rows[] = {
      {"mpeg2 width to 16", kLOutputFormatMPG, nullptr, 1366, 768, 30, 1360, 768, 30, 1},
      {"mpeg1 29.5 fps", kLOutputFormatMPG, [](VideoOutputSettings& s) { s.mpgVideoCodec = kLCodecMPEG1Video; }, 320,
       240, 29.5, 320, 240, 30000, 1001},
      {"mpeg1 26 fps", kLOutputFormatMPG, [](VideoOutputSettings& s) { s.mpgVideoCodec = kLCodecMPEG1Video; }, 320, 240,
       26, 320, 240, 25, 1},
      {"flash video 300 fps", kLOutputFormatFLV, [](VideoOutputSettings& s) { s.videoCodec = kLCodecFLV1; }, 320, 240,
       300, 320, 240, 255, 1},
      {"mpeg-4 odd size", kLOutputFormatMKV, [](VideoOutputSettings& s) { s.videoCodec = kLCodecMPEG4; }, 321, 241, 30,
       322, 242, 30, 1},
      {"amv forced", kLOutputFormatAMV, nullptr, 640, 480, 30, 128, 128, 15, 1},
      {"dv pal", kLOutputFormatDV, [](VideoOutputSettings& s) { s.dvPal = true; }, 320, 240, 30, 720, 576, 25, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VideoOutputSettings settings;
    settings.SetFormat(row.format, "");
    if (row.adjust) row.adjust(settings);
    LFFMPEGEncoderPtr encoder(new LFFMPEGEncoder(settings));
    ASSERT_TRUE(encoder->CreateOutput((m_dir + "/size" + settings.GetExtension()).c_str()));
    LVideoSinkPtr video =
        encoder->AddVideoStream(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, row.width, row.height), row.rate));
    ASSERT_TRUE(video.IsOK()) << encoder->GetErrorText();
    EXPECT_EQ(video.GetFormat().GetWidth(), row.outWidth);
    EXPECT_EQ(video.GetFormat().GetHeight(), row.outHeight);
    const AVCodecContext* c = encoder->GetVideoContext();
    EXPECT_EQ(c->time_base.den, row.rateNum);
    EXPECT_EQ(c->time_base.num, row.rateDen);
  }
}

TEST_F(FFmpegEncoderTest, SoundRatesAndChannels) {
  struct Row {
    const char* name;
    int format;
    std::function<void(VideoOutputSettings&)> adjust;
    int sourceRate, sourceChannels;
    int rate, channels;
    int64_t bitRate;
  };
  // Video and sound codecs with a fixed sound bit rate (kbit/s).
  auto fixed = [](int video, int audio, int kbps) {
    return [=](VideoOutputSettings& s) {
      s.videoCodec = video;
      s.audioCodec = audio;
      s.audioRate.useQualityScale = false;
      s.audioRate.bitrate = kbps;
    };
  };
  const Row rows[] = {
      {"mp3 in flash video from 16 kHz", kLOutputFormatFLV, fixed(kLCodecFLV1, kLCodecMP3, 320), 16000, 2, 22050, 2,
       160000},
      {"swf mono mp3 at 24 kbit/s", kLOutputFormatSWF, fixed(kLCodecFLV1, kLCodecMP3, 24), 44100, 1, 44100, 1, 64000},
      {"aac capped", kLOutputFormatMKV, fixed(kLCodecMPEG4, kLCodecAAC, 512), 48000, 2, 48000, 2, 432000},
      {"mono halves the rate", kLOutputFormatMKV, fixed(kLCodecMPEG4, kLCodecMP3, 192), 48000, 1, 48000, 1, 96000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VideoOutputSettings settings;
    settings.SetFormat(row.format, "");
    if (row.adjust) row.adjust(settings);
    LFFMPEGEncoderPtr encoder(new LFFMPEGEncoder(settings));
    ASSERT_TRUE(encoder->CreateOutput((m_dir + "/sound" + settings.GetExtension()).c_str()));
    LSoundSink sound = encoder->AddSoundStream(row.sourceRate, row.sourceChannels);
    ASSERT_FALSE(sound.IsNull()) << encoder->GetErrorText();
    EXPECT_EQ(sound->GetSampleRate(), row.rate);
    EXPECT_EQ(sound->GetChannels(), row.channels);
    ASSERT_TRUE(encoder->GetSoundStream());
    EXPECT_EQ(encoder->GetSoundStream()->codecpar->bit_rate, row.bitRate);
  }
}
