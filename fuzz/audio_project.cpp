// Fuzz target: the editor project import (the project file hostile, its
// blocks absent or hostile names).
#include "codecs/audio/project_import.h"
#include "core/threads/process_interface.h"
#include "fuzz/audio_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAudioReader("in.aup", data, size, [](const char* path) {
    LSoundSource source;
    LProcessInterfaceVoid job;
    ImportAudacityProject(source, &job, path);
    return source;
  });
}
