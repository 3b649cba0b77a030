#include "media/encode/fragmented_movie.h"

#include <errno.h>
#include <sys/stat.h>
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

namespace {

// Whether the name holds, as a regular file, the file open at fd.
bool NameHolds(const std::string& name, int fd) {
  struct stat mine, named;
  return fstat(fd, &mine) == 0 && lstat(name.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

}  // namespace

bool LFinishFragmentedMovie(const std::string& path, int fd, const LMovieRewrite& how, std::string& error) {
  std::string temp;
  const int out = LCreateTemporaryBeside(path.c_str(), "finishing", 0600, temp);
  if (out == -1) {
    error = "The finished file cannot be created beside the recording: " + std::string(strerror(errno));
    return false;
  }
  LCopyFileMode(fd, out);
  int64_t durationMs = 0;
  bool ok = LRewriteFragmentedMovie(fd, path, out, how, nullptr, durationMs, error);
  if (ok && !LSyncFileData(out)) {
    error = "The finished file could not be written: " + std::string(strerror(errno));
    ok = false;
  }
  // Read back whole: every packet of the recording is there.
  if (ok && CountPackets(out, path, nullptr) != CountPackets(fd, path, nullptr)) {
    error = "The finished file does not read back whole";
    ok = false;
  }
  // Only while the name still holds the recording does the finished file
  // take its place: in a folder others write into, the recording may have
  // been renamed away and something else put at its name, which stays as
  // it is; the recording then stays in fragments (which players read) where
  // it went.
  if (ok && !NameHolds(path, fd)) {
    ::close(out);
    if (NameHolds(temp, out)) ::unlink(temp.c_str());
    return true;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    error = "The finished file could not take the recording's place: " + std::string(strerror(errno));
    ok = false;
  }
  ::close(out);
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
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
  if (ok && !LSyncFileData(out)) {
    r.reason = "The repaired copy could not be written";
    ok = false;
  }
  // The muxer may leave out a stream it takes packets for (one whose
  // packets describe it wrongly): a copy that does not read is no repair.
  if (ok && CountPackets(out, path, nullptr) <= 0) {
    r.reason = "The repaired copy does not read back";
    ok = false;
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
  // No room for the copy (or no muxer for it, or a copy that does not
  // read): the fragmented recording reads as it is, up to its last whole
  // fragment.
  int64_t readableMs = 0;
  if (CountPackets(in, path, &readableMs) > 0) {
    r.status = kLRepairIntact;
    r.durationMs = readableMs;
    return r;
  }
  r.status = kLRepairFailed;
  return r;
}
