// The capture notifications a test receives on its main queue: every code,
// and the first and last recording times (522).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/threads/queued_notify.h"

class CaptureNotes : public LQueuedNotifyDataHandler {
 public:
  ~CaptureNotes() override { QueuedNotifyDataHandlerDestroy(); }
  void EvQueuedNotifyData(unsigned int code, const void*, unsigned long length) override {
    codes.push_back(code);
    if (code == 522) {
      recordingTime = int64_t(length);
      if (firstRecordingTime < 0) firstRecordingTime = recordingTime;
    }
  }
  void Clear() {
    codes.clear();
    recordingTime = firstRecordingTime = -1;
  }
  bool Has(unsigned code) const { return std::count(codes.begin(), codes.end(), code) > 0; }

  std::vector<unsigned> codes;
  int64_t recordingTime = -1;
  int64_t firstRecordingTime = -1;
};
