// The container writers of other files, by row of the writer table.
#include "media/encode/output_settings.h"
#include "media/encode/video_container_writer.h"

LVideoContainerWriter* LVideoFileWriterCreateOtherWriter(int row, LVideoOutputFile* file,
                                                         const VideoOutputSettings* settings, const char* path)
{
	(void)row;
	(void)file;
	(void)settings;
	(void)path;
	return nullptr;
}
