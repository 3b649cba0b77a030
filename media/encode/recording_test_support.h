// What the recording tests share: a moving test card and a 440 Hz tone fed
// into a pair of encoder sinks, and the checks of the file made, with
// ffprobe and ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "media/encode/output_settings.h"
#include "media/sound/sound_sink.h"
#include "media/video/video_frame.h"
#include "media/video/video_sink.h"

namespace movra_testing {

inline constexpr double kToneHz = 440.0;

// What a recording case changes in its output settings.
using SettingsChange = std::function<void(VideoOutputSettings&)>;

// The change to the video and sound codecs (kLCodec...).
inline SettingsChange Codecs(int video, int audio) {
  return [=](VideoOutputSettings& s) {
    s.videoCodec = video;
    s.audioCodec = audio;
  };
}

// The settings of a real-time recording in format (kLOutputFormat...) as
// change (may be empty) leaves them.
inline VideoOutputSettings RealTimeSettings(int format, const SettingsChange& change) {
  VideoOutputSettings s;
  s.SetFormat(format, "");
  s.realTime = true;
  if (change) change(s);
  return s;
}

// A card with a bright square moving across a gradient.
inline void DrawCard(LImageBuffer& image, int index) {
  uint8_t* row = image.GetWritableData();
  for (int y = 0; y < image.GetHeight(); y++, row += image.GetStride())
    for (int x = 0; x < image.GetWidth(); x++) {
      const bool square = x >= index * 2 && x < index * 2 + 40 && y >= 100 && y < 140;
      uint8_t* p = row + x * 4;
      p[0] = square ? 255 : uint8_t(x);
      p[1] = square ? 255 : uint8_t(y);
      p[2] = square ? 255 : uint8_t(128);
      p[3] = 255;
    }
}

// Feeds seconds of card and tone at the rate and in the layout the sinks
// ask for. The sound sink may be the null sink. Answers the frames written;
// a refusal stops the feed with a test failure carrying errorText().
inline int FeedCardAndTone(const LVideoSinkPtr& video, const LSoundSink& sound, double seconds,
                           const std::function<std::string()>& errorText) {
  const LVideoFormat wanted = video.GetFormat();
  const double fps = wanted.GetFrameRate();
  const int frames = int(std::llround(seconds * fps));
  const bool withSound = !sound->IsRefusing();
  const int rate = sound->GetSampleRate();
  const int channels = sound->GetChannels();
  int64_t soundFrames = 0;
  for (int i = 0; i < frames; i++) {
    LVideoFrame frame;
    LVideoFrame bgra;
    EXPECT_TRUE(bgra.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, wanted.GetWidth(), wanted.GetHeight())));
    DrawCard(bgra.GetImage(), i);
    if (wanted.GetPixelFormat() != kLPixelFormatBGRA32) {
      EXPECT_TRUE(frame.GetImage().Allocate(wanted.GetImageFormat()));
      EXPECT_TRUE(frame.GetImage().ConvertFrom(bgra.GetImage())) << wanted.GetPixelFormat();
    } else
      frame.TakeFrom(bgra);
    frame.SetTime(int64_t(std::llround(i * 1000.0 / fps)));
    if (!video.WriteFrame(frame)) {
      ADD_FAILURE() << "frame " << i << " refused: " << errorText();
      return i;
    }
    if (!withSound) continue;
    const int64_t until = int64_t(std::llround((i + 1) * rate / fps));
    std::vector<float> block(size_t(until - soundFrames) * size_t(channels));
    for (int64_t f = soundFrames; f < until; f++)
      for (int ch = 0; ch < channels; ch++)
        block[size_t(f - soundFrames) * channels + ch] = float(0.5 * std::sin(2 * M_PI * kToneHz * double(f) / rate));
    sound->Write(block.data(), until - soundFrames);
    if (sound->IsRefusing()) {
      ADD_FAILURE() << "sound refused at frame " << i << ": " << errorText();
      return i;
    }
    soundFrames = until;
  }
  return frames;
}

// ffprobe's view of a file: "video.codec_name", "audio.sample_rate",
// "format.duration", ... (the first stream of each type; subtitle streams
// are counted in "subtitle.count").
inline std::map<std::string, std::string> ProbeStreams(const std::string& path) {
  std::map<std::string, std::string> out;
  std::istringstream in(
      ReadCommand("ffprobe -v error -count_frames -show_entries "
                  "stream=index,codec_type,codec_name,nb_read_frames,r_frame_rate,avg_frame_rate,duration,"
                  "sample_rate,channels,codec_tag_string:format=duration,format_name -of flat '" +
                  path + "' 2>&1"));
  std::string line;
  std::map<std::string, std::string> raw;
  std::vector<std::string> order;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      out["errors"] += line + "\n";
      continue;
    }
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    raw[line.substr(0, eq)] = value;
    order.push_back(line.substr(0, eq));
  }
  int subtitles = 0;
  for (int i = 0; raw.count("streams.stream." + std::to_string(i) + ".codec_type"); i++) {
    const std::string prefix = "streams.stream." + std::to_string(i) + ".";
    const std::string type = raw[prefix + "codec_type"];
    if (type == "subtitle") subtitles++;
    if (out.count(type + ".codec_name")) continue;
    for (const std::string& key : order)
      if (key.rfind(prefix, 0) == 0) out[type + "." + key.substr(prefix.size())] = raw[key];
  }
  out["subtitle.count"] = std::to_string(subtitles);
  out["format.duration"] = raw["format.duration"];
  out["format.format_name"] = raw["format.format_name"];
  return out;
}

// The span of the first video stream's pictures by their presentation
// stamps: the latest less the earliest (s); -1 when a packet carries no
// stamp (MPEG program streams stamp only some) or there is none.
inline double PictureSpan(const std::string& path) {
  std::istringstream in(
      ReadCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time "
                  "-of csv=p=0 '" +
                  path + "' 2>/dev/null"));
  std::string line;
  double first = 1e300, last = -1e300;
  while (std::getline(in, line)) {
    if (line.empty() || line.find("N/A") != std::string::npos) return -1;
    const double t = std::atof(line.c_str());
    first = std::min(first, t);
    last = std::max(last, t);
  }
  return last < first ? -1 : last - first;
}

// The pictures of a file span seconds (within a frame at fps), and the
// file says so where its container keeps a duration (Flash animations
// keep none).
inline void ExpectPicturesSpan(const std::string& path, std::map<std::string, std::string>& probe, double seconds,
                               double fps) {
  const double span = PictureSpan(path);
  if (span >= 0) {
    EXPECT_NEAR(span + 1.0 / fps, seconds, 1.0 / fps + 0.01);
  }
  const bool hasDuration = probe["format.duration"] != "N/A" && !probe["format.duration"].empty();
  if (hasDuration) {
    EXPECT_NEAR(std::atof(probe["format.duration"].c_str()), seconds, 2.0 / fps + 0.05);
  }
  EXPECT_TRUE(span >= 0 || hasDuration) << "no time to check";
}

// The sound of a file decoded by ffmpeg to 48 kHz mono 16-bit.
inline std::vector<int16_t> DecodeSound(const std::string& path) {
  const std::string pcm = path + ".pcm";
  ReadCommand("ffmpeg -nostdin -v error -y -i '" + path + "' -map 0:a:0 -ac 1 -ar 48000 -f s16le '" + pcm + "'");
  const std::string bytes = ReadFile(pcm);
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Power of frequency f in mono 16-bit samples (Goertzel).
inline double TonePower(const std::vector<int16_t>& samples, double f, int rate) {
  const double w = 2 * M_PI * f / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (int16_t v : samples) {
    const double s0 = v / 32768.0 + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The decoded tone stands far above its neighbours in the middle second.
inline void ExpectTone(const std::vector<int16_t>& samples) {
  ASSERT_GT(samples.size(), 48000u);
  const size_t middle = samples.size() / 2;
  std::vector<int16_t> second(samples.begin() + long(middle - 24000), samples.begin() + long(middle + 24000));
  const double at = TonePower(second, kToneHz, 48000);
  EXPECT_GT(at, 100 * TonePower(second, 330.0, 48000));
  EXPECT_GT(at, 100 * TonePower(second, 550.0, 48000));
}

// A movie file's top-level moov, mdat and moof boxes in order (ffprobe's
// trace), runs of one type once: "moov mdat", "mdat moov", "moov moof mdat ...".
inline std::string TopLevelMovieBoxes(const std::string& path) {
  const std::string trace = ReadCommand("ffprobe -v trace '" + path + "' 2>&1");
  std::string order;
  for (size_t at = trace.find("type:'"); at != std::string::npos; at = trace.find("type:'", at + 1)) {
    const std::string type = trace.substr(at + 6, 4);
    if (trace.compare(at + 10, 16, "' parent:'root' ") != 0) continue;
    if (type != "moov" && type != "mdat" && type != "moof") continue;
    if (order.size() >= 4 && order.compare(order.size() - 4, 4, type) == 0) continue;
    order += (order.empty() ? "" : " ") + type;
  }
  return order;
}

}  // namespace movra_testing
