// The upload and export pipeline: a recording converted with the target's
// preset into a temporary file that is then uploaded (YouTube, Flickr,
// Vimeo), or uploaded as it is (images, Dropbox, Google Drive). Each step
// runs in a timed progress dialog whose task runs on its worker thread and
// reports 0 done, 1 cancelled, 2 failed through the job context.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/string_long.h"
#include "gui/window/window_types.h"
#include "media/sound/sound_source.h"
#include "media/video/video_source.h"

class ExportDialogSettings;
class LProcessInterface;
class VideoOutputSettings;

// One conversion.
struct UploadJob {
  LVideoSourcePtr source;
  LSoundSource sound;
  ExportDialogSettings* settings = nullptr;  // borrowed
  VideoOutputSettings* output = nullptr;     // borrowed, filled by ApplyPreset
  int64_t stopTime = 0;                      // ms of output; 0 converts everything
  char errorText[600] = {};                  // room for a whole path in the texts
  char outputPath[260] = {};
  bool waitForFrames = false;
  // The output is a temporary copy the pipeline made: it is removed after
  // a successful upload and kept, and named to the user, otherwise.
  bool temporaryOutput = false;
};

// One upload of the settings' "Upload_FilePath".
struct UploadTask {
  ExportDialogSettings* settings = nullptr;  // borrowed
  LStringLongTemplate<char> link;            // the uploaded item's page, when the service gives one
  // The file is a temporary copy (removed after success); a user's own
  // file is never removed.
  bool temporaryCopy = false;
  // The cloud name is checked first: an upload never replaces a file that
  // is there, nor one whose presence the service could not tell.
  bool checkNameFree = false;
};

// True when a file can be created, locked, truncated and removed in folder;
// nothing is left behind.
bool LIsFolderWritable(const char* folder);

// A new empty file (0600) in the Caches folder whose name ends in
// extension; false when none could be made.
bool MakeTemporaryExportFile(char* out260, const char* extension);

int ExportVideoFile(LProcessInterface* ctx, UploadJob* job);
int UploadExportedFile(LProcessInterface* ctx, UploadTask* task);

// Both steps in progress dialogs over parent, with the retry question and
// the closing messages; the export's result when it did not succeed, else
// that of the last upload attempt.
int RunExportAndUpload(UploadJob* job, LWindowHandle parent);

// A file uploaded as it is, in the "Uploading..." dialog; checkNameFree as
// in UploadTask.
int UploadFileDirectly(ExportDialogSettings& settings, LWindowHandle parent, bool checkNameFree);

// The destination chooser: false when the user cancelled.
using ChooseUploadDestinationFunction =
    std::function<bool(LWindowHandle owner, ExportDialogSettings& settings, const char* title)>;

// The recordings list's upload of the selected files to service (-1: the
// user picks it in the chooser). The question about several files is
// asked first; the summary ends a run that went through every file.
void UploadSelectedFiles(const std::vector<std::string>& paths, int service, LWindowHandle owner,
                         const ChooseUploadDestinationFunction& choose);
