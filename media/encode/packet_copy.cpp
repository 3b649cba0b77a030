/*
 * Copies the packets of a media file into another container without decoding them, and can end the
 * streams together. LFindCommonEnd reads the input through to find where the mapped streams end,
 * and LCopyPackets takes that time as its cut. Both read on from the input's current position, so
 * a second pass needs the input back at its start. In both, the map is indexed by input stream and
 * a negative entry leaves the stream out. The job is asked before each packet whether to stop.
 */
#include "media/encode/packet_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/files/output_file.h"
#include "core/threads/process_interface.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"

namespace {

bool Stopped(LProcessInterface* job) { return job && job->IsToStop(); }

// Progress goes by bytes read, not by time. With from 0.5, span 0.5 and 500 of 1000 bytes read it
// reports 0.75. An unknown size of 0 is skipped, as it would be a division by zero.
void ReportProgress(LProcessInterface* job, const LPacketProgress& progress, const AVFormatContext* input) {
  if (job && progress.span != 0 && progress.size > 0 && input->pb)
    job->SetProgress(progress.from + progress.span * double(input->pb->pos) / double(progress.size));
}

}  // namespace

// Streams that end nearly together are cut at the shortest one. A larger gap is taken as intended
// and nothing is cut, since cutting would lose real content.
double LCommonEndOf(double shortest, double longest) {
  return longest - shortest > kLMaxOverhangSeconds ? kLNoCut : shortest;
}

bool LPacketInput::Open(int fd, const std::string& name) {
  Close();
  // The judged opening of the file the descriptor has open: libavformat
  // reads it through a reader of its own and opens no name the file holds;
  // stated samples that cannot fit in it refuse it before it is read.
  return LFFMPEGOpenInputDescriptor(&context, fd, name.c_str()) >= 0 && context && context->nb_streams > 0;
}

void LPacketInput::Close() {
  LFFMPEG_avformat_close_input(&context);
  LFFMPEG_avio_closep(&io);
}

LPacketOutput::~LPacketOutput() {
  if (!context) return;
  // Freeing the context does not close its I/O, so this has to come first, while the pointer can
  // still be reached.
  if (context->pb) LFFMPEG_avio_closep(&context->pb);
  LFFMPEG_avformat_free_context(context);
}

LCommonEndSearch LFindCommonEnd(AVFormatContext* input, const std::vector<int>& map, LProcessInterface* job,
                                const LPacketProgress& progress, double& common) {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  common = kLNoCut;
  const size_t count = map.size();
  std::vector<double> ends(count, 0);
  std::vector<char> seen(count, 0);
  AVPacket* packet = library->av_packet_alloc();
  if (!packet) return kLCommonEndNoMemory;
  while (!Stopped(job) && library->av_read_frame(input, packet) >= 0) {
    const int index = packet->stream_index;
    const bool corrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (!corrupt && index >= 0 && size_t(index) < count && map[size_t(index)] >= 0 && stamp != AV_NOPTS_VALUE) {
      const AVRational tb = input->streams[index]->time_base;
      const double end = double(stamp + std::max<int64_t>(packet->duration, 0)) * tb.num / tb.den;
      // The largest end is kept because packets arrive in decoding order, so the last one read
      // need not be shown last. The first value is taken as it is, even if negative.
      ends[size_t(index)] = seen[size_t(index)] ? std::max(ends[size_t(index)], end) : end;
      seen[size_t(index)] = 1;
    }
    library->av_packet_unref(packet);
    if (corrupt) break;
    ReportProgress(job, progress, input);
  }
  library->av_packet_free(&packet);
  if (Stopped(job)) return kLCommonEndStopped;
  double shortest = kLNoCut, longest = 0;
  int ended = 0;
  for (size_t i = 0; i < count; i++) {
    if (map[i] < 0 || !seen[i]) continue;
    shortest = std::min(shortest, ends[i]);
    longest = std::max(longest, ends[i]);
    ended++;
  }
  // A single stream has nothing to be aligned with, so the result stays kLNoCut.
  if (ended >= 2) common = LCommonEndOf(shortest, longest);
  return kLCommonEndFound;
}

bool LCopyPackets(AVFormatContext* input, AVFormatContext* output, const std::vector<int>& map, double common,
                  LProcessInterface* job, const LPacketProgress& progress, LPacketCopyResult& result) {
  const LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  result = LPacketCopyResult();
  AVPacket* packet = library->av_packet_alloc();
  if (!packet) return false;
  const size_t count = map.size();
  // From the first packet of a stream decoded after the common end, that
  // stream's packets are left out (by decoding time, so that no packet kept
  // lacks one it refers to).
  std::vector<char> cut(count, 0);
  while (!Stopped(job) && library->av_read_frame(input, packet) >= 0) {
    const int index = packet->stream_index;
    // A packet the demuxer found cut short or damaged (the one being
    // written at the stop) ends the good part.
    if (packet->flags & AV_PKT_FLAG_CORRUPT) {
      library->av_packet_unref(packet);
      break;
    }
    if (index < 0 || size_t(index) >= count || map[size_t(index)] < 0) {
      library->av_packet_unref(packet);
      continue;
    }
    const AVRational from = input->streams[index]->time_base;
    const int64_t decoded = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    // The small margin keeps a packet that lies exactly on the common end from being cut by
    // rounding. At a common end of 2 s and a time base of 1/90000, stamp 180000 is kept and 183000
    // is cut.
    if (decoded != AV_NOPTS_VALUE && double(decoded) * from.num / from.den > common + 1e-9) cut[size_t(index)] = 1;
    if (cut[size_t(index)]) {
      library->av_packet_unref(packet);
      continue;
    }
    AVStream* to = output->streams[map[size_t(index)]];
    // Must run before the rescaling below, while the stamps are still in the input's time base.
    if (packet->pts != AV_NOPTS_VALUE)
      result.endMs = std::max(result.endMs, LFFMPEG_av_rescale_q(packet->pts + std::max<int64_t>(packet->duration, 0),
                                                                 from, AVRational{1, 1000}));
    packet->stream_index = map[size_t(index)];
    packet->pos = -1;
    library->av_packet_rescale_ts(packet, from, to->time_base);
    // The call takes over the packet's data even when it fails, so this path needs no unref.
    result.lastWrite = library->av_interleaved_write_frame(output, packet);
    if (result.lastWrite < 0) break;
    result.packets++;
    ReportProgress(job, progress, input);
  }
  library->av_packet_free(&packet);
  // True only means that copying could begin. A write error is left in result.lastWrite, and a
  // stop has to be asked of the job.
  return true;
}

void LCopyFileMode(int from, int to) {
  struct stat st;
  if (fstat(from, &st) == 0) (void)fchmod(to, st.st_mode & 07777);
}

// Flushes the folder's entry for the file, which syncing the file alone need not do. "a.mp4" gives
// ".", "/a.mp4" gives "/" and "/x/a.mp4" gives "/x".
void LSyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return;
  (void)fsync(fd);
  ::close(fd);
}
