// What the main window does with the recordings left for a later start
// (pending_repairs.h): the program was killed, crashed or lost its power
// during one, or its stop found the disk full or could not complete the
// file. Once the start's command is carried out and no recording runs,
// each is repaired in a progress dialog ("Repairing the recording") and
// kept, and one box at the end says, for each, what happened and what came
// of it.
//
// A recording stays pending until its file reads or the user gives it up.
// A file that is not at its name is looked for in its folder by its
// identity (the user renamed it) and repaired there, through the name it
// was written under; one that is not found (its disk not mounted, its
// folder away), whose repair cannot run now (no room, a disk mounted
// read-only, an input/output error, a read-back that gave up at the
// opening's limits) or is cancelled, is kept as it is and listed in the
// box, whose Later keeps them for the next start and whose Give Up drops
// their records and journals, the files staying as they are. The repairs
// begun are counted (and on disk before each begins), and after
// kLRepairTriesBeforeAsking that never ended the user is asked whether to
// try again. A file that cannot be repaired is kept as it was; only a yes
// to the question moves it to the Trash. Once the program is leaving no
// further repair starts and no box opens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class LWindow;

// Repairs that never ended (a crash or a kill during each) after which the
// user is asked before the next.
inline constexpr int kLRepairTriesBeforeAsking = 2;

struct LPendingRecoveryHost {
  // The program is leaving: nothing more is repaired or asked.
  std::function<bool()> isLeaving;
  // A recording runs: no further repair starts (what is done is said).
  std::function<bool()> isRecording;
};

// Every pending recording, one after the other, then the box that says
// what came of them.
void RecoverPendingRecordings(LWindow* owner, const LPendingRecoveryHost& host);

// "12.5 MB": a size to read in a message.
std::string LFormatRoomNeeded(int64_t bytes);
