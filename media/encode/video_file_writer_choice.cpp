// The container writers of other files, by row of the writer table.
#include "media/encode/avi_writer.h"
#include "media/encode/m2ts_writer.h"
#include "media/encode/output_settings.h"
#include "media/encode/video_container_writer.h"

// Rows 1 and 2: M2TS; row 3: AVI. Row 6 (the FFmpeg muxer) has no writer
// here yet, so those outputs take the FFmpeg encoder and muxer path.
LVideoContainerWriter *LVideoFileWriterCreateOtherWriter(int row, LVideoOutputFile *file, const VideoOutputSettings *settings,
                                                         const char *path) {
  (void)path;
  switch (row) {
    case 1:
    case 2:
      return new LM2TSFileWriter(file, settings);
    case 3:
      return new LAVIFileWriter(file);
    default:
      return nullptr;
  }
}
