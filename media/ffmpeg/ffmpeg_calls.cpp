#include "media/ffmpeg/ffmpeg_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/files/output_file.h"
#include "media/ffmpeg/codec_id.h"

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

// The reader of a file the user named: the output reader's pread at a
// position of its own over the descriptor that was judged, and until when
// the open may read (0: no bound).
struct InputReader : OutputReader {
  double deadline = 0;
};

double MonotonicSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool PastDeadline(const InputReader* reader) { return reader->deadline > 0 && MonotonicSeconds() > reader->deadline; }

int InterruptInput(void* opaque) { return opaque && PastDeadline(static_cast<const InputReader*>(opaque)) ? 1 : 0; }

int ReadInput(void* opaque, uint8_t* data, int size) {
  auto* reader = static_cast<InputReader*>(opaque);
  if (PastDeadline(reader)) return AVERROR_EXIT;
  return ReadOutput(static_cast<OutputReader*>(reader), data, size);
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

// Frees an AVIO context made over an InputReader, with its reader and its
// buffer.
void FreeInput(AVIOContext* io) {
  if (!io) return;
  delete static_cast<InputReader*>(io->opaque);
  LFFMPEG_av_freep(&io->buffer);
  LFFMPEG_avio_context_free(&io);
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
  if (reason) reason->clear();
  if (!context) return AVERROR(EINVAL);
  *context = nullptr;
  auto open = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_open_input);
  if (!open) {
    if (reason) *reason = "the FFmpeg libraries are not loaded";
    return AVERROR(ENOSYS);
  }
  auto reader = std::make_unique<InputReader>();
  reader->fd = LOpenNamedFileForReading(path, reason);
  if (reader->fd == -1) return AVERROR(errno);
  reader->deadline = MonotonicSeconds() + kLFFMPEGProbeSeconds;
  constexpr int kBufferSize = 65536;
  AVFormatContext* made = LFFMPEG_avformat_alloc_context();
  auto* buffer = made ? static_cast<unsigned char*>(LFFMPEG_av_malloc(kBufferSize)) : nullptr;
  AVIOContext* io =
      buffer ? LFFMPEG_avio_alloc_context(buffer, kBufferSize, 0, reader.get(), ReadInput, nullptr, SeekInput)
             : nullptr;
  if (!io) {
    LFFMPEG_av_free(buffer);
    LFFMPEG_avformat_free_context(made);
    if (reason) *reason = strerror(ENOMEM);
    return AVERROR(ENOMEM);
  }
  InputReader* own = reader.release();  // io's from here on (FreeInput)
  made->pb = io;
  made->interrupt_callback.callback = InterruptInput;
  made->interrupt_callback.opaque = own;
  const auto why = [&](int code) {
    if (reason) *reason = PastDeadline(own) ? "reading its streams took too long" : LFFMPEGErrorText("", code).substr(2);
  };
  // A failed open frees the context but leaves its reader to us.
  int result = open(&made, path, nullptr, nullptr);
  if (result < 0) {
    why(result);
    FreeInput(io);
    return result;
  }
  result = LFFMPEG_avformat_find_stream_info(made);
  if (result >= 0 && PastDeadline(own)) result = AVERROR_EXIT;
  if (result < 0) {
    why(result);
    LFFMPEG_avformat_close_input(&made);
    return result;
  }
  // Reading and seeking after the open take the time they need.
  own->deadline = 0;
  made->interrupt_callback.callback = nullptr;
  made->interrupt_callback.opaque = nullptr;
  *context = made;
  return 0;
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
