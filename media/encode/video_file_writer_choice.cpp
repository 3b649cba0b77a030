// The container writers of other files, by row of the writer table.
#include "media/encode/avi_writer.h"
#include "media/encode/ffmpeg_file_writer.h"
#include "media/encode/m2ts_writer.h"
#include "media/encode/output_settings.h"
#include "media/encode/video_container_writer.h"

// Rows 1 and 2: M2TS; row 3: AVI; row 6: the FFmpeg muxer.
LVideoContainerWriter *LVideoFileWriterCreateOtherWriter(int row, LVideoOutputFile *file, const VideoOutputSettings *settings,
                                                         const char *path) {
  switch (row) {
    case 1:
    case 2:
      return new LM2TSFileWriter(file, settings, path);
    case 3:
      return new LAVIFileWriter(file);
    case 6:
      return new LFFMPEGFileWriter(settings, file, path);
    default:
      return nullptr;
  }
}
