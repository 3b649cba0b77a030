/*
 * Encodes float frames to MP3 block by block and writes the result to a file it holds locked. The
 * constructor opens, locks and empties the file, then sets up the encoder and picks the sample
 * rate; Write feeds blocks through one shared output buffer, and the destructor writes what the
 * encoder still holds. A failure at any of these steps before the destructor sets a refusing flag,
 * which stops later writes and the final flush.
 */
#include "codecs/audio/mp3_writer.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "codecs/audio/sound_file.h"
#include "platform/sys/lame/lame_encoder.h"

namespace {

// At 8192 frames the bound below gives 1.25 x 8192 + 7200 = 17440 bytes, which fits the buffer.
// Raising this means checking that sum again.
constexpr int kBlockFrames = 8192;
// The encoder's worst case for one block: 1.25 x frames + 7200 bytes.
constexpr int kOutputBytes = 32768;

class LMP3FileWriter : public LSoundSinkBase {
 public:
  LMP3FileWriter(const char* path, const MP3EncoderSettings& settings, int sampleRate, int channels);
  ~LMP3FileWriter() override;
  void Write(const float* frames, int64_t count) override;

 private:
  void Fail() { m_flags |= LSoundSinkFlagRefuses; }
  bool Store(int bytes);

  int m_fd = -1;
  std::unique_ptr<LLameEncoder> m_encoder;
  std::vector<uint8_t> m_output;
  std::vector<float> m_stereo;
};

// An exclusive lock within a second.
bool LockWithin1s(int fd) {
  // Up to 100 non-blocking tries, 10 ms apart, so a lock held elsewhere cannot hang the caller.
  for (int i = 0; i < 100; i++) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    usleep(10000);
  }
  return false;
}

LMP3FileWriter::LMP3FileWriter(const char* path, const MP3EncoderSettings& settings, int sampleRate, int channels)
    : LSoundSinkBase(sampleRate, uchar(std::clamp(channels, 1, 2))), m_output(kOutputBytes) {
  m_fd = LOpenSoundFileForWriting(path, false);
  // Truncation waits for the lock, so this call does not empty a file another lock holder is still
  // using.
  if (m_fd < 0 || !LockWithin1s(m_fd) || ftruncate(m_fd, 0) != 0) {
    Fail();
    return;
  }
  m_encoder = std::make_unique<LLameEncoder>();
  if (!m_encoder->IsValid()) {
    Fail();
    return;
  }
  LLameEncoder& e = *m_encoder;
  e.SetChannels(GetChannels());
  const int mode = GetChannels() == 1 ? LLameEncoder::kModeMono : settings.channelMode > 3 ? 0 : settings.channelMode;
  if (mode == LLameEncoder::kModeDualChannel) {
    // The setting's value 2 stands for forced mid/side.
    e.SetForceMidSide(true);
  } else {
    e.SetForceMidSide(false);
    e.SetMode(mode);
  }
  if (settings.constantBitRate) {
    // The 1411.2 is 44.1 kHz x 16 bits x 2 channels in kbit/s, a stereo figure, hence the doubling
    // for mono: 128 becomes 256, a ratio of about 5.51.
    const int rate = mode == LLameEncoder::kModeMono ? 2 * settings.cbrBitRate : settings.cbrBitRate;
    e.SetVariableBitRate(false);
    e.SetCompressionRatio(float(1411.2 / rate));
    e.SetBitRate(rate);
    e.SetQuality(settings.highQuality ? 2 : 5);
  } else {
    e.SetVariableBitRate(true);
    e.SetVBRRange(settings.vbrMinBitRate, settings.vbrMaxBitRate);
    e.SetVBRQuality(settings.vbrQuality);
  }
  e.SetErrorProtection(settings.errorProtection);
  const bool constant = settings.constantBitRate;
  // Replaces the rate given to the base class, so callers must ask the sink for its rate before
  // delivering frames.
  m_sampleRate = LMP3ChooseSampleRate(sampleRate, constant, constant ? settings.cbrBitRate : settings.vbrMaxBitRate,
                                      constant ? settings.cbrBitRate : settings.vbrMinBitRate);
  e.SetSampleRate(m_sampleRate, m_sampleRate);
  if (!e.Start()) Fail();
}

// The encoder is null if the file could not be opened, locked or emptied. Finish needs the
// descriptor still open for its last bytes; closing comes last and also gives up the lock.
LMP3FileWriter::~LMP3FileWriter() {
  if (m_encoder && m_encoder->IsValid() && !IsRefusing()) {
    const int n = m_encoder->Finish(m_output.data(), int(m_output.size()));
    if (n > 0) Store(n);
  }
  m_encoder.reset();
  if (m_fd >= 0) close(m_fd);
}

bool LMP3FileWriter::Store(int bytes) {
  if (!LWriteFully(m_fd, m_output.data(), bytes)) {
    Fail();
    return false;
  }
  return true;
}

void LMP3FileWriter::Write(const float* frames, int64_t count) {
  // Also guards the encoder pointer below, which is null after an early constructor failure.
  if (IsRefusing()) return;
  const bool mono = m_encoder->GetChannels() == 1;
  // In blocks the output buffer always holds.
  for (int64_t at = 0; at < count; at += kBlockFrames) {
    const int n = int(std::min<int64_t>(kBlockFrames, count - at));
    const float* block = frames + at * GetChannels();
    if (mono) {
      // The interleaved entry point reads pairs: the one channel twice.
      m_stereo.resize(size_t(n) * 2);
      for (int i = 0; i < n; i++) m_stereo[size_t(2 * i)] = m_stereo[size_t(2 * i + 1)] = block[i];
      block = m_stereo.data();
    }
    const int bytes = m_encoder->Encode(block, n, m_output.data(), int(m_output.size()));
    if (bytes < 0) {
      Fail();
      return;
    }
    // Zero bytes is no failure: the encoder may keep frames back until later. Frames count only
    // once their block's output is stored, so a failed block is left out.
    if (bytes > 0 && !Store(bytes)) return;
    m_framesWritten += n;
  }
}

}  // namespace

int LMP3ChooseSampleRate(int a, bool constant, int upperKbps, int lowerKbps) {
  if (a < 32000 && upperKbps > 160) return 44100;
  int v = std::min(a, 48000);
  if (lowerKbps < 32 && v > 22050) v = 22050;
  static const int kRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 11025, 8000};
  // Unlisted rates snap by range, not to the nearest: 47000 gives 44100, 30000 gives 32000, 12000
  // gives 11025.
  if (std::find(std::begin(kRates), std::end(kRates), v) == std::end(kRates))
    v = v > 32000 ? 44100 : v > 24000 ? 32000 : v > 16000 ? 22050 : v > 8000 ? 11025 : 8000;
  // Runs after the snapping, so 12000 at a constant 128 kbit/s first becomes 11025 and is then
  // raised to 22050, itself a listed rate.
  if (constant && upperKbps > 127) v = std::max(v, 22050);
  return v;
}

LSoundSink LMP3FileWriterCreate(const char* path, const MP3EncoderSettings& settings, int sampleRate, int channels) {
  return LSoundSink(new LMP3FileWriter(path, settings, sampleRate, channels));
}
