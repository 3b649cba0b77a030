/*
 * Runs the folder, open and save panels and returns the chosen path in the caller's buffers of 260
 * bytes. An entry point sets up a QFileDialog, has RunPanel show it, and copies the choice out
 * after it was accepted. For the open and save panels LParseFileFilter first splits the filter
 * string into groups, which LSavePanelFileTypesControl turns into the panel's list of types and
 * later reports as a group number counted from 1. The save panel also checks the extension of the
 * chosen name and may start over by calling itself.
 */
#include "gui/window/file_panels.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetricsF>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "core/files/file.h"
#include "gui/window/menu.h"
#include "gui/window/message_box.h"
#include "gui/window/modal_loops.h"
#include "gui/window/window.h"

namespace {

// An empty hook means that the real panel is shown.
LFileDialogTestHook& Hook() {
  static LFileDialogTestHook hook;
  return hook;
}

bool FolderExists(const char* path) {
  struct stat st {};
  // A null or empty path is no folder. stat follows links, so a link to a folder counts as one.
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes at most 259 bytes and the closing zero, so out must have room for 260.
void Copy260(char* out, const QString& text) { snprintf(out, 260, "%s", text.toUtf8().constData()); }

QWidget* ParentWidget(LWindowHandle parent) {
  LWindow* window = parent ? LWindowFromHandle(parent) : nullptr;
  if (!window) return nullptr;
  // The parent is brought up first if it is hidden or disabled, since the panel is attached to its
  // top-level widget.
  if (!window->IsEnabled() || !window->IsVisible()) window->Show(true);
  return parent->window();
}

// Runs the panel modally (or through the test hook); true when accepted.
bool RunPanel(QFileDialog& dialog) {
  // The hook stands in for the whole run: its answer is returned as it is, and neither the menu
  // nor the modal scope is touched.
  if (Hook()) return Hook()(dialog);
  const char* underTest = getenv("MOVRA_TEST_ANSWERS");
  if (underTest && *underTest) LModalTestFailUnanswered("file panel", dialog.windowTitle().toUtf8().constData(), "");
  // While the program is leaving the panel is not shown: it ends as Cancel.
  if (LModalLoopScope::IsToGiveWay()) return false;
  LMenuDisableMainMenu();
  int result = QDialog::Rejected;
  {
    // The scope's callback rejects the dialog, which makes exec return as if the user had
    // cancelled. The inner block ends the scope before the main menu is enabled again.
    const LModalLoopScope scope([&dialog] { dialog.reject(); });
    result = dialog.exec();
  }
  LMenuEnableMainMenu();
  return result == QDialog::Accepted;
}

QString FirstChosen(QFileDialog& dialog) {
  const QStringList files = dialog.selectedFiles();
  // The null string stands for no choice, and the callers treat it like Cancel.
  return files.isEmpty() ? QString() : files.first();
}

}  // namespace

// The filter is a run of zero-terminated pairs, name then patterns, closed by an empty name.
// "Image\0*.png;*.jpg\0All\0*.*\0" gives the groups Image and All, the types png and jpg, and the
// indices 0 and -1. An index says where a group's types begin in the common list, and -1 means
// that the group takes any file.
void LParseFileFilter(LFileFilterGroups& out, const char* defaultExtension, const char* filter) {
  if (!filter || !*filter) return;
  const char* wanted = defaultExtension ? defaultExtension : "";
  // ".png" and "png" are the same default.
  if (*wanted == '.') ++wanted;
  const QFontMetricsF metrics(QApplication::font());
  out.maxGroupNameWidth = 0;
  int group = 1;
  const char* p = filter;
  while (*p) {
    const char* name = p;
    const char* pattern = name + strlen(name) + 1;
    // A name without patterns ends the parsing, and that last name is not added.
    if (!*pattern) break;
    out.groups.emplace_back(name);
    out.maxGroupNameWidth = std::max<float>(out.maxGroupNameWidth, metrics.horizontalAdvance(QString::fromUtf8(name)));
    bool indexed = false;
    for (const char* entry = strstr(pattern, "*."); entry; entry = strstr(entry, "*.")) {
      entry += 2;
      // An extension runs to the next semicolon, so "*.tar.gz" gives "tar.gz".
      const size_t length = strcspn(entry, ";");
      const std::string extension(entry, length);
      if (!indexed) {
        // Set from the first pattern of the group, before that pattern is added, so the current
        // size is the position it will get.
        out.indices.push_back(extension.rfind('*', 0) == 0 ? -1 : static_cast<int>(out.types.size()));
        indexed = true;
      }
      if (extension.rfind('*', 0) != 0) {
        // A group the caller has already set is kept. Otherwise the first group with the default
        // extension wins, compared without regard to case and counted from 1.
        if (out.defaultGroup < 1 && *wanted && strcasecmp(extension.c_str(), wanted) == 0) out.defaultGroup = group;
        out.types.push_back(extension);
      }
      entry += length;
    }
    // A group of no "*." pattern still takes its place in the index list.
    if (!indexed) out.indices.push_back(-1);
    ++group;
    p = pattern + strlen(pattern) + 1;
  }
}

// Here group counts from 0. With the types png, jpg, txt and the indices 0, 2, -1, group 0 gives
// png and jpg, group 1 gives txt because its successor is -1, and group 2 gives an empty list,
// which means no restriction.
std::vector<std::string> LFileFilterAllowedTypes(const LFileFilterGroups& filter, int group) {
  if (group < 0 || group >= static_cast<int>(filter.indices.size())) return {};
  const int start = filter.indices[group];
  if (start < 0) return {};
  const bool last = group + 1 >= static_cast<int>(filter.indices.size());
  const int end =
      last || filter.indices[group + 1] == -1 ? static_cast<int>(filter.types.size()) : filter.indices[group + 1];
  return {filter.types.begin() + start, filter.types.begin() + std::max(start, end)};
}

LSavePanelFileTypesControl* LSavePanelFileTypesControl::Create(QFileDialog* panel, const LFileFilterGroups& filter,
                                                               int defaultGroup, bool savePanel) {
  // A filter of nothing but "*.*" has no types and gives no control either. The callers have to
  // expect null, and they own the control otherwise.
  if (!panel || filter.groups.empty() || filter.types.empty() || filter.indices.empty()) return nullptr;
  auto* control = new LSavePanelFileTypesControl;
  control->m_panel = panel;
  control->m_filter = filter;
  control->m_savePanel = savePanel;
  // Groups count from 1 here, so a default of 0, none, becomes the first group.
  control->m_defaultGroup = control->m_selectedGroup = std::max(1, defaultGroup);
  QStringList names;
  for (size_t i = 0; i < filter.groups.size(); ++i) {
    QStringList patterns;
    for (const std::string& type : LFileFilterAllowedTypes(filter, static_cast<int>(i)))
      patterns << QString("*.%1").arg(QString::fromUtf8(type.c_str()));
    // A group that takes any file is shown as "*", which also matches names without a dot.
    if (patterns.isEmpty()) patterns << "*";
    names << QString("%1 (%2)").arg(QString::fromUtf8(filter.groups[i].c_str()), patterns.join(' '));
  }
  control->m_names.assign(names.begin(), names.end());
  panel->setLabelText(QFileDialog::FileType, QString::fromUtf8(control->GetLabel()));
  panel->setNameFilters(names);
  // Turns the group into an index and limits it to the list: group 5 of 2 gives index 1.
  const int start = std::min(control->m_defaultGroup, static_cast<int>(names.size())) - 1;
  panel->selectNameFilter(names[start]);
  // The lambda holds the control as a bare pointer, and the connection lasts as long as the panel.
  // The control must therefore live for as long as the panel may still report a selection.
  QObject::connect(panel, &QFileDialog::filterSelected, panel, [control](const QString& name) {
    for (size_t i = 0; i < control->m_names.size(); ++i)
      if (control->m_names[i] == name) control->handleSelection(static_cast<int>(i));
  });
  control->handleSelection(start);
  return control;
}

int LSavePanelFileTypesControl::getSelectedGroup() {
  if (m_panel) {
    // Asks the panel itself, so the answer is right even if no selection was reported. A filter
    // text that is not in the list leaves the last known group.
    const QString shown = m_panel->selectedNameFilter();
    for (size_t i = 0; i < m_names.size(); ++i)
      if (m_names[i] == shown) m_selectedGroup = static_cast<int>(i) + 1;
  }
  return m_selectedGroup;
}

void LSavePanelFileTypesControl::handleSelection(int index) {
  if (index < 0 || index >= static_cast<int>(m_names.size())) return;
  m_selectedGroup = index + 1;
  // After a user's choice the panel already shows this name, so the call is made just for a
  // selection that comes from the code.
  if (m_panel && m_panel->selectedNameFilter() != m_names[index]) m_panel->selectNameFilter(m_names[index]);
}

LFileDialogTestHook LFileDialogSetTestHook(LFileDialogTestHook hook) {
  // The old hook is handed back so that the caller can put it in place again later.
  LFileDialogTestHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

bool LFolderSelectDialog(LWindowHandle parent, char* path, const char* title, const bool& allowCreate,
                         const char* prompt, const char* startFolder) {
  QFileDialog dialog(ParentWidget(parent), QString::fromUtf8(title ? title : ""));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setOption(QFileDialog::ReadOnly, !allowCreate);
  dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8(prompt ? prompt : "Choose"));
  char documents[260];
  LFile::GetUserDocumentsFolder(documents);
  // The first folder that exists wins: startFolder, then the folder in path, then the user's
  // documents.
  const char* start = FolderExists(startFolder) ? startFolder : FolderExists(path) ? path : documents;
  dialog.setDirectory(QString::fromUtf8(start));
  // On Cancel path keeps what the caller had in it.
  if (!RunPanel(dialog)) return false;
  const QString chosen = FirstChosen(dialog);
  if (chosen.isEmpty()) return false;
  Copy260(path, chosen);
  return true;
}

bool LFolderSelectDialogAllowCreate(LWindowHandle parent, char* path, const char* title, const char* prompt,
                                    const char* startFolder) {
  const bool allow = true;
  return LFolderSelectDialog(parent, path, title, allow, prompt, startFolder);
}

bool LFileOpenDialog(LWindowHandle parent, char* path, const char* title, char* folder, const char* filter,
                     const char* defaultExt, const char* prompt, int* groupIndex) {
  QFileDialog dialog(ParentWidget(parent), QString::fromUtf8(title ? title : ""));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (prompt) dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8(prompt));
  if (folder && FolderExists(folder)) dialog.setDirectory(QString::fromUtf8(folder));
  LFileFilterGroups groups;
  // The caller's group goes in before the parsing and so beats the default extension. With 0 the
  // extension picks the group.
  groups.defaultGroup = groupIndex ? *groupIndex : 0;
  LParseFileFilter(groups, defaultExt, filter);
  std::unique_ptr<LSavePanelFileTypesControl> types(
      LSavePanelFileTypesControl::Create(&dialog, groups, groups.defaultGroup, false));
  if (!RunPanel(dialog)) return false;
  const QString chosen = FirstChosen(dialog);
  if (chosen.isEmpty()) return false;
  Copy260(path, chosen);
  // A caller may pass one buffer for both. It then keeps the full path, which the folder would
  // otherwise overwrite.
  if (folder && folder != path) LFile::_GetFolderFromPath(folder, path);
  if (types && groupIndex) *groupIndex = types->getSelectedGroup();
  return true;
}

bool LFileSaveDialog(LWindowHandle parent, char* path, const char* title, char* folder, const char* filter,
                     const char* defaultExt, int* groupIndex) {
  QFileDialog dialog(ParentWidget(parent), QString::fromUtf8(title ? title : ""));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  char pathFolder[260] = {};
  if (path && *path) LFile::_GetFolderFromPath(pathFolder, path);
  // The folder of the proposed path replaces what the caller passed in folder, even if the panel
  // is cancelled later.
  if (folder && pathFolder[0]) snprintf(folder, 260, "%s", pathFolder);
  if (folder && FolderExists(folder)) dialog.setDirectory(QString::fromUtf8(folder));
  LFileFilterGroups groups;
  // Unlike the open panel, this one does not read the incoming *groupIndex: the default extension
  // picks the group.
  LParseFileFilter(groups, defaultExt, filter);
  std::unique_ptr<LSavePanelFileTypesControl> types(
      LSavePanelFileTypesControl::Create(&dialog, groups, groups.defaultGroup, true));
  // The proposed name: the file name of path without its extension, or
  // "Untitled", followed by the default extension.
  char name[260] = {};
  if (path && *path) LFile::_GetFileFromPath(name, path);
  std::string base = name[0] ? name : "Untitled";
  if (name[0]) {
    const size_t dot = base.rfind('.');
    // Only the last extension goes: with the default "pdf", "report.txt" is proposed as
    // "report.pdf". A dot in first place is part of the name, so ".profile" is not cut down to
    // nothing.
    if (dot != std::string::npos && dot > 0) base.resize(dot);
  }
  const char* ext = defaultExt ? defaultExt : "";
  if (*ext) base += (*ext == '.' ? "" : ".") + std::string(ext);
  dialog.selectFile(QString::fromUtf8(base.c_str()));
  const bool accepted = RunPanel(dialog);
  // Written on Cancel as well, and 0 when the panel has no list of types.
  if (groupIndex) *groupIndex = types ? types->getSelectedGroup() : 0;
  if (!accepted) return false;
  const QString chosen = FirstChosen(dialog);
  if (chosen.isEmpty()) return false;
  // The choice stays in a local buffer during the questions below, so path still holds the
  // original proposal if the user repeats or cancels.
  char chosenPath[260];
  Copy260(chosenPath, chosen);
  if (*ext) {
    char chosenName[260];
    LFile::_GetFolderFromPath(pathFolder, chosenPath);
    LFile::_GetFileFromPath(chosenName, chosenPath);
    const char* dot = strrchr(chosenName, '.');
    // The answers are numbered like the buttons: 1 repeats, 2 cancels, 3 goes on. Starting at 3
    // accepts a name that raises no question.
    int answer = 3;
    // A name whose only dot comes first, such as ".profile", counts as having no extension.
    if (!dot || dot == chosenName) {
      answer = LMessageBoxThreeButtons(parent,
                                       "You provided a file without an extension. Would you like to repeat the "
                                       "selection so you could add one?",
                                       "Selection Has No File Extension", "Repeat Selection", "Cancel",
                                       "Proceed Without An Extension");
    } else {
      // The dot is compared only if the default was given with one, so both ".txt" and "txt" match
      // "notes.TXT".
      const char* compared = *ext == '.' ? dot : dot + 1;
      // With two or more types in the filter, another extension is taken as a choice among them
      // and accepted without a question.
      if (groups.types.size() < 2 && strcasecmp(compared, ext) != 0) {
        char text[260], use[260];
        snprintf(text, sizeof text,
                 "You provided a file with \"%s\" extension while the default is \"%s\". Would you like to repeat the "
                 "selection?",
                 dot, ext);
        snprintf(use, sizeof use, "Use %s", dot);
        answer = LMessageBoxThreeButtons(parent, text, "Selection Has Different File Extension", "Repeat Selection",
                                         "Cancel", use);
      }
    }
    // Starts over with the caller's arguments. The result of the new panel is final for this call
    // too.
    if (answer == 1) return LFileSaveDialog(parent, path, title, folder, filter, defaultExt, groupIndex);
    if (answer == 2) return false;
  }
  snprintf(path, 260, "%s", chosenPath);
  if (folder) LFile::_GetFolderFromPath(folder, path);
  return true;
}

bool LFileSaveDialogNoTypeResult(LWindowHandle parent, char* path, const char* title, char* folder, const char* filter,
                                 const char* defaultExt) {
  return LFileSaveDialog(parent, path, title, folder, filter, defaultExt, nullptr);
}

namespace {

void FolderOfPathOrDesktop(char* folder, const char* path) {
  // Emptied first, so that the check below reads a valid string when there is no path.
  folder[0] = 0;
  if (path && *path) LFile::_GetFolderFromPath(folder, path);
  if (!FolderExists(folder)) LFile::GetUserDesktopFolder(folder);
}

}  // namespace

bool LFileOpenDialogFolderOrDesktop(LWindowHandle parent, char* path, const char* title, const char* defaultExt,
                                    const char* prompt) {
  char folder[260];
  // The folder is a local copy, so the caller learns the new folder only as part of path.
  FolderOfPathOrDesktop(folder, path);
  return LFileOpenDialog(parent, path, title, folder, nullptr, defaultExt, prompt, nullptr);
}

bool LFileSaveDialogFolderOrDesktop(LWindowHandle parent, char* path, const char* title, const char* defaultExt) {
  char folder[260];
  FolderOfPathOrDesktop(folder, path);
  char name[260] = {};
  if (path && *path) LFile::_GetFileFromPath(name, path);
  char start[260];
  LFile::_MakeFilePath(start, folder, name, "");
  // path is rewritten before the panel opens, because the save panel takes its starting folder
  // from it. If the folder of "/gone/a.txt" does not exist, the proposal becomes a.txt on the
  // desktop, and path keeps that even after Cancel. Without a file name path becomes empty, and
  // dir gives the folder.
  snprintf(path, 260, "%s", name[0] ? start : "");
  char dir[260];
  snprintf(dir, sizeof dir, "%s", folder);
  return LFileSaveDialog(parent, path, title, dir, nullptr, defaultExt, nullptr);
}

bool LFileOpenApplicationDialog(LWindowHandle parent, char* path, const char* title, char* folder, const char* prompt) {
  // The literal adds its own zero after the last one written, and that closes the list. It parses
  // to the types app, sh, bash, script, scpt with the indices 0, 1, -1, and the default "app"
  // selects the first group.
  static const char kFilter[] = "Application\0*.app;\0Script\0*.sh;*.bash;*.script;*.scpt;\0Unix application\0*.*;\0";
  return LFileOpenDialog(parent, path, title, folder, kFilter, "app", prompt, nullptr);
}
