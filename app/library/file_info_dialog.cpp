/*
 * Gathers the facts about one media file as label and value rows, then lays them out in a modal
 * dialog. FileInfoMakeRows does the reading and needs no window, so it can be called alone;
 * OnCreate calls it once the dialog is being created and derives the controls from the rows. Facts
 * that cannot be read become zero or empty values, not errors.
 */
#include "app/library/file_info_dialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "codecs/audio/ffmpeg_indexed_reader.h"
#include "codecs/audio/ffmpeg_input.h"
#include "codecs/audio/media_file_info.h"
#include "core/files/file.h"
#include "core/files/file_times.h"

namespace {

std::string DurationText(const char* path, const char* extension) {
  // Other extensions answer "N/A" without the file being opened. A video with FFmpeg not installed
  // gets 0 ms, shown as "00:00:00.000".
  if (strcmp(extension, ".mts") != 0 && !IsRecordedVideoExtension(extension)) return "N/A";
  const int64_t ms = IsFFmpegComponentInstalled() ? LFFMPEGGetFileDurationMs(path) : 0;
  char text[64];
  snprintf(text, sizeof(text), "%.2d:%.2d:%.2d.%.3d", int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60),
           int(ms % 1000));
  return text;
}

std::string DateText(const char* path) {
  LFileTime created;
  // With no creation time the row shows second 0 of the Unix epoch in local time, which is
  // 1970-01-01 00:00:00 in UTC.
  if (!LGetFileCreationTime(path, &created)) created.seconds = 0;
  const time_t seconds = time_t(created.seconds);
  struct tm local {};
  localtime_r(&seconds, &local);
  char date[32], clock[32], text[64];
  // struct tm counts years from 1900 and months from 0, so November 2023 is held as 123 and 10.
  snprintf(date, sizeof(date), "%.4d-%.2d-%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  snprintf(clock, sizeof(clock), "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
  snprintf(text, sizeof(text), "%s %s", date, clock);
  return text;
}

}  // namespace

std::vector<FileInfoRow> FileInfoMakeRows(const char* path) {
  char name[260], extension[260];
  LFile::_GetFileFromPath(name, path);
  LFile::_GetFileExtensionFromPath(extension, path);
  std::string resolution, video, audio;
  MediaFileInfo info;
  // When this fails the three texts stay empty: the Resolution row remains with a blank value,
  // while the Video and Audio rows are dropped below.
  if (IsFFmpegComponentInstalled() && GetMediaFileInfo(info, path)) {
    char text[64];
    snprintf(text, sizeof(text), "%dx%d", info.width, info.height);
    resolution = text;
    FormatVideoInfo(info, video);
    FormatAudioInfo(info, audio);
  }
  struct stat st {};
  char size[64] = {};
  LFile::GetSizeFormattedBytes(stat(path, &st) == 0 ? uint64_t(st.st_size) : 0, size);
  // The file name must stay first, because OnCreate takes the title from row 0. Each row has its
  // own pair of control ids, the label's odd and the value's the next even number.
  std::vector<FileInfoRow> rows = {
      {1001, 1002, "File:", name},
      {1003, 1004, "Format:", extension},
      {1005, 1006, "Date Created:", DateText(path)},
      {1007, 1008, "Size:", size},
      {1009, 1010, "Resolution:", resolution},
      {1011, 1012, "Duration:", DurationText(path, extension)},
  };
  if (!video.empty()) rows.push_back({1013, 1014, "Video:", video});
  if (!audio.empty()) rows.push_back({1015, 1016, "Audio:", audio});
  return rows;
}

FileInfoDialog::FileInfoDialog(const char* path) : m_path(path ? path : "") {}

bool FileInfoDialog::Run(LWindowHandle parent) { return DoModalSizedChars(parent, 50, 13.5f); }

void FileInfoDialog::OnCreate() {
  // Until this runs GetRows is empty, which tells a caller whether the dialog has been filled.
  m_rows = FileInfoMakeRows(m_path.c_str());
  SetTitle(m_rows[0].value.c_str());
  // Layout follows the font size, with at least one pixel per character. At cw = 8 the margin is
  // 10 and the width 400; the longest label, "Date Created:", has 13 characters, so labels get 14
  // * 8 = 112 pixels and values the remaining 400 - 20 - 112 = 268.
  const float cw = std::max(1.0f, GetCharWidthPixels()), ch = std::max(1.0f, GetCharHeightPixels());
  const int margin = int(1.25f * cw), rowHeight = int(1.23f * ch);
  const int width = int(50 * cw);
  int labelWidth = 0;
  for (const FileInfoRow& row : m_rows) labelWidth = std::max(labelWidth, int((row.label.size() + 1) * cw));
  int y = margin;
  for (const FileInfoRow& row : m_rows) {
    CreateStaticText(row.labelId, row.label.c_str());
    MoveControl(row.labelId, margin, y, labelWidth, rowHeight);
    CreateStaticText(row.valueId, row.value.c_str());
    MoveControl(row.valueId, margin + labelWidth, y, width - 2 * margin - labelWidth, rowHeight);
    y += rowHeight;
  }
  const int ok = int(kLCommandOK);
  CreateButton(ok, "OK");
  const int buttonWidth = int(12.5f * cw);
  // Right-aligned inside the margin: at cw = 8 the button is 100 wide and starts at 400 - 10 - 100
  // = 290.
  MoveControl(ok, width - margin - buttonWidth, y + margin / 2, buttonWidth, int(1.75f * ch));
  SetDefaultButton(ok);
  CenterOnParent();
}
