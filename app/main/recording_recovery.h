// What the main window does at start-up with a recording the last run did
// not finish (the program was killed, crashed or lost its power): the file
// is repaired in a progress dialog ("Repairing the recording") and kept, and
// a message says how much of it was recovered. A file that cannot be
// repaired is kept as it was; only a yes to the question moves it to the
// Trash.
#pragma once

#include <string>

class LWindow;

void RecoverInterruptedRecording(LWindow* owner, const std::string& path);
