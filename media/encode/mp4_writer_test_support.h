// Test support of the MP4/MOV writer tests: real encoded packets from
// libavcodec's encoders (libx264, libx265, mpeg4, aac) through the FFmpeg
// library binding, and small helpers to run the FFmpeg programs and our box
// reader on the files written.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/testing/test_support.h"
#include "media/encode/encoded_packet.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "media/encode/mp4_movie_box.h"

// An owning copy of one encoded packet, so it outlives the encoder's own packet. pts and dts count
// units of timeBaseNum/timeBaseDen seconds: pts 15 at 1/30 is half a second.
struct LTestPacket {
  int64_t pts = kLNoTimeStamp;
  int64_t dts = kLNoTimeStamp;
  int timeBaseNum = 1;
  int timeBaseDen = 1;
  int flags = 0;
  std::vector<uint8_t> data;

  void CopyTo(LEncodedPacket& packet) const {
    packet.Reset();
    packet.pts = pts;
    packet.dts = dts;
    packet.timeBaseNum = timeBaseNum;
    packet.timeBaseDen = timeBaseDen;
    packet.flags = flags;
    packet.SetData(data.data(), int(data.size()));
  }
};

// Packets stand in the order the encoder returned them, which is decoding order; with B-frames
// their pts can go back and forth. The audio encoding leaves elementary empty.
struct LTestStream {
  std::vector<LTestPacket> packets;
  std::vector<uint8_t> config;      // extradata as the encoder gave it
  std::vector<uint8_t> elementary;  // Annex B: extradata + packets (video)
};

// Annex B access unit -> 4-byte length-prefixed NAL units.
inline std::vector<uint8_t> LTestAnnexBToLengthPrefixed(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  for (const LMP4NalUnit& unit : LMP4SplitAnnexB(in.data(), int(in.size()))) {
    uint32_t n = uint32_t(unit.size);
    // The length goes out high byte first: a unit of 300 bytes (0x12C) is preceded by 00 00 01 2C.
    uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    out.insert(out.end(), len, len + 4);
    out.insert(out.end(), unit.data, unit.data + unit.size);
  }
  return out;
}

struct LTestVideoOptions {
  const char* encoder = "libx264";
  int width = 160;
  int height = 96;
  int frames = 30;
  int timeBaseNum = 1;  // stamps of the frames
  int timeBaseDen = 30;
  int maxBFrames = 2;
  int gop = 12;
  // Counted in the time base above. When not empty it needs at least `frames` entries, since each
  // frame index is looked up in it.
  std::vector<int64_t> stamps;  // frame stamps; empty: 0, 1, 2...
  // Not tied to the encoder's name: for mpeg4, whose packets hold no NAL units, the caller has to
  // turn it off.
  bool lengthPrefixed = true;   // convert Annex B packets (H.264, HEVC)
};

// Encodes a moving test pattern. False when the encoder is missing.
inline bool LTestEncodeVideo(const LTestVideoOptions& o, LTestStream& out) {
  LFFMPEGLibrary* lib = LFFMPEGLibrary::Get();
  const AVCodec* codec = LFFMPEG_avcodec_find_encoder_by_name(o.encoder);
  if (!lib || !codec || !lib->av_frame_alloc || !lib->avcodec_send_frame) return false;
  AVCodecContext* ctx = LFFMPEG_avcodec_alloc_context3(codec);
  if (!ctx) return false;
  ctx->width = o.width;
  ctx->height = o.height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{o.timeBaseNum, o.timeBaseDen};
  // The inverse of the time base, one frame per tick: 1/30 gives 30 frames a second. Custom stamps
  // may space the frames differently.
  ctx->framerate = AVRational{o.timeBaseDen, o.timeBaseNum};
  ctx->gop_size = o.gop;
  ctx->max_b_frames = o.maxBFrames;
  ctx->thread_count = 1;
  // Has to be set before the open. It makes the encoder put its parameter sets into extradata
  // instead of repeating them in the packets, and config is filled from there.
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (strcmp(o.encoder, "mpeg4") == 0) ctx->bit_rate = 400000;
  AVDictionary* options = nullptr;
  if (strcmp(o.encoder, "libx264") == 0) LFFMPEG_av_dict_set(&options, "preset", "ultrafast", 0);
  if (strcmp(o.encoder, "libx265") == 0) {
    LFFMPEG_av_dict_set(&options, "preset", "ultrafast", 0);
    LFFMPEG_av_dict_set(&options, "x265-params", "log-level=error:frame-threads=1:pools=none", 0);
  }
  int r = LFFMPEG_avcodec_open2(ctx, codec, &options);
  // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed whether or
  // not the open worked.
  LFFMPEG_av_dict_free(&options);
  if (r < 0) {
    LFFMPEG_avcodec_free_context(&ctx);
    return false;
  }
  // Cleared only once the encoder is open; a false return before this point leaves the caller's
  // stream as it was.
  out = LTestStream{};
  if (ctx->extradata_size > 0) out.config.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
  // The packets carry no parameter sets of their own under the global header flag, so a decoder
  // needs these bytes first.
  out.elementary = out.config;

  AVFrame* frame = lib->av_frame_alloc();
  AVPacket* pkt = lib->av_packet_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = o.width;
  frame->height = o.height;
  // Allocates from the format and size set just above, so those come first. Rows may be padded,
  // which is why the fill loops step by linesize and not by width.
  lib->av_frame_get_buffer(frame, 0);

  // Takes packets until the encoder has none ready. One frame sent can yield no packet, while
  // B-frames are being held back, or several.
  auto receive = [&]() {
    while (lib->avcodec_receive_packet(ctx, pkt) == 0) {
      LTestPacket p;
      p.pts = pkt->pts;
      p.dts = pkt->dts;
      p.timeBaseNum = o.timeBaseNum;
      p.timeBaseDen = o.timeBaseDen;
      p.flags = (pkt->flags & AV_PKT_FLAG_KEY) ? kLPacketFlagKey : 0;
      // Copied before the unref below gives the encoder's buffer up. The elementary stream takes
      // these bytes as they came, and only the packet's copy is converted.
      std::vector<uint8_t> bytes(pkt->data, pkt->data + pkt->size);
      out.elementary.insert(out.elementary.end(), bytes.begin(), bytes.end());
      p.data = o.lengthPrefixed ? LTestAnnexBToLengthPrefixed(bytes) : bytes;
      out.packets.push_back(std::move(p));
      lib->av_packet_unref(pkt);
    }
  };
  for (int i = 0; i < o.frames; i++) {
    // Brightness rises by 5 per frame and wraps at 256: x=10, y=4 in frame 2 gives 30+8+10 = 48.
    for (int y = 0; y < o.height; y++)
      for (int x = 0; x < o.width; x++)
        frame->data[0][y * frame->linesize[0] + x] = uint8_t((x * 3 + y * 2 + i * 5) & 0xFF);
    // 4:2:0 chroma planes have half the width and height. The values stay within 128..159 in the
    // first and 96..159 in the second.
    for (int y = 0; y < o.height / 2; y++)
      for (int x = 0; x < o.width / 2; x++) {
        frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + ((x + i) & 31));
        frame->data[2][y * frame->linesize[2] + x] = uint8_t(96 + ((y * 2 + i) & 63));
      }
    frame->pts = o.stamps.empty() ? i : o.stamps[size_t(i)];
    lib->avcodec_send_frame(ctx, frame);
    receive();
  }
  // A null frame starts the drain: the packets still held for reordering come out now, and without
  // it the end of the stream would be missing.
  lib->avcodec_send_frame(ctx, nullptr);
  receive();
  lib->av_packet_free(&pkt);
  lib->av_frame_free(&frame);
  LFFMPEG_avcodec_free_context(&ctx);
  return !out.packets.empty();
}

// AAC of a 440 Hz tone (stereo), `frames` coded frames of 1024 samples.
inline bool LTestEncodeAAC(int sampleRate, int codedFrames, LTestStream& out, const char* encoder = "aac") {
  LFFMPEGLibrary* lib = LFFMPEGLibrary::Get();
  const AVCodec* codec = LFFMPEG_avcodec_find_encoder_by_name(encoder);
  if (!lib || !codec || !lib->av_channel_layout_default) return false;
  AVCodecContext* ctx = LFFMPEG_avcodec_alloc_context3(codec);
  ctx->sample_rate = sampleRate;
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  // Both formats are planar, one data plane per channel. The choice made here also decides the
  // frame's format and which branch of the fill loop writes the samples.
  if (strcmp(encoder, "libmp3lame") == 0) ctx->sample_fmt = AV_SAMPLE_FMT_S16P;
  lib->av_channel_layout_default(&ctx->ch_layout, 2);
  ctx->bit_rate = 128000;
  ctx->time_base = AVRational{1, sampleRate};
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (LFFMPEG_avcodec_open2(ctx, codec, nullptr) < 0) {
    LFFMPEG_avcodec_free_context(&ctx);
    return false;
  }
  out = LTestStream{};
  if (ctx->extradata_size > 0) out.config.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
  // Known only after the open. Encoders with a fixed frame size report it here, and zero means
  // that they set none.
  int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
  AVFrame* frame = lib->av_frame_alloc();
  AVPacket* pkt = lib->av_packet_alloc();
  frame->format = ctx->sample_fmt;
  frame->nb_samples = frameSize;
  frame->sample_rate = sampleRate;
  lib->av_channel_layout_default(&frame->ch_layout, 2);
  lib->av_frame_get_buffer(frame, 0);
  auto receive = [&]() {
    while (lib->avcodec_receive_packet(ctx, pkt) == 0) {
      LTestPacket p;
      p.pts = pkt->pts;
      p.dts = pkt->dts;
      p.timeBaseNum = 1;
      p.timeBaseDen = sampleRate;
      // Set whatever the encoder's own flags say, as each audio packet counts as a sync point.
      p.flags = kLPacketFlagKey;
      p.data.assign(pkt->data, pkt->data + pkt->size);
      out.packets.push_back(std::move(p));
      lib->av_packet_unref(pkt);
    }
  };
  int64_t n = 0;
  for (int f = 0; f < codedFrames; f++) {
    for (int c = 0; c < 2; c++)
      for (int i = 0; i < frameSize; i++) {
        // The phase runs on from n, so the tone has no jump between frames. The peak of 0.4
        // becomes 13106 in 16-bit samples.
        double v = 0.4 * sin(2 * M_PI * 440.0 * double(n + i) / sampleRate);
        if (ctx->sample_fmt == AV_SAMPLE_FMT_S16P)
          reinterpret_cast<int16_t*>(frame->data[c])[i] = int16_t(v * 32767);
        else
          reinterpret_cast<float*>(frame->data[c])[i] = float(v);
      }
    // Stamps count samples: with 1024 per frame the second frame is at 1024, about 21.3 ms at
    // 48000 Hz.
    frame->pts = n;
    n += frameSize;
    lib->avcodec_send_frame(ctx, frame);
    receive();
  }
  // Drains the encoder's delay, so there can be more packets than codedFrames.
  lib->avcodec_send_frame(ctx, nullptr);
  receive();
  lib->av_packet_free(&pkt);
  lib->av_frame_free(&frame);
  LFFMPEG_avcodec_free_context(&ctx);
  return !out.packets.empty();
}

// LTestEncodeVideo in a child process that ends with _exit, for encoders
// that leave memory behind on purpose at exit (libx265's pools); the stream
// comes back through a file.
inline bool LTestEncodeVideoInChild(const LTestVideoOptions& o, LTestStream& out, const std::string& scratch) {
  // The child writes the scratch file and the parent reads it once the child has ended. The file
  // stays behind for the caller to remove.
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    LTestStream s;
    bool ok = LTestEncodeVideo(o, s);
    FILE* f = ok ? fopen(scratch.c_str(), "wb") : nullptr;
    if (!f) _exit(1);
    // Each byte vector is written as a 64-bit length and then its bytes. The integers are raw, in
    // the machine's own layout, and the reads below must keep the same order and widths.
    auto put = [&](const std::vector<uint8_t>& v) {
      uint64_t n = v.size();
      fwrite(&n, sizeof n, 1, f);
      fwrite(v.data(), 1, v.size(), f);
    };
    put(s.config);
    put(s.elementary);
    uint64_t count = s.packets.size();
    fwrite(&count, sizeof count, 1, f);
    for (const LTestPacket& p : s.packets) {
      int64_t head[2] = {p.pts, p.dts};
      int32_t more[3] = {p.timeBaseNum, p.timeBaseDen, p.flags};
      fwrite(head, sizeof head, 1, f);
      fwrite(more, sizeof more, 1, f);
      put(p.data);
    }
    // _exit flushes no stdio buffers, so fclose has to come first; its result turns a failed last
    // write, such as on a full disk, into exit status 1.
    _exit(fclose(f) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has not exited in this sense and counts as a failure too. The
  // caller's stream is still untouched here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  FILE* f = fopen(scratch.c_str(), "rb");
  if (!f) return false;
  bool ok = true;
  auto get = [&](std::vector<uint8_t>& v) {
    uint64_t n = 0;
    // The limit of 1 GiB keeps a damaged length from causing a huge allocation. Once ok is false,
    // later calls read nothing and just empty their vector.
    ok = ok && fread(&n, sizeof n, 1, f) == 1 && n < (uint64_t(1) << 30);
    v.resize(ok ? size_t(n) : 0);
    ok = ok && (n == 0 || fread(v.data(), 1, size_t(n), f) == n);
  };
  out = LTestStream{};
  get(out.config);
  get(out.elementary);
  uint64_t count = 0;
  ok = ok && fread(&count, sizeof count, 1, f) == 1;
  for (uint64_t i = 0; ok && i < count; i++) {
    LTestPacket p;
    int64_t head[2];
    int32_t more[3];
    ok = fread(head, sizeof head, 1, f) == 1 && fread(more, sizeof more, 1, f) == 1;
    p.pts = head[0];
    p.dts = head[1];
    p.timeBaseNum = more[0];
    p.timeBaseDen = more[1];
    p.flags = more[2];
    get(p.data);
    out.packets.push_back(std::move(p));
  }
  fclose(f);
  // On false, out may hold the part of the stream read so far.
  return ok && !out.packets.empty();
}

// Output of a command line (stdout; stderr appended when asked).
inline std::string LTestRun(const std::string& command, int* status = nullptr) {
  return movra_testing::ReadCommand(command, status);
}

// "key value" lines (our box reader, ffprobe's default=nw=1 with '=' turned
// into ' ' by the caller) into a map; a repeated key keeps the first value.
inline std::map<std::string, std::string> LTestParseLines(const std::string& text, char separator = ' ') {
  // The key ends at the first separator and the value keeps any later ones: "size 640 480" gives
  // "size" and "640 480". Lines without a separator are dropped.
  std::map<std::string, std::string> map;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline still counts.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    size_t sep = line.find(separator);
    if (sep != std::string::npos) map.emplace(line.substr(0, sep), line.substr(sep + 1));
    pos = end + 1;
  }
  return map;
}

// The script's path is relative, so the test has to run from the folder that holds testdata. The
// path given must contain no single quote. The exit status is not asked for, so a failed reader
// shows only as missing keys.
inline std::map<std::string, std::string> LTestReadBoxes(const std::string& path) {
  return LTestParseLines(LTestRun("/usr/bin/python3 testdata/mp4_boxes.py '" + path + "'"));
}
