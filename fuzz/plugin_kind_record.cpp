// Plug-in kind records in tagged chunk files: every kind chunk of the root
// is read as a kind and a name. A record that reads gives a kind the system
// knows and a name that fits; one that does not leaves the description as
// it was and says why; nothing is read past the chunk, so the walk goes on
// over every following chunk.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/sound/sound_plugin_host.h"
#include "media/sound/tagged_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The kind the reader expects is the one the file names.
  uint32_t kind = 0;
  for (int i = 0; i < 4 && 6 + size_t(i) < size; i++) kind |= uint32_t(data[6 + i]) << (8 * i);
  const std::string path = movra_fuzz::Folder() + "/plugin-kind.bin";
  movra_fuzz::WriteBytes(path, data, size);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  MOVRA_FUZZ_CHECK(fd >= 0);
  LTaggedFileReader reader;
  if (reader.Open(fd, kind)) {
    uint64_t visits = 0;
    for (LChunkReader it(reader, reader.GetRoot()); it.IsValid(); it.Next()) {
      visits++;
      if (it.GetTag() != kLSoundPluginTagKind) {
        it.Skip();
        continue;
      }
      LSoundPluginInfo info;
      std::string error;
      if (info.LoadKind(it, &error)) {
        const int read = info->GetKind();
        MOVRA_FUZZ_CHECK(read == 0 || read == 1 || read == 2);
        MOVRA_FUZZ_CHECK(strlen(info->GetName()) < kLSoundPluginTextBytes);
        MOVRA_FUZZ_CHECK(!info->IsFound());
      } else {
        MOVRA_FUZZ_CHECK(!error.empty());
        MOVRA_FUZZ_CHECK(info->GetKind() == 0 && !strcmp(info->GetName(), "Undefined Plugin Type"));
      }
    }
    MOVRA_FUZZ_CHECK(visits <= size / kLChunkHeaderBytes + 1);
  }
  close(fd);
  return 0;
}
