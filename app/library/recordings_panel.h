// The recordings list of the main window: every recording of the recordings
// folder and every snapshot of the snapshot folder, with name, format, date,
// size, video source and duration, and the tools that act on the selected
// files (play or view, delete, rename, save as, show in folder, convert,
// extract sound, trim, video to text).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/library/duration_thread.h"
#include "core/os/key.h"
#include "gui/controls/list_view.h"
#include "gui/window/panels.h"

class LProcessInterface;
class QFileSystemWatcher;
class QObject;
class QTimer;
class RecordingPlayerHost;

// One entry of "recordings.log" as the list reads and writes it.
struct MovraLogEntry {
  std::string fileName;
  std::string fileTime;
  std::string device;
  std::string duration;
};

// "recordings.log" behind its writer's lock; the main window supplies it.
class MovraRecordingsLogStore {
 public:
  virtual ~MovraRecordingsLogStore() = default;
  // False when the log cannot be read (the list then neither reads nor
  // writes it).
  virtual bool Load(std::vector<MovraLogEntry>& entries) = 0;
  // Removes the first entry of path; removed tells whether there was one.
  [[nodiscard]] virtual bool Remove(const char* path, bool* removed) = 0;
  // The first entry of oldPath goes and entry (the file's new path) comes.
  [[nodiscard]] virtual bool Replace(const char* oldPath, const MovraLogEntry& entry) = 0;
};

// What the list needs of the main window.
class MovraRecordingsHost {
 public:
  virtual ~MovraRecordingsHost() = default;
  // Recording or paused: the file being recorded is not listed meanwhile.
  virtual bool IsCapturing() = 0;
  // The "Start Recording" answer of a tool without recordings.
  virtual void StartRecordingFromList() = 0;
  // The availability of a toolbar button (2701 to 2729).
  virtual void ShowToolButton(int command, bool available) = 0;
  // The label of a toolbar button, for the tool's messages.
  virtual std::string GetToolName(int command) = 0;
  virtual MovraRecordingsLogStore* GetRecordingsLog() = 0;
  // The player's link to the main window (its snapshots); null: none.
  virtual RecordingPlayerHost* GetPlayerHost() { return nullptr; }
  // The index of the main toolbar's selected tab (-1: none).
  virtual int GetSelectedToolBarTab() { return -1; }
  virtual void SelectToolBarTab(int index) { (void)index; }
  // The main window, owner of the list's progress dialogs.
  virtual LWindowHandle GetMainWindowHandle() { return nullptr; }
  // A message in the main window's info bar (style 0 warning, 1
  // information, 2 critical).
  virtual void ShowInfoMessage(const char* text, int style) { (void)text, (void)style; }
  // The same with two buttons; a click sends its command to the main
  // window, which hands 2610 to 2613 back to the list (OnCommand).
  virtual void ShowInfoOffer(const char* text, int style, const char* button1, int command1, const char* button2,
                             int command2) {
    (void)button1, (void)command1, (void)button2, (void)command2;
    ShowInfoMessage(text, style);
  }
  // The list's sharing commands (upload 1014 and 1021 to 1027, e-mail 1015,
  // the share menu 1020); true when taken. Without them the sharing tools
  // stay unavailable.
  virtual bool OnShareCommand(int command) { return (void)command, false; }
  virtual bool CanShare() { return false; }
  // Whether the maker's video converter, which the converter suggestion
  // offers, is installed (then it is not suggested).
  virtual bool IsVideoConverterInstalled() { return false; }
  // The list's convert menu (Convert); false when the host has none.
  virtual bool ShowConvertMenu() { return false; }
  // Hands files to the desktop's disc-writing program (Burn); the host
  // tells the user when there is none. False when the host cannot.
  virtual bool WriteFilesToDisc(const std::vector<std::string>& paths) { return (void)paths, false; }
  // True for a key the main window keeps wherever the keyboard focus is
  // (a key its menus show for their items): the list neither answers it
  // nor shows it in its context menu.
  virtual bool KeepsKey(LKey key) { return (void)key, false; }
};

// The list's key table: the shortcuts of its context menu and the keys it
// answers (HandleKeyCommand).
const std::vector<LKeyToCommandMap>& MovraRecordingsKeys();

// GIF files of two or more images count as animations. The file is read
// under a shared lock taken within 3000 ms; a file that cannot be locked or
// read counts as still.
bool MovraIsAnimatedGif(const char* path);


// One file of a listed folder.
struct MovraRecordingRow {
  std::string path;
  std::string name;       // column 0: the name without extension
  std::string extension;  // column 1: with its dot
  std::string date;       // column 2
  std::string size;       // column 3
};

// The rows of a folder: its non-hidden, non-empty plain files (names
// beginning with "." or "__MACOSX" are skipped, and skipPath unless empty);
// video kind keeps recorded video files, snapshot kind images.
// job (may be null) stops the listing early.
void MovraListFolderRows(const char* folder, bool videoKind, const char* skipPath,
                         std::vector<MovraRecordingRow>& rows, LProcessInterface* job = nullptr);
// The total size of the files under folder, sub-folders included.
uint64_t MovraFolderSizeStamp(const char* folder);
// Two size texts ("900 KB", "2 MB") as bytes: -1, 0 or 1; false when either
// does not read as a size.
bool MovraCompareSizeTexts(const char* a, const char* b, int* result);
// An image by its first bytes (PNG, JPEG, GIF, BMP, TIFF).
bool MovraIsImageFile(const char* path);

enum : int { kMovraRenameOk = 0, kMovraRenameSameName = 1, kMovraRenameNoText = 2, kMovraRenameTooLong = 3 };
// The new path of a rename of oldPath to answer (trimmed by the caller):
// the cleaned name, cut on a character boundary to what fits a file name
// and a 259-byte path with the folder and the old extension. newPath: 260
// bytes.
int MovraMakeRenamePath(const char* oldPath, const char* answer, char* newPath);

class MovraRecordingsPanel : public LEmbeddedWindow,
                             public LListViewSorter,
                             public LListViewDragHandler,
                             private MovraDurationTable {
 public:
  enum : int32_t { kListId = 100 };
  explicit MovraRecordingsPanel(MovraRecordingsHost* host);
  ~MovraRecordingsPanel() override;

  void CreateInMainWindow(LWindow* main);
  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void UpdateControls() override;
  int Compare(LListViewSorter* sorter, const char* textA, const char* textB) override;
  void GetDragFiles(int listId, const std::vector<int>& rows, std::vector<std::string>* paths) override;

  // Rebuilds the rows when a folder's size stamp changed or when forced.
  void Refresh(bool force, bool startDurations);
  void SetRecordingFile(const char* path);
  // The precondition of every tool (command: its toolbar button).
  bool CheckToolSelection(int command);
  bool IsSingleVideoSelected();
  bool HasSelection();
  std::vector<std::string> GetSelectedPaths();
  std::string GetRowPath(int row);
  bool IsDurationShown() const { return m_showDuration; }
  // The key table's command of key sent to the list; true when handled.
  bool HandleKeyCommand(LKey key);
  // Follows the listed folders while on: a file that appears, grows or
  // goes is listed or removed without a further command.
  void FollowFolders(bool on);

  // The file actions.
  void PlayOrView();
  void DeleteSelected();
  void RenameSelected();
  // The rename after the prompt: refusals as alerts; the log changes only
  // once the file has its new name. True when renamed.
  bool RenameRecording(const char* path, const char* answer);
  void SaveSelectedAs();
  void ShowSelectedInFolder();
  // Convert to (commands 1038 to 1044) and Save as GIF: a save panel
  // "Save Recording As..." in the recordings folder, the conversion, and on
  // success the info bar's offer to edit the file or show it in its folder.
  void ConvertSelectedTo(int command);
  void SaveSelectedAsGif();
  // Save as audio (0 FLAC, 1 MP3, 2 WAV): a save panel "Save Audio As..."
  // proposing "<name>_audio.<ext>" in the last audio folder, the extraction,
  // and on success the chosen folder becomes the last audio folder and the
  // info bar offers to open the file or show it in its folder.
  void SaveSelectedAsAudio(int type);
  // The info bar's buttons: 2610 opens the last audio file in the
  // desktop's program for it, 2611 shows it in its folder; 2612 and 2613
  // the same for the last converted file. Nothing when the file is gone.
  void OpenSavedFile(int command);
  void TrimSelected();
  void VideoToTextSelected();
  // The tools of the desktop's programs: Convert opens the list's convert
  // menu; Edit opens each selected image and video in the desktop's program
  // for its kind; Burn hands the selected files to the desktop's
  // disc-writing program.
  void ConvertWithExternalTools();
  void EditWithExternalTools();
  void WriteSelectedToDisc();
  // At least one image or video is selected (no upload runs here).
  bool CanUseExternalTools();
  // The converter suggestion: when a selected file is 10 MiB or larger and
  // the video converter is not installed, the info bar suggests converting
  // it to a smaller file with the converter ("Try it Now" sends 1030, the
  // related-program command of the converter; "Maybe Later" 2600 closes
  // the bar), at most once in 1201600 seconds.
  void SuggestVideoConverter();
  const std::string& GetLastSaveAsPath() const { return m_lastSaveAsPath; }
  const std::string& GetLastAudioPath() const { return m_lastAudioPath; }

 private:
  // The duration column's table.
  bool IsAlive() override { return IsWindow(); }
  int GetRowCount() override;
  std::string GetCellText(int row, int column) override;
  void SetCellText(int row, int column, const std::string& text) override;
  void Redraw() override;

  void AddFolderRows(bool videoKind, const char* folder, const std::vector<MovraLogEntry>* log);
  // The columns' widths from the room the list shows them in (again when
  // that room changes).
  void LayOutColumns();
  // Widens the format and size columns to their texts; what the columns
  // then take beyond the room, up to what they grew from takenBefore (0:
  // all of it), comes off the name column.
  void FitShortColumns(int takenBefore);
  void RestartDurationThread();
  void SaveSortSettings();
  void SelectPath(const std::string& path);
  bool RemoveLogEntry(const char* path);
  void ShowContextMenu();
  void OnFoldersChanged();
  // Brings the watched folders in step with the listed ones (while
  // following them).
  void WatchFolders();
  void ShowImagePreview(const std::string& path);
  // The save panel and conversion of Convert to and Save as GIF.
  void ConvertSelectedWith(const char* fileType, const char* extension, bool gif);
  // The info bar's offer after a conversion to path.
  void OfferConvertedFile(const std::string& path, bool gif);

  MovraRecordingsHost* m_host;
  std::string m_recordingFile;
  uint64_t m_videoStamp = 0;
  uint64_t m_snapshotStamp = 0;
  bool m_stamped = false;
  std::string m_stampedFolders;  // the folders the stamps belong to
  bool m_skippedRecording = false;
  bool m_showDuration = false;
  std::string m_lastSaveAsPath;
  std::string m_lastAudioPath;
  std::vector<std::unique_ptr<std::string>> m_rowPaths;
  std::unique_ptr<MovraRecordingsVideoDurationThread> m_durations;
  LProcessInterface* m_listJob = nullptr;  // while the rows are read
  std::unique_ptr<QFileSystemWatcher> m_watcher;
  std::unique_ptr<QTimer> m_settle;
  std::unique_ptr<QObject> m_widthWatch;  // follows the list's width
  bool m_layingOut = false;
};
