/*
 * Moves a recording's bytes to one descriptor and keeps the first failure as text. Write either
 * gathers bytes in m_buffer or loops on the system call; when the buffer fails, BufferFailed
 * switches to direct writes. Open and Attach close an earlier descriptor first, and neither clears
 * m_error, so a failure stays for the object's life. The container writer base adds defaults for
 * the optional steps and reports its own failure ahead of the file's.
 */
#include "media/encode/video_container_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/files/output_file.h"
#include "core/threads/queued_notify.h"

namespace {

std::string ErrnoText(const char* what, const std::string& path, int error) {
  std::string text = what;
  if (!path.empty()) text += " \"" + path + "\"";
  text += ": ";
  text += strerror(error);
  return text;
}

}  // namespace

LVideoOutputFile::~LVideoOutputFile() {
  if (m_clearTarget) m_progress = nullptr;
  FlushBuffer();
  if (m_fd != -1) ::close(m_fd);
}

bool LVideoOutputFile::FlushBuffer() {
  if (!m_buffered || m_buffer.Flush()) return true;
  BufferFailed();
  return false;
}

void LVideoOutputFile::BufferFailed() {
  SetError(ErrnoText("Cannot write the file", m_path, m_buffer.GetError()).c_str());
  // What follows goes straight to the descriptor again, as before buffering,
  // so that a writer can still complete what reached the file.
  m_buffered = false;
}

// The flush runs before the flag changes, because FlushBuffer does nothing once m_buffered is
// false. On a closed descriptor buffering stays off.
bool LVideoOutputFile::SetBuffered(bool buffered) {
  if (buffered == m_buffered) return !HasFailed();
  const bool flushed = FlushBuffer();
  m_buffered = buffered && m_fd != -1;
  if (m_buffered) {
    // The buffer needs the starting position to answer Tell by itself. A pipe cannot seek, so its
    // count starts at 0.
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    m_buffer.Attach(m_fd, position == off_t(-1) ? 0 : int64_t(position));
  }
  return flushed;
}

bool LVideoOutputFile::Open(const char* path) {
  Close();
  m_path = path ? path : "";
  m_bytesWritten = m_bytesAtLastNotify = 0;
  // A link planted at the name is refused, never written through.
  int fd = LOpenOutputFile(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
  if (fd == -1) {
    const int error = errno;
    SetError(("Cannot create the file \"" + m_path + "\": " + LOutputFileErrorReason(m_path.c_str(), error)).c_str());
    return false;
  }
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    // Saved before close, which may overwrite errno.
    int error = errno;
    ::close(fd);
    SetError(ErrnoText("The file is in use", m_path, error).c_str());
    return false;
  }
  // Regular files ignore O_NONBLOCK for data; it only kept open from waiting.
  int fl = fcntl(fd, F_GETFL);
  if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  m_fd = fd;
  return true;
}

void LVideoOutputFile::Attach(int fd) {
  Close();
  m_fd = fd;
}

bool LVideoOutputFile::Close() {
  if (m_fd == -1) return true;
  const bool flushed = FlushBuffer();
  m_buffered = false;
  int fd = m_fd;
  // Cleared before closing, so a second Close finds -1 and cannot close a number that another file
  // has since taken.
  m_fd = -1;
  if (!flushed) {
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0) {
    SetError(ErrnoText("Cannot complete the file", m_path, errno).c_str());
    return false;
  }
  return true;
}

bool LVideoOutputFile::Write(const void* data, size_t size) {
  if (m_fd == -1) {
    SetError("The output file is not open");
    return false;
  }
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  if (m_buffered) {
    ok = m_buffer.Write(data, size);
    if (ok) {
      m_bytesWritten += size;
    } else {
      BufferFailed();
    }
    // Skips the direct loop after a buffer failure too; only later calls write straight to the
    // descriptor.
    left = 0;
  }
  while (left > 0) {
    ssize_t n = ::write(m_fd, p, left);
    if (n < 0) {
      // An interrupted call wrote nothing, so the same piece is tried again. After a short write
      // of 600 out of 1000 bytes, p moves on by 600 and 400 are left.
      if (errno == EINTR) continue;
      SetError(ErrnoText("Cannot write the file", m_path, errno).c_str());
      ok = false;
      break;
    }
    // A zero result sets no errno, so the text is made from ENOSPC; looping on might never end.
    if (n == 0) {
      SetError(ErrnoText("Cannot write the file", m_path, ENOSPC).c_str());
      ok = false;
      break;
    }
    m_bytesWritten += uint64_t(n);
    p += n;
    left -= size_t(n);
  }
  // At most one notification per call: a first write of 3 MiB posts 3145728 once, and the next is
  // due at 4194304. Bytes still in the buffer count as written.
  if (m_progress && m_bytesWritten >= m_bytesAtLastNotify + kLVideoOutputProgressStep) {
    m_bytesAtLastNotify = m_bytesWritten;
    uint64_t count = m_bytesWritten;
    m_progress->NotifyData(kLVideoOutputProgressCode, &count, sizeof(count));
  }
  return ok;
}

int64_t LVideoOutputFile::Seek(int64_t offset, int whence) {
  if (m_fd == -1) return -1;
  if (m_buffered) {
    // The position is known without asking; a move writes the buffer first.
    const int64_t target = whence == SEEK_CUR ? m_buffer.Tell() + offset : offset;
    if (whence == SEEK_CUR && offset == 0) return HasFailed() ? -1 : target;
    if (whence == SEEK_SET || whence == SEEK_CUR) {
      if (m_buffer.Seek(target)) return target;
      BufferFailed();
      return -1;
    }
    // Only SEEK_END style moves get here. They depend on the file's real size, so the buffer must
    // be written first and attached again at the new position.
    if (!FlushBuffer()) return -1;
  }
  off_t r = ::lseek(m_fd, off_t(offset), whence);
  if (r == off_t(-1)) {
    SetError(ErrnoText("Cannot seek in the file", m_path, errno).c_str());
    return -1;
  }
  if (m_buffered) m_buffer.Attach(m_fd, int64_t(r));
  return int64_t(r);
}

void LVideoOutputFile::SetProgressTarget(LQueuedNotifyDataSender* target, bool clearOnClose) {
  m_progress = target;
  m_clearTarget = clearOnClose;
}

void LVideoOutputFile::SetError(const char* text) {
  if (m_error.empty()) m_error = (text && *text) ? text : "Write error";
}

bool LVideoContainerWriter::SetVideoConfig(const void*, int) { return true; }

bool LVideoContainerWriter::SetAudioConfig(const void*, int) { return true; }

void LVideoContainerWriter::SetDuration(int64_t milliseconds) {
  m_duration = milliseconds;
  m_durationFixed = true;
}

bool LVideoContainerWriter::Finish() { return !HasFailed(); }

bool LVideoContainerWriter::PrepareDurable() { return m_file && m_file->IsOpen() && m_file->Flush(); }

bool LVideoContainerWriter::CompleteDurable() { return true; }

const char* LVideoContainerWriter::GetErrorText() const {
  if (!m_error.empty()) return m_error.c_str();
  if (m_file) return m_file->GetErrorText();
  return "";
}

void LVideoContainerWriter::SetError(const char* text) {
  if (m_error.empty()) m_error = (text && *text) ? text : "Writer error";
}

// Builds "what: reason" from the file's text at this moment. SetError drops it when the writer has
// already kept a failure.
void LVideoContainerWriter::SetErrorWithFileReason(const char* what) {
  std::string text = what;
  if (m_file && m_file->HasFailed()) {
    text += ": ";
    text += m_file->GetErrorText();
  }
  SetError(text.c_str());
}
