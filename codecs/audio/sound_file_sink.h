// The writer of an audio file chosen by the path's extension, with the
// encoder settings of that format's section.
#pragma once

#include <string>

#include "media/sound/sound_sink.h"

// A writer whose format this build cannot write yet: it refuses every
// sample and says why.
class LSoundSinkUnavailable : public LSoundSinkBase {
 public:
  explicit LSoundSinkUnavailable(std::string reason);
  void Write(const float*, int64_t) override {}
  const std::string& GetReason() const { return m_reason; }

 private:
  std::string m_reason;
};

// Puts the writer into out and returns out. An extension without a writer
// gives a refusing null sink; a writer that cannot create its file refuses
// (the caller tests IsRefusing); a format not built here an
// LSoundSinkUnavailable.
LSoundSink& CreateSoundFileSink(LSoundSink& out, const char* path, int sampleRate, uchar channels);

// The reason a sink refuses when it is LSoundSinkUnavailable, else empty.
std::string LSoundSinkUnavailableReason(const LSoundSink& sink);

// A flag of the settings: on when its text is not empty and does not begin
// with the digit 0.
bool LUserSettingGetFlag(const char* section, const char* key);
