#include "media/ffmpeg/ffmpeg_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/output_file.h"
#include "core/threads/current_job.h"
#include "core/threads/process_interface.h"
#include "media/ffmpeg/codec_id.h"
#include "media/ffmpeg/movie_samples.h"

namespace {

// The function of that name in the library, typed as the header declares it;
// null when the library or the symbol is missing.
template <typename Fn>
Fn Lookup(int library, const char* name) {
  LFFMPEGLibrary* table = LFFMPEGLibrary::Get();
  return reinterpret_cast<Fn>(LFFMPEGLibrary::FindSymbol(table->GetHandle(library), name));
}

#define LFFMPEG_LOOKUP(library, function) Lookup<decltype(&::function)>(library, #function)

}  // namespace

const AVCodec* LFFMPEG_avcodec_find_encoder(AVCodecID id) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVCodec, avcodec_find_encoder);
  return fn ? fn(id) : nullptr;
}

const AVCodec* LFFMPEG_avcodec_find_decoder(AVCodecID id) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVCodec, avcodec_find_decoder);
  return fn ? fn(id) : nullptr;
}

const AVCodec* LFFMPEG_avcodec_find_encoder_by_name(const char* name) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVCodec, avcodec_find_encoder_by_name);
  return fn && name ? fn(name) : nullptr;
}

AVCodecContext* LFFMPEG_avcodec_alloc_context3(const AVCodec* codec) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVCodec, avcodec_alloc_context3);
  return fn ? fn(codec) : nullptr;
}

void LFFMPEG_avcodec_free_context(AVCodecContext** context) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVCodec, avcodec_free_context);
  if (fn && context) fn(context);
}

int LFFMPEG_avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVCodec, avcodec_open2);
  if (!fn || !context) return -1;
  const int result = fn(context, codec, options);
  if (result == 0) LFFMPEGAddRunningCodec(1);
  return result;
}

int LFFMPEG_avcodec_close(AVCodecContext* context) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVCodec, avcodec_close);
  auto isOpen = LFFMPEG_LOOKUP(kLFFMPEGAVCodec, avcodec_is_open);
  if (!fn || !isOpen || !context) return -1;
  // Closing a context that is not open succeeds in FFmpeg; only a real
  // close counts.
  const bool wasOpen = isOpen(context) > 0;
  const int result = fn(context);
  if (result == 0 && wasOpen) LFFMPEGAddRunningCodec(-1);
  return result;
}

int LFFMPEG_avpicture_get_size(AVPixelFormat format, int width, int height, int def) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_image_get_buffer_size);
  if (!fn) return def;
  const int size = fn(format, width, height, 1);
  return size < 0 ? def : size;
}

const char* LFFMPEG_avcodec_get_name(AVCodecID id) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVCodec, avcodec_get_name);
  const char* name = fn ? fn(id) : nullptr;
  return name ? name : "";
}

AVRational LFFMPEG_av_d2q(double value, int max) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_d2q);
  return fn ? fn(value, max) : AVRational{0, 1};
}

int LFFMPEG_av_dict_set(AVDictionary** dictionary, const char* key, const char* value, int flags) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_dict_set);
  return fn ? fn(dictionary, key, value, flags) : -1;
}

void LFFMPEG_av_dict_free(AVDictionary** dictionary) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_dict_free);
  if (fn && dictionary) fn(dictionary);
}

void* LFFMPEG_av_malloc(size_t size) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_malloc);
  return fn ? fn(size) : nullptr;
}

std::string LFFMPEGErrorText(const char* what, int code) {
  char reason[128] = {};
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_strerror);
  if (!fn || fn(code, reason, sizeof(reason)) < 0) snprintf(reason, sizeof(reason), "error %d", code);
  return std::string(what) + ": " + reason;
}

int LFFMPEG_av_get_bytes_per_sample(AVSampleFormat format) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_get_bytes_per_sample);
  return fn ? fn(format) : 2;
}

AVFormatContext* LFFMPEG_avformat_alloc_context() {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_alloc_context);
  return fn ? fn() : nullptr;
}

void LFFMPEG_avformat_free_context(AVFormatContext* context) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_free_context);
  if (fn && context) fn(context);
}

const AVOutputFormat* LFFMPEG_av_guess_format(const char* shortName, const char* fileName, const char* mimeType) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, av_guess_format);
  return fn ? fn(shortName, fileName, mimeType) : nullptr;
}

AVStream* LFFMPEG_avformat_new_stream(AVFormatContext* context, const AVCodec* codec) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_new_stream);
  return fn && context ? fn(context, codec) : nullptr;
}

void LFFMPEGCopyCodedSideData(AVStream* stream, const AVCodecContext* context) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, av_stream_new_side_data);
  if (!fn || !stream || !context) return;
  for (int i = 0; i < context->nb_coded_side_data; i++) {
    const AVPacketSideData& data = context->coded_side_data[i];
    uint8_t* copy = fn(stream, data.type, data.size);
    if (copy) memcpy(copy, data.data, data.size);
  }
}

const uint8_t* LFFMPEG_av_packet_get_side_data(const AVPacket* packet, AVPacketSideDataType type, size_t* size) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVCodec, av_packet_get_side_data);
  if (size) *size = 0;
  return fn && packet ? fn(packet, type, size) : nullptr;
}

uint8_t* LFFMPEG_av_packet_new_side_data(AVPacket* packet, AVPacketSideDataType type, size_t size) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVCodec, av_packet_new_side_data);
  return fn && packet ? fn(packet, type, size) : nullptr;
}

int LFFMPEG_avio_open(AVIOContext** io, const char* url, int flags) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avio_open);
  return fn ? fn(io, url, flags) : -1;
}

AVIOContext* LFFMPEG_avio_alloc_context(unsigned char* buffer, int bufferSize, int writeFlag, void* opaque,
                                        int (*readPacket)(void*, uint8_t*, int),
                                        int (*writePacket)(void*, uint8_t*, int),
                                        int64_t (*seek)(void*, int64_t, int)) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avio_alloc_context);
  return fn ? fn(buffer, bufferSize, writeFlag, opaque, readPacket, writePacket, seek) : nullptr;
}

void LFFMPEG_avio_closep(AVIOContext** io) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avio_closep);
  if (fn && io) fn(io);
}

void LFFMPEG_avio_flush(AVIOContext* io) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avio_flush);
  if (fn && io) fn(io);
}

void LFFMPEG_avio_context_free(AVIOContext** io) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avio_context_free);
  if (fn && io) fn(io);
}

namespace {

// A reader of the output: its own duplicate of the descriptor and its own
// position, read with pread.
struct OutputReader {
  int fd = -1;
  int64_t position = 0;
  ~OutputReader() {
    if (fd != -1) ::close(fd);
  }
};

int ReadOutput(void* opaque, uint8_t* data, int size) {
  auto* reader = static_cast<OutputReader*>(opaque);
  if (size <= 0) return 0;
  ssize_t n;
  do {
    n = ::pread(reader->fd, data, size_t(size), off_t(reader->position));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  reader->position += n;
  return int(n);
}

int64_t SeekOutput(void* opaque, int64_t offset, int whence) {
  auto* reader = static_cast<OutputReader*>(opaque);
  // libavformat turns relative seeks into absolute ones. The size is not
  // told (AVSEEK_SIZE): the file is still being written.
  if ((whence & ~AVSEEK_FORCE) != SEEK_SET) return AVERROR(ENOSYS);
  if (offset < 0) return AVERROR(EINVAL);
  reader->position = offset;
  return offset;
}

}  // namespace

bool LFFMPEGOutputReadBack::Attach(AVFormatContext* context, int fd) {
  if (!context) return false;
  Close();
  m_url = context->url ? context->url : "";
  if (context->io_close2 != CloseReader) m_previousClose = context->io_close2;
  context->opaque = this;
  context->io_open = Open;
  context->io_close2 = CloseReader;
  context->io_close = CloseReaderNoResult;
  m_fd = fd == -1 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return m_fd != -1;
}

void LFFMPEGOutputReadBack::Close() {
  if (m_fd != -1) ::close(m_fd);
  m_fd = -1;
}

int LFFMPEGOutputReadBack::Open(AVFormatContext* context, AVIOContext** io, const char* url, int flags,
                                AVDictionary** /*options*/) {
  if (io) *io = nullptr;
  const auto* self = context ? static_cast<const LFFMPEGOutputReadBack*>(context->opaque) : nullptr;
  // Only the output itself, only for reading.
  if (!self || !io || !url || self->m_fd == -1 || self->m_url != url || (flags & AVIO_FLAG_WRITE))
    return AVERROR(EPERM);
  auto reader = std::make_unique<OutputReader>();
  reader->fd = ::fcntl(self->m_fd, F_DUPFD_CLOEXEC, 0);
  if (reader->fd == -1) return AVERROR(errno);
  constexpr int kBufferSize = 65536;
  auto* buffer = static_cast<unsigned char*>(LFFMPEG_av_malloc(kBufferSize));
  AVIOContext* made =
      buffer ? LFFMPEG_avio_alloc_context(buffer, kBufferSize, 0, reader.get(), ReadOutput, nullptr, SeekOutput)
             : nullptr;
  if (!made) {
    LFFMPEG_av_free(buffer);
    return AVERROR(ENOMEM);
  }
  // The context owns the reader from here on (CloseReader).
  (void)reader.release();
  *io = made;
  return 0;
}

int LFFMPEGOutputReadBack::CloseReader(AVFormatContext* context, AVIOContext* io) {
  if (!io) return 0;
  if (io->read_packet != ReadOutput) {
    // Not one of ours: what the context was given before closes it.
    const auto* self = context ? static_cast<const LFFMPEGOutputReadBack*>(context->opaque) : nullptr;
    return self && self->m_previousClose ? self->m_previousClose(context, io) : AVERROR(EINVAL);
  }
  delete static_cast<OutputReader*>(io->opaque);
  LFFMPEG_av_freep(&io->buffer);
  LFFMPEG_avio_context_free(&io);
  return 0;
}

void LFFMPEGOutputReadBack::CloseReaderNoResult(AVFormatContext* context, AVIOContext* io) {
  (void)CloseReader(context, io);
}

int LFFMPEG_avformat_alloc_output_context2(AVFormatContext** context, const char* muxer, const char* path) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_alloc_output_context2);
  return fn && context ? fn(context, nullptr, muxer, path) : -1;
}

int LFFMPEG_avcodec_parameters_copy(AVCodecParameters* to, const AVCodecParameters* from) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVCodec, avcodec_parameters_copy);
  return fn && to && from ? fn(to, from) : -1;
}

int LFFMPEG_avformat_write_header(AVFormatContext* context, AVDictionary** options) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_write_header);
  return fn && context ? fn(context, options) : -1;
}

int LFFMPEG_av_write_trailer(AVFormatContext* context) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, av_write_trailer);
  return fn && context ? fn(context) : -1;
}

int LFFMPEG_avformat_open_input(AVFormatContext** context, const char* url) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_open_input);
  return fn && context && url ? fn(context, url, nullptr, nullptr) : -1;
}

int LFFMPEG_avformat_find_stream_info(AVFormatContext* context) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_find_stream_info);
  return fn && context ? fn(context, nullptr) : -1;
}

namespace {

// How often a wait for an opening or for one of its reads looks whether
// it is to be left.
constexpr std::chrono::milliseconds kLeaveCheck{50};
// The reason of an opening its caller left.
const char* const kLeftReason = "its opening was cancelled";

double MonotonicSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The reads of an opening, made by a thread of their own: a read the medium
// does not answer within the bound is left to that thread, and the opening
// gives up on it. The thread keeps the state it shares (its own duplicate of
// the descriptor, the bytes it reads into) until its read ends; one that
// was not given up is idle between reads and is joined at the end.
class WatchedReads {
 public:
  explicit WatchedReads(int fd) {
    auto shared = std::make_shared<Shared>();
    shared->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (shared->fd == -1) return;
    try {
      m_thread = std::thread(Serve, shared);
    } catch (const std::system_error&) {
      return;
    }
    m_shared = shared;
  }
  ~WatchedReads() {
    End();
    if (m_thread.joinable()) m_thread.join();
  }
  WatchedReads(const WatchedReads&) = delete;
  WatchedReads& operator=(const WatchedReads&) = delete;

  bool IsRunning() const { return m_shared != nullptr; }

  // pread of size bytes at position into data; -1 with errno ETIMEDOUT when
  // no answer came within seconds, with ECANCELED as soon as left turns
  // true (the thread is given up in both cases).
  ssize_t Read(uint8_t* data, size_t size, int64_t position, double seconds, const std::atomic<bool>& left) {
    std::unique_lock<std::mutex> hold(m_shared->lock);
    m_shared->data.resize(size);
    m_shared->position = position;
    m_shared->asked = true;
    m_shared->answered = false;
    m_shared->changed.notify_all();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(seconds));
    while (!m_shared->answered) {
      const auto now = std::chrono::steady_clock::now();
      if (left || now >= end) {
        hold.unlock();
        End();
        m_thread.detach();
        errno = left ? ECANCELED : ETIMEDOUT;
        return -1;
      }
      m_shared->changed.wait_for(hold, std::min<std::chrono::steady_clock::duration>(end - now, kLeaveCheck));
    }
    const ssize_t n = m_shared->result;
    if (n > 0) memcpy(data, m_shared->data.data(), size_t(n));
    errno = m_shared->error;
    return n;
  }

  // Lets the thread end (once its read, if any, has).
  void End() {
    if (!m_shared) return;
    {
      std::lock_guard<std::mutex> hold(m_shared->lock);
      m_shared->ended = true;
      m_shared->changed.notify_all();
    }
    m_shared.reset();
  }

 private:
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    int fd = -1;
    bool asked = false, answered = false, ended = false;
    int64_t position = 0;
    std::vector<uint8_t> data;
    ssize_t result = 0;
    int error = 0;
    ~Shared() {
      if (fd != -1) ::close(fd);
    }
  };

  static void Serve(std::shared_ptr<Shared> shared) {
    std::unique_lock<std::mutex> hold(shared->lock);
    for (;;) {
      shared->changed.wait(hold, [&] { return shared->asked || shared->ended; });
      if (shared->ended) return;
      shared->asked = false;
      std::vector<uint8_t> data(shared->data.size());
      const int64_t position = shared->position;
      hold.unlock();
      ssize_t n;
      do {
        n = ::pread(shared->fd, data.data(), data.size(), off_t(position));
      } while (n < 0 && errno == EINTR);
      const int error = n < 0 ? errno : 0;
      hold.lock();
      shared->data.swap(data);
      shared->result = n;
      shared->error = error;
      shared->answered = true;
      shared->changed.notify_all();
    }
  }

  std::shared_ptr<Shared> m_shared;
  std::thread m_thread;
};

// The reader of a file the user named: the output reader's pread at a
// position of its own over the descriptor that was judged. While the file
// is being opened its reads are watched: the opening gives up when a read
// brings nothing for kLFFMPEGProbeSeconds (the medium stalled), when it
// has gone on for that long and read well past the file's size (a
// container reader swallowing endless bytes without a packet), and as soon
// as the one who waits for it left.
struct InputReader : OutputReader {
  bool opening = false;
  double start = 0;
  uint64_t bytesRead = 0;
  uint64_t byteLimit = kLFFMPEGProbeBytes;
  bool stalled = false;
  std::unique_ptr<WatchedReads> watched;
  std::string refusedName;  // the first name inside the file it did not open
  // Set by the caller that no longer waits for the opening.
  std::shared_ptr<std::atomic<bool>> left = std::make_shared<std::atomic<bool>>(false);

  bool IsLeft() const { return opening && *left; }
  bool IsTooLong() const {
    return opening &&
           (stalled || *left || (bytesRead > byteLimit && MonotonicSeconds() - start > kLFFMPEGProbeSeconds));
  }
  // Reads during the opening watched, after it as they come.
  ssize_t ReadAt(uint8_t* data, size_t size, int64_t at) {
    if (stalled || IsLeft()) {
      errno = stalled ? ETIMEDOUT : ECANCELED;
      return -1;
    }
    ssize_t n;
    if (opening && watched && watched->IsRunning()) {
      n = watched->Read(data, size, at, kLFFMPEGProbeSeconds, *left);
      if (n < 0 && errno == ETIMEDOUT) stalled = true;
    } else {
      do {
        n = ::pread(fd, data, size, off_t(at));
      } while (n < 0 && errno == EINTR);
    }
    if (n > 0) bytesRead += uint64_t(n);
    return n;
  }
  void EndOpening() {
    opening = false;
    watched.reset();
  }
};

int InterruptInput(void* opaque) { return opaque && static_cast<const InputReader*>(opaque)->IsTooLong() ? 1 : 0; }

int ReadInput(void* opaque, uint8_t* data, int size) {
  auto* reader = static_cast<InputReader*>(opaque);
  if (size <= 0) return 0;
  if (reader->IsTooLong()) return AVERROR_EXIT;
  const ssize_t n = reader->ReadAt(data, size_t(size), reader->position);
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  reader->position += n;
  return int(n);
}

// A file that is read is not growing: its size is told.
int64_t SeekInput(void* opaque, int64_t offset, int whence) {
  auto* reader = static_cast<InputReader*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat info;
    return fstat(reader->fd, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
  }
  return SeekOutput(static_cast<OutputReader*>(reader), offset, whence);
}

// libavformat's opening of a name a file holds (a playlist's entries, a
// movie's data references, ...): refused, the name kept for the reason.
int RefuseNamedInput(AVFormatContext* context, AVIOContext** io, const char* url, int /*flags*/,
                     AVDictionary** /*options*/) {
  if (io) *io = nullptr;
  auto* reader = context && context->pb && context->pb->read_packet == ReadInput
                     ? static_cast<InputReader*>(context->pb->opaque)
                     : nullptr;
  if (reader && reader->refusedName.empty() && url) reader->refusedName = url;
  return AVERROR(EPERM);
}

// Frees an AVIO context made over an InputReader, with its reader and its
// buffer.
void FreeInput(AVIOContext* io) {
  if (!io) return;
  delete static_cast<InputReader*>(io->opaque);
  LFFMPEG_av_freep(&io->buffer);
  LFFMPEG_avio_context_free(&io);
}

// Why the last openings of files by name failed (the few last names).
std::mutex gRefusalsLock;
std::vector<std::pair<std::string, std::string>> gRefusals;

void KeepRefusal(const std::string& path, const std::string& reason) {
  std::lock_guard<std::mutex> hold(gRefusalsLock);
  std::erase_if(gRefusals, [&](const auto& entry) { return entry.first == path; });
  if (reason.empty()) return;
  if (gRefusals.size() >= 16) gRefusals.erase(gRefusals.begin());
  gRefusals.emplace_back(path, reason);
}

// The file's name as a playlist or a list of files names it, for the
// reason: its last component.
std::string ShownName(const std::string& url) {
  const size_t slash = url.find_last_of('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

// Containers whose files are lists of other files (a playlist's segments,
// a presentation's parts, a session's network streams), by libavformat's
// name of their reader: refused as such, since none of those is opened.
bool IsListOfFiles(const AVInputFormat* format) {
  if (!format || !format->name) return false;
  for (const char* list : {"concat", "hls", "applehttp", "dash", "sdp"})
    if (strcmp(format->name, list) == 0) return true;
  return false;
}

// Opens the file fd (a judged regular file, closed here on failure) for
// libavformat; name guides the choice of container by its extension. left
// turns true when nobody waits for the opening any more.
int OpenJudgedInput(AVFormatContext** context, int fd, const char* name, std::string* reason,
                    const std::shared_ptr<std::atomic<bool>>& left) {
  auto open = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_open_input);
  auto probe = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, av_probe_input_buffer2);
  auto reader = std::make_unique<InputReader>();
  reader->fd = fd;
  if (!open || !probe) {
    if (reason) *reason = "the FFmpeg libraries are not loaded";
    return AVERROR(ENOSYS);
  }
  reader->opening = true;
  reader->start = MonotonicSeconds();
  reader->left = left;
  reader->watched = std::make_unique<WatchedReads>(fd);
  InputReader* own = reader.get();
  // The samples the file states must fit in it, before libavformat makes
  // room for each of them.
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    if (reason) *reason = strerror(error);
    return AVERROR(error);
  }
  reader->byteLimit = LFFMPEGOpeningByteLimit(uint64_t(info.st_size));
  std::string why;
  const LMovieRead readAt = [own](uint64_t offset, void* data, size_t count) {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = own->ReadAt(static_cast<uint8_t*>(data) + done, count - done, int64_t(offset + done));
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  };
  if (!LMovieSamplesFit(readAt, uint64_t(info.st_size), &why)) {
    if (reason) *reason = own->IsLeft() ? kLeftReason : why;
    return own->IsLeft() ? AVERROR_EXIT : AVERROR_INVALIDDATA;
  }
  if (own->stalled) {
    if (reason) *reason = "nothing could be read from it for " + std::to_string(int(kLFFMPEGProbeSeconds)) + " seconds";
    return AVERROR(ETIMEDOUT);
  }
  if (own->IsLeft()) {
    if (reason) *reason = kLeftReason;
    return AVERROR_EXIT;
  }
  constexpr int kBufferSize = 65536;
  AVFormatContext* made = LFFMPEG_avformat_alloc_context();
  char* noProtocol = made ? static_cast<char*>(LFFMPEG_av_malloc(1)) : nullptr;
  auto* buffer = noProtocol ? static_cast<unsigned char*>(LFFMPEG_av_malloc(kBufferSize)) : nullptr;
  AVIOContext* io =
      buffer ? LFFMPEG_avio_alloc_context(buffer, kBufferSize, 0, own, ReadInput, nullptr, SeekInput) : nullptr;
  if (!io) {
    LFFMPEG_av_free(buffer);
    LFFMPEG_av_free(noProtocol);
    LFFMPEG_avformat_free_context(made);
    if (reason) *reason = strerror(ENOMEM);
    return AVERROR(ENOMEM);
  }
  (void)reader.release();  // io's from here on (FreeInput)
  made->pb = io;
  made->flags |= AVFMT_FLAG_CUSTOM_IO;
  made->interrupt_callback.callback = InterruptInput;
  made->interrupt_callback.opaque = own;
  // libavformat reads the judged descriptor and opens nothing else: the
  // names a file holds (a list of files, a playlist's segments, a movie's
  // data references) would be opened by name, waiting for ever on a named
  // pipe or reading a device. Every such open goes through io_open, or,
  // for a list of files, through a context of its own that takes this
  // context's protocol list: an empty one admits none.
  *noProtocol = 0;
  made->protocol_whitelist = noProtocol;
  made->io_open = RefuseNamedInput;
  const auto fail = [&](int code, const AVInputFormat* format) {
    if (!reason) return;
    if (own->stalled)
      *reason = "nothing could be read from it for " + std::to_string(int(kLFFMPEGProbeSeconds)) + " seconds";
    else if (own->IsLeft())
      *reason = kLeftReason;
    else if (own->IsTooLong())
      *reason = "reading its streams took too long";
    else if (!own->refusedName.empty())
      *reason = "it names another file (\"" + ShownName(own->refusedName) + "\"), which is not opened";
    else if (IsListOfFiles(format))
      *reason = "it is a list of other files, which are not opened";
    else
      *reason = LFFMPEGErrorText("", code).substr(2);
  };
  const AVInputFormat* format = nullptr;
  // The container, probed as avformat_open_input does when it is not told
  // one: its name tells the reason of a list of files.
  const int score = probe(io, &format, name, made, 0, 0);
  int result = score;
  // A failed open frees the context but leaves its reader to us.
  if (result >= 0)
    result = open(&made, name, format, nullptr);
  else
    LFFMPEG_avformat_free_context(made);
  if (result >= 0) made->probe_score = score;
  if (result < 0) {
    fail(result, format);
    FreeInput(io);
    return result;
  }
  result = LFFMPEG_avformat_find_stream_info(made);
  if (result >= 0 && own->IsTooLong()) result = AVERROR_EXIT;
  if (result < 0) {
    fail(result, format);
    LFFMPEG_avformat_close_input(&made);
    return result;
  }
  // Reading and seeking after the open take the time they need.
  own->EndOpening();
  made->interrupt_callback.callback = nullptr;
  made->interrupt_callback.opaque = nullptr;
  *context = made;
  return 0;
}

// An opening's outcome, shared by the thread that opens and the caller that
// waits for it; whichever lets go last frees it. A caller that leaves sets
// left: the opening ends as soon as its reads and libavformat's interrupt
// callback see it, and closes what it opened itself.
struct Opening {
  std::mutex lock;
  std::condition_variable changed;
  std::shared_ptr<std::atomic<bool>> left = std::make_shared<std::atomic<bool>>(false);
  bool done = false;
  int result = 0;
  AVFormatContext* context = nullptr;
  std::string reason;
};

// Whether the caller is to leave an opening now: the job it runs under (an
// LThread's body: a player's opening, the recordings' duration reader; a
// progress window's task, whose look runs the window's session) is to stop,
// at a Cancel or at the program's end.
bool IsToLeave(LProcessInterface* job) { return job && job->IsToStop(); }

// OpenJudgedInput on a thread of its own: the caller waits for it only
// while its job is not to stop, and then leaves it at once (the thread is
// not joined), with the reason kLeftReason.
int OpenJudgedInputLeavable(AVFormatContext** context, int fd, const char* name, std::string* reason) {
  LProcessInterface* caller = LGetCurrentJob();
  if (IsToLeave(caller)) {
    ::close(fd);
    if (reason) *reason = kLeftReason;
    return AVERROR_EXIT;
  }
  auto opening = std::make_shared<Opening>();
  std::thread thread;
  try {
    thread = std::thread([opening, fd, shown = std::string(name ? name : "")] {
      AVFormatContext* made = nullptr;
      std::string why;
      const int result = OpenJudgedInput(&made, fd, shown.c_str(), &why, opening->left);
      std::unique_lock<std::mutex> hold(opening->lock);
      if (*opening->left) {
        hold.unlock();
        LFFMPEG_avformat_close_input(&made);
        return;
      }
      opening->result = result;
      opening->context = made;
      opening->reason = std::move(why);
      opening->done = true;
      opening->changed.notify_all();
    });
  } catch (const std::system_error&) {
    ::close(fd);
    if (reason) *reason = strerror(EAGAIN);
    return AVERROR(EAGAIN);
  }
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(opening->lock);
      if (opening->changed.wait_for(hold, kLeaveCheck, [&] { return opening->done; })) {
        *context = opening->context;
        if (reason) *reason = opening->reason;
        hold.unlock();
        // (Done: the thread only lets go of the state now.)
        thread.join();
        return opening->result;
      }
    }
    // (Asked without the lock: a window's job runs its session.)
    if (IsToLeave(caller)) {
      std::lock_guard<std::mutex> hold(opening->lock);
      if (!opening->done) {
        *opening->left = true;
        thread.detach();
        if (reason) *reason = kLeftReason;
        return AVERROR_EXIT;
      }
    }
  }
}

}  // namespace

void LFFMPEG_avformat_close_input(AVFormatContext** context) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_close_input);
  if (!fn || !context || !*context) return;
  // A reader of LFFMPEGOpenInputFile is the caller's, which libavformat
  // leaves open.
  AVIOContext* own = (*context)->pb && (*context)->pb->read_packet == ReadInput ? (*context)->pb : nullptr;
  fn(context);
  FreeInput(own);
}

int LFFMPEGOpenInputFile(AVFormatContext** context, const char* path, std::string* reason) {
  std::string why;
  if (reason) reason->clear();
  if (!context) return AVERROR(EINVAL);
  *context = nullptr;
  int result;
  if (!LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_open_input)) {
    why = "the FFmpeg libraries are not loaded";
    result = AVERROR(ENOSYS);
  } else {
    const int fd = LOpenNamedFileForReading(path, &why);
    result = fd == -1 ? AVERROR(errno) : OpenJudgedInputLeavable(context, fd, path, &why);
  }
  if (path) KeepRefusal(path, result < 0 ? why : std::string());
  if (reason) *reason = why;
  return result;
}

int LFFMPEGOpenInputDescriptor(AVFormatContext** context, int fd, const char* name, std::string* reason) {
  if (reason) reason->clear();
  if (!context) return AVERROR(EINVAL);
  *context = nullptr;
  // A reader of its own over what the descriptor has open, judged as a
  // file the user names is.
  const int own = LOpenNamedFileForReading(LFileDescriptorPath(fd).c_str(), reason);
  if (own == -1) return AVERROR(errno);
  return OpenJudgedInput(context, own, name ? name : "", reason, std::make_shared<std::atomic<bool>>(false));
}

std::string LFFMPEGOpenRefusal(const char* path) {
  std::lock_guard<std::mutex> hold(gRefusalsLock);
  for (const auto& entry : gRefusals)
    if (path && entry.first == path) return entry.second;
  return {};
}

std::string LFFMPEGOpenRefusalText(const char* path) {
  std::string text = LFFMPEGOpenRefusal(path);
  if (text.empty()) return text;
  if (text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text + ".";
}

int LFFMPEG_av_find_best_stream(AVFormatContext* context, AVMediaType type, const AVCodec** decoder) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, av_find_best_stream);
  return fn && context ? fn(context, type, -1, -1, decoder, 0) : -1;
}

SwsContext* LFFMPEG_sws_getContext(int srcWidth, int srcHeight, AVPixelFormat srcFormat, int dstWidth, int dstHeight,
                                   AVPixelFormat dstFormat, int flags) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGSWScale, sws_getContext);
  return fn ? fn(srcWidth, srcHeight, srcFormat, dstWidth, dstHeight, dstFormat, flags, nullptr, nullptr, nullptr)
            : nullptr;
}

void LFFMPEG_sws_freeContext(SwsContext* context) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGSWScale, sws_freeContext);
  if (fn && context) fn(context);
}

AVPacket* LFFMPEG_av_packet_alloc() {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  return library->av_packet_alloc ? library->av_packet_alloc() : nullptr;
}

void LFFMPEG_av_packet_free(AVPacket** packet) {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (library->av_packet_free && packet) library->av_packet_free(packet);
}

void LFFMPEG_av_free(void* block) {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (library->av_free) library->av_free(block);
}

void LFFMPEG_av_freep(void* pointerToBlock) {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (library->av_freep && pointerToBlock) library->av_freep(pointerToBlock);
}

AVFrame* LFFMPEG_av_frame_alloc() {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  return library->av_frame_alloc ? library->av_frame_alloc() : nullptr;
}

void LFFMPEG_av_frame_free(AVFrame** frame) {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (library->av_frame_free && frame) library->av_frame_free(frame);
}

int64_t LFFMPEG_av_rescale_q(int64_t value, AVRational from, AVRational to) {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!library->av_rescale_q || from.den == 0 || to.num == 0) return value;
  return library->av_rescale_q(value, from, to);
}

int64_t LFFMPEG_av_frame_get_best_effort_timestamp(const AVFrame* frame) {
  return frame ? frame->best_effort_timestamp : AV_NOPTS_VALUE;
}

bool LFFMPEGIsEncoderAvailable(int32_t codecId) {
  const int avId = LCodecIdToAVCodecID(codecId);
  if (avId == AV_CODEC_ID_NONE) return false;
  return LFFMPEG_avcodec_find_encoder(AVCodecID(avId)) != nullptr;
}
