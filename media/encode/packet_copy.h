// What the rewrites of a recording into a copy beside it share: libavformat
// reading the recording from its open descriptor and writing the copy, the
// packet copy whose streams end together (the end a stop in mid-write
// leaves differs from stream to stream), and the copy's file mode and its
// folder's sync. Internal to the writers and repairs of media/encode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
class LProcessInterface;

// Where the streams of a stopped recording are cut to end together: only
// where the longer runs past the shorter by what a stop in mid-write leaves
// (the writer's interleaving and the encoders' queues: well under a second);
// a stream that ended long before (a sound device gone) costs the other none
// of its time. kLNoCut is the end of "no cut".
constexpr double kLMaxOverhangSeconds = 2.0;
constexpr double kLNoCut = 1e300;

// The end to cut the streams at, from the ends of the shortest and the
// longest (seconds): the shortest's, or kLNoCut when the longest runs past
// it by more than kLMaxOverhangSeconds.
double LCommonEndOf(double shortest, double longest);

// libavformat reading a file from its open descriptor (through
// /proc/self/fd: the same file, whatever its name holds now), with its
// streams' information found. The name only guides the probe for the
// format, as when the file is opened by its name.
struct LPacketInput {
  AVFormatContext* context = nullptr;
  AVIOContext* io = nullptr;
  LPacketInput() = default;
  LPacketInput(const LPacketInput&) = delete;
  LPacketInput& operator=(const LPacketInput&) = delete;
  ~LPacketInput() { Close(); }
  // Opens (again, from the start) the file open at fd; false when it does
  // not read or holds no stream.
  [[nodiscard]] bool Open(int fd, const std::string& name);
  void Close();
};

// The output context of a copy, freed (its writer closed) with its owner.
struct LPacketOutput {
  AVFormatContext* context = nullptr;
  LPacketOutput() = default;
  LPacketOutput(const LPacketOutput&) = delete;
  LPacketOutput& operator=(const LPacketOutput&) = delete;
  ~LPacketOutput();
};

// The share of a job's progress a pass over the input reports after each
// packet: from + span * (the input's read position / size). Nothing is
// reported when span or size is 0.
struct LPacketProgress {
  double from = 0;
  double span = 0;
  int64_t size = 0;  // the input file's bytes
};

// How the search for the streams' common end ended.
enum LCommonEndSearch : int {
  kLCommonEndFound = 0,    // common holds the end (or kLNoCut)
  kLCommonEndStopped = 1,  // the job was stopped
  kLCommonEndNoMemory = 2  // no packet could be allocated
};

// Reads the input's packets up to the first damaged one (or to the job's
// stop) and sets common to where its streams end together (LCommonEndOf
// over the ends of the streams map keeps, map[i] >= 0): kLNoCut unless two
// or more of them ended. The input is read to its end: the copy opens it
// again. job (may be null) may stop it and gets progress.
LCommonEndSearch LFindCommonEnd(AVFormatContext* input, const std::vector<int>& map, LProcessInterface* job,
                                const LPacketProgress& progress, double& common);

// What a packet copy wrote.
struct LPacketCopyResult {
  int64_t packets = 0;  // packets written
  int64_t endMs = 0;    // the latest end of a packet written, from time 0
  int lastWrite = 0;    // the last write's result: negative, the error that ended the copy
};

// Copies the input's packets of the streams map keeps into output's
// streams map[i] (their time bases set, the header written), up to the
// first damaged packet, a failed write or the job's stop: from the first
// packet of a stream decoded after common (seconds), that stream's packets
// are left out. job (may be null) may stop it and gets progress. False when
// no packet could be allocated.
[[nodiscard]] bool LCopyPackets(AVFormatContext* input, AVFormatContext* output, const std::vector<int>& map,
                                double common, LProcessInterface* job, const LPacketProgress& progress,
                                LPacketCopyResult& result);

// Gives the copy open at to the permission bits of the file open at from.
void LCopyFileMode(int from, int to);

// Syncs the folder that holds path (a name moved into it is then durable).
void LSyncFolderOf(const std::string& path);
