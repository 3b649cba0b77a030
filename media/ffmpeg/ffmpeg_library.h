// The FFmpeg libraries, loaded at run time.
//
// The process keeps one table of library handles and entry points, created on
// first use under the global FFmpeg mutex and kept until the process ends (a
// failed load is not retried). The libraries are Debian's FFmpeg 5.1:
// libavutil.so.57, libswscale.so.6, libswresample.so.4, libavcodec.so.59 and
// libavformat.so.59, opened in that order with RTLD_LAZY | RTLD_LOCAL. They
// are looked for in one folder: the environment variable MOVRA_FFMPEG_DIR,
// else the folder given to LFFMPEGSetLibraryFolder, else the settings-store
// value "FFmpeg"/"LibraryFolder"; when none is set the system's library
// search finds them. A folder must be an absolute path. Nothing links against
// FFmpeg: the headers give the types and prototypes, the entry points are
// bound by name with dlsym.
//
// Each library is checked for the major version the headers carry; one of
// another major version is closed again. A missing library leaves only its
// own entries null, so the features that need another library keep working
// (scaling needs libavutil and libswscale alone). The 43 entries of the
// table are bound once; every other function is looked up by name when it is
// used (media/ffmpeg/ffmpeg_calls.h).
//
// The table holds the FFmpeg 5.1 entry points. Calls of the older API that
// 5.1 no longer has are made through their successors:
//   decoding video and audio      avcodec_send_packet + avcodec_receive_frame
//   encoding video and audio      avcodec_send_frame + avcodec_receive_packet
//   allocating and freeing frames av_frame_alloc, av_frame_free,
//                                 av_frame_unref (frame defaults)
//   best-effort time stamps       AVFrame::best_effort_timestamp
//   packets                       av_packet_alloc, av_packet_free,
//                                 av_packet_ref (copy), av_packet_unref (free)
//   pictures                      av_image_fill_arrays, av_image_copy
//   options                       av_opt_set_int
//   stream codec parameters       avcodec_parameters_from_context / _to_context
//   channel layouts and resampler av_channel_layout_default,
//                                 av_channel_layout_from_mask, swr_alloc_set_opts2
// Deinterlacing of pictures has no successor in libavcodec; the program's own
// deinterlacing node does that work.
#pragma once

#include <cstdint>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// The libraries of the table, in loading order.
enum LFFMPEGLibraryIndex : int {
  kLFFMPEGAVUtil = 0,
  kLFFMPEGSWScale = 1,
  kLFFMPEGSWResample = 2,
  kLFFMPEGAVCodec = 3,
  kLFFMPEGAVFormat = 4,
  kLFFMPEGLibraryCount = 5
};

// One entry of the table: its name and the library that holds it.
struct LFFMPEGEntryInfo {
  const char* name;
  int library;  // LFFMPEGLibraryIndex
};

inline constexpr int kLFFMPEGEntryCount = 43;

class LFFMPEGLibrary {
 public:
  using SwsGetContextFn = SwsContext* (*)(int, int, int, int, int, int, int, SwsFilter*, SwsFilter*, const double*);
  using SwsScaleFn = int (*)(SwsContext*, const uint8_t* const[], const int[], int, int, uint8_t* const[], const int[]);
  using SwsFreeContextFn = void (*)(SwsContext*);

  // The 43 bound entry points, in table order (LFFMPEGGetEntryInfo); each
  // null when its library or symbol is missing.
  decltype(&::av_read_frame) av_read_frame = nullptr;
  decltype(&::av_write_frame) av_write_frame = nullptr;
  decltype(&::av_interleaved_write_frame) av_interleaved_write_frame = nullptr;
  decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
  decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
  decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
  decltype(&::av_freep) av_freep = nullptr;
  decltype(&::av_free) av_free = nullptr;
  decltype(&::av_seek_frame) av_seek_frame = nullptr;
  decltype(&::avcodec_flush_buffers) avcodec_flush_buffers = nullptr;
  decltype(&::av_rescale) av_rescale = nullptr;
  decltype(&::av_rescale_rnd) av_rescale_rnd = nullptr;
  decltype(&::av_frame_free) av_frame_free = nullptr;
  decltype(&::swr_alloc) swr_alloc = nullptr;
  decltype(&::swr_alloc_set_opts2) swr_alloc_set_opts2 = nullptr;
  decltype(&::swr_init) swr_init = nullptr;
  decltype(&::swr_free) swr_free = nullptr;
  decltype(&::swr_convert) swr_convert = nullptr;
  decltype(&::av_samples_alloc) av_samples_alloc = nullptr;
  decltype(&::av_samples_get_buffer_size) av_samples_get_buffer_size = nullptr;
  decltype(&::av_get_alt_sample_fmt) av_get_alt_sample_fmt = nullptr;
  decltype(&::av_channel_layout_default) av_channel_layout_default = nullptr;
  decltype(&::av_channel_layout_from_mask) av_channel_layout_from_mask = nullptr;
  decltype(&::avcodec_send_frame) avcodec_send_frame = nullptr;
  decltype(&::avcodec_receive_packet) avcodec_receive_packet = nullptr;
  decltype(&::av_packet_ref) av_packet_ref = nullptr;
  decltype(&::av_packet_unref) av_packet_unref = nullptr;
  decltype(&::av_frame_unref) av_frame_unref = nullptr;
  decltype(&::avcodec_encode_subtitle) avcodec_encode_subtitle = nullptr;
  decltype(&::avcodec_decode_subtitle2) avcodec_decode_subtitle2 = nullptr;
  decltype(&::avsubtitle_free) avsubtitle_free = nullptr;
  SwsScaleFn sws_scale = nullptr;
  decltype(&::av_image_fill_arrays) av_image_fill_arrays = nullptr;
  decltype(&::av_image_copy) av_image_copy = nullptr;
  decltype(&::av_fast_realloc) av_fast_realloc = nullptr;
  decltype(&::av_rescale_q) av_rescale_q = nullptr;
  decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
  decltype(&::av_packet_free) av_packet_free = nullptr;
  decltype(&::av_opt_set_int) av_opt_set_int = nullptr;
  decltype(&::avcodec_parameters_from_context) avcodec_parameters_from_context = nullptr;
  decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context = nullptr;
  decltype(&::av_frame_get_buffer) av_frame_get_buffer = nullptr;
  decltype(&::av_packet_rescale_ts) av_packet_rescale_ts = nullptr;

  // Library handles; null when that library could not be loaded.
  void* avformat = nullptr;
  void* avcodec = nullptr;
  void* avutil = nullptr;
  void* swscale = nullptr;
  void* swresample = nullptr;

  // Why the first library failed to load ("" when every one loaded).
  char error[260] = {};

  // The process-wide table, created on first use; never null.
  static LFFMPEGLibrary* Get();

  // Looks an entry point up in a library handle by name; null when absent.
  static void* FindSymbol(void* library, const char* name);

  // The handle of a library by LFFMPEGLibraryIndex (null when not loaded or
  // the index is out of range).
  void* GetHandle(int library) const;
  // The entry at index 0..42 of the table (null when unbound or out of range).
  void* GetEntry(int index) const;
  // How many of the 43 entries are bound.
  int CountBoundEntries() const;

 private:
  void Load();
  void Bind();
};

// Name and library of table entry 0..42; null for another index.
const LFFMPEGEntryInfo* LFFMPEGGetEntryInfo(int index);
// The file name of a library by LFFMPEGLibraryIndex ("libavcodec.so.59"...),
// "" for another index.
const char* LFFMPEGGetLibraryFileName(int library);

// The global FFmpeg mutex (recursive): guards the creation of the table and
// the running-codec count.
std::recursive_mutex& LFFMPEGGetMutex();

// Folder holding the FFmpeg libraries; "" means the system's library search.
// Takes effect when the table is created, so it is set before the first use.
// Text longer than 259 bytes is refused (false); the folder in effect then
// stays as it was.
bool LFFMPEGSetLibraryFolder(const char* folder);

// The folder that the table is (or will be) loaded from, into 260 bytes.
void LFFMPEGGetLibraryFolder(char* out260);

// The settings-store place of the folder setting.
inline constexpr const char* kLFFMPEGFolderSection = "FFmpeg";
inline constexpr const char* kLFFMPEGFolderKey = "LibraryFolder";

// The running-codec count: codecs opened through LFFMPEG_avcodec_open2 and
// not yet closed, and encoders held by the video file writer. Changed under
// the global mutex.
int LFFMPEGGetRunningCodecCount();
void LFFMPEGAddRunningCodec(int delta);

// FFmpeg pixel format of our pixel format code, by name: codes 0..11 are
// B,G,R,A; B,G,R; RGB565; ARGB1555 (read as RGB555, the nearest FFmpeg has:
// bit 15 is ignored); RGB555; R,G,B,A; R,G,B; (none); YUYV 4:2:2; YUV 4:2:0;
// full-range YUV 4:2:0; NV12. Any other code gives -1 (AV_PIX_FMT_NONE).
int LImageFormatToAVPixelFormat(int code);
// Our pixel code of an FFmpeg pixel format: the reverse of the map above for
// YUV 4:2:0 (both ranges), YUYV, RGB24, BGR24, RGBA, BGRA, RGB565 and RGB555
// (which gives code 4, never 3); -1 for every other format, NV12 included.
int AVPixelFormatToLImageFormat(int format);

// sws_scale through the table: the number of output rows, or -1 when an
// argument, a first plane address or the bound function is missing.
int LFFMPEG_sws_scale(SwsContext* context, const uint8_t* const srcPlanes[], const int srcStrides[], int firstRow,
                      int rowCount, uint8_t* const dstPlanes[], const int dstStrides[]);

// The credit line registered with the about box at start-up.
extern const char* const kLFFMPEGCreditText;
