// The application's receive ring of the virtual audio device: sound
// messages of any size (whole frames or not, larger than the ring) and
// reads of any length. What is read must be exactly the newest whole
// frames that were written, in order, as a plain model keeps them.
#include <cstring>
#include <deque>
#include <vector>

#include "core/ipc/vad_link.h"
#include "fuzz/fuzz_support.h"
#include "media/sound/vad_server.h"

namespace {

void Send(LVADServer& server, const void* bytes, unsigned long length) {
  LXPCData e;
  strcpy(e.name, kLVADAudioData);
  e.type = LXPCDataTypeData;
  e.value = reinterpret_cast<intptr_t>(bytes);
  e.length = length;
  server.EvMessageReceived(0, 0, &e, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LVADServer server;
  std::deque<float> model;
  float counter = 0;
  size_t at = 0;
  auto take = [&](size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n && at < size; i++) v |= static_cast<uint32_t>(data[at++]) << (8 * i);
    return v;
  };
  while (at < size) {
    const uint8_t op = data[at++] % 3;
    if (op == 0) {
      // A generated message of up to 1.5 MB, possibly not whole frames.
      const uint32_t length = take(3) % (3u << 19);
      std::vector<float> samples((length + 3) / 4);
      for (float& s : samples) s = counter++;
      Send(server, samples.data(), length);
      if (length % 8 == 0)
        for (uint32_t i = 0; i < length / 4; i++) model.push_back(samples[i]);
    } else if (op == 1) {
      // Raw bytes of the input as a message.
      const uint32_t length = std::min<size_t>(take(1), size - at);
      std::vector<uint8_t> bytes(data + at, data + at + length);
      at += length;
      Send(server, length ? bytes.data() : nullptr, length);
      if (length && length % 8 == 0) {
        std::vector<float> samples(length / 4);
        memcpy(samples.data(), bytes.data(), length);
        model.insert(model.end(), samples.begin(), samples.end());
      }
    } else {
      LVADAudioBlock block;
      block.framesWanted = take(2);
      std::vector<float> out(static_cast<size_t>(block.framesWanted) * 2 + 2);
      while (model.size() > static_cast<size_t>(kLVADRingCapacity)) model.pop_front();
      const int64_t got = server.ReadAudio(block, out.data());
      MOVRA_FUZZ_CHECK(got == std::min<int64_t>(block.framesWanted, static_cast<int64_t>(model.size() / 2)));
      for (int64_t i = 0; i < got * 2; i++) {
        MOVRA_FUZZ_CHECK(memcmp(&out[i], &model.front(), sizeof(float)) == 0);
        model.pop_front();
      }
    }
    while (model.size() > static_cast<size_t>(kLVADRingCapacity)) model.pop_front();
    MOVRA_FUZZ_CHECK(server.GetAvailableFrames() == static_cast<int64_t>(model.size() / 2));
  }
  return 0;
}
