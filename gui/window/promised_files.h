// Files that a drag source promises to write into a folder we name: in X
// drag and drop, the Direct Save protocol (XdndDirectSave0). At the drop we
// name a file in a fresh private temporary folder, the source writes it
// there, and the user keeps it there or has it moved to a folder of their
// choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/string_list.h"
#include "core/threads/process_interface.h"
#include "gui/window/window_types.h"

struct LPromisedFile {
  std::string path;
  int64_t size = 0;
};

struct LPromisedFilesJob {
  std::vector<LPromisedFile> files;  // newest first
  std::string folder;                // where the source writes
  std::string destination;           // empty: the files stay in folder
  int64_t expectedCount = 0;
};

class QMimeData;

// Whether the drag offers its file by Direct Save.
bool LPromisedFilesOffered(const QMimeData& data);

// draggingInfo: the drop's QMimeData, during the drop. 0 files received,
// 1 cancelled, 2 not a promised-files drag or failure.
int LPromisedFilesReceive(const void* draggingInfo, LWindowHandle parent, LStringListTemplate<char>& files);

// Waits until the folder holds the expected number of files and none grew
// during the last pass (files still locked by the writer are skipped), then
// moves them to the destination, renaming duplicates. 0 done, 1 stopped
// (the folder is deleted).
int LPromisedFilesWaitAndMove(LProcessInterface& job, LPromisedFilesJob& record);
