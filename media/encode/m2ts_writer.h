// LM2TSFileWriter: MPEG-2 transport streams for the M2TS output.
//
// BDAV mode: 192-byte source packets (a 4-byte arrival time stamp before
// each transport packet), H.264 video and Blu-ray LPCM audio, the selection
// information table, padding to aligned units of 32 packets and the ".clpi"
// clip information file. Plain mode: 188-byte packets; the program map
// announces the configured video (MPEG-2 or H.264) and audio (AC-3, AAC in
// ADTS, Blu-ray LPCM) codecs. Each packet becomes one PES packet.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "media/encode/clip_info.h"
#include "media/encode/video_container_writer.h"

class VideoOutputSettings;

class LM2TSFileWriter : public LVideoContainerWriter {
 public:
  static const int kVideoStream = 1;
  static const int kAudioStream = 2;

  // settings: not owned, read while the writer lives (mode, codecs, path
  // of the clip information file, frame rate, wide screen, time offset).
  // path: the stream's own path, used for the clip information file when
  // the settings name none.
  LM2TSFileWriter(LVideoOutputFile* file, const VideoOutputSettings* settings, const char* path = nullptr);
  ~LM2TSFileWriter() override;

  bool WriteHeader() override;
  bool WritePacket(LEncodedPacket* packet, int streamIndex) override;
  bool SetVideoConfig(const void* data, int size) override;
  bool SetAudioConfig(const void* data, int size) override;
  // Writes what is queued, pads a BDAV stream, writes its clip information
  // file and closes the file; once. True when every write succeeded and at
  // least one video or sound packet was taken ("Nothing was recorded" and
  // no clip information file otherwise).
  bool Finish() override;
  // The durability step: once the packets so far are on disk, the
  // recovery journal (m2ts_recovery_journal.h) describes them. False when
  // no journal could be written (the first step found all of its names
  // taken: the recording goes on without it, and the fault record says it
  // cannot be recovered).
  bool PrepareDurable() override;
  bool CompleteDurable() override;
  // After Finish: a write failed with packets in the file and the journal
  // describes them; the journal stays for the repair at the next start.
  bool IsLeftForRepair() const override { return m_leftForRepair; }

  bool IsBDAV() const { return m_bdav; }
  int64_t GetSourcePackets() const { return m_packetsWritten; }
  const LClipInfoInput& GetClipInfo() const { return m_clip; }

 private:
  struct QueuedPES {
    int64_t pts;
    std::vector<uint8_t> data;
  };

  bool WritePacketLocked(LEncodedPacket* packet, int streamIndex);
  bool PutPacket(uint8_t* packet188);
  bool WritePSI(int64_t dts);
  bool WritePCR();
  bool WritePES(int pid, uint8_t streamId, const uint8_t* data, size_t size, int64_t pts, bool hasDts, int64_t dts,
                int* continuity);
  bool WriteQueuedAudio(int64_t before, bool all);
  int64_t To90kHz(int64_t stamp, const LEncodedPacket& packet) const;
  void Fail(const char* what);

  const VideoOutputSettings* m_settings;
  std::string m_path;
  // Video and sound threads call in; one call at a time.
  std::recursive_mutex m_mutex;
  bool m_bdav;
  int64_t m_calls = 0;
  int64_t m_packetsWritten = 0;
  int64_t m_mediaPackets = 0;  // video and sound packets taken
  int64_t m_t0;
  int64_t m_userOffset = 0;
  int64_t m_lastPesTime;
  int64_t m_lastPsiTime = -1;
  int64_t m_largestPts;
  int64_t m_arrival = -1;
  int64_t m_nextPcr = -1;
  int64_t m_nextPcrTime = 0;
  int m_psiContinuity = 0;
  int m_videoContinuity = 1;
  int m_audioContinuity = 1;
  uint8_t m_pat[188];
  uint8_t m_pmt[188];
  uint8_t m_sit[188];
  bool m_headerWritten = false;
  int m_videoCodec;
  int m_audioCodec;
  uint8_t m_videoStreamType = 0;
  uint8_t m_audioStreamType = 0;
  uint8_t m_audioStreamId = 0xBD;
  std::deque<QueuedPES> m_audioQueue;
  std::vector<uint8_t> m_parameterSets;
  uint8_t m_nalLengthSize = 0;
  std::vector<uint8_t> m_audioConfig;
  std::vector<uint8_t> m_pes;
  std::vector<uint8_t> m_converted;
  LClipInfoInput m_clip;
  // The clip information of the packets the next journal describes (set
  // aside under the lock, written outside it).
  LClipInfoInput m_durableClip;
  bool m_durableReady = false;
  // The recovery journal's name, taken at the first durability step
  // (LCreateRecoveryJournal); refused: every name was taken.
  std::string m_journalPath;
  bool m_journalRefused = false;
  // A journal has been written whole (set outside the lock, by the
  // durability step).
  std::atomic<bool> m_journalWritten{false};
  bool m_leftForRepair = false;
  bool m_finished = false;
  bool m_finishResult = false;
  bool m_failed = false;
};
