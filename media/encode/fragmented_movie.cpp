#include "media/encode/fragmented_movie.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/files/output_file.h"
#include "core/threads/process_interface.h"
#include "media/encode/durable_output.h"
#include "media/encode/packet_copy.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"

namespace {

// A fragment at least this often (microseconds), key frame or not.
constexpr const char* kLongestFragmentUs = "1000000";

// The top-level boxes looked at for fragments.
constexpr int kMaxTopLevelBoxes = 64;

bool Stopped(LProcessInterface* job) { return job && job->IsToStop(); }

bool IsNoRoom(int error) { return error == ENOSPC || error == EDQUOT; }

uint32_t ReadBig32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// One box header at `at` (before fileSize): its type and size (the rest of
// the file for size 0, at most the rest of the file for a box said to run
// past its end); false when it cannot be read or is smaller than its header.
bool ReadBoxHeader(int fd, int64_t at, int64_t fileSize, char type[4], int64_t& size, int64_t& header) {
  uint8_t head[16];
  if (fileSize - at < 8 || ::pread(fd, head, 8, off_t(at)) != 8) return false;
  memcpy(type, head + 4, 4);
  uint64_t said = ReadBig32(head);
  header = 8;
  if (said == 1) {
    if (fileSize - at < 16 || ::pread(fd, head + 8, 8, off_t(at + 8)) != 8) return false;
    said = uint64_t(ReadBig32(head + 8)) << 32 | ReadBig32(head + 12);
    header = 16;
  } else if (said == 0) {
    said = uint64_t(fileSize - at);
  }
  if (said < uint64_t(header)) return false;
  size = int64_t(std::min(said, uint64_t(fileSize - at)));
  return true;
}

// Whether the movie box at [from, to) holds a movie extends box.
bool MovieAnnouncesFragments(int fd, int64_t from, int64_t to) {
  for (int64_t at = from; at < to;) {
    char type[4];
    int64_t size = 0, header = 0;
    if (!ReadBoxHeader(fd, at, to, type, size, header)) return false;
    if (memcmp(type, "mvex", 4) == 0) return true;
    at += size;
  }
  return false;
}

// The muxer whose files carry the brand (the first four bytes after the
// file type box's type); "" for another.
std::string MuxerOfBrand(int fd) {
  uint8_t head[12];
  if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) || memcmp(head + 4, "ftyp", 4) != 0) return "";
  const std::string brand(reinterpret_cast<const char*>(head + 8), 4);
  if (brand == "qt  ") return "mov";
  if (brand.compare(0, 3, "3gp") == 0) return "3gp";
  if (brand.compare(0, 3, "3g2") == 0) return "3g2";
  if (brand == "MSNV") return "psp";
  if (brand == "M4V " || brand == "M4A ") return "ipod";
  if (brand.compare(0, 3, "iso") == 0 || brand.compare(0, 3, "mp4") == 0 || brand == "avc1") return "mp4";
  return "";
}

bool HasPacketCalls(const LFFMPEGLibrary* library) {
  return library->avformat && library->av_read_frame && library->av_interleaved_write_frame &&
         library->av_packet_alloc && library->av_packet_free && library->av_packet_unref &&
         library->av_packet_rescale_ts;
}

// The packets libavformat reads from the file open at fd, up to the first
// damaged one; -1 when it cannot be read. durationMs gets the container's.
int64_t CountPackets(int fd, const std::string& name, int64_t* durationMs) {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!HasPacketCalls(library)) return -1;
  LPacketInput input;
  if (!input.Open(fd, name)) return -1;
  AVPacket* packet = library->av_packet_alloc();
  if (!packet) return -1;
  int64_t count = 0;
  while (library->av_read_frame(input.context, packet) >= 0) {
    const bool corrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
    library->av_packet_unref(packet);
    if (corrupt) break;
    count++;
  }
  library->av_packet_free(&packet);
  if (durationMs) {
    const int64_t d = input.context->duration;
    *durationMs = d == AV_NOPTS_VALUE || d < 0 ? 0 : d / 1000;
  }
  return count;
}

// What a file's sound or video stream reads: its type, and the end of its
// last packet read (seconds) when it has one.
struct StreamReach {
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  bool read = false;
  double end = 0;
};

// The sound and video streams of the file open at fd, in order, as far as
// libavformat reads them (up to the first damaged packet); false when it
// cannot be read.
bool ReadStreamReach(int fd, const std::string& name, std::vector<StreamReach>& streams) {
  streams.clear();
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!HasPacketCalls(library)) return false;
  LPacketInput input;
  if (!input.Open(fd, name)) return false;
  const unsigned count = input.context->nb_streams;
  std::vector<int> slot(count, -1);
  for (unsigned i = 0; i < count; i++) {
    const AVMediaType type = input.context->streams[i]->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    slot[i] = int(streams.size());
    streams.push_back(StreamReach{type, false, 0});
  }
  AVPacket* packet = library->av_packet_alloc();
  if (!packet) return false;
  while (library->av_read_frame(input.context, packet) >= 0) {
    const bool corrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
    const int index = packet->stream_index;
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (!corrupt && index >= 0 && unsigned(index) < count && slot[index] >= 0 && stamp != AV_NOPTS_VALUE) {
      const AVRational tb = input.context->streams[index]->time_base;
      const double end = double(stamp + std::max<int64_t>(packet->duration, 0)) * tb.num / tb.den;
      StreamReach& reach = streams[size_t(slot[index])];
      reach.end = reach.read ? std::max(reach.end, end) : end;
      reach.read = true;
    }
    library->av_packet_unref(packet);
    if (corrupt) break;
  }
  library->av_packet_free(&packet);
  return true;
}

// How much earlier than in the recording a stream of the repaired copy may
// end, besides the cut that makes the streams end together: the rewrite's
// change of time bases and the sound codecs' start (their priming).
constexpr double kReachTolerance = 0.1;

// Whether the copy reads every sound and video stream the recording reads,
// as far as the recording does: each ends no earlier than its end in the
// recording or the end the streams are cut to end together at, whichever
// is earlier (LCommonEndOf: the cut never takes more than
// kLMaxOverhangSeconds). A stream with no packet to read is no stream of
// either (the muxer leaves an empty one out). why says which falls short.
bool ReadsAsFar(std::vector<StreamReach> recording, std::vector<StreamReach> copy, std::string& why) {
  const auto unread = [](const StreamReach& stream) { return !stream.read; };
  recording.erase(std::remove_if(recording.begin(), recording.end(), unread), recording.end());
  copy.erase(std::remove_if(copy.begin(), copy.end(), unread), copy.end());
  double shortest = kLNoCut, longest = 0;
  for (const StreamReach& stream : recording) {
    shortest = std::min(shortest, stream.end);
    longest = std::max(longest, stream.end);
  }
  const double common = recording.size() >= 2 ? LCommonEndOf(shortest, longest) : kLNoCut;
  for (size_t i = 0; i < recording.size(); i++) {
    if (i >= copy.size() || copy[i].type != recording[i].type) {
      why = "The repaired copy lost a stream of the recording";
      return false;
    }
    if (copy[i].end + kReachTolerance < std::min(recording[i].end, common)) {
      why = "The repaired copy cuts a stream of the recording short";
      return false;
    }
  }
  return true;
}

std::string ErrorWithReason(const char* what, int code) {
  return code < 0 ? LFFMPEGErrorText(what, code) : std::string(what);
}

}  // namespace

bool LFFMPEGIsMovieMuxer(const std::string& muxer) {
  static const char* const kMovieMuxers[] = {"mov", "mp4", "3gp", "3g2", "psp", "ipod", "ismv", "f4v"};
  return std::any_of(std::begin(kMovieMuxers), std::end(kMovieMuxers),
                     [&](const char* name) { return muxer == name; });
}

void LFFMPEGSetFragmentedMovieOptions(AVDictionary** options) {
  // The movie box goes out with the first fragment: some sound codecs (AC-3)
  // describe themselves only in their first packet.
  LFFMPEG_av_dict_set(options, "movflags", "frag_keyframe+empty_moov+delay_moov", 0);
  LFFMPEG_av_dict_set(options, "frag_duration", kLongestFragmentUs, 0);
}

namespace {

bool IsSoundOrVideo(const AVStream* stream) {
  const AVMediaType type = stream->codecpar->codec_type;
  return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
}

template <typename Fn>
Fn FormatCall(const char* name) {
  return reinterpret_cast<Fn>(LFFMPEGLibrary::FindSymbol(LFFMPEGLibrary::Get()->GetHandle(kLFFMPEGAVFormat), name));
}

}  // namespace

void LFragmentedMovieStart::Begin(AVFormatContext* context) {
  Reset();
  m_context = context;
  const unsigned count = context ? context->nb_streams : 0;
  m_map.resize(count);
  for (unsigned i = 0; i < count; i++) m_map[i] = int(i);
  m_seen.assign(count, 0);
  m_waiting = context != nullptr;
}

AVFormatContext* LFragmentedMovieStart::GetOutput() const { return m_rebuilt ? m_rebuilt : m_context; }

void LFragmentedMovieStart::Reset() {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  for (Held& held : m_held)
    if (library->av_packet_free) library->av_packet_free(&held.packet);
  m_held.clear();
  m_heldBytes = 0;
  m_timed = false;
  if (m_rebuilt) {
    // The output belongs to the first context's owner.
    m_rebuilt->pb = nullptr;
    LFFMPEG_avformat_free_context(m_rebuilt);
    m_rebuilt = nullptr;
  }
  m_context = nullptr;
  m_waiting = false;
  m_droppedLateSound = false;
  m_map.clear();
  m_seen.clear();
}

int LFragmentedMovieStart::WriteNow(AVPacket* packet) {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  const int index = packet->stream_index;
  if (m_map[size_t(index)] < 0) {
    if (m_context->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) m_droppedLateSound = true;
    return 0;
  }
  if (m_rebuilt) {
    AVStream* to = m_rebuilt->streams[m_map[size_t(index)]];
    library->av_packet_rescale_ts(packet, m_context->streams[index]->time_base, to->time_base);
    packet->stream_index = to->index;
  }
  return library->av_interleaved_write_frame(GetOutput(), packet);
}

int LFragmentedMovieStart::Write(AVPacket* packet, std::string& error) {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!m_context || !packet || packet->stream_index < 0 || size_t(packet->stream_index) >= m_map.size() ||
      !library->av_interleaved_write_frame || !library->av_packet_alloc || !library->av_packet_ref ||
      !library->av_packet_free || !library->av_packet_rescale_ts) {
    error = "The muxer cannot take the packet";
    return AVERROR(EINVAL);
  }
  if (!m_waiting) {
    const int result = WriteNow(packet);
    if (result < 0) error = "The muxer refused a packet";
    return result;
  }
  AVPacket* copy = library->av_packet_alloc();
  if (!copy || library->av_packet_ref(copy, packet) < 0) {
    library->av_packet_free(&copy);
    error = "Out of memory for the packets waiting for the movie's start";
    return AVERROR(ENOMEM);
  }
  const int index = packet->stream_index;
  const AVStream* stream = m_context->streams[index];
  const int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  // (A packet without a stamp keeps the place of the one before it.)
  double time = m_timed ? m_lastTime : 0;
  if (stamp != AV_NOPTS_VALUE) {
    time = double(stamp) * stream->time_base.num / stream->time_base.den;
    m_firstTime = m_timed ? std::min(m_firstTime, time) : time;
    m_lastTime = m_timed ? std::max(m_lastTime, time) : time;
    m_timed = true;
  }
  m_held.push_back(Held{copy, time});
  m_heldBytes += packet->size;
  m_seen[size_t(index)] = 1;
  bool every = true;
  for (unsigned i = 0; i < m_context->nb_streams; i++)
    if (IsSoundOrVideo(m_context->streams[i]) && !m_seen[i]) every = false;
  if (every || m_lastTime - m_firstTime >= kLMovieStartWaitSeconds || m_heldBytes >= kLMovieStartWaitBytes)
    return Release(error);
  return 0;
}

int LFragmentedMovieStart::End(std::string& error) { return m_waiting ? Release(error) : 0; }

int LFragmentedMovieStart::Release(std::string& error) {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  m_waiting = false;
  bool any = false, missing = false;
  for (unsigned i = 0; i < m_context->nb_streams; i++) {
    if (!IsSoundOrVideo(m_context->streams[i])) continue;
    any = any || m_seen[i];
    missing = missing || !m_seen[i];
  }
  // PSP's files need one video and one sound stream: its muxer keeps them
  // both (its sound, AAC, is described before its first packet).
  const bool mayLeaveOut = strcmp(m_context->oformat->name, "psp") != 0;
  int result = any && missing && mayLeaveOut ? SetUpWithout(error) : 0;
  // In time order, as the interleaving would have given them.
  std::stable_sort(m_held.begin(), m_held.end(), [](const Held& a, const Held& b) { return a.time < b.time; });
  for (Held& held : m_held) {
    if (result >= 0) {
      result = WriteNow(held.packet);
      if (result < 0) error = "The muxer refused a packet";
    }
    library->av_packet_free(&held.packet);
  }
  m_held.clear();
  m_heldBytes = 0;
  return result;
}

int LFragmentedMovieStart::SetUpWithout(std::string& error) {
  // Built aside: a context whose header failed is never written to.
  struct Building {
    AVFormatContext* context = LFFMPEG_avformat_alloc_context();
    ~Building() {
      if (!context) return;
      context->pb = nullptr;
      LFFMPEG_avformat_free_context(context);
    }
  } building;
  const AVFormatContext* from = m_context;
  AVFormatContext* to = building.context;
  std::vector<int> map(m_map.size(), -1);
  if (!to) {
    error = "Out of memory for the muxer";
    return AVERROR(ENOMEM);
  }
  to->oformat = from->oformat;
  const size_t length = from->url ? strlen(from->url) : 0;
  to->url = static_cast<char*>(LFFMPEG_av_malloc(length + 1));
  if (!to->url) {
    error = "Out of memory for the muxer";
    return AVERROR(ENOMEM);
  }
  memcpy(to->url, from->url ? from->url : "", length + 1);
  to->pb = from->pb;
  to->flags = from->flags;
  // The first context's answers to the muxer's opens (no name is opened).
  to->opaque = from->opaque;
  to->io_open = from->io_open;
  to->io_close2 = from->io_close2;
  auto dictCopy = FormatCall<int (*)(AVDictionary**, const AVDictionary*, int)>("av_dict_copy");
  auto newSideData = FormatCall<uint8_t* (*)(AVStream*, AVPacketSideDataType, size_t)>("av_stream_new_side_data");
  for (unsigned i = 0; i < from->nb_streams; i++) {
    const AVStream* stream = from->streams[i];
    if (IsSoundOrVideo(stream) && !m_seen[i]) continue;
    AVStream* copy = LFFMPEG_avformat_new_stream(to, nullptr);
    if (!copy || LFFMPEG_avcodec_parameters_copy(copy->codecpar, stream->codecpar) < 0) {
      error = "Out of memory for the muxer";
      return AVERROR(ENOMEM);
    }
    copy->id = stream->id;
    copy->time_base = stream->time_base;
    copy->sample_aspect_ratio = stream->sample_aspect_ratio;
    copy->avg_frame_rate = stream->avg_frame_rate;
    copy->disposition = stream->disposition;
    if (dictCopy && stream->metadata) (void)dictCopy(&copy->metadata, stream->metadata, 0);
    for (int k = 0; newSideData && k < stream->nb_side_data; k++) {
      const AVPacketSideData& data = stream->side_data[k];
      uint8_t* bytes = newSideData(copy, data.type, data.size);
      if (bytes) memcpy(bytes, data.data, data.size);
    }
    map[i] = copy->index;
  }
  AVDictionary* options = nullptr;
  LFFMPEGSetFragmentedMovieOptions(&options);
  LFFMPEGSetDurableMuxerOptions(from->oformat->name, &options);
  const int result = LFFMPEG_avformat_write_header(to, &options);
  LFFMPEG_av_dict_free(&options);
  if (result < 0) {
    error = LFFMPEGErrorText("The muxer refused the streams that came", result);
    return result;
  }
  m_rebuilt = to;
  building.context = nullptr;
  m_map = map;
  return 0;
}

bool LIsFragmentedMovie(int fd) {
  struct stat st;
  if (fd == -1 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int64_t fileSize = st.st_size;
  int64_t at = 0;
  for (int box = 0; box < kMaxTopLevelBoxes && at < fileSize; box++) {
    char type[4];
    int64_t size = 0, header = 0;
    if (!ReadBoxHeader(fd, at, fileSize, type, size, header)) return false;
    // Every movie muxer starts with its file type.
    if (box == 0 && memcmp(type, "ftyp", 4) != 0) return false;
    if (memcmp(type, "moof", 4) == 0) return true;
    if (memcmp(type, "moov", 4) == 0)
      return MovieAnnouncesFragments(fd, at + header, std::min(at + size, fileSize));
    at += size;
  }
  return false;
}

bool LRewriteFragmentedMovie(int in, const std::string& name, int out, const LMovieRewrite& how,
                             LProcessInterface* job, int64_t& durationMs, std::string& error) {
  durationMs = 0;
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!HasPacketCalls(library)) {
    error = "FFmpeg's libraries are not available";
    return false;
  }
  LPacketInput input;
  if (!input.Open(in, name)) {
    error = "The recording cannot be read";
    return false;
  }
  const std::string muxer = how.muxer.empty() ? MuxerOfBrand(in) : how.muxer;
  LPacketOutput output;
  if (LFFMPEG_avformat_alloc_output_context2(&output.context, muxer.empty() ? nullptr : muxer.c_str(),
                                             name.c_str()) < 0 ||
      !output.context) {
    error = "No muxer writes this kind of file";
    return false;
  }
  const unsigned count = input.context->nb_streams;
  std::vector<int> map(count, -1);
  int streams = 0;
  for (unsigned i = 0; i < count; i++) {
    const AVStream* from = input.context->streams[i];
    const AVMediaType type = from->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    AVStream* to = LFFMPEG_avformat_new_stream(output.context, nullptr);
    if (!to || LFFMPEG_avcodec_parameters_copy(to->codecpar, from->codecpar) < 0) {
      error = "The streams cannot be copied";
      return false;
    }
    // The file's own muxer writes the copy: the tag the writer chose
    // stays (HEVC's 'hvc1', parameter sets out of band, where the muxer
    // would take 'hev1').
    to->codecpar->codec_tag = from->codecpar->codec_tag;
    to->time_base = from->time_base;
    // The container's pixel shape, else the one the pictures carry (a
    // standard H.263 size says 12:11): the muxer refuses the two differing.
    to->sample_aspect_ratio =
        from->sample_aspect_ratio.num ? from->sample_aspect_ratio : from->codecpar->sample_aspect_ratio;
    to->codecpar->sample_aspect_ratio = to->sample_aspect_ratio;
    to->avg_frame_rate = from->avg_frame_rate;
    map[i] = streams++;
  }
  if (!streams) {
    error = "The recording holds no video or sound";
    return false;
  }
  double common = kLNoCut;
  if (how.endTogether) {
    // (Without memory for the search, no cut.)
    if (LFindCommonEnd(input.context, map, job, LPacketProgress(), common) == kLCommonEndStopped) {
      error = "The repair was cancelled";
      return false;
    }
    // Read again from the start.
    if (!input.Open(in, name) || input.context->nb_streams != count) {
      error = "The recording cannot be read";
      return false;
    }
  }
  // The muxer writes through the descriptor; its reading back (fast start)
  // reads the same descriptor: no name is opened.
  int result = LFFMPEG_avio_open(&output.context->pb, LFileDescriptorPath(out).c_str(), AVIO_FLAG_WRITE);
  LFFMPEGOutputReadBack readBack;
  if (result < 0 || !readBack.Attach(output.context, out)) {
    error = ErrorWithReason("The finished file cannot be written", result);
    return false;
  }
  AVDictionary* options = nullptr;
  if (how.fastStart) LFFMPEG_av_dict_set(&options, "movflags", "faststart", 0);
  result = LFFMPEG_avformat_write_header(output.context, &options);
  LFFMPEG_av_dict_free(&options);
  if (result < 0) {
    error = ErrorWithReason("The muxer refused the recording's streams", result);
    return false;
  }
  struct stat st;
  const int64_t size = fstat(in, &st) == 0 ? int64_t(st.st_size) : 0;
  LPacketProgress progress;
  progress.span = 1;
  progress.size = size;
  LPacketCopyResult copied;
  if (!LCopyPackets(input.context, output.context, map, common, job, progress, copied)) {
    error = "Out of memory";
    return false;
  }
  if (copied.lastWrite < 0) result = copied.lastWrite;
  if (Stopped(job)) {
    error = "The repair was cancelled";
    return false;
  }
  if (result >= 0) result = LFFMPEG_av_write_trailer(output.context);
  if (result >= 0 && output.context->pb->error < 0) result = output.context->pb->error;
  LFFMPEG_avio_closep(&output.context->pb);
  if (result < 0) {
    error = ErrorWithReason("The finished file could not be written", result);
    return false;
  }
  if (!copied.packets) {
    error = "The recording holds no whole packet";
    return false;
  }
  durationMs = copied.endMs;
  return true;
}

bool LFinishFragmentedMovie(const std::string& path, int fd, const LMovieRewrite& how, std::string& error) {
  // A recording renamed away or removed while it recorded stays in
  // fragments (which players read) where it went: nothing is made at the
  // name it had.
  if (!LNameHoldsOpenFile(path, fd)) return true;
  // The finished file takes about the recording's size beside it until it
  // replaces it: a disk without that room is not filled with a copy that
  // cannot be completed (on a large recording, a copy that ran for many
  // seconds before the stop could say so). The recording stays as it was
  // written, and the repair at the next start completes it.
  struct stat recording;
  struct statvfs disk;
  if (fstat(fd, &recording) == 0 && fstatvfs(fd, &disk) == 0 &&
      int64_t(disk.f_bavail) * int64_t(disk.f_frsize) < int64_t(recording.st_size)) {
    error = "The finished file could not be written: " + std::string(strerror(ENOSPC));
    return false;
  }
  std::string temp;
  const int out = LCreateTemporaryBeside(path.c_str(), "finishing", 0600, temp);
  if (out == -1) {
    error = "The finished file cannot be created beside the recording: " + std::string(strerror(errno));
    return false;
  }
  // The copy's name is removed only while it still holds the copy (looked
  // at where nobody else reaches it, before its descriptor closes): in a
  // folder others write into, another file may have taken the name.
  auto discard = [&] {
    (void)LRemoveNameOfOpenFile(temp, out);
    ::close(out);
  };
  LCopyFileMode(fd, out);
  int64_t durationMs = 0;
  bool ok = LRewriteFragmentedMovie(fd, path, out, how, nullptr, durationMs, error);
  if (ok && !LSyncFileData(out)) {
    error = "The finished file could not be written: " + std::string(strerror(errno));
    ok = false;
  }
  // Read back whole: every packet of the recording is there (and there is
  // one: two files that do not read are not alike).
  if (ok) {
    const int64_t recorded = CountPackets(fd, path, nullptr);
    if (recorded <= 0 || CountPackets(out, path, nullptr) != recorded) {
      error = recorded <= 0 ? "The recording does not read" : "The finished file does not read back whole";
      ok = false;
    }
  }
  // Only while the name still holds the recording does the finished file
  // take its place: in a folder others write into, the recording may have
  // been renamed away and something else put at its name, which stays as
  // it is; the recording then stays in fragments (which players read) where
  // it went.
  if (ok && !LNameHoldsOpenFile(path, fd)) {
    discard();
    return true;
  }
  // Only the copy itself takes the recording's place: the two exchange
  // names and the recording's is checked to hold the copy afterwards, else
  // they are exchanged back (LReplaceNamedFile). Another file put at the
  // copy's name, however quickly swapped in and out, never stays at the
  // recording's name, and a finish that fails says why; the recording's
  // old file is removed only from where it went.
  std::string reason;
  if (ok && !LReplaceNamedFile(temp, out, path, fd, reason)) {
    error = "The finished file could not take the recording's place: " + reason;
    ok = false;
  }
  if (!ok) {
    discard();
    return false;
  }
  ::close(out);
  LSyncFolderOf(path);
  return true;
}

LRecordingRepairResult LRepairFragmentedMovie(int in, const std::string& path, int out, LProcessInterface* job) {
  LRecordingRepairResult r;
  LCopyFileMode(in, out);
  LMovieRewrite how;
  how.fastStart = MuxerOfBrand(in) == "mp4";
  how.endTogether = true;
  bool ok = LRewriteFragmentedMovie(in, path, out, how, job, r.durationMs, r.reason);
  int error = errno;
  if (ok && !LSyncFileData(out)) {
    error = errno;
    r.reason = "The repaired copy could not be written";
    ok = false;
  }
  // A copy that found its disk full (the write's error, or a disk whose
  // free room and what the copy took no longer make the recording's size:
  // others took the room while it was written): the repair waits for the
  // room of a copy.
  struct stat recording, copy;
  struct statvfs disk;
  const bool measured = fstat(in, &recording) == 0 && fstat(out, &copy) == 0 && fstatvfs(out, &disk) == 0;
  const int64_t size = measured ? int64_t(recording.st_size) : 0;
  const bool full = IsNoRoom(error) || (measured && int64_t(disk.f_bavail) * int64_t(disk.f_frsize) +
                                                            int64_t(copy.st_blocks) * 512 <
                                                        size);
  if (!ok && !Stopped(job) && full) {
    r.status = kLRepairLater;
    r.neededBytes = std::max<int64_t>(size, 1);
    r.reason = "The disk is full: the repaired copy needs about the recording's size of free space";
    return r;
  }
  // The muxer may leave out a stream it takes packets for (one whose
  // packets describe it wrongly), and the end-together cut may take all of
  // a stream that began late: the copy replaces the recording only when it
  // reads every stream the recording reads, as far.
  if (ok) {
    std::vector<StreamReach> recorded, copied;
    if (!ReadStreamReach(out, path, copied) || CountPackets(out, path, nullptr) <= 0) {
      r.reason = "The repaired copy does not read back";
      ok = false;
    } else if (ReadStreamReach(in, path, recorded) && !ReadsAsFar(recorded, copied, r.reason)) {
      ok = false;
    }
  }
  if (ok) {
    r.status = kLRepairRecovered;
    return r;
  }
  if (Stopped(job)) {
    r.status = kLRepairCancelled;
    r.reason = "The repair was cancelled";
    return r;
  }
  // No muxer for the copy, or a copy that does not read: the fragmented
  // recording reads as it is, up to its last whole fragment.
  int64_t readableMs = 0;
  if (CountPackets(in, path, &readableMs) > 0) {
    r.status = kLRepairIntact;
    r.durationMs = readableMs;
    return r;
  }
  r.status = kLRepairFailed;
  return r;
}
