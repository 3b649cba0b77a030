// What the library's tests share: a job context that keeps the error and
// can ask a stop part-way, and the recogniser stand-in (codecs/audio's fake
// component installed as "speechrecognizer", printing scripted timed words
// for every window of sound it is given).
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "codecs/audio/component_process.h"
#include "core/threads/process_interface.h"

namespace movra_testing {

class JobRecorder : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { error = text; }
  void SetProgress(double fraction) override { progress = fraction; }
  // A stop asked once the work is past stopAt.
  bool IsToStop() override { return progress >= stopAt; }
  std::string error;
  double progress = 0, stopAt = 2;
};

// Installs the stand-in in home/components; false when it cannot. Tests
// run in their source folder (app/library).
inline bool InstallSpeechRecognizerStandIn(const std::string& home) {
  const std::string components = home + "/components";
  mkdir(components.c_str(), 0755);
  char script[PATH_MAX];
  if (!realpath("../../codecs/audio/testdata/fake_component.py", script)) return false;
  if (symlink(script, (components + "/speechrecognizer").c_str()) != 0) return false;
  LComponentSetFolder(components.c_str());
  return true;
}

// The stand-in says pieces of four quarter-second words: piece p starts at
// starts[p] seconds with words[4p] to words[4p + 3].
template <size_t Pieces>
void ScriptSpeech(const char* const (&words)[Pieces * 4], const double (&starts)[Pieces]) {
  std::string script;
  for (size_t p = 0; p < Pieces; p++)
    for (size_t w = 0; w < 4; w++) {
      const double start = starts[p] + 0.25 * double(w);
      script += std::string(words[p * 4 + w]) + " " + std::to_string(start) + " " + std::to_string(start + 0.25) + ";";
    }
  setenv("MOVRA_FAKE_SPEECH", script.c_str(), 1);
}

inline void RemoveSpeechRecognizerStandIn() {
  LComponentSetFolder(nullptr);
  unsetenv("MOVRA_FAKE_SPEECH");
}

}  // namespace movra_testing
