// Hosted plug-in settings stored without chunks: sizes, URI, state, preset
// index and name read from a file. A record that does not read whole leaves
// the plug-in as it was (of no kind, not ready) and says why; one that reads
// never leaves the file past its end.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/files/file_stream.h"
#include "fuzz/fuzz_support.h"
#include "media/sound/sound_plugin_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = movra_fuzz::Folder() + "/plugin-settings.bin";
  movra_fuzz::WriteBytes(path, data, size);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  MOVRA_FUZZ_CHECK(fd >= 0);
  LReadFileBuffered file(fd);
  LSPAudioUnitPlugin plugin{LSoundPluginInfo()};
  std::string error;
  if (plugin.LoadSettingsUnchunked(file, &error)) {
    MOVRA_FUZZ_CHECK(file.Tell64() <= size);
  } else {
    MOVRA_FUZZ_CHECK(!error.empty());
    MOVRA_FUZZ_CHECK(plugin.GetPluginKind() == LSoundPluginKindUndefined && !plugin.IsReady());
  }
  close(fd);
  return 0;
}
