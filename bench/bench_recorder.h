// What the benches that drive the recorder share: the notes of its capture
// thread, a helper whose sinks are the encoding chain's, and the pictures of
// the file made, read back with ffprobe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/threads/main_queue_poll.h"
#include "core/threads/queued_notify.h"
#include "media/encode/encoding_chain.h"
#include "media/video/video_recorder.h"

// The recording time of the last picture written (-1 before the first) and
// the first error the capture reported.
class LBenchRecordingNotes : public LQueuedNotifyDataHandler {
 public:
  ~LBenchRecordingNotes() override { QueuedNotifyDataHandlerDestroy(); }
  void EvQueuedNotifyData(unsigned code, const void* data, unsigned long length) override {
    if (code == 522) time = int64_t(length);
    if (code == 530 && data && error.empty()) error = static_cast<const char*>(data);
  }
  int64_t time = -1;
  std::string error;
};

// The recording's sinks: the encoding chain to path in the settings' format.
class LBenchChainHelper : public LVideoRecorderHelper {
 public:
  bool CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& format, int rate, uint8_t channels,
                           LVideoSinkPtr* video, LSoundSink* sound) override {
    return BuildEncoderSinkChain(owner, format, rate, channels, path.c_str(), *video, *sound, settings, true);
  }
  VideoOutputSettings settings;
  std::string path;
};

// Records rect of the X display's screen at 30 fps, without sound, to path
// in the settings' format (live) until the recording time reaches untilMs,
// the capture ends by itself or waitMs pass, running queue meanwhile.
// Answers the capture's first error, "" when it reported none.
inline std::string RecordBenchScreen(LPollMainQueue& queue, const VideoOutputSettings& settings,
                                     const std::string& path, const LRectangle& rect, int64_t untilMs, int waitMs) {
  LBenchRecordingNotes notes;
  LBenchChainHelper helper;
  helper.settings = settings;
  helper.settings.realTime = true;
  helper.path = path;
  MovraVideoRecorder recorder;
  recorder.SetHelpers(&notes, &helper);
  LStringLongTemplate<char> moniker;
  LFormatScreenCaptureMoniker(&moniker, rect, 1, 1, rect.right - rect.left, rect.bottom - rect.top, false, 30.0, false,
                              false, false, false, 0);
  recorder.SetDevices(LVideoCaptureDevice(moniker.GetText(), -1, LAspectRatio()), "");
  recorder.StartRecording(false, 1, kCaptureSoundOn);
  queue.RunUntil([&] { return notes.time >= untilMs || !recorder.IsRunning(); }, waitMs);
  recorder.StopCapture();
  queue.RunPending();
  return notes.error;
}

// A packet of a file's first video stream: its time in ms (the presentation
// time, else the decoding time where the container keeps only that) and its
// size in bytes.
struct LBenchPicture {
  double ms = 0;
  long bytes = 0;
};

// The packets of the first video stream that carry a time, in time order.
inline std::vector<LBenchPicture> ReadBenchPictures(const std::string& path) {
  const std::string command =
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,dts_time,size "
      "-of csv=p=0 '" +
      path + "' 2>/dev/null";
  std::vector<LBenchPicture> pictures;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return pictures;
  char line[256];
  while (fgets(line, sizeof line, pipe)) {
    // pts_time,dts_time,size; a field without a value reads "N/A".
    char pts[64] = "", dts[64] = "";
    long bytes = 0;
    if (sscanf(line, "%63[^,],%63[^,],%ld", pts, dts, &bytes) != 3) continue;
    char* end = nullptr;
    double seconds = strtod(pts, &end);
    if (end == pts) seconds = strtod(dts, &end);
    if (end == pts || end == dts) continue;
    pictures.push_back({seconds * 1000.0, bytes});
  }
  pclose(pipe);
  std::sort(pictures.begin(), pictures.end(),
            [](const LBenchPicture& a, const LBenchPicture& b) { return a.ms < b.ms; });
  return pictures;
}
