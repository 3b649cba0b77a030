// Ending the sound and the pictures of a cut BDAV transport stream
// together. A recording cut where its program died holds the sound up to
// one moment and the pictures up to another (the writer holds sound back
// until the pictures of its time come, the encoders deliver in their own
// rhythm), and a PES the cut went through is incomplete. LTSEndStreamsTogether
// turns the transport packets of the PES that begin at or after the
// shorter stream's end, and of incomplete PES, into null packets: the
// packet count, the arrival times and every earlier packet stay as they
// were, so the clip information's packet numbers still hold.
#pragma once

#include <cstdint>
#include <vector>

struct LTSStreamEnd {
  int64_t nulledPackets = 0;
  // The earliest source packet (index in the buffer) of a PES that was
  // nulled; -1 when none was.
  int64_t firstNulled = -1;
  // The first packets of the video PES nulled (the clip's entry points
  // that name them go).
  std::vector<int64_t> nulledVideoStarts;
  // The largest PTS and the last DTS (in packet order) of the PES kept in
  // the buffer; -1 when it holds no PES start.
  int64_t largestPts = -1;
  int64_t lastDts = -1;
};

// packets: count source packets of 192 bytes (4-byte arrival header and a
// 188-byte transport packet), the end of a stream. lastComplete: the last
// PES of each stream is known to be whole (the writer wrote it in one
// write that the journal proves); otherwise a last PES without a length
// counts as cut. Packets before the first PES start of a stream are left
// alone. Packets with a broken sync byte are not touched.
LTSStreamEnd LTSEndStreamsTogether(uint8_t* packets, int64_t count, bool lastComplete);
