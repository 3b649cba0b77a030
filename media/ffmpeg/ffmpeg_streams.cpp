/*
 * Wraps FFmpeg calls on streams, packets and frames so that a missing function or a null object
 * gives a neutral answer, and works out facts about the streams of an open file. Some functions
 * are looked up by name on each call, the others are taken from the fields of the shared table.
 * Questions about a stream pass through StreamAt, which turns a null context or a bad index into
 * null, and each caller then returns its own default. The decoder thread count stands apart: it
 * weighs free memory, codec, processors, running codecs and the caller's priority.
 */
#include "media/ffmpeg/ffmpeg_streams.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <numeric>

#include "core/base/memory.h"
#include "core/threads/thread.h"
#include "media/ffmpeg/ffmpeg_calls.h"

extern "C" {
#include <libavutil/display.h>
}

namespace {

// Null when the library is not loaded or lacks the symbol, so each caller tests the result before
// calling it.
template <typename Fn>
Fn Lookup(int library, const char* name) {
  return reinterpret_cast<Fn>(LFFMPEGLibrary::FindSymbol(LFFMPEGLibrary::Get()->GetHandle(library), name));
}

// Takes the pointer type and the symbol text from one name, so the two cannot differ. The function
// appears only inside decltype, which creates no link dependency.
#define LFFMPEG_LOOKUP(library, function) Lookup<decltype(&::function)>(library, #function)

AVStream* StreamAt(AVFormatContext* context, int stream) {
  if (!context || stream < 0 || unsigned(stream) >= context->nb_streams) return nullptr;
  return context->streams[stream];
}

// Divides in 64 bits before narrowing to int: 1920/1080 has the divisor 120 and becomes 16/9. For
// 0/0 the divisor is 0 and the division is skipped.
AVRational Reduce(int64_t num, int64_t den) {
  const int64_t g = std::gcd(num, den);
  if (g > 1) {
    num /= g;
    den /= g;
  }
  return AVRational{int(num), int(den)};
}

// Null means that the system is asked for the processor count. It is atomic so that it can be set
// while another thread reads it.
std::atomic<LFFMPEGProcessorCountQuery> g_processorQuery{nullptr};

}  // namespace

int LFFMPEG_av_index_search_timestamp(AVStream* stream, int64_t timestamp, int flags) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, av_index_search_timestamp);
  return fn && stream ? fn(stream, timestamp, flags) : -1;
}

int LFFMPEG_avformat_index_get_entries_count(const AVStream* stream) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_index_get_entries_count);
  return fn && stream ? fn(stream) : 0;
}

const AVIndexEntry* LFFMPEG_avformat_index_get_entry(AVStream* stream, int index) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, avformat_index_get_entry);
  return fn && stream ? fn(stream, index) : nullptr;
}

int LFFMPEG_av_add_index_entry(AVStream* stream, int64_t pos, int64_t timestamp, int size, int distance, int flags) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, av_add_index_entry);
  return fn && stream ? fn(stream, pos, timestamp, size, distance, flags) : -1;
}

// Searches from the start of the dictionary, so it returns the first match only.
const AVDictionaryEntry* LFFMPEG_av_dict_get(const AVDictionary* dictionary, const char* key, int flags) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_dict_get);
  return fn && dictionary ? fn(dictionary, key, nullptr, flags) : nullptr;
}

int LFFMPEG_av_frame_ref(AVFrame* to, const AVFrame* from) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_frame_ref);
  return fn && to && from ? fn(to, from) : -1;
}

// Without the function or a frame the answer is 0, which means not writable.
int LFFMPEG_av_frame_is_writable(AVFrame* frame) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_frame_is_writable);
  return fn && frame ? fn(frame) : 0;
}

int LFFMPEG_av_frame_copy(AVFrame* to, const AVFrame* from) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_frame_copy);
  return fn && to && from ? fn(to, from) : -1;
}

int LFFMPEG_av_frame_copy_props(AVFrame* to, const AVFrame* from) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_frame_copy_props);
  return fn && to && from ? fn(to, from) : -1;
}

int LFFMPEG_av_seek_frame(AVFormatContext* context, int stream, int64_t timestamp, int flags) {
  auto fn = LFFMPEGLibrary::Get()->av_seek_frame;
  return fn && context ? fn(context, stream, timestamp, flags) : -1;
}

void LFFMPEG_avcodec_flush_buffers(AVCodecContext* context) {
  auto fn = LFFMPEGLibrary::Get()->avcodec_flush_buffers;
  if (fn && context) fn(context);
}

int LFFMPEG_av_read_frame(AVFormatContext* context, AVPacket* packet) {
  auto fn = LFFMPEGLibrary::Get()->av_read_frame;
  return fn && context && packet ? fn(context, packet) : -1;
}

void LFFMPEG_av_packet_unref(AVPacket* packet) {
  auto fn = LFFMPEGLibrary::Get()->av_packet_unref;
  if (fn && packet) fn(packet);
}

int LFFMPEG_av_packet_ref(AVPacket* to, const AVPacket* from) {
  auto fn = LFFMPEGLibrary::Get()->av_packet_ref;
  return fn && to && from ? fn(to, from) : -1;
}

int64_t LFFMPEG_av_rescale_rnd(int64_t a, int64_t b, int64_t c, AVRounding rounding) {
  auto fn = LFFMPEGLibrary::Get()->av_rescale_rnd;
  return fn ? fn(a, b, c, rounding) : 0;
}

// Cross-multiplies the time bases in 64 bits: 90000 ticks of 1/90000 in units of 1/1000 are 90000
// * 1000 / 90000 = 1000. Without the table entry the result is 0.
int64_t LFFMPEG_av_rescale_q_rnd(int64_t a, AVRational bq, AVRational cq, AVRounding rounding) {
  return LFFMPEG_av_rescale_rnd(a, int64_t(bq.num) * cq.den, int64_t(cq.num) * bq.den, rounding);
}

// Returns a context that is filled in but not yet opened; the caller owns it.
AVCodecContext* LFFMPEGMakeDecoderContext(const AVStream* stream, const AVCodec* codec) {
  auto toContext = LFFMPEGLibrary::Get()->avcodec_parameters_to_context;
  if (!stream || !codec || !toContext) return nullptr;
  AVCodecContext* context = LFFMPEG_avcodec_alloc_context3(codec);
  // A failed copy frees the context and sets it to null, so the next line is skipped and null is
  // returned.
  if (context && toContext(context, stream->codecpar) < 0) LFFMPEG_avcodec_free_context(&context);
  // The codec parameters carry no time base, so the decoder is told separately which unit the
  // packet times use.
  if (context) context->pkt_timebase = stream->time_base;
  return context;
}

int LFFMPEGFindBestVideoStream(AVFormatContext* context) {
  auto fn = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, av_find_best_stream);
  if (!fn || !context) return -1;
  const int index = fn(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // FFmpeg reports failure with various negative codes; all of them become -1 here.
  return index < 0 || unsigned(index) >= context->nb_streams ? -1 : index;
}

double LFFMPEGGetStreamFrameRate(AVFormatContext* context, int index) {
  const AVStream* stream = StreamAt(context, index);
  if (!stream) return 30.0;
  // For AVI the time base is taken as the length of one frame, so 1/25 gives 25 frames per second.
  // Other files use the average rate first, then the base rate; 30000/1001 gives about 29.97.
  if (context->iformat && strcmp(context->iformat->name, "avi") == 0 && stream->time_base.num && stream->time_base.den)
    return double(stream->time_base.den) / stream->time_base.num;
  if (stream->avg_frame_rate.num && stream->avg_frame_rate.den)
    return double(stream->avg_frame_rate.num) / stream->avg_frame_rate.den;
  if (stream->r_frame_rate.num && stream->r_frame_rate.den)
    return double(stream->r_frame_rate.num) / stream->r_frame_rate.den;
  return 30.0;
}

double LFFMPEGGetStreamBaseFrameRate(AVFormatContext* context, int index) {
  const AVStream* stream = StreamAt(context, index);
  if (stream && stream->r_frame_rate.num && stream->r_frame_rate.den)
    return double(stream->r_frame_rate.num) / stream->r_frame_rate.den;
  return 30.0;
}

// The container's value goes before the codec's, and square pixels are assumed when neither is
// positive. 0/0 is returned only when there is no such stream.
AVRational LFFMPEGGetStreamPixelAspect(AVFormatContext* context, int index) {
  const AVStream* stream = StreamAt(context, index);
  if (!stream) return AVRational{0, 0};
  AVRational aspect = stream->sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = stream->codecpar->sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  return Reduce(aspect.num, aspect.den);
}

// A 720x576 picture with 16:15 pixels gives 11520/8640, which reduces to 4/3. A missing stream
// arrives as 0/0 and ends as 1/1.
AVRational LFFMPEGGetStreamDisplayAspect(AVFormatContext* context, int index, int width, int height) {
  const AVRational pixel = LFFMPEGGetStreamPixelAspect(context, index);
  const int64_t num = int64_t(pixel.num) * width, den = int64_t(pixel.den) * height;
  if (num <= 0 || den <= 0) return AVRational{1, 1};
  return Reduce(num, den);
}

int64_t LFFMPEGGetStreamDurationMs(AVFormatContext* context, int index) {
  const AVStream* stream = StreamAt(context, index);
  if (!stream) return kLFFMPEGUnknownDurationMs;
  if (stream->duration != 0 && stream->duration != AV_NOPTS_VALUE) {
    // Without a time base the duration is taken as microseconds.
    if (stream->time_base.num == 0 || stream->time_base.den == 0) return stream->duration / 1000;
    // Rounding up keeps a very short stream from getting length 0: one tick of 1/90000 s counts as
    // 1 ms.
    return LFFMPEG_av_rescale_q_rnd(stream->duration, stream->time_base, AVRational{1, 1000}, AV_ROUND_UP);
  }
  // The duration of the whole file is in microseconds.
  if (context->duration != AV_NOPTS_VALUE) return context->duration / 1000;
  return kLFFMPEGUnknownDurationMs;
}

int LFFMPEGGetStreamRotation(AVFormatContext* context, int index) {
  AVStream* stream = StreamAt(context, index);
  if (!stream) return 0;
  auto sideData = LFFMPEG_LOOKUP(kLFFMPEGAVFormat, av_stream_get_side_data);
  auto rotation = LFFMPEG_LOOKUP(kLFFMPEGAVUtil, av_display_rotation_get);
  if (sideData && rotation) {
    size_t size = 0;
    const uint8_t* matrix = sideData(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix has nine 32-bit values, so at least 36 bytes are needed before it may be read.
    if (matrix && size >= 9 * sizeof(int32_t)) {
      // The matrix turns counter-clockwise; pictures are turned clockwise.
      const double angle = -rotation(reinterpret_cast<const int32_t*>(matrix));
      if (std::isfinite(angle)) {
        // The remainder keeps its sign in C++, so -90 needs the 360 added to become 270. A matrix
        // with another angle gives 0, and the tag is not consulted.
        int degrees = int(std::lround(angle)) % 360;
        if (degrees < 0) degrees += 360;
        return degrees == 90 || degrees == 180 || degrees == 270 ? degrees : 0;
      }
    }
  }
  // Reached when no usable matrix was found. Only the exact texts "90", "180" and "270" count.
  const AVDictionaryEntry* tag = LFFMPEG_av_dict_get(stream->metadata, "rotate", AV_DICT_MATCH_CASE);
  if (!tag || !tag->value) return 0;
  if (strcmp(tag->value, "90") == 0) return 90;
  if (strcmp(tag->value, "180") == 0) return 180;
  if (strcmp(tag->value, "270") == 0) return 270;
  return 0;
}

void LFFMPEGSetProcessorCountQuery(LFFMPEGProcessorCountQuery query) { g_processorQuery.store(query); }

// Low memory (below 700 * 1024 * 1024 bytes) and codecs outside the list get one thread, whatever
// the rest would give.
int LFFMPEGGetDecoderThreadCount(int avCodecId) {
  if (LMemoryQueryFreeHeapSize() < 734003200ull) return 1;
  if (avCodecId != AV_CODEC_ID_MPEG1VIDEO && avCodecId != AV_CODEC_ID_MPEG2VIDEO && avCodecId != AV_CODEC_ID_MPEG4 &&
      avCodecId != AV_CODEC_ID_H263P && avCodecId != AV_CODEC_ID_H264)
    return 1;
  LFFMPEGProcessorCountQuery query = g_processorQuery.load();
  int n = query ? query() : int(sysconf(_SC_NPROCESSORS_CONF));
  if (n < 1) n = 1;
  // The mutex is recursive, so the count can be read while it is held here.
  std::lock_guard<std::recursive_mutex> lock(LFFMPEGGetMutex());
  const int running = LFFMPEGGetRunningCodecCount();
  if (running == 0) return n;
  const int floor = avCodecId == AV_CODEC_ID_MPEG4 ? 2 : 1;
  const int p = LGetThreadPriority(pthread_self());
  // With 8 processors and one codec running, a priority below 20 gives 4 threads and a higher one
  // 7. The floor matters on small machines: with one processor both formulas give 0.
  if (running == 1) return std::max(floor, p < 20 ? n / 2 : n - 1);
  // From two running codecs on, 8 processors give 4 threads at priority 20 or above, otherwise
  // just the floor.
  return p >= 20 ? std::max(floor, n / 2) : floor;
}
