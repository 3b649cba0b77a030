#include "media/encode/theora_encoder.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "media/image/image_buffer.h"
#include "media/video/video_frame.h"

namespace {

// libtheora's public interface (its codec.h and theoraenc.h), as the two
// libraries' version 1 ABI lays it out.
struct ThImagePlane {
  int width;
  int height;
  int stride;
  unsigned char* data;
};

struct ThInfo {
  unsigned char versionMajor;
  unsigned char versionMinor;
  unsigned char versionSubminor;
  uint32_t frameWidth;
  uint32_t frameHeight;
  uint32_t picWidth;
  uint32_t picHeight;
  uint32_t picX;
  uint32_t picY;
  uint32_t fpsNumerator;
  uint32_t fpsDenominator;
  uint32_t aspectNumerator;
  uint32_t aspectDenominator;
  int colorspace;   // th_colorspace
  int pixelFormat;  // th_pixel_fmt
  int targetBitrate;
  int quality;
  int keyframeGranuleShift;
};

struct ThComment {
  char** userComments;
  int* commentLengths;
  int comments;
  char* vendor;
};

struct OggPacket {
  unsigned char* packet;
  long bytes;
  long bos;
  long eos;
  int64_t granulepos;
  int64_t packetno;
};

constexpr int kThPixelFormat420 = 0;
constexpr int kThColorspaceUnspecified = 0;
constexpr int kThEncCtlSetKeyframeFrequencyForce = 4;
constexpr int kThEncCtlGetSpeedLevelMax = 12;
constexpr int kThEncCtlSetSpeedLevel = 14;

std::mutex g_librariesLock;
std::string g_decoderFile = "libtheoradec.so.1";
std::string g_encoderFile = "libtheoraenc.so.1";

}  // namespace

// The two libraries' entry points. Once loaded they stay for the life of
// the process, as the FFmpeg libraries do.
struct LTheoraEncoder::Library {
  void* decoder = nullptr;
  void* encoder = nullptr;
  void (*infoInit)(ThInfo*) = nullptr;
  void (*infoClear)(ThInfo*) = nullptr;
  void (*commentInit)(ThComment*) = nullptr;
  void (*commentClear)(ThComment*) = nullptr;
  void* (*encodeAlloc)(const ThInfo*) = nullptr;
  int (*encodeCtl)(void*, int, void*, size_t) = nullptr;
  int (*encodeFlushHeader)(void*, ThComment*, OggPacket*) = nullptr;
  int (*encodeYCbCrIn)(void*, ThImagePlane*) = nullptr;
  int (*encodePacketOut)(void*, int, OggPacket*) = nullptr;
  void (*encodeFree)(void*) = nullptr;

  template <typename F>
  static bool Find(void* handle, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
  }

  // The decoder library first, its symbols global: the encoder library
  // refers to its shared functions without naming it.
  bool Load(const std::string& decoderFile, const std::string& encoderFile, std::string& error) {
    decoder = dlopen(decoderFile.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (decoder) encoder = dlopen(encoderFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!decoder || !encoder) {
      const char* why = dlerror();
      error = std::string("libtheora could not be loaded: ") + (why ? why : "no reason given");
      return false;
    }
    const bool found =
        Find(decoder, "th_info_init", infoInit) && Find(decoder, "th_info_clear", infoClear) &&
        Find(decoder, "th_comment_init", commentInit) && Find(decoder, "th_comment_clear", commentClear) &&
        Find(encoder, "th_encode_alloc", encodeAlloc) && Find(encoder, "th_encode_ctl", encodeCtl) &&
        Find(encoder, "th_encode_flushheader", encodeFlushHeader) &&
        Find(encoder, "th_encode_ycbcr_in", encodeYCbCrIn) && Find(encoder, "th_encode_packetout", encodePacketOut) &&
        Find(encoder, "th_encode_free", encodeFree);
    if (!found) error = "libtheora lacks a function of its encoder";
    return found;
  }

  // The libraries of the files named now, loaded on first use; null with
  // the reason when they cannot be had.
  static const Library* Get(std::string& error) {
    std::lock_guard<std::mutex> lock(g_librariesLock);
    // Never freed: the loaded libraries stay.
    static auto* loaded = new std::map<std::string, std::unique_ptr<Library>>;
    const std::string key = g_decoderFile + "\n" + g_encoderFile;
    auto found = loaded->find(key);
    if (found != loaded->end()) return found->second.get();
    auto library = std::make_unique<Library>();
    if (!library->Load(g_decoderFile, g_encoderFile, error)) return nullptr;
    return loaded->emplace(key, std::move(library)).first->second.get();
  }
};

void LTheoraEncoder::SetLibraryFiles(const char* decoder, const char* encoder) {
  std::lock_guard<std::mutex> lock(g_librariesLock);
  g_decoderFile = decoder ? decoder : "";
  g_encoderFile = encoder ? encoder : "";
}

bool LTheoraEncoder::IsAvailable() {
  std::string error;
  return Library::Get(error) != nullptr;
}

LTheoraEncoder::LTheoraEncoder() = default;

LTheoraEncoder::~LTheoraEncoder() {
  if (m_encoder) m_library->encodeFree(m_encoder);
}

void LTheoraEncoder::Fail(const std::string& text) {
  if (m_error.empty()) m_error = text;
}

bool LTheoraEncoder::Open(const Setup& setup) {
  if (m_encoder || m_library) return false;
  if (setup.width <= 0 || setup.height <= 0 || (setup.width & 1) || (setup.height & 1) || setup.rateNum <= 0 ||
      setup.rateDen <= 0) {
    Fail("Theora needs an even picture size and a frame rate");
    return false;
  }
  m_setup = setup;
  std::string error;
  m_library = Library::Get(error);
  if (!m_library) {
    Fail(error);
    return false;
  }
  const Library& lib = *m_library;
  ThInfo info{};
  lib.infoInit(&info);
  // The coded frame is whole macroblocks; the picture sits at its top left.
  info.frameWidth = uint32_t((setup.width + 15) & ~15);
  info.frameHeight = uint32_t((setup.height + 15) & ~15);
  info.picWidth = uint32_t(setup.width);
  info.picHeight = uint32_t(setup.height);
  info.picX = info.picY = 0;
  info.fpsNumerator = uint32_t(setup.rateNum);
  info.fpsDenominator = uint32_t(setup.rateDen);
  const bool aspect = setup.aspectNum > 0 && setup.aspectDen > 0;
  info.aspectNumerator = aspect ? uint32_t(setup.aspectNum) : 1;
  info.aspectDenominator = aspect ? uint32_t(setup.aspectDen) : 1;
  info.colorspace = kThColorspaceUnspecified;
  info.pixelFormat = kThPixelFormat420;
  info.quality = setup.quality >= 0 ? std::min(setup.quality, 63) : 0;
  info.targetBitrate = setup.quality >= 0 ? 0 : std::max(setup.bitRate, 1);
  // Room in the granule's low bits for the pictures since a key frame,
  // counting those repeated over a gap of the capture (see WriteImage).
  info.keyframeGranuleShift = kGranuleShift;
  m_granuleShift = info.keyframeGranuleShift;
  m_encoder = lib.encodeAlloc(&info);
  lib.infoClear(&info);
  if (!m_encoder) {
    Fail("libtheora refused the picture size, rate or quality");
    return false;
  }
  uint32_t interval = uint32_t(std::max(setup.keyFrameInterval, 1));
  if (lib.encodeCtl(m_encoder, kThEncCtlSetKeyframeFrequencyForce, &interval, sizeof(interval)) != 0) {
    Fail("libtheora refused the key frame interval");
    return false;
  }
  int maxLevel = 0;
  if (lib.encodeCtl(m_encoder, kThEncCtlGetSpeedLevelMax, &maxLevel, sizeof(maxLevel)) == 0)
    m_maxLevel = std::max(maxLevel, 0);
  m_levelCounts.assign(size_t(m_maxLevel) + 1, 0);
  m_levelCosts.assign(size_t(m_maxLevel) + 1, 0.0);
  m_levelNoted.assign(size_t(m_maxLevel) + 1, 0);
  if (!SetSpeedLevel(0)) return false;
  // Identification, comment and setup header, Xiph-laced: their count less
  // one, the sizes of all but the last in runs of 255, then the three.
  ThComment comment{};
  lib.commentInit(&comment);
  std::vector<std::vector<uint8_t>> headers;
  OggPacket packet{};
  int result = 0;
  while ((result = lib.encodeFlushHeader(m_encoder, &comment, &packet)) > 0)
    headers.emplace_back(packet.packet, packet.packet + packet.bytes);
  lib.commentClear(&comment);
  if (result < 0 || headers.size() != 3) {
    Fail("libtheora gave no stream headers");
    return false;
  }
  m_headers.assign(1, 2);
  for (size_t i = 0; i + 1 < headers.size(); i++) {
    size_t size = headers[i].size();
    for (; size >= 255; size -= 255) m_headers.push_back(255);
    m_headers.push_back(uint8_t(size));
  }
  for (const std::vector<uint8_t>& header : headers) m_headers.insert(m_headers.end(), header.begin(), header.end());
  return true;
}

bool LTheoraEncoder::SetSpeedLevel(int level) {
  if (!m_encoder) return false;
  level = std::clamp(level, 0, m_maxLevel);
  if (m_library->encodeCtl(m_encoder, kThEncCtlSetSpeedLevel, &level, sizeof(level)) != 0) {
    Fail("libtheora refused a speed level");
    return false;
  }
  m_level = level;
  return true;
}

void LTheoraEncoder::NoteCodingTime(double ms) {
  if (m_levelCosts.empty() || !(ms > 0)) return;
  double& cost = m_levelCosts[size_t(m_level)];
  cost = cost > 0 ? 0.75 * cost + 0.25 * ms : ms;
  m_levelNoted[size_t(m_level)] = m_adaptations;
}

double LTheoraEncoder::GetCodingTime(int level) const {
  return level >= 0 && size_t(level) < m_levelCosts.size() ? m_levelCosts[size_t(level)] : 0.0;
}

void LTheoraEncoder::AdaptSpeed(size_t waiting) {
  m_adaptations++;
  if (waiting >= kRaiseBacklog) {
    m_calm = 0;
    int next = m_level;
    // A level not tried yet, or not for a long while (the machine's load
    // and the pictures change), is tried.
    const bool untried = m_level < m_maxLevel && (GetCodingTime(m_level + 1) <= 0 ||
                                                  m_adaptations - m_levelNoted[size_t(m_level) + 1] > kStaleFrames);
    if (untried) {
      next = m_level + 1;
    } else {
      // Of the levels that code faster than this one: the best whose
      // pictures fit kFitShare of a frame period, else the fastest.
      const double period = 1000.0 * m_setup.rateDen / m_setup.rateNum;
      const double current = GetCodingTime(m_level);
      int fitting = -1, fastest = -1;
      for (int level = 0; level <= m_maxLevel; level++) {
        const double cost = GetCodingTime(level);
        if (level == m_level || cost <= 0 || (current > 0 && cost >= current)) continue;
        if (fitting < 0 && cost <= kFitShare * period) fitting = level;
        if (fastest < 0 || cost < GetCodingTime(fastest)) fastest = level;
      }
      next = fitting >= 0 ? fitting : fastest >= 0 ? fastest : m_level;
    }
    if (next != m_level) (void)SetSpeedLevel(next);
  } else if (waiting == 0) {
    if (++m_calm >= kCalmFrames && m_level > 0) {
      m_calm = 0;
      (void)SetSpeedLevel(m_level - 1);
    }
  } else {
    m_calm = 0;
  }
}

int64_t LTheoraEncoder::GetPicturesAtLevel(int level) const {
  return level >= 0 && size_t(level) < m_levelCounts.size() ? m_levelCounts[size_t(level)] : 0;
}

bool LTheoraEncoder::ForceKeyFrame(bool force) {
  uint32_t interval = force ? 1 : uint32_t(std::max(m_setup.keyFrameInterval, 1));
  return m_library->encodeCtl(m_encoder, kThEncCtlSetKeyframeFrequencyForce, &interval, sizeof(interval)) == 0;
}

bool LTheoraEncoder::WriteFrame(const LVideoFrame& frame) { return WriteImage(frame.GetImage(), frame.GetTime()); }

bool LTheoraEncoder::WriteImage(const LImageBuffer& image, int64_t timeMs) {
  if (!m_encoder || !m_error.empty()) return false;
  if (timeMs < 0) timeMs = 0;
  // The stamp in frames, to the nearest as libavcodec rescales it.
  const int64_t unit = int64_t(1000) * m_setup.rateDen;
  const int64_t pts = (timeMs * m_setup.rateNum * 2 + unit) / (2 * unit);
  if (pts <= m_lastPts) return true;  // late or repeated frames are dropped
  if (!image.IsValid() || image.GetPixelFormat() != kLPixelFormatI420 || image.GetWidth() != m_setup.width ||
      image.GetHeight() != m_setup.height || !image.GetData() || !image.GetPlaneUData() || !image.GetPlaneVData()) {
    Fail("A frame of another size or pixel layout than the Theora encoder's was refused");
    return false;
  }
  // The planes described at the coded frame's size, as libtheora asks; it
  // copies only the picture (the top left part) into its own frame.
  const int frameWidth = (m_setup.width + 15) & ~15, frameHeight = (m_setup.height + 15) & ~15;
  ThImagePlane planes[3] = {
      {frameWidth, frameHeight, int(image.GetStride()), const_cast<uint8_t*>(image.GetData())},
      {frameWidth / 2, frameHeight / 2, int(image.GetStrideU()), const_cast<uint8_t*>(image.GetPlaneUData())},
      {frameWidth / 2, frameHeight / 2, int(image.GetStrideV()), const_cast<uint8_t*>(image.GetPlaneVData())}};
  // Ogg knows a picture's time only by its place in the stream: pictures
  // the capture skipped are the last one repeated, an empty packet each
  // (as libtheora gives for a picture equal to the last). The count since
  // the key frame must fit the granule's low bits; a longer gap (over half
  // an hour) ends with a key frame.
  const int64_t limit = (int64_t(1) << m_granuleShift) - 1;
  if (m_packetHead == m_packets.size()) {
    m_packets.clear();
    m_packetHead = 0;
  }
  if (m_lastPts != INT64_MIN)
    for (int64_t repeat = m_lastPts + 1; repeat < pts && repeat - m_lastKeyPts <= limit; repeat++) {
      LEncodedPacket empty;
      empty.pts = empty.dts = repeat;
      empty.timeBaseNum = m_setup.rateDen;
      empty.timeBaseDen = m_setup.rateNum;
      m_packets.push_back(std::move(empty));
    }
  const bool force = m_lastPts != INT64_MIN && pts - m_lastKeyPts > limit;
  if (force && !ForceKeyFrame(true)) {
    Fail("libtheora refused a key frame");
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  const int result = m_library->encodeYCbCrIn(m_encoder, planes);
  if (force && !ForceKeyFrame(false)) Fail("libtheora refused the key frame interval");
  if (result != 0) {
    Fail("libtheora refused a picture (error " + std::to_string(result) + ")");
    return false;
  }
  m_lastPts = pts;
  m_pts = pts;
  m_levelCounts[size_t(m_level)]++;
  const size_t first = m_packets.size();
  if (!TakePackets()) return false;
  const bool key = m_packets.size() > first && m_packets.back().IsKeyFrame();
  if (!key) NoteCodingTime(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  return m_error.empty();
}

bool LTheoraEncoder::TakePackets() {
  OggPacket packet{};
  int result = 0;
  const int64_t mask = (int64_t(1) << m_granuleShift) - 1;
  while ((result = m_library->encodePacketOut(m_encoder, 0, &packet)) > 0) {
    LEncodedPacket out;
    out.pts = out.dts = m_pts;
    out.timeBaseNum = m_setup.rateDen;
    out.timeBaseDen = m_setup.rateNum;
    // A picture equal to the last one comes as an empty packet; the muxer
    // counts it too.
    const bool key = packet.bytes > 0 && packet.granulepos >= 0 && (packet.granulepos & mask) == 0;
    out.flags = key ? kLPacketFlagKey : 0;
    if (key) m_lastKeyPts = m_pts;
    out.SetData(packet.packet, int(packet.bytes));
    m_packets.push_back(std::move(out));
  }
  if (result < 0) {
    Fail("libtheora failed to code a picture (error " + std::to_string(result) + ")");
    return false;
  }
  return true;
}

bool LTheoraEncoder::Flush() { return m_encoder && m_error.empty(); }

bool LTheoraEncoder::GetPacket(LEncodedPacket& packet) {
  if (m_packetHead >= m_packets.size()) return false;
  // The bytes move with their buffer; data keeps pointing at them.
  packet = std::move(m_packets[m_packetHead++]);
  return true;
}
