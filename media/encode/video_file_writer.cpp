/*
 * Joins a recording's encoders to the container writer chosen from its settings and brings the
 * file to completion. The constructor opens the file and creates the writer, WriteHeader starts
 * the durability thread, and packets then pass under m_lock. Close stops that thread, drains video
 * and then sound, finishes the writer and closes the file last. The thread uses the writer outside
 * the lock, so it has to end before the writer is deleted.
 */
#include "media/encode/video_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/diagnostics/fault_record.h"
#include "media/encode/durable_output.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "media/encode/mp4_writer.h"

// Container writers that live in their own files (created by row).
LVideoContainerWriter* LVideoFileWriterCreateOtherWriter(int row, LVideoOutputFile* file,
                                                         const VideoOutputSettings* settings, const char* path);

// The writer table, first matching row:
// 1 M2TS, BDAV, H.264 + Blu-ray LPCM      -> M2TS writer (kind 3)
// 2 M2TS, not BDAV, MPEG-2 + AC-3         -> M2TS writer (kind 3)
// 3 AVI, AVI type 0, AVI FFmpeg type 2    -> AVI writer (kind 0)
// 4 own MP4 output                        -> MP4 writer (kind 1)
// 5 own MOV output                        -> MOV writer (kind 1)
// 6 H.264 or HEVC video in any format     -> FFmpeg muxer (kind 1)
// 7 anything else                         -> none (kind -1)
int LVideoFileWriterChooseRow(const VideoOutputSettings& s) {
  // M2TS settings that fit neither codec pair are not refused here; they fall through and may
  // still match a later row.
  if (s.formatId == kLOutputFormatM2TS) {
    if (s.m2tsBdav && s.m2tsVideoCodec == kLCodecH264 && s.m2tsAudioCodec == kLCodecPCMBluRay) return 1;
    if (!s.m2tsBdav && s.m2tsVideoCodec == kLCodecMPEG2Video && s.m2tsAudioCodec == kLCodecAC3) return 2;
  }
  if (s.formatId == kLOutputFormatAVI && s.aviType == 0 && s.aviFFmpegType == 2) return 3;
  // Rows 4 and 5 are tested before row 6, which takes H.264 or HEVC in any format and would
  // otherwise claim those outputs.
  if (s.IsOwnMP4Output()) return 4;
  if (s.IsOwnMOVOutput()) return 5;
  if (s.IsH264OrHEVCOutput()) return 6;
  return 7;
}

int LVideoFileWriterKindOfRow(int row) {
  switch (row) {
    case 1:
    case 2:
      return kLVideoWriterM2TS;
    case 3:
      return kLVideoWriterAVI;
    case 4:
    case 5:
    // Row 6 shares this kind but leaves m_mp4Writer null, so code that needs the MP4 or MOV writer
    // must test the pointer, not the kind.
    case 6:
      return kLVideoWriterISO;
    default:
      return kLVideoWriterNone;
  }
}

LVideoFileWriter::LVideoFileWriter(const VideoOutputSettings& settings, bool multithreadingAllowed, const char* path)
    : m_settings(settings), m_multithreading(multithreadingAllowed), m_path(path ? path : "") {
  // These notes are kept by path, so what an earlier recording of the same name left is reset
  // first.
  LSetRecordingLeftForRepair(m_path, false);
  LSetRecordingWithoutJournal(m_path, false);
  LSetRecordingSoundLeftOut(m_path, false);
  m_file.Open(path);
  int row = LVideoFileWriterChooseRow(m_settings);
  m_writerKind = LVideoFileWriterKindOfRow(row);
  // A count of 100 gives 2000 + 3600 = 5600; a count of 0 reserves nothing.
  int reserved = m_settings.moovReserveCount ? 2000 + 36 * m_settings.moovReserveCount : 0;
  if (row == 4)
    m_writer = m_mp4Writer = new LMP4FileWriter(&m_file, &m_settings, reserved);
  else if (row == 5)
    m_writer = m_mp4Writer = new LMOVFileWriter(&m_file, &m_settings, reserved);
  else if (row != 7)
    m_writer = LVideoFileWriterCreateOtherWriter(row, &m_file, &m_settings, path);
  if (m_mp4Writer && m_file.IsOpen() && LGetRecordingDurability()) (void)m_mp4Writer->OpenRecoveryJournal(path);
}

LVideoFileWriter::~LVideoFileWriter() {
  // A failure nobody asked Close about goes to the fault record.
  const bool reported = m_closed;
  // Close sets m_closed itself, which is why reported is read before this call.
  if (!Close() && !reported && !m_error.empty()) LRDFAULT(m_error.c_str());
}

void LVideoFileWriter::SetVideoEncoder(std::unique_ptr<LVideoEncoderBase> encoder) {
  // Gives back the count of the encoder being replaced; the new one brings its own.
  if (m_videoEncoder && m_videoEncoder != encoder) LFFMPEGAddRunningCodec(-1);
  m_videoEncoder = std::move(encoder);
}

void LVideoFileWriter::SetAudioEncoder(std::unique_ptr<LAudioEncoderBase> encoder) {
  if (m_audioEncoder && m_audioEncoder != encoder) LFFMPEGAddRunningCodec(-1);
  m_audioEncoder = std::move(encoder);
}

void LVideoFileWriter::SetError(const std::string& text) {
  // A lock apart from m_lock, so keeping a failure does not wait for a packet being written.
  std::lock_guard<std::mutex> hold(m_errorLock);
  if (m_error.empty()) m_error = text;
}

void LVideoFileWriter::DrainVideo() {
  if (!m_videoEncoder) return;
  // When the flush fails, the remaining packets are skipped, but the encoder is still deleted and
  // its count given back.
  if (m_videoEncoder->Flush()) {
    VideoEncoderParams params;
    const uint8_t* config = nullptr;
    int size = 0;
    if (m_writer && m_writerKind == kLVideoWriterISO && m_settings.GetEncoderParams(params) &&
        params.storesVideoConfig && m_videoEncoder->GetConfigurationRecord(config, size) &&
        !SetVideoConfig(config, size))
      SetError("The video configuration could not be kept");
    LEncodedPacket packet;
    for (;;) {
      packet.Reset();
      if (!m_videoEncoder->GetPacket(packet)) break;
      // The first refused packet ends the drain; the encoder's later packets are dropped with it.
      if (!WritePacket(&packet, m_videoStream)) break;
    }
  }
  m_videoEncoder.reset();
  LFFMPEGAddRunningCodec(-1);
}

void LVideoFileWriter::DrainAudio() {
  if (!m_audioEncoder) return;
  m_audioEncoder->Finish();
  LEncodedPacket packet;
  for (;;) {
    packet.Reset();
    if (!m_audioEncoder->GetPacket(packet)) break;
    if (!WritePacket(&packet, m_audioStream)) break;
  }
  m_audioEncoder.reset();
  LFFMPEGAddRunningCodec(-1);
}

// Only the first half holds m_lock. The sync can be slow, so it runs unlocked and the video and
// sound threads can go on writing. CompleteDurable follows only a successful sync.
void LVideoFileWriter::MakeDurable() {
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The packets the encoder gave since the last frame go with this step
    // instead of waiting for the next frame.
    if (!m_writer || m_closed || !WriteReadyVideoPackets(m_durablePacket) || !m_writer->PrepareDurable()) return;
  }
  // The container writer stays until StopDurability ended this thread.
  if (LSyncFileData(m_syncFd)) (void)m_writer->CompleteDurable();
}

// Call this without m_lock held: the step takes that lock, and waiting for it here would deadlock.
// The descriptor is closed after the thread has ended, since the thread syncs through it.
void LVideoFileWriter::StopDurability() {
  if (m_durability) m_durability->Stop();
  m_durability.reset();
  if (m_syncFd != -1) ::close(m_syncFd);
  m_syncFd = -1;
}

void LVideoFileWriter::PassVideoConfigEarly() {
  if (m_videoConfigPassed || !m_mp4Writer || !m_videoEncoder) return;
  // Set before the attempt, so there is only one. If the encoder has no record yet, DrainVideo
  // passes it at the end.
  m_videoConfigPassed = true;
  VideoEncoderParams params;
  const uint8_t* config = nullptr;
  int size = 0;
  if (m_settings.GetEncoderParams(params) && params.storesVideoConfig &&
      m_videoEncoder->GetConfigurationRecord(config, size) && !SetVideoConfig(config, size))
    SetError("The video configuration could not be kept");
}

bool LVideoFileWriter::Close() {
  if (m_closed) return m_closeResult;
  StopDurability();
  m_closed = true;
  DrainVideo();
  DrainAudio();
  bool ok = false;
  if (m_writer) {
    // Finish stands first so that it runs even after an encoding failure; the file is then
    // completed as far as possible, yet Close answers false.
    ok = m_writer->Finish() && m_error.empty();
    if (!ok && m_error.empty()) m_error = m_writer->GetErrorText();
    if (m_writer->IsLeftForRepair()) LSetRecordingLeftForRepair(m_path, true);
    delete m_writer;
    m_writer = nullptr;
    m_mp4Writer = nullptr;
  } else
    m_error = m_file.HasFailed() ? m_file.GetErrorText() : "No container writer serves these output settings";
  // The file is closed whatever ok says; its error replaces the text only when everything before
  // succeeded.
  if (!m_file.Close() && ok) {
    ok = false;
    m_error = m_file.GetErrorText();
  }
  if (!ok && m_error.empty()) m_error = m_file.HasFailed() ? m_file.GetErrorText() : "The file could not be completed";
  m_closeResult = ok;
  return ok;
}

const char* LVideoFileWriter::GetErrorText() const {
  if (!m_error.empty()) return m_error.c_str();
  return m_file.GetErrorText();
}

bool LVideoFileWriter::WriteHeader() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_writer || !m_writer->WriteHeader()) return false;
  // From here on, what was written reaches the disk (durable_output.h).
  if (!m_durability && m_file.IsOpen() && LGetRecordingDurability()) {
    // The duplicate stays valid independently of m_file's own descriptor. If it cannot be made,
    // the recording goes on without the durability thread.
    m_syncFd = ::fcntl(m_file.GetDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (m_syncFd != -1) m_durability = std::make_unique<LDurabilityThread>([this] { MakeDurable(); });
  }
  return true;
}

bool LVideoFileWriter::WritePacket(LEncodedPacket* packet, int streamIndex) {
  // The lock is recursive, so a caller already holding it can come through here. After Close
  // m_writer is null and the answer is false.
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_writer && m_writer->WritePacket(packet, streamIndex);
}

bool LVideoFileWriter::SetVideoConfig(const void* data, int size) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_writer && m_writer->SetVideoConfig(data, size);
}

bool LVideoFileWriter::SetAudioConfig(const void* data, int size) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_writer && m_writer->SetAudioConfig(data, size);
}

void LVideoFileWriter::SetDuration(int64_t milliseconds) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (m_writer) m_writer->SetDuration(milliseconds);
}
