// Reading media files through the FFmpeg libraries: the calls a reader makes
// by name, the queries on one stream of an opened file, and the decoder
// thread count.
//
// Every query is safe on a null context and on a stream index outside the
// file's streams; it then answers its default.
#pragma once

#include <cstdint>

#include "media/ffmpeg/ffmpeg_library.h"

// FFmpeg's "try again" status (AVERROR(EAGAIN) on Linux).
inline constexpr int kLFFMPEGTryAgain = AVERROR(EAGAIN);
// The duration of a stream that tells none, in milliseconds.
inline constexpr int64_t kLFFMPEGUnknownDurationMs = 0x7fffffff;

// By-name calls: -1, null or 0 when the function is missing.
int LFFMPEG_av_index_search_timestamp(AVStream* stream, int64_t timestamp, int flags);
int LFFMPEG_avformat_index_get_entries_count(const AVStream* stream);  // 0 when missing
const AVIndexEntry* LFFMPEG_avformat_index_get_entry(AVStream* stream, int index);
int LFFMPEG_av_add_index_entry(AVStream* stream, int64_t pos, int64_t timestamp, int size, int distance, int flags);
const AVDictionaryEntry* LFFMPEG_av_dict_get(const AVDictionary* dictionary, const char* key, int flags);
int LFFMPEG_av_frame_ref(AVFrame* to, const AVFrame* from);
int LFFMPEG_av_frame_is_writable(AVFrame* frame);  // 0 when missing
int LFFMPEG_av_frame_copy(AVFrame* to, const AVFrame* from);
int LFFMPEG_av_frame_copy_props(AVFrame* to, const AVFrame* from);
int LFFMPEG_av_seek_frame(AVFormatContext* context, int stream, int64_t timestamp, int flags);
void LFFMPEG_avcodec_flush_buffers(AVCodecContext* context);
int LFFMPEG_av_read_frame(AVFormatContext* context, AVPacket* packet);
void LFFMPEG_av_packet_unref(AVPacket* packet);
int LFFMPEG_av_packet_ref(AVPacket* to, const AVPacket* from);
int64_t LFFMPEG_av_rescale_rnd(int64_t a, int64_t b, int64_t c, AVRounding rounding);  // 0 when missing
// av_rescale_rnd on the product of the rationals: a x bq / cq.
int64_t LFFMPEG_av_rescale_q_rnd(int64_t a, AVRational bq, AVRational cq, AVRounding rounding);
// A decoder context of the stream's codec with the stream's parameters
// (avcodec_parameters_to_context); null when that fails. Not opened.
AVCodecContext* LFFMPEGMakeDecoderContext(const AVStream* stream, const AVCodec* codec);

// The best video stream (av_find_best_stream, video, no related stream, no
// decoder asked); -1 when none or on any failure.
int LFFMPEGFindBestVideoStream(AVFormatContext* context);
// Frame rate: an "avi" input's time base den / num; else the average rate,
// else the base rate, else 30.
double LFFMPEGGetStreamFrameRate(AVFormatContext* context, int stream);
// The stream's base rate (r_frame_rate), else 30.
double LFFMPEGGetStreamBaseFrameRate(AVFormatContext* context, int stream);
// The stream's sample aspect when both terms are set, else 1:1; reduced;
// 0:0 without a stream.
AVRational LFFMPEGGetStreamPixelAspect(AVFormatContext* context, int stream);
// Pixel aspect x width : height, reduced; 1:1 when a product is 0.
AVRational LFFMPEGGetStreamDisplayAspect(AVFormatContext* context, int stream, int width, int height);
// The stream duration rescaled to ms (rounded up), else the container's /
// 1000, else kLFFMPEGUnknownDurationMs.
int64_t LFFMPEGGetStreamDurationMs(AVFormatContext* context, int stream);
// Clockwise rotation of the pictures (0, 90, 180, 270): from the stream's
// display matrix, else its "rotate" tag, else 0.
int LFFMPEGGetStreamRotation(AVFormatContext* context, int stream);

// Decoder threads for a codec (AVCodecID): 1 when the free heap
// (LMemoryQueryFreeHeapSize, with its test seam) is below 700 MB or the codec
// is not MPEG-1/2 video, MPEG-4 part 2, H.263+ or H.264; else the processor
// count, lowered while other codecs run (by the calling thread's priority).
int LFFMPEGGetDecoderThreadCount(int avCodecId);
// Replaces the configured-processor count (tests); null restores sysconf.
using LFFMPEGProcessorCountQuery = int (*)();
void LFFMPEGSetProcessorCountQuery(LFFMPEGProcessorCountQuery query);
