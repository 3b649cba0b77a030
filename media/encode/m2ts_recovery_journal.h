// The recovery journal of the BDAV M2TS writer: what its clip information
// file needs for the packets on disk, rewritten whole (a temporary file
// renamed over it) at each durability step (durable_output.h) after those
// packets reached the disk, at ".<name>.recovering" beside the stream (or the next of its names when that one is
// taken: durable_output.h). The repair cuts the stream to the
// whole packets the journal proves, pads it to an aligned unit and writes
// the clip information file from it.
//
// Layout, numbers big-endian: "MOVRAM2T", version (32 bits), source packets
// (32), start offset, last PES time, largest PTS (64 each), frame rate
// (IEEE double), wide screen (8), key-frame count (32), per key frame its
// PTS (64) and source packet number (32), and a CRC-32 (MPEG-2) of all
// before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/encode/clip_info.h"

std::vector<uint8_t> LM2TSJournalBuild(const LClipInfoInput& clip);
// False when the bytes are not one whole journal, or say something
// impossible (key frames out of order or beyond the packets).
bool LM2TSJournalRead(const uint8_t* data, size_t size, LClipInfoInput& out);
