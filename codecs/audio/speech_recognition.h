// Speech in a sound file or source turned into text by the recogniser
// component, a minute at a time, with timed segments of the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/sound/sound_source.h"

class LProcessInterface;

struct SpeechSegment {
  int64_t byteOffset = 0;  // of the segment's text in the output text
  int64_t byteLength = 0;
  int64_t startMs = 0;
  int64_t endMs = 0;
};

// One word (or phrase) the recogniser heard in a window: characters of the
// window's text and seconds from the window's start.
struct LRecognizedSegment {
  int64_t charStart = 0, charLength = 0;
  double timestamp = 0, duration = 0;
};

class SpeechRecognitionJob {
 public:
  SpeechRecognitionJob();
  virtual ~SpeechRecognitionJob() = default;
  // 0 done, 1 stopped, 2 failed with the reason in the job's error text.
  virtual int Run(LProcessInterface& job);
  // The output text (out cleared when there is none).
  virtual void GetText(std::string& out);
  // Called with each finished window's text when windowHook is set.
  virtual void OnTextWindow(const std::string& text, int64_t startMs, int64_t durationMs);

  // The groups of a window's segments as output segments: up to four
  // segments a group, a new group after a pause of more than 0.5 s.
  void StoreSegments(const std::vector<LRecognizedSegment>& segments, int64_t windowStartMs, int64_t charOffset);

  std::string audioFilePath;  // empty: source
  LSoundSource source;
  std::string* outputText = nullptr;  // null: nothing stored
  std::string speaker;
  int engine = 0;
  std::string locale = "en-US";
  bool windowHook = false;
  std::vector<SpeechSegment> segments;
  // Window length (a minute; tests shorten it).
  int64_t windowMs = 60000;
};
