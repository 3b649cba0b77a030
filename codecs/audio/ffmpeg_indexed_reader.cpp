/*
 * Reads a video through a prepared index, so that a seek lands on the picture of one index entry.
 * CreateIndexedVideoSource makes the calls in the order they need: Init copies the index and opens
 * the container, OpenVideoStream makes the decoder and the source, OpenDecoder settles the format
 * and seeks to zero. Seek and ReadVideoFrame both get their pictures from DecodePicture. They
 * share m_frameReady, m_targetMs and m_frameTimeMs: when the two times agree, the next read hands
 * out the picture the seek found. m_lastDts ties the latest picture to its entry.
 */
#include "codecs/audio/ffmpeg_indexed_reader.h"

#include <strings.h>

#include <cstring>

#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/video/rotate_crop_node.h"
#include "media/video/scale_node.h"

namespace {

bool InList(const char* extension, const char* const* list) {
  if (!extension) return false;
  for (const char* const* e = list; *e; e++)
    if (strcasecmp(extension, *e) == 0) return true;
  return false;
}

// The last dot counts only behind the last slash: "/a.b/clip" has no extension, "/a/clip.VOB" has
// ".VOB". The result points into path or to a constant and is never null.
const char* Extension(const char* path) {
  const char* dot = path ? strrchr(path, '.') : nullptr;
  const char* slash = path ? strrchr(path, '/') : nullptr;
  return dot && (!slash || dot > slash) ? dot : "";
}

}  // namespace

bool IsVideoFileExtension(const char* extension) {
  static const char* const kList[] = {
      ".264",  ".3g2",  ".3gp",    ".3gpp", ".amv",  ".asf", ".asx", ".avi",   ".bik",  ".dat",  ".dav",   ".div",
      ".divx", ".dv",   ".dvr-ms", ".evo",  ".f4v",  ".flc", ".flv", ".gif",   ".h264", ".hevc", ".hdmov", ".k3g",
      ".kmv",  ".m1v",  ".m2p",    ".m2t",  ".m2ts", ".m2v", ".m4v", ".mjpeg", ".mkv",  ".mod",  ".moov",  ".mov",
      ".mp4",  ".mp4v", ".mpe",    ".mpeg", ".mpg",  ".mqv", ".mts", ".mtv",   ".mxf",  ".nsv",  ".nut",   ".ogg",
      ".ogm",  ".ogv",  ".rm",     ".rmvb", ".rv",   ".swf", ".thp", ".tod",   ".ts",   ".ts4",  ".vob",   ".vro",
      ".webm", ".wmv",  ".wtv",    ".xmv",  ".xvid", ".y4m", nullptr};
  return InList(extension, kList);
}

bool IsExcludedInputExtension(const char* extension) {
  // With the project files of two video editors.
  static const char* const kList[] = {".com", ".dll", ".exe", ".pdf", ".txt", ".zad", ".voz", nullptr};
  return InList(extension, kList);
}

bool IsRecordedVideoExtension(const char* extension) {
  static const char* const kList[] = {".3gp", ".asf", ".avi", ".dv", ".flv", ".gif",  ".mkv", ".mov",
                                      ".mp4", ".mpg", ".ogv", ".rm", ".swf", ".webm", ".wmv", nullptr};
  return InList(extension, kList);
}

LFFMPEGIndexedReader::LFFMPEGIndexedReader() = default;

LFFMPEGIndexedReader::~LFFMPEGIndexedReader() {
  LFFMPEG_av_frame_free(&m_spare);
  LFFMPEG_av_packet_free(&m_packet);
}

bool LFFMPEGIndexedReader::Init(const char* path, const LVideoIndex& index) {
  m_durationMs = index.durationMs;
  if (index.entries.GetCount() == 0 || !m_entries.CopyFrom(index.entries)) return false;
  return Open(path);
}

bool LFFMPEGIndexedReader::OpenDecoder() {
  // The duration goes in first because InitVideoOutputFormat clears m_source when it succeeds.
  // That call also uses up the first picture, so the seek to zero starts the reading over.
  if (m_source) m_source->SetDuration(m_durationMs);
  return InitVideoOutputFormat() && Seek(0);
}

// Binary search, so the entries must be in rising order of the key. With times 0, 40, 80, 120 and
// value 90, lo goes to 2 (80) and hi to 3 (120), and 2 is returned. An exact match sets both ends
// and stops the loop; a value below the first entry gives 0.
int64_t LFFMPEGIndexedReader::FindEntry(int64_t value, int flags) const {
  const int64_t count = m_entries.GetCount();
  if (count == 0) return 0;
  const bool byPosition = (flags & kLVideoIndexByPosition) != 0;
  int64_t lo = 0, hi = count;
  while (hi - lo > 1) {
    const int64_t mid = (lo + hi) / 2;
    const int64_t key = byPosition ? m_entries[mid].position : m_entries[mid].time;
    if (key >= value) hi = mid;
    if (key <= value) lo = mid;
  }
  // The found entry itself counts if it is a key frame. The next-key search below starts one entry
  // later, and gives the last entry when no key frame follows.
  if (flags & kLVideoIndexPreviousKey) {
    for (int64_t i = lo; i >= 0; i--)
      if (m_entries[i].keyFrame) return i;
    return 0;
  }
  if (flags & kLVideoIndexNextKey) {
    for (int64_t i = lo + 1; i < count; i++)
      if (m_entries[i].keyFrame) return i;
    return count - 1;
  }
  return lo;
}

bool LFFMPEGIndexedReader::Deliver(LVideoFrame& frame) {
  if (!GetCurrentPicture()) return false;
  return AttachPictureToFrame(frame);
}

bool LFFMPEGIndexedReader::ReadVideoFrame(LProcessInterface*, LVideoFrame& frame, int64_t) {
  // A seek leaves its picture ready with both times equal. It is handed out once without decoding;
  // after that m_targetMs is -1 and reads decode on.
  if (m_targetMs >= 0 && m_frameReady && m_targetMs == m_frameTimeMs) {
    m_targetMs = -1;
    return Deliver(frame);
  }
  if (!DecodeNextVideoFrame(-1, false, nullptr)) return false;
  m_hasPicture = true;
  return Deliver(frame);
}

bool LFFMPEGIndexedReader::DecodePicture(bool inSeek) {
  AVStream* stream = GetVideoStream();
  if (!m_format || !m_videoDecoder || !stream) return false;
  if (!m_packet && !(m_packet = LFFMPEG_av_packet_alloc())) return false;
  // Must be cleared first: DecodeVideoPacket and TakeQueuedPicture do nothing while it is set. A
  // picture can also be dropped for its time, which leaves it false, and the loop goes on to the
  // next one.
  m_frameReady = false;
  for (;;) {
    if (HasQueuedPictures()) {
      TakeQueuedPicture(!inSeek || m_byteSeek);
      if (m_frameReady) {
        m_lastDts = LastPictureDts();
        return true;
      }
      continue;
    }
    LFFMPEG_av_packet_unref(m_packet);
    int got = 0;
    if (LFFMPEG_av_read_frame(m_format, m_packet) < 0) {
      // The end: what the decoder still holds.
      AVPacket empty{};
      empty.stream_index = m_videoStream;
      // An empty packet drains the decoder. Several pictures may come out; the rest wait in the
      // queue and are taken at the top of the loop, and the end is reported only when none is
      // left.
      DecodeVideoPacket(&empty, true, true, &got, -1);
      if (!m_frameReady && !HasQueuedPictures()) {
        m_hasPicture = false;
        m_videoEnded = true;
        return false;
      }
      if (m_frameReady) {
        m_lastDts = LastPictureDts();
        if (m_lastDts == AV_NOPTS_VALUE)
          m_lastDts = LFFMPEG_av_rescale_q_rnd(m_lastPictureUs - m_offsetUs, AVRational{1, 1000000}, stream->time_base,
                                               AV_ROUND_NEAR_INF) +
                      OffsetInStreamBase();
        return true;
      }
      continue;
    }
    if (m_packet->stream_index != m_videoStream) continue;
    // After a byte seek the picture's time comes from the index, by the entry at or before the
    // packet's byte position.
    int64_t forced = -1;
    if (inSeek && m_byteSeek && m_packet->pos >= 0)
      forced = m_entries[FindEntry(m_packet->pos, kLVideoIndexByPosition)].time;
    DecodeVideoPacket(m_packet, !inSeek || m_byteSeek, true, &got, forced);
    if (m_frameReady) {
      m_lastDts = LastPictureDts();
      if (m_lastDts == AV_NOPTS_VALUE) m_lastDts = m_packet->dts;
      return true;
    }
  }
}

int64_t LFFMPEGIndexedReader::LastPictureDts() const {
  if (!m_last || m_last->pkt_dts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  return m_last->pkt_dts + OffsetInStreamBase();
}

bool LFFMPEGIndexedReader::DecodeNextVideoFrame(int64_t, bool, LFFMPEGPacketInfo*) {
  if (!m_format || !m_videoDecoder || !GetVideoStream()) return false;
  if (m_frameReady) return true;
  return DecodePicture(false);
}

bool LFFMPEGIndexedReader::SeekToEntry(int64_t entry, bool raiseToZero) {
  AVStream* stream = GetVideoStream();
  const LVideoIndexEntry& e = m_entries[entry];
  int result;
  m_seekCount++;
  if (m_byteSeek) {
    result = LFFMPEG_av_seek_frame(m_format, m_videoStream, e.position, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
  } else {
    // Entry times include the offset, the container's do not. With a start time of 1.4 s in a
    // 1/90000 base the offset is -126000, so entry time 0 is sought at 126000.
    int64_t ts = e.time - OffsetInStreamBase();
    (void)stream;
    if (raiseToZero && ts < 0) ts = 0;
    result = LFFMPEG_av_seek_frame(m_format, m_videoStream, ts, AVSEEK_FLAG_BACKWARD);
  }
  return result >= 0;
}

bool LFFMPEGIndexedReader::Seek(int64_t ms) {
  AVStream* stream = GetVideoStream();
  if (!m_format || !m_videoDecoder || !stream || m_entries.GetCount() == 0) return false;
  m_videoEnded = false;
  const AVRational base = stream->time_base;
  // The target is rounded down here while toMs rounds up, so a picture's own time finds the same
  // entry again. In a 1/90000 base entry time 3003 is 33.4 ms and shows as 34; 34 gives 3060,
  // which is still that entry if the next is at 6006. From 33 it would be 2970, the entry before.
  const int64_t t = LFFMPEG_av_rescale_rnd(LFFMPEG_av_rescale_rnd(ms, 1000000, 1000, AV_ROUND_NEAR_INF), base.den,
                                           int64_t(base.num) * 1000000, AV_ROUND_DOWN);
  const int64_t j = FindEntry(t, kLVideoIndexExact);
  const int64_t i = FindEntry(m_lastDts, kLVideoIndexExact);
  const int64_t k = m_entries[j].time;
  auto toMs = [&](int64_t v) { return LFFMPEG_av_rescale_rnd(v, int64_t(base.num) * 1000, base.den, AV_ROUND_UP); };
  // The target is the picture already held: it is marked ready again, with no seek or decoding.
  if (j == i && m_hasPicture) {
    m_frameReady = true;
    m_targetMs = m_frameTimeMs;
    return true;
  }
  // Decoding simply goes on when the target lies ahead and no key frame stands strictly between.
  // From entry 10 to 14, a key frame at 12 forces a container seek; one at 14 itself does not.
  bool forward = m_lastDts >= 0 && j > i;
  for (int64_t e = i + 1; forward && e < j; e++)
    if (m_entries[e].keyFrame) forward = false;
  m_targetMs = toMs(k);
  int64_t l = FindEntry(k, kLVideoIndexPreviousKey);
  // A key frame shown after the target cannot be relied on to start the decoding of pictures
  // before it, so the search moves to an earlier key frame. An unknown pts is treated the same
  // way.
  if (m_entries[l].pts != AV_NOPTS_VALUE && m_entries[l].pts > k)
    l = FindEntry(m_entries[l].time - 1, kLVideoIndexPreviousKey);
  if (m_entries[l].pts == AV_NOPTS_VALUE) l = FindEntry(m_entries[l].time - 1, kLVideoIndexPreviousKey);
  // Needed after each container seek: the decoder and the queue still hold pictures from the old
  // place, a drained decoder must be able to drain again, and the old expected time would make the
  // jump look like a discontinuity.
  auto restart = [&]() {
    LFFMPEG_avcodec_flush_buffers(m_videoDecoder);
    for (AVFrame* f : m_queued) LFFMPEG_av_frame_free(&f);
    m_queued.clear();
    m_drainSent = false;
    m_expectedUs = AV_NOPTS_VALUE;
  };
  if (!forward) {
    if (!SeekToEntry(l, true)) {
      // Near the start a refused seek is not fatal: decoding goes on from where the container
      // stands, or from the first entry if the current picture is already at or past the target.
      if (ms > 1000) return false;
      if (m_frameTimeMs >= ms) (void)SeekToEntry(0, true);  // from the first entry; its answer is not needed
    }
    restart();
    m_targetMs = toMs(k);
  }
  LFFMPEG_av_frame_free(&m_spare);
  // At most three passes, each begun again when a picture comes out past the target. The second
  // starts earlier, or at the key frame if the first only decoded forward; the third repeats it
  // and keeps the last picture before the target. With pictures at 80 and 120 and a target of 100,
  // the third pass shows 80.
  for (int round = 0;;) {
    m_frameReady = false;
    m_hasPicture = false;
    m_frameTimeMs = 0;
    // With this false, AcceptPicture takes a picture even when its time is behind the one shown
    // before.
    m_decodedSinceSeek = false;
    if (!DecodePicture(true)) return false;
    m_hasPicture = true;
    if (m_frameTimeMs < m_targetMs) {
      if (round == 2 && m_last) {
        // The last picture before the target, kept by reference: it keeps
        // its own size whatever the next pictures have.
        LFFMPEG_av_frame_free(&m_spare);
        m_spare = LFFMPEG_av_frame_alloc();
        if (!m_spare || LFFMPEG_av_frame_ref(m_spare, m_last) < 0) return false;
        m_spareTime = m_frameTimeMs;
      }
      continue;
    }
    if (m_frameTimeMs == m_targetMs) break;
    if (l == 0 && !forward) break;
    if (round == 2) {
      if (m_spare) {
        if (!ConvertPicture(m_spare)) return false;
        m_frameTimeMs = m_spareTime;
        LFFMPEG_av_frame_free(&m_spare);
      }
      break;
    }
    // Past the target: from one key frame earlier.
    if (round == 0 && !forward && l > 0) l = l - 1;
    if (!SeekToEntry(l, false)) return false;
    restart();
    m_targetMs = toMs(k);
    round++;
    forward = false;
  }
  m_frameReady = true;
  m_targetMs = m_frameTimeMs;
  return true;
}

void CreateIndexedVideoSource(LVideoSourcePtr& out, const char* path, const LVideoIndex& index) {
  out.SetNull();
  LCountedPtr<LFFMPEGIndexedReader> reader(new LFFMPEGIndexedReader);
  if (!reader->Init(path, index)) return;
  const char* extension = Extension(path);
  reader->SetByteSeek(strcasecmp(extension, ".vob") == 0 || strcasecmp(extension, ".rm") == 0 ||
                      strcasecmp(extension, ".rmvb") == 0);
  LVideoSourcePtr source = LFFMPEGInput::OpenVideoStream(LFFMPEGInputHandle(reader.Get()));
  if (source.HasError() || !reader->OpenDecoder()) return;
  const int rotation = reader->GetRotation();
  if (rotation == 90 || rotation == 180 || rotation == 270) {
    const LRational aspect = source.GetFormat().GetDisplayAspectRatio();
    // Pixels are made square before the turn, because a quarter turn would exchange their width
    // and height.
    source = LMakeSquarePixelSource(source, aspect.numerator, aspect.denominator, 1);
    if (source.HasError()) return;
    source = LVideoSourcePtr(new LVideoSourceRotateCrop(source, rotation, LRectangle()));
  }
  out = source;
}
