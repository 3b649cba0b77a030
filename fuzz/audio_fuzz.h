// Shared body of the audio file reader targets: the input becomes a file,
// the reader opens it, reads it (in blocks, from before the start to past
// the end, or up to a few samples per input byte when it claims more) and
// seeks around; every sample must be a finite number.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "media/sound/sound_source.h"

// What a reader made of a file: its error, length and position at the end,
// and a digest of every sample it gave (in order).
struct FuzzAudioReading {
  int error = 0;
  int64_t length = 0, position = 0;
  uint64_t digest = 14695981039346656037u;
  void Add(float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    digest = (digest ^ bits) * 1099511628211u;
  }
  bool operator==(const FuzzAudioReading&) const = default;
};

template <typename Open>
FuzzAudioReading FuzzAudioRead(const char* name, const uint8_t* data, size_t size, Open open) {
  const std::string path = movra_fuzz::Folder() + "/" + name;
  movra_fuzz::WriteBytes(path, data, size);
  LSoundSource source = open(path.c_str());
  const int channels = source->GetChannels();
  MOVRA_FUZZ_CHECK(channels >= 1);
  const int64_t length = source->GetLength();
  MOVRA_FUZZ_CHECK(length >= 0);
  // Blocks of about 4096 samples (whole frames), and about eight samples per
  // input byte in all (one block at least): a short input may claim hours,
  // or hundreds of channels, and reading them all would leave the fuzzer no
  // time to try other inputs.
  const int64_t blockFrames = std::max(1, 4096 / channels);
  std::vector<float> block(size_t(channels * blockFrames));
  const int64_t most = std::max<int64_t>(blockFrames, 8 * int64_t(size) / channels);
  FuzzAudioReading reading;
  source->SetPosition(-7);
  for (int64_t done = 0; done < std::min(length + blockFrames, most); done += blockFrames) {
    source->Read(block.data(), blockFrames);
    for (float v : block) {
      MOVRA_FUZZ_CHECK(std::isfinite(v));
      reading.Add(v);
    }
  }
  const int64_t tail = std::min<int64_t>(100, blockFrames);
  source->SetPosition(length / 2);
  source->Read(block.data(), tail);
  for (int64_t i = 0; i < tail * channels; i++) reading.Add(block[size_t(i)]);
  // A reader advances by every frame asked for (a failed open gives the
  // silent source, which stays at 0).
  if (source->GetError() == 0) MOVRA_FUZZ_CHECK(source->GetPosition() == length / 2 + tail);
  reading.error = source->GetError();
  reading.length = length;
  reading.position = source->GetPosition();
  return reading;
}

template <typename Open>
int FuzzAudioReader(const char* name, const uint8_t* data, size_t size, Open open) {
  FuzzAudioRead(name, data, size, open);
  return 0;
}
