// What the main window does at start-up with the recordings left for a
// later start (pending_repairs.h): the program was killed, crashed or lost
// its power during one, or its stop found the disk full or could not
// complete the file. Each is repaired in a progress dialog ("Repairing the
// recording") and kept, and a message says how much of it was recovered.
// A recording stays pending until its file reads or the user gives it up:
// one whose folder is absent at this start, or whose repair cannot run now
// (no room on the disk) or is cancelled, is tried again at the next start;
// the repairs begun are counted (and on disk before each begins), and after
// kLRepairTriesBeforeAsking that never ended the user is asked whether to
// try again. A file that cannot be repaired is kept as it was; only a yes
// to the question moves it to the Trash.
#pragma once

#include <string>

class LWindow;

// Repairs that never ended (a crash or a kill during each) after which the
// user is asked before the next.
inline constexpr int kLRepairTriesBeforeAsking = 2;

// Every pending recording, one after the other; a recording whose folder
// is absent is kept and named in one box at the end.
void RecoverPendingRecordings(LWindow* owner);

// "12.5 MB": a size to read in a message.
std::string LFormatRoomNeeded(int64_t bytes);
