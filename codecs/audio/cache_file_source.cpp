/*
 * Plays raw float samples from a cache file, opened either by path or by cache slot. Rate and
 * channels come from the cache's stored information, since the length is worked out from the file
 * size alone. Reads outside the stored frames, or without an open file, give silence.
 */
#include "codecs/audio/cache_file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "codecs/audio/sound_file.h"
#include "core/files/output_file.h"

LSoundSourceCacheFile::LSoundSourceCacheFile(const char* path, int rate, uchar channels, uint16_t slot)
    : LSoundSourceBase(rate, channels, kLSoundUnknownPeak), m_slot(slot) {
  // A sample takes 4 bytes, so a stereo frame takes 8; an incomplete frame at the file's end is
  // not counted in m_total.
  m_bytesPerFrame = int64_t(GetChannels()) * 4;
  m_fd = LOpenNamedFileForReading(path);
  if (m_fd < 0) {
    SetError(LSoundErrorOpen);
    return;
  }
  struct stat st;
  if (fstat(m_fd, &st) == 0) m_total = int64_t(st.st_size) / m_bytesPerFrame;
}

LSoundSourceCacheFile::~LSoundSourceCacheFile() {
  if (m_fd >= 0) close(m_fd);
  // Gives back the use that OpenSoundCacheSlotSource added, also when the file did not open.
  if (m_slot <= kLSoundSlotLast) LSoundCache::Get().ReleaseSlot(m_slot);
}

void LSoundSourceCacheFile::SetPosition(int64_t frame) {
  m_position = frame;
  // Negative while before the start, otherwise the frames past the end: with 1000 stored, -100
  // gives -100 and 1200 gives 200.
  m_leadIn = frame < 0 ? frame : std::max<int64_t>(0, frame - m_total);
  if (m_fd >= 0) lseek(m_fd, frame < 0 ? 0 : std::min(frame, m_total) * m_bytesPerFrame, SEEK_SET);
}

void LSoundSourceCacheFile::Read(float* out, int64_t frames) {
  const int channels = GetChannels();
  while (frames > 0) {
    int64_t n = 0;
    if (m_leadIn < 0) {
      // From position -100, a read of 300 frames gives 100 silent ones, then 200 from the file's
      // start.
      n = std::min(frames, -m_leadIn);
      std::fill(out, out + n * channels, 0.0f);
      m_leadIn += n;
    } else if (m_fd < 0) {
      n = frames;
      std::fill(out, out + n * channels, 0.0f);
    } else if (m_position >= m_total) {
      n = frames;
      std::fill(out, out + n * channels, 0.0f);
      m_leadIn += n;
    } else {
      n = std::min(frames, m_total - m_position);
      // Counts samples, not frames, hence no multiplication by channels below.
      const int64_t got = LReadFully(m_fd, out, n * m_bytesPerFrame) / 4;
      // A file cut short gives silence; stored values that are no number
      // are no sound either.
      std::fill(out + got, out + n * channels, 0.0f);
      for (int64_t i = 0; i < got; i++)
        if (!std::isfinite(out[i])) out[i] = 0;
    }
    m_position += n;
    out += n * channels;
    frames -= n;
  }
}

LSoundSource& OpenSoundCacheFileSource(LSoundSource& out, const char* path) {
  int rate = 0;
  uchar channels = 0;
  const std::string info = std::string(path) + "info";
  if (!LSoundCache::ReadInfo(info.c_str(), &rate, &channels))
    return out = LSoundSourceNull::Create(LSoundErrorInfoFile);
  return out = LSoundSource(new LSoundSourceCacheFile(path, rate, channels, kLSoundSlotNone));
}

LSoundSource& OpenSoundCacheSlotSource(LSoundSource& out, uint16_t slot) {
  int rate = 0;
  uchar channels = 0;
  LSoundCache& cache = LSoundCache::Get();
  // A slot without a readable format leaves out empty, with no use added.
  if (!cache.ReadFormat(slot, &rate, &channels)) return out = LSoundSource();
  char path[260];
  cache.GetSlotPath(slot, ".aud", path);
  cache.AddUse(slot);
  return out = LSoundSource(new LSoundSourceCacheFile(path, rate, channels, slot));
}
