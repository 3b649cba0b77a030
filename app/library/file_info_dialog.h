// The file information dialog: name, format, creation date, size,
// resolution, duration and the video and audio lines of one media file.
#pragma once

#include <string>
#include <vector>

#include "gui/window/window.h"

struct FileInfoRow {
  int labelId, valueId;
  std::string label, value;
};

// The rows the dialog shows for path, in order; the Video and Audio rows
// are left out when their text is empty. Times are local.
std::vector<FileInfoRow> FileInfoMakeRows(const char* path);

class FileInfoDialog : public LDialog {
 public:
  explicit FileInfoDialog(const char* path);
  bool Run(LWindowHandle parent);
  void OnCreate() override;
  const std::vector<FileInfoRow>& GetRows() const { return m_rows; }

 private:
  std::string m_path;
  std::vector<FileInfoRow> m_rows;
};
