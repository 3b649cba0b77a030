// LIPCameraSource: a network camera pulled as motion JPEG over HTTP. A
// reader thread of its own connects, sends the request, reads the multipart
// stream, decodes each picture and queues the frames; the capture thread
// reads them. After the connection ends or fails, the next frame read
// connects again.
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "core/threads/signal_object.h"
#include "core/threads/thread.h"
#include "media/video/ip_camera_protocol.h"
#include "media/video/video_source.h"

class LProcessInterface;

enum : int {
  kIPCameraConnecting = 0,
  kIPCameraReceiving = 1,
  kIPCameraFailed = 2,
  kIPCameraEnded = 3,
};

class LIPCameraSource : public LVideoSourceBase {
 public:
  // Starts the reader and waits (through process) up to 10 s for the first
  // frame; without one the source carries error 2, and when the camera gave
  // a reason the job gets it as its error text.
  LIPCameraSource(LProcessInterface* process, const char* url, const char* user, const char* password);
  ~LIPCameraSource() override;

  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Seek(int64_t) override { return true; }
  bool Start(LSyncClockBase* clock) override;

  int GetState() const { return m_state.load(); }
  std::string GetStatusText();

  // Frames queued at most; more are dropped until the reader takes some.
  static constexpr size_t kQueueLimit = 20;

 private:
  class Reader : public LThread {
   public:
    explicit Reader(LIPCameraSource* source) : LThread("ipcamera"), m_source(source) {}
    ~Reader() override { StopAndWait(); }

   protected:
    void ThreadProc() override { m_source->RunReader(this); }

   private:
    LIPCameraSource* m_source;
  };
  friend class Reader;

  void RunReader(LThread* thread);
  void SetStatus(int state, const std::string& text);
  void QueueFrame(LVideoFrame& frame, int64_t partTime);
  // Waits for frameSignal through owner: 0 fired, 1 stopped, 2 time-out.
  int WaitFrame(LProcessInterface* owner, uint32_t waitMs);
  bool Reconnect(LProcessInterface* owner, uint32_t waitMs);
  bool HandOut(LVideoFrame& frame);

  std::string m_url;
  std::string m_authorization;
  std::atomic<int> m_state{kIPCameraConnecting};
  std::mutex m_lock;  // frames, status text, format, times
  std::string m_statusText = "Connecting...";
  std::list<LVideoFrame> m_frames;
  LSignalObject m_frameSignal;
  LSignalObject m_connectedSignal;
  int64_t m_timeBase = -1;
  bool m_delivered = false;
  LVideoFrame m_lastFrame;
  int64_t m_lastHandedOut = 0;  // wall-clock ms when m_lastFrame last went out
  LVideoFormat m_announced;     // the format the reader fits pictures to
  Reader m_reader;
};

// The source of a network-camera moniker; the null source when the moniker
// is not one or carries no URL.
void LOpenIPCameraSource(LVideoSourcePtr* out, LProcessInterface* process, const char* moniker);
