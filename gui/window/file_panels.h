// Open, save and folder panels over QFileDialog, with the program's
// file-type filters: pairs of NUL-terminated texts (a group name and its
// patterns "*.ext;*.ext;"), ended by an empty text. Groups become the
// panel's type choices ("Format:" in save panels, "Enable:" in open panels).
//
// Tests answer the panels through LFileDialogSetTestHook: the hook gets the
// configured dialog in place of the user and returns whether it accepted
// (after choosing files or a filter on it). Under MOVRA_TEST_ANSWERS without
// a hook a panel fails the process with its title.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/window/window_types.h"

#include <QString>

class QFileDialog;

struct LFileFilterGroups {
  std::vector<std::string> groups;
  std::vector<std::string> types;  // extensions without the dot, all groups in order
  std::vector<int> indices;        // per group: its first type, or -1 for all files
  int defaultGroup = 0;            // 1-based; below 1 when no group lists the extension
  float maxGroupNameWidth = 0;     // points, in the application font
};

// Parses a filter; the default group is the first group listing the default
// extension (a leading dot ignored, letters compared without case). A group
// without any "*." pattern allows all files, so each group keeps its index.
void LParseFileFilter(LFileFilterGroups& out, const char* defaultExtension, const char* filter);

// The extensions group i (0-based) allows; empty means all files. A group
// before an all-files group allows every type from its own first one to the
// end of the list.
std::vector<std::string> LFileFilterAllowedTypes(const LFileFilterGroups& filter, int group);

// The type choice of a panel: shows the groups on the dialog and follows
// the user's choice.
class LSavePanelFileTypesControl {
 public:
  // Null when the filter has no groups or no types.
  static LSavePanelFileTypesControl* Create(QFileDialog* panel, const LFileFilterGroups& filter, int defaultGroup,
                                            bool savePanel);
  // 1-based; follows the filter the panel shows.
  int getSelectedGroup();
  const char* GetLabel() const { return m_savePanel ? "Format:" : "Enable:"; }
  void handleSelection(int index);

 private:
  LSavePanelFileTypesControl() = default;
  QFileDialog* m_panel = nullptr;
  LFileFilterGroups m_filter;
  std::vector<QString> m_names;
  int m_defaultGroup = 1;
  int m_selectedGroup = 1;
  bool m_savePanel = false;
};

using LFileDialogTestHook = std::function<bool(QFileDialog& dialog)>;
LFileDialogTestHook LFileDialogSetTestHook(LFileDialogTestHook hook);

bool LFolderSelectDialog(LWindowHandle parent, char* path, const char* title, const bool& allowCreate,
                         const char* prompt, const char* startFolder);
bool LFolderSelectDialogAllowCreate(LWindowHandle parent, char* path, const char* title, const char* prompt,
                                    const char* startFolder);
bool LFileOpenDialog(LWindowHandle parent, char* path, const char* title, char* folder, const char* filter,
                     const char* defaultExt, const char* prompt, int* groupIndex);
bool LFileSaveDialog(LWindowHandle parent, char* path, const char* title, char* folder, const char* filter,
                     const char* defaultExt, int* groupIndex);
bool LFileSaveDialogNoTypeResult(LWindowHandle parent, char* path, const char* title, char* folder, const char* filter,
                                 const char* defaultExt);
// Panels without a filter that start in the folder of path, or in the
// Desktop folder when path has no existing folder part.
bool LFileOpenDialogFolderOrDesktop(LWindowHandle parent, char* path, const char* title, const char* defaultExt,
                                    const char* prompt);
bool LFileSaveDialogFolderOrDesktop(LWindowHandle parent, char* path, const char* title, const char* defaultExt);
// The open panel for a program: applications, scripts or any file.
bool LFileOpenApplicationDialog(LWindowHandle parent, char* path, const char* title, char* folder, const char* prompt);
