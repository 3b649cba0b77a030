// The program's own MP4 (ISO/IEC 14496-12/-14) and QuickTime MOV writers:
// at most one video track (H.264, HEVC; MPEG-4 Part 2 in MOV) and one audio
// track (AAC, MP3). Samples go straight into one `mdat` box as they arrive;
// the sample tables stay in memory and the `moov` box follows the media data
// when the file is finished.
//
// File layout: `ftyp`, an 8-byte `free` (MP4) or `wide` (MOV) placeholder,
// `mdat`, `moov`. When the media data reach 4 GiB the placeholder and the
// `mdat` header become one 16-byte header with a 64-bit size.
//
// Not thread-safe: WritePacket, SetVideoConfig and SetAudioConfig of the
// video and the sound thread must not overlap (LVideoFileWriter serialises
// them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/encode/encoded_packet.h"
#include "media/encode/mp4_box.h"
#include "media/encode/output_settings.h"
#include "media/encode/video_container_writer.h"

class LVideoFormat;
struct LMP4RecoveryJournal;

// Samples of 10,000,001 bytes or more are refused.
inline constexpr int kLMP4MaxSampleSize = 10000000;
// Chunks hold samples that touch in the file, up to this many bytes.
inline constexpr int64_t kLMP4MaxChunkBytes = 0xFFFFF;
inline constexpr int kLMP4SampleTableStep = 1024;
inline constexpr int kLMP4LanguageUndetermined = 0x55C4;  // "und"

struct LMP4Sample {
  int64_t offset = 0;             // file offset of the data
  int64_t dts = 0;                // decoding stamp, track timescale
  int64_t compositionOffset = 0;  // presentation minus decoding stamp
  int size = 0;
  int chunk = 0;           // 1-based number of the chunk this sample opens; 0 otherwise
  int samplesInChunk = 1;  // samples in the chunk this sample opens
  int keyFrame = 0;
};

struct LMP4Track {
  enum Kind { kVideo = 0, kAudio = 1 };

  int trackId = 0;  // index + 1, set while the movie box is written
  int kind = kVideo;
  std::vector<uint8_t> config;    // decoder configuration
  LMP4Sample* samples = nullptr;  // realloc'd table
  int capacity = 0;
  int64_t duration = 0;  // track timescale
  int chunkCount = 0;
  int sampleCount = 0;
  int keyFrameCount = 0;
  int flags = 0;  // bit 0: some sample's stamps differ (needs `ctts`)
  int language = kLMP4LanguageUndetermined;
  uint32_t tag = 0;  // sample entry code
  int timeBaseNum = 1;
  int timescale = 0;
  int width = 0;
  int height = 0;
  int64_t firstPts = kLNoTimeStamp;
  int64_t nextDts = 0;
  int defaultDuration = 0;
  int sampleRate = 0;
  int samplesPerFrame = 0;
  int audioBitrate = 0;  // bit/s
};

class LMP4FileWriterBase : public LVideoContainerWriter {
 public:
  // settings: the owner's copy (not owned, must outlive the writer).
  // reservedHeaderSize is kept but no layout uses it.
  LMP4FileWriterBase(LVideoOutputFile* file, const VideoOutputSettings* settings, int reservedHeaderSize = 0);
  ~LMP4FileWriterBase() override;

  // The track index (0 or 1) or -1: a video track exists already, the
  // encoder parameters could not be had, or the settings' video codec has
  // no sample entry here (the track is counted then, as it stands).
  int AddVideoTrack(const LVideoFormat& format);
  // The track index or -1 when an audio track exists already.
  int AddAudioTrack(int sampleRate, int channels);

  bool WriteHeader() override;
  bool WritePacket(LEncodedPacket* packet, int streamIndex) override;
  bool SetVideoConfig(const void* data, int size) override;
  bool SetAudioConfig(const void* data, int size) override;
  // Completes the file: patches the `mdat` size, writes the movie box into
  // the room kept for it (each sample is written only once the file system
  // set aside blocks for it and the movie box after it, so that a disk that
  // fills cannot leave a file without its index), syncs and closes the
  // output file. Once; later calls answer the same. False when
  // any write of the file failed (or no file was open).
  bool Finish() override;
  bool IsLeftForRepair() const override { return m_journalKept; }

  bool IsFinished() const { return m_finished; }
  const LMP4Track& GetTrack(int index) const { return m_tracks[index]; }
  int GetTrackCount() const { return m_trackCount; }
  const VideoEncoderParams& GetEncoderParams() const { return m_params; }
  bool HasEncoderParams() const { return m_hasParams; }
  uint64_t GetMediaDataSize() const { return uint64_t(m_mdatBytes); }

  // Serialises the movie box (as Finish writes it) into out; assigns the
  // track IDs and builds the chunks.
  void BuildMovieBox(LMP4BoxBuffer& out);

  // Keeps a recovery journal (mp4_recovery_journal.h) beside the file at
  // path from the header on, at the first of its names that is free
  // (LCreateRecoveryJournal); removed once the file is completed, its movie
  // box written and synced (kept when that failed). Before
  // WriteHeader. False when the journal cannot be created (the recording
  // goes on without it, and the fault record says it cannot be recovered).
  bool OpenRecoveryJournal(const char* path);
  bool HasRecoveryJournal() const { return m_journalFd != -1; }
  // The durability step: the file's buffer goes to the descriptor and the
  // journal records of the samples written so far are set aside (under the
  // owner's lock); once the caller synced the file's data, they are
  // appended to the journal and synced (outside it).
  bool PrepareDurable() override;
  bool CompleteDurable() override;

  // Repair: takes the state the journal describes, as if WriteHeader had
  // written the header and every journaled sample had been written after
  // it (the file must hold those bytes, at the current position its end).
  // False when the journal does not suit this writer (MP4 and MOV).
  bool RestoreFromJournal(const LMP4RecoveryJournal& journal);
  // The same for samples that lie where offsets says (one for each of the
  // journal's samples, in their order, in the media data: samples left out
  // of the index may lie between them), the media data ending at mediaEnd.
  bool RestoreFromJournal(const LMP4RecoveryJournal& journal, const std::vector<int64_t>& offsets, int64_t mediaEnd);

 protected:
  virtual bool IsMOV() const = 0;
  virtual bool WriteFileTypeBox() = 0;

  bool WriteBytes(const void* data, size_t size);
  bool StoreSample(LMP4Track& track, const LEncodedPacket& packet, int64_t pts, int64_t dts, int streamIndex);
  // Enters a sample whose bytes are at offset into the track's table.
  bool RecordSample(LMP4Track& track, int64_t offset, int size, int64_t pts, int64_t dts, bool keyFrame);
  // The track's decoder configuration (none for no bytes), journaled.
  void KeepConfig(int track, const void* data, int size);
  void JournalDescription();
  // Closes the journal; remove: the file is complete and no longer needs it.
  void CloseJournal(bool remove = true);
  bool CompleteFile();
  // What the movie box takes at most with extraSamples more samples.
  int64_t GetMovieBoxBound(int extraSamples) const;
  // Before bytes more of sample data: the file has blocks set aside up to
  // their end plus the movie box's bound. False (the writer's failure
  // kept) when the disk has no room for them: the sample is not written.
  bool KeepIndexRoom(int64_t bytes);

  // The movie duration (movie timescale): the latest end of a track,
  // counted from time 0 (an empty edit before a late track included).
  int64_t GetMovieDuration() const;
  // When the track's first sample is presented, in the movie timescale
  // (rounded down; negative when it lies before time 0).
  static int64_t GetTrackDelay(const LMP4Track& track);
  // Where the track ends, in the movie timescale (rounded up) from time 0:
  // its duration, after the empty edit of a late start.
  static int64_t GetTrackEnd(const LMP4Track& track);
  void BuildChunks(LMP4Track& track);

  // mp4_movie_box.cpp
  void PutMovieHeader(LMP4BoxBuffer& out, int64_t duration, int nextTrackId);
  void PutTrack(LMP4BoxBuffer& out, LMP4Track& track);
  void PutEditList(LMP4BoxBuffer& out, const LMP4Track& track);
  void PutMedia(LMP4BoxBuffer& out, LMP4Track& track);
  void PutSampleTable(LMP4BoxBuffer& out, LMP4Track& track);
  void PutSampleDescription(LMP4BoxBuffer& out, const LMP4Track& track);
  void PutVideoSampleEntry(LMP4BoxBuffer& out, const LMP4Track& track);
  void PutAudioSampleEntry(LMP4BoxBuffer& out, const LMP4Track& track);
  void PutEsds(LMP4BoxBuffer& out, const LMP4Track& track);

  int m_reservedHeaderSize;
  const VideoOutputSettings* m_settings;
  int m_videoTrack = -1;
  int m_audioTrack = -1;
  int m_trackCount = 0;
  int m_frameDurationNum = 0;
  int m_frameDurationDen = 1;
  VideoEncoderParams m_params;
  bool m_hasParams = false;
  LMP4Track m_tracks[2];
  int64_t m_creationTime = 0;
  int64_t m_audioTimeStamp = 0;
  int64_t m_mdatPosition = 0;
  int64_t m_afterFileTypePosition = 0;
  int64_t m_mdatBytes = 0;
  bool m_headerWritten = false;
  bool m_finished = false;
  bool m_finishResult = false;
  // Blocks are set aside up to here for the data and the movie box
  // (KeepIndexRoom); never asked again when the file system has none.
  int64_t m_indexRoomEnd = 0;
  bool m_indexRoomUnavailable = false;
  bool m_journalKept = false;  // Finish kept the journal for the repair
  double m_hevcFrameRate = 0;  // the `hvcC` average frame rate

  // The recovery journal: records gather in m_journalStaging as samples
  // are written, move to m_journalReady under the lock and reach the
  // journal file on the durability thread.
  int m_journalFd = -1;
  bool m_journalGivenUp = false;  // the durability thread's own
  std::string m_journalPath;
  LMP4BoxBuffer m_journalStaging;
  LMP4BoxBuffer m_journalReady;
  // Bytes each journal buffer has from the start: a sample's record is
  // about 30 bytes, so this holds some seconds of video and sound samples.
  static constexpr size_t kJournalRoom = 16384;
};

class LMP4FileWriter : public LMP4FileWriterBase {
 public:
  using LMP4FileWriterBase::LMP4FileWriterBase;
  ~LMP4FileWriter() override;

  // The leading `ftyp` box: "isom", minor 512, brands "isom" "iso2", then
  // "avc1" (H.264) or "hevc" (HEVC), then "mp41".
  bool WriteFileType();

 protected:
  bool IsMOV() const override { return false; }
  bool WriteFileTypeBox() override { return WriteFileType(); }
};

class LMOVFileWriter : public LMP4FileWriterBase {
 public:
  using LMP4FileWriterBase::LMP4FileWriterBase;
  ~LMOVFileWriter() override;

 protected:
  bool IsMOV() const override { return true; }
  bool WriteFileTypeBox() override;
};
