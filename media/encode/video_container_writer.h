// The output file shared by a recording's container writer and the common
// interface of every container writer (AVI, M2TS, MP4, MOV, FFmpeg muxer).
//
// Writers write through one descriptor. A write that fails or stays short is
// retried until done or until the system refuses; the first failure is kept
// (with its errno text) so that finishing the file can report it instead of
// claiming a complete file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>

#include "core/files/buffered_file_writer.h"
#include "media/encode/encoded_packet.h"

class LQueuedNotifyDataSender;

// Notification posted to the progress target every 1 MiB written; its data
// is the 8-byte count of bytes written.
inline constexpr unsigned int kLVideoOutputProgressCode = 500;
inline constexpr uint64_t kLVideoOutputProgressStep = 1048576;

class LVideoOutputFile {
 public:
  LVideoOutputFile() = default;
  virtual ~LVideoOutputFile();
  LVideoOutputFile(const LVideoOutputFile&) = delete;
  LVideoOutputFile& operator=(const LVideoOutputFile&) = delete;

  // Creates or truncates the file (mode 0666 less the umask), close-on-exec,
  // with a shared lock taken without waiting. False (descriptor -1, the
  // reason kept) when it cannot be opened or another holds it exclusively.
  bool Open(const char* path);
  // Takes over an open descriptor (tests, pipes); -1 closes.
  void Attach(int fd);
  // Closes the descriptor (when open) and sets it to -1; false when close
  // reported an error (kept as the failure).
  bool Close();

  int GetDescriptor() const { return m_fd; }
  bool IsOpen() const { return m_fd != -1; }

  // Writes all bytes at the current position. Skipped (false, 0 counted)
  // when the descriptor is -1. Bytes the system accepted are counted even
  // when the rest failed.
  bool Write(const void* data, size_t size);
  // lseek on the descriptor; -1 when closed or failed (the failure kept).
  int64_t Seek(int64_t offset, int whence);
  int64_t Tell() { return Seek(0, SEEK_CUR); }

  // With buffering on, writes gather in a buffer of the file's own and reach
  // the descriptor on Flush, when the buffer is full, on a seek, on Close or
  // when buffering is turned off; Tell costs no system call. Writers flush
  // once per packet, so a packet's pieces take one system call and its
  // failure shows in its own call. A failed flush is kept as the failure and
  // turns buffering off. Off by default; false when a flush failed.
  bool SetBuffered(bool buffered);
  // Writes what the buffer holds; false (failure kept) when that fails.
  bool Flush() { return FlushBuffer(); }

  uint64_t GetBytesWritten() const { return m_bytesWritten; }

  // The progress target (not owned; null for none). When clearOnClose is
  // set the destructor drops the target before closing the file.
  void SetProgressTarget(LQueuedNotifyDataSender* target, bool clearOnClose = false);

  // True once an open, write, seek or close failed.
  bool HasFailed() const { return !m_error.empty(); }
  // The first failure ("" when none).
  const char* GetErrorText() const { return m_error.c_str(); }
  // Keeps text as the failure unless one is kept already.
  void SetError(const char* text);

 private:
  // Writes what the buffer holds; false (failure kept) when that fails.
  bool FlushBuffer();
  // Keeps the buffer's failure and turns buffering off.
  void BufferFailed();

  int m_fd = -1;
  bool m_buffered = false;
  LBufferedFileWriter m_buffer;
  LQueuedNotifyDataSender* m_progress = nullptr;
  uint64_t m_bytesWritten = 0;
  uint64_t m_bytesAtLastNotify = 0;
  bool m_clearTarget = false;
  std::string m_path;
  std::string m_error;
};

class LVideoContainerWriter {
 public:
  // file: shared with the owner, not owned; may be closed (descriptor -1).
  explicit LVideoContainerWriter(LVideoOutputFile* file) : m_file(file) {}
  // Completes the file when that has not happened yet (each writer).
  virtual ~LVideoContainerWriter() = default;
  LVideoContainerWriter(const LVideoContainerWriter&) = delete;
  LVideoContainerWriter& operator=(const LVideoContainerWriter&) = delete;

  // Once, after the streams were added and before the first packet:
  // writes the leading structures. False: the writer cannot be used.
  virtual bool WriteHeader() = 0;
  // Appends one packet of the stream with that index (as the writer's
  // add-stream call returned it). False: the packet was not stored and the
  // caller stops feeding that encoder.
  virtual bool WritePacket(LEncodedPacket* packet, int streamIndex) = 0;
  // Decoder configuration of the video encoder (parameter sets) and of the
  // audio encoder (AudioSpecificConfig for AAC). Writers that need none
  // ignore them. False only when the bytes could not be kept.
  virtual bool SetVideoConfig(const void* data, int size);
  virtual bool SetAudioConfig(const void* data, int size);
  // The recording's end time in milliseconds; fixes the movie duration.
  virtual void SetDuration(int64_t milliseconds);
  // Completes the file now (writers that complete only in their
  // destructor do nothing here). True when the file is complete: every
  // write since the start succeeded. Calling it again answers the same.
  virtual bool Finish();
  // The durability step of the recording's durability thread, in two
  // halves. PrepareDurable runs under the owner's lock: what the writer
  // holds in memory goes to the descriptor. CompleteDurable runs outside
  // it, after the owner synced the file's data: whatever describes the data
  // now on disk (a recovery journal) is appended and synced. False when a
  // half failed; the recording goes on.
  virtual bool PrepareDurable();
  virtual bool CompleteDurable();
  // After Finish: the file could not be completed but what rebuilds it was
  // kept (a recovery journal), for the repair at the program's next start.
  virtual bool IsLeftForRepair() const { return false; }

  int64_t GetFixedDuration() const { return m_duration; }
  bool IsDurationFixed() const { return m_durationFixed; }

  // What went wrong ("" when nothing): the writer's own failure, else the
  // output file's.
  const char* GetErrorText() const;
  bool HasFailed() const { return !m_error.empty() || (m_file && m_file->HasFailed()); }

 protected:
  // The failure of a file completed without a single packet.
  static constexpr const char* kNothingRecorded = "Nothing was recorded: the file holds no video or sound";

  // Keeps the first failure of the writer itself.
  void SetError(const char* text);
  // The same with the output file's own failure, when it has one,
  // appended as "what: reason".
  void SetErrorWithFileReason(const char* what);

  LVideoOutputFile* m_file;
  int64_t m_duration = 0;
  bool m_durationFixed = false;
  std::string m_error;
};
