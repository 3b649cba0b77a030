// Calls into FFmpeg that every user of the libraries shares.
//
// By-name calls look the function up in its library handle when called
// (dlsym with the exact name) and return a neutral result when the library
// or the function is missing: null, -1, or no call at all. Table calls use
// the bound entries of LFFMPEGLibrary and do nothing, or return -1, when the
// entry is null. Callers turn a neutral result into their own failure.
#pragma once

#include <cstdint>
#include <string>

#include "media/ffmpeg/ffmpeg_library.h"

// libavcodec
const AVCodec* LFFMPEG_avcodec_find_encoder(AVCodecID id);
const AVCodec* LFFMPEG_avcodec_find_decoder(AVCodecID id);
const AVCodec* LFFMPEG_avcodec_find_encoder_by_name(const char* name);
AVCodecContext* LFFMPEG_avcodec_alloc_context3(const AVCodec* codec);
void LFFMPEG_avcodec_free_context(AVCodecContext** context);
// Success (0) adds one to the running-codec count.
int LFFMPEG_avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options);
// Success (0) of a context that is open takes one from the running-codec
// count; -1 when the function is missing.
int LFFMPEG_avcodec_close(AVCodecContext* context);
// The picture size of a format (av_image_get_buffer_size with alignment 1);
// def when the function is missing or fails.
int LFFMPEG_avpicture_get_size(AVPixelFormat format, int width, int height, int def = 16384);
// FFmpeg's name of a codec ("" when the function is missing).
const char* LFFMPEG_avcodec_get_name(AVCodecID id);

// libavutil
AVRational LFFMPEG_av_d2q(double value, int max); // 0/1 when missing
// "what: reason" with libavutil's text of an error code ("error N" when the
// function is missing or does not know the code).
std::string LFFMPEGErrorText(const char* what, int code);
int LFFMPEG_av_dict_set(AVDictionary** dictionary, const char* key, const char* value, int flags);
void LFFMPEG_av_dict_free(AVDictionary** dictionary);
void* LFFMPEG_av_malloc(size_t size);
// Bytes per sample; 2 (16 bits) when the function is missing.
int LFFMPEG_av_get_bytes_per_sample(AVSampleFormat format);

// libavformat
AVFormatContext* LFFMPEG_avformat_alloc_context();
void LFFMPEG_avformat_free_context(AVFormatContext* context);
const AVOutputFormat* LFFMPEG_av_guess_format(const char* shortName, const char* fileName, const char* mimeType);
AVStream* LFFMPEG_avformat_new_stream(AVFormatContext* context, const AVCodec* codec);
// Copies the encoder's side data (rate-control buffer properties, ...) to
// the stream, which the muxers read when they write their header.
void LFFMPEGCopyCodedSideData(AVStream* stream, const AVCodecContext* context);
int LFFMPEG_avio_open(AVIOContext** io, const char* url, int flags);
AVIOContext* LFFMPEG_avio_alloc_context(unsigned char* buffer, int bufferSize, int writeFlag, void* opaque,
                                        int (*readPacket)(void*, uint8_t*, int),
                                        int (*writePacket)(void*, uint8_t*, int),
                                        int64_t (*seek)(void*, int64_t, int));
void LFFMPEG_avio_closep(AVIOContext** io);
void LFFMPEG_avio_flush(AVIOContext* io);
// Frees a context of avio_alloc_context (not its buffer) and sets it null.
void LFFMPEG_avio_context_free(AVIOContext** io);
// An output context for the named muxer; a negative code when none.
int LFFMPEG_avformat_alloc_output_context2(AVFormatContext** context, const char* muxer, const char* path);
int LFFMPEG_avcodec_parameters_copy(AVCodecParameters* to, const AVCodecParameters* from);
int LFFMPEG_avformat_write_header(AVFormatContext* context, AVDictionary** options);
int LFFMPEG_av_write_trailer(AVFormatContext* context); // -1 when missing
// Reading files: -1 when the function is missing (the context stays null).
int LFFMPEG_avformat_open_input(AVFormatContext** context, const char* url);
int LFFMPEG_avformat_find_stream_info(AVFormatContext* context);
void LFFMPEG_avformat_close_input(AVFormatContext** context);
// Opens a file the user named (LOpenNamedFileForReading: a regular file,
// never waiting for the other end of a named pipe) and reads its stream
// information. libavformat reads the descriptor that was judged, through a
// reader of its own, and never opens the name again (the name still guides
// the choice of container by its extension), nor any name the file holds
// (a list of files, a playlist's segments, a movie's data references): such
// a file is refused. A file of the movie-box family whose stated samples
// cannot fit in it is refused before libavformat reads it
// (media/ffmpeg/movie_samples.h). The open and the stream information stop
// when a read brings nothing for kLFFMPEGProbeSeconds (a medium that
// stalled), and when they have gone on for that long and read more than
// LFFMPEGOpeningByteLimit of the file's size (a container reader that
// swallows endless bytes without a packet would read on for ever
// otherwise); a slow medium that keeps delivering is waited for, however
// many fragments a file has.
// The opening runs on a thread of its own that nothing joins. Called under
// a job (LGetCurrentJob: an LThread's body, a progress window's task), it
// is left as soon as that job is to stop (a Cancel, the program's end): the
// call returns AVERROR_EXIT at once, with the reason "its opening was
// cancelled", and the opening ends by itself when its reads and
// libavformat next look (a read the medium never answers is left to a
// thread of its own), freeing what it made. 0 with *context open (closed with
// LFFMPEG_avformat_close_input, which ends the reader too); a negative code
// with *context null otherwise, reason (when given) saying why ("it names
// another file ("seg.ts"), which is not opened", "nothing could be read
// from it for 10 seconds", "it is a list of other files, which are not
// opened", ...).
inline constexpr double kLFFMPEGProbeSeconds = 10.0;
// The bytes an opening may read before it counts as swallowing endless
// ones: kLFFMPEGProbeSizeTimes times the file's size, which a reader of
// each fragment's index in turn (with its read-ahead and seeks back) stays
// within, and kLFFMPEGProbeBytes more for a small file.
inline constexpr uint64_t kLFFMPEGProbeBytes = uint64_t(32) << 20;
inline constexpr uint64_t kLFFMPEGProbeSizeTimes = 4;
inline constexpr uint64_t LFFMPEGOpeningByteLimit(uint64_t fileSize) {
  return fileSize > (UINT64_MAX - kLFFMPEGProbeBytes) / kLFFMPEGProbeSizeTimes
             ? UINT64_MAX
             : fileSize * kLFFMPEGProbeSizeTimes + kLFFMPEGProbeBytes;
}
int LFFMPEGOpenInputFile(AVFormatContext** context, const char* path, std::string* reason = nullptr);
// The same for a file open at fd (the caller keeps fd): what it has open is
// opened again for reading through /proc/self/fd and judged as a file the
// user names; name guides the choice of container. It runs on the calling
// thread and is never left: the program's own files (a recording read back,
// repaired, copied) are opened to the end, also on the way out.
int LFFMPEGOpenInputDescriptor(AVFormatContext** context, int fd, const char* name, std::string* reason = nullptr);
// Why the last LFFMPEGOpenInputFile of path failed, for a caller whose
// failure passed through layers that do not carry it (the player's and the
// trim dialog's boxes, the conversions); "" when it opened or was not tried.
std::string LFFMPEGOpenRefusal(const char* path);
// The same as a sentence for a box, under its own text: "It names another
// file ("seg.ts"), which is not opened."; "" when LFFMPEGOpenRefusal is.
std::string LFFMPEGOpenRefusalText(const char* path);
// The best stream of the type and its decoder; a negative code when none.
int LFFMPEG_av_find_best_stream(AVFormatContext* context, AVMediaType type, const AVCodec** decoder);

// libswscale
SwsContext* LFFMPEG_sws_getContext(int srcWidth, int srcHeight, AVPixelFormat srcFormat, int dstWidth, int dstHeight,
                                   AVPixelFormat dstFormat, int flags);
void LFFMPEG_sws_freeContext(SwsContext* context);

// Side data of a packet: a pointer into it and its size (null when absent),
// and new side data of size bytes to fill (null when it cannot be had).
const uint8_t* LFFMPEG_av_packet_get_side_data(const AVPacket* packet, AVPacketSideDataType type, size_t* size);
uint8_t* LFFMPEG_av_packet_new_side_data(AVPacket* packet, AVPacketSideDataType type, size_t size);

// Table calls.
AVPacket* LFFMPEG_av_packet_alloc();
void LFFMPEG_av_packet_free(AVPacket** packet);
void LFFMPEG_av_free(void* block);
void LFFMPEG_av_freep(void* pointerToBlock);
AVFrame* LFFMPEG_av_frame_alloc();
void LFFMPEG_av_frame_free(AVFrame** frame);
int64_t LFFMPEG_av_rescale_q(int64_t value, AVRational from, AVRational to); // value unchanged when missing
// The frame's best-effort time stamp (a field since FFmpeg 5).
int64_t LFFMPEG_av_frame_get_best_effort_timestamp(const AVFrame* frame);

// A muxer that reads back what it wrote (the MP4 muxer's fast start moves
// the index to the front so) opens its output's name again. A name in a
// folder another user can write may by then be that user's link or named
// pipe: the muxer would copy whatever the link names into the recording,
// or wait for ever on the pipe. Attached to a muxer's context, this object
// answers the muxer's open of its own output's name (the context's url,
// for reading) with a reader of the output's descriptor, and refuses every
// other name and every open for writing; no name is opened. The reader
// reads a duplicate of the descriptor with pread at a position of its own:
// the duplicate shares the writer's file offset, which it leaves alone.
// The object outlives the context's last write (av_write_trailer).
class LFFMPEGOutputReadBack {
 public:
  LFFMPEGOutputReadBack() = default;
  ~LFFMPEGOutputReadBack() { Close(); }
  LFFMPEGOutputReadBack(const LFFMPEGOutputReadBack&) = delete;
  LFFMPEGOutputReadBack& operator=(const LFFMPEGOutputReadBack&) = delete;

  // Takes over the context's open and close calls (io_open, and both
  // io_close2 and io_close: libavformat 59 calls the older io_close when it
  // is not its default) and its opaque; the url is the context's as it is
  // now. fd: the output's descriptor, open for reading (duplicated here;
  // the caller keeps its own). False when the descriptor cannot be
  // duplicated: the context then refuses every open.
  [[nodiscard]] bool Attach(AVFormatContext* context, int fd);
  // Closes the duplicate (a lock on the file goes with its last
  // descriptor); the context must not read back any more.
  void Close();

 private:
  static int Open(AVFormatContext* context, AVIOContext** io, const char* url, int flags, AVDictionary** options);
  static int CloseReader(AVFormatContext* context, AVIOContext* io);
  static void CloseReaderNoResult(AVFormatContext* context, AVIOContext* io);

  int m_fd = -1;
  std::string m_url;
  int (*m_previousClose)(AVFormatContext*, AVIOContext*) = nullptr;
};

// True when libavcodec has an encoder for one of our codec ids
// (media/ffmpeg/codec_id.h); false when the library is missing.
bool LFFMPEGIsEncoderAvailable(int32_t codecId);
