/*
 * Shows recorded videos and snapshots from two folders as rows of a list, and runs the tools that
 * play, rename, delete, copy, convert, trim or transcribe the selected ones. Menu choices, double
 * clicks, selection changes and the panel's own keys arrive as command numbers in OnCommand, which
 * hands each to a method that works on the selected paths. Refresh rebuilds the rows when the
 * folders' size stamps, their paths or the end of a recording call for it, or when forced. Each
 * row's item data points to a string in m_rowPaths, so rows must be deleted before those strings.
 * A background thread fills in durations and must have ended before the list goes.
 */
#include "app/library/recordings_panel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEvent>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QResizeEvent>
#include <QString>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>

#include "app/library/recording_tools.h"
#include "app/library/trim_dialog.h"
#include "app/library/video_to_text.h"
#include "app/options/output_naming.h"
#include "app/player/recording_player_window.h"
#include "app/services/feature_variants.h"
#include "app/services/services_common.h"
#include "codecs/image/gif_file_reader.h"
#include "codecs/image/image_file.h"
#include "codecs/audio/ffmpeg_indexed_reader.h"
#include "core/files/file.h"
#include "core/files/file_times.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/os/key_table.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"
#include "gui/window/file_panels.h"
#include "gui/window/menu.h"
#include "gui/window/message_box.h"
#include "gui/window/progress_dialog.h"
#include "gui/window/prompt_text.h"
#include "gui/viewer/image_viewer.h"

namespace {

constexpr const char* kAppCaption = "Movra Video Capture Software";
// The sort order and the last save folders are kept under this settings section, so its text must
// stay the same for stored values to be found again.
constexpr const char* kSection = "FindPlay";

// An entry's position is the column number used everywhere else: 2 is the date that is the default
// sort column, 3 the size that Compare reads as a number, 4 the device taken from the log, and 5
// the duration that can be hidden.
const LVColDynamicGlobal kColumns[] = {
    {"Name", 20, 0, false},         {"Format", 7, 1, false},    {"Date Created", 15, 1, false}, {"Size", 7, 1, false},
    {"Video Source", 15, 1, false}, {"Duration", 10, 1, false}, {nullptr, -1, 4, false}};

// Takes a bare file name and returns the extension with its dot. A leading dot does not start an
// extension: "clip.mp4" gives ".mp4", "a.tar.gz" gives ".gz", and ".hidden" or "clip" gives an
// empty string. A whole path would be misread if a folder name had a dot and the file had none.
std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

// A save panel's filter of one file type: the group's name, its pattern and
// the empty text that ends the list (NUL separated).
std::string OneTypeFilter(const char* name, const char* extension) {
  // The text holds NUL characters inside it, so it is built by appending single characters and
  // handed on through c_str(). "GIF files" with ".gif" becomes "GIF files", NUL, "*.gif;", NUL,
  // NUL; an empty extension gives the pattern "*;".
  std::string filter = name;
  filter += '\0';
  filter += *extension ? std::string("*") + extension + ";" : std::string("*;");
  filter += '\0';
  filter += '\0';
  return filter;
}

// The folder part of a path ("" for a bare name).
std::string FolderOf(const std::string& path) {
  // The root keeps its slash, other folders lose the trailing one: "/a.mp4" gives "/", while
  // "/v/a.mp4" gives "/v".
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// Without a slash rfind returns npos, and npos + 1 wraps to 0, so a bare name comes back whole.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Decides by name and ignores case. It is narrower than MovraIsImageFile, which reads the content:
// a BMP or TIFF file can be listed as a snapshot and still not count as an image for the tool
// buttons.
bool IsImageExtension(const std::string& extension) {
  return strcasecmp(extension.c_str(), ".jpg") == 0 || strcasecmp(extension.c_str(), ".png") == 0;
}

// The result is both the text of the date column and half of the key that ties a file to its log
// entry, so a change of format would cut existing entries off from their files. Years come first,
// which makes plain text order the order of time. A time that cannot be read, or is zero, gives an
// empty string.
std::string FormatCreationTime(const char* path) {
  LFileTime time;
  if (!LGetFileCreationTime(path, &time) || time.seconds == 0) return "";
  const time_t seconds = time_t(time.seconds);
  struct tm local {};
  if (!localtime_r(&seconds, &local)) return "";
  char text[64];
  snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
           local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Size texts as bytes: "%u %c" with the unit's letter.
bool ReadSizeText(const char* text, uint64_t* bytes) {
  unsigned number = 0;
  char unit = 0;
  // Both the number and the unit must be there; otherwise the caller's value is left untouched and
  // false is returned.
  if (!text || sscanf(text, "%u %c", &number, &unit) != 2) return false;
  // Widened to 64 bits before the shifts, as a shift by 30 or 40 would not fit the 32-bit number.
  // For example "3 G" becomes 3 << 30 = 3221225472.
  uint64_t value = number;
  switch (unit) {
    case 'K':
      value <<= 10;
      break;
    case 'M':
      value <<= 20;
      break;
    case 'G':
      value <<= 30;
      break;
    case 'T':
      value <<= 40;
      break;
    // With any other unit letter the number is taken as plain bytes.
    default:
      break;
  }
  *bytes = value;
  return true;
}

// At most max bytes of text, not ending inside a UTF-8 character.
size_t Utf8Fit(const std::string& text, size_t max) {
  if (text.size() <= max) return text.size();
  // text[end] is the first byte that would be cut off. While it is a continuation byte (10xxxxxx)
  // the cut moves back to the start of its character: for the bytes 61 C3 A9 and a max of 2, byte
  // 2 is A9, so end drops to 1, where C3 starts a character, and one byte is kept.
  size_t end = max;
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) end--;
  return end;
}

// Returns true when the file has gone, by either way. The move to the trash goes through Qt; the
// permanent deletion is a plain unlink.
bool RemoveFile(const std::string& path, bool toTrash) {
  if (toTrash) return QFile::moveToTrash(QString::fromStdString(path));
  return unlink(path.c_str()) == 0;
}

// A key as the table holds it: characters upper-cased, only the modifiers
// the table uses.
uint32_t TableCode(uint32_t code) {
  // Other flag bits are dropped here, since the table is searched by comparing whole codes and one
  // extra bit would prevent a match.
  const uint32_t modifiers = code & (kLKeyCommand | kLKeyShift | kLKeyOption | kLKeyControl);
  // A virtual key code takes precedence, and the character bits are left out, so that a key such
  // as Escape matches whatever character came with it.
  if (code & kLKeyVirtualKeyMask) return (code & kLKeyVirtualKeyMask) | modifiers;
  uint32_t c = code & kLKeyCharacterMask;
  // The table lists capitals, so 'a' (97) becomes 'A' (65). Shift stays a separate modifier bit.
  if (c >= 'a' && c <= 'z') c -= 32;
  return c | modifiers;
}

// Places a virtual key number in the top byte of a code, clear of the character: 0x33 becomes
// 0x33000000.
constexpr uint32_t Virtual(uint32_t key) { return key << 24; }

// Forwards the table's commands to the list.
class PanelKeyTarget : public LKeyCommandTarget {
 public:
  // The panel is borrowed, not owned. HandleKeyCommand makes a target on its stack for one key
  // press, so the pointer does not outlive the call.
  explicit PanelKeyTarget(LWindow* panel) : m_panel(panel) {}
  void SendCommand(int32_t command) override { m_panel->OnCommand(uint32_t(command), 0); }
  void ShowHelp() override {}
  bool IsModalPanel() const override { return false; }

 private:
  LWindow* m_panel;
};

}  // namespace

// The one table of the panel's keys: HandleKeyCommand runs commands from it and ShowContextMenu
// shows its keys beside the menu items, so both stay in step. It is filled on the first call and
// lives until the program ends, which lets callers keep the reference.
const std::vector<LKeyToCommandMap>& MovraRecordingsKeys() {
  // Codes as they stand: the table is made without asking the keyboard
  // layout.
  static const struct {
    uint32_t code;
    int32_t command;
  } kKeys[15] = {{kLKeyCommand | 'S', 1003}, {' ', 1002},
                 {kLKeyCommand | 'B', 1006}, {kLKeyCommand | Virtual(0x33), 1001},
                 {Virtual(0x35), 1000},      {kLKeyCommand | 'R', 1011},
                 {Virtual(0x78), 1012},      {kLKeyCommand | 'A', 1004},
                 {kLKeyCommand | 'O', 1010}, {kLKeyShift | 'O', 1008},
                 {kLKeyCommand | 'A', 1004}, {kLKeyCommand | 'C', 1007},
                 {kLKeyCommand | 'E', 1009}, {kLKeyCommand | 'U', 1014},
                 {kLKeyCommand | 'L', 1015}};
  static const std::vector<LKeyToCommandMap> table = [] {
    std::vector<LKeyToCommandMap> rows;
    for (const auto& key : kKeys) {
      LKeyToCommandMap row;
      row.key.code = key.code;
      row.command = key.command;
      rows.push_back(row);
    }
    return rows;
  }();
  return table;
}

// Tells whether a GIF has more than one image by reading its blocks, not merely its header. A file
// that cannot be opened, locked or read through counts as not animated, and PlayOrView then treats
// it as a still image.
bool MovraIsAnimatedGif(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool animated = false;
  // The shared lock admits other readers but waits for a writer that holds an exclusive lock, so a
  // GIF still being written under such a lock is not judged half done.
  if (flocktimed(fd, LOCK_SH | LOCK_NB, 3000) == 0) {
    LReadFileBuffered file(fd);
    GifFileReader reader(file);
    LProcessInterfaceVoid job;
    bool read = false;
    if (reader.ReadHeader()) {
      const int result = reader.ReadBlocks(&job);
      // A file cut off right after a whole image (no trailer) counts as
      // read: the last image read ends where the file ends.
      bool endsOnImage = false;
      struct stat st {};
      if (result == 2 && !reader.images.empty() && fstat(fd, &st) == 0) {
        const GifImage& last = reader.images.back();
        // Each data block of a GIF image has a length byte before its data, and a single zero byte
        // ends the sequence. With dataOffset 800, 3 blocks and 600 data bytes the image ends at
        // 800 + 3 + 600 + 1 = 1404, and a file of exactly 1404 bytes has no part of a further
        // image.
        const int64_t end = last.dataOffset + int64_t(last.blocks.size()) + last.totalLength + 1;
        endsOnImage = end == int64_t(st.st_size);
      }
      read = result == 0 || endsOnImage;
    }
    // The count alone is not enough: a file that broke off in the middle of an image is not
    // reported as animated, however many images came before.
    animated = read && reader.imageCount > 1;
    flock(fd, LOCK_UN);
  }
  close(fd);
  return animated;
}

// Recognises PNG, JPEG, GIF, BMP and TIFF by their first bytes and ignores the name, so an image
// with a wrong extension is still found.
bool MovraIsImageFile(const char* path) {
  FILE* file = fopen(path, "rbe");
  if (!file) return false;
  uint8_t head[8] = {};
  // The number of bytes read guards each comparison below, so a file shorter than a signature is
  // not matched against the zeros that fill the buffer.
  const size_t got = fread(head, 1, sizeof head, file);
  fclose(file);
  if (got >= 8 && memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return true;
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return true;
  if (got >= 6 && (memcmp(head, "GIF87a", 6) == 0 || memcmp(head, "GIF89a", 6) == 0)) return true;
  if (got >= 2 && head[0] == 'B' && head[1] == 'M') return true;
  // TIFF files start with "II" or "MM" for their byte order, followed by the number 42 ('*')
  // stored in that order.
  return got >= 4 && (memcmp(head, "II*\0", 4) == 0 || memcmp(head, "MM\0*", 4) == 0);
}

// Appends one row for each fitting file directly in the folder, in the order the directory gives
// them; sorting is the list's task. Rows already in the vector stay, and a folder that cannot be
// opened adds nothing. A stop asked for through job keeps the rows read so far.
void MovraListFolderRows(const char* folder, bool videoKind, const char* skipPath,
                         std::vector<MovraRecordingRow>& rows, LProcessInterface* job) {
  DIR* dir = opendir(folder);
  if (!dir) return;
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  while (const dirent* entry = readdir(dir)) {
    if (job && job->IsToStop()) break;
    const std::string name = entry->d_name;
    // The leading dot covers "." and ".." as well as hidden files.
    if (name.empty() || name[0] == '.' || name.compare(0, 8, "__MACOSX") == 0) continue;
    const std::string path = base + name;
    // A comparison of texts: the skipped path must be spelled just as the folder and name are
    // joined here, or the file is listed.
    if (skipPath && skipPath[0] && path == skipPath) continue;
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is listed. Empty files are left
    // out, such as one that has been created but not yet written to.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
    const std::string extension = Extension(name);
    if (videoKind) {
      // Videos are chosen by extension alone, without opening them, while snapshots in the other
      // branch are checked by content.
      if (extension != ".mts" && !IsRecordedVideoExtension(extension.c_str())) continue;
    } else if (!MovraIsImageFile(path.c_str())) {
      continue;
    }
    char size[64] = {};
    LFile::GetSizeFormattedBytes(uint64_t(st.st_size), size);
    rows.push_back(
        {path, name.substr(0, name.size() - extension.size()), extension, FormatCreationTime(path.c_str()), size});
  }
  closedir(dir);
}

// Adds up the sizes of the files in the folder and its subfolders as a cheap sign of change. It
// does not see changes that leave the sum alone: after a rename the stamp is the same, which is
// why RenameRecording forces its refresh. A folder that cannot be read gives 0.
uint64_t MovraFolderSizeStamp(const char* folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  uint64_t total = 0;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
  // increment(error) reports a failure instead of throwing; the walk then ends with what was
  // summed so far.
  for (; !error && it != end; it.increment(error)) {
    // A separate error code for each file: one that disappears between the listing and the size
    // query is left out, and the walk goes on.
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) {
      const uintmax_t size = it->file_size(sizeError);
      if (!sizeError) total += size;
    }
  }
  return total;
}

// Orders size texts by the bytes they stand for: "900 K" is 921600 and "2 M" is 2097152, so the
// first is smaller, although as text it would come after the second. If either text cannot be
// read, false is returned with *result unchanged, and the caller compares the texts instead.
bool MovraCompareSizeTexts(const char* a, const char* b, int* result) {
  uint64_t x = 0, y = 0;
  if (!ReadSizeText(a, &x) || !ReadSizeText(b, &y)) return false;
  *result = x < y ? -1 : x > y ? 1 : 0;
  return true;
}

// Builds the path for a rename without touching the disk: the old folder and extension stay, and
// the answer replaces the name between them. newPath must have room for 260 bytes and is empty
// unless kMovraRenameOk is returned.
int MovraMakeRenamePath(const char* oldPath, const char* answer, char* newPath) {
  newPath[0] = 0;
  const std::string path = oldPath;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string file = path.substr(folder.size());
  const std::string extension = Extension(file);
  const std::string oldName = file.substr(0, file.size() - extension.size());
  // The comparison ignores case, so an answer that differs from the old name in case alone is
  // refused as the same name.
  if (strcasecmp(answer, oldName.c_str()) == 0) return kMovraRenameSameName;
  char cleaned[260] = {};
  if (!answer[0] || !LFile::PreprocessName(answer, cleaned) || !cleaned[0]) return kMovraRenameNoText;
  // The name with its extension must be a file name (255 bytes) and the
  // path must fit 259 bytes; the name is cut on a character boundary.
  const long byName = 255L - long(extension.size());
  // For the folder "/v/" (3 bytes) and ".mp4" (4 bytes), the limit by name is 255 - 4 = 251 and by
  // path 259 - 3 - 4 = 252, so the name may take 251 bytes. The sums are signed, as a long folder
  // can make them negative.
  const long byPath = 259L - long(folder.size()) - long(extension.size());
  const long room = std::min(byName, byPath);
  if (room <= 0) return kMovraRenameTooLong;
  std::string name = cleaned;
  name.resize(Utf8Fit(name, size_t(room)));
  // Happens when the room is smaller than the first character, for example 2 bytes for a character
  // of 3.
  if (name.empty()) return kMovraRenameTooLong;
  snprintf(newPath, 260, "%s%s%s", folder.c_str(), name.c_str(), extension.c_str());
  return kMovraRenameOk;
}

// The duration thread's object is made here, but it does not run until RestartDurationThread
// starts it.
MovraRecordingsPanel::MovraRecordingsPanel(MovraRecordingsHost* host)
    : LEmbeddedWindow(false, false), m_host(host), m_durations(new MovraRecordingsVideoDurationThread(this)) {}

MovraRecordingsPanel::~MovraRecordingsPanel() {
  // Taken down while it is still this panel, so that its own OnDestroy
  // lets go of the list (whose queued reloads would call it later).
  if (GetHandle()) DestroyPanel();
  FollowFolders(false);
  // The thread hands its results to this table: it ends first.
  m_durations.reset();
}

// The buttons are updated after the creation because UpdateControls does nothing while there is no
// list.
void MovraRecordingsPanel::CreateInMainWindow(LWindow* main) {
  CreateInParent(main);
  UpdateControls();
}

void MovraRecordingsPanel::OnCreate() {
  LListFlags flags;
  flags.sortableHeader = true;
  CreateListView(kListId, &flags);
  SetListViewColumns(kListId, kColumns, "FindDialogListView");
  SetListViewDefaultText(kListId, "You don't have any recordings yet.");
  LListViewSorter::Attach(this, kListId);
  LListViewDragHandler::Attach(this, kListId);
  // Fills the list without starting the duration thread; a later refresh with startDurations set
  // does that.
  Refresh(false, false);
  if (GetListViewRowCount(kListId) > 0) {
    char ascending[16] = {};
    _LUserSettingGetString(kSection, "LVAscending", "", ascending);
    const bool last = ascending[0] && strcmp(ascending, "0") != 0;
    // Picks the end of the list where the newest recording stands when it is sorted by date: the
    // last row in ascending order, the first in descending order.
    const int row = last ? GetListViewRowCount(kListId) - 1 : 0;
    SelectListViewRow(kListId, row);
    if (row != 0) EnsureListViewRowVisible(kListId, row);
  }
  // Command 1002 plays the row, 1016 opens the context menu and 1017 updates the tool buttons;
  // OnCommand receives all three.
  SetListViewDoubleClickCommand(kListId, 1002);
  SetRightClickCommand(kListId, 1016);
  SetListViewSelectionCommand(kListId, 1017);
  ShowListViewColumn(kListId, 5, m_showDuration);
}

// The order matters. The width watch and the folder watch go first so that neither calls into a
// list being taken down, and the thread ends while its table still exists. The sort order is saved
// before the list is destroyed, and the path strings go last because the rows point to them.
void MovraRecordingsPanel::OnDestroy() {
  m_widthWatch.reset();
  FollowFolders(false);
  if (m_durations) m_durations->StopThreadSoon();
  m_durations.reset();
  SaveSortSettings();
  DestroyListViewSaveColumns(kListId, "FindDialogListView");
  LListViewDragHandler::Detach();
  m_rowPaths.clear();
}

namespace {

// Gives null when the view is not a tree view, so callers check the result before using it.
QTreeView* TreeOf(LViewRef view) { return qobject_cast<QTreeView*>(view); }

// The room the columns have (the list less its frame and a vertical scroll
// bar) and what the shown ones take, in points of the view.
int ColumnRoom(const QTreeView* tree) { return tree->viewport()->width(); }
int ColumnsTaken(const QTreeView* tree) {
  const QHeaderView* header = tree->header();
  int taken = 0;
  for (int column = 0; column < header->count(); ++column)
    if (!header->isSectionHidden(column)) taken += header->sectionSize(column);
  return taken;
}

// Calls back when the width of the watched view changes (a new size of the
// list, or its vertical scroll bar coming or going).
class WidthWatch : public QObject {
 public:
  explicit WidthWatch(std::function<void()> changed) : m_changed(std::move(changed)) {}
  // The event is passed on rather than consumed, so the view still handles its own resize.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      const auto* resize = static_cast<QResizeEvent*>(event);
      if (resize->oldSize().width() != resize->size().width()) m_changed();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_changed;
};

}  // namespace

// Places the list in the given frame and then shares its width among the columns. The duration
// column is shown or hidden first, since the shares depend on it.
void MovraRecordingsPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!GetListView(kListId)) return;
  SetViewFrame(GetControlView(kListId), x, y, width, height);
  ShowListViewColumn(kListId, 5, m_showDuration);
  LayOutColumns();
}

void MovraRecordingsPanel::LayOutColumns() {
  QTreeView* tree = TreeOf(GetControlView(kListId));
  // Setting widths can bring or remove a scroll bar, which resizes the viewport and calls this
  // method again through the width watch. The flag ends that inner call at once.
  if (!tree || m_layingOut) return;
  m_layingOut = true;
  // Installed once, on the first layout. The viewport is watched rather than the tree because it
  // is the viewport that narrows when a vertical scroll bar appears.
  if (!m_widthWatch) {
    m_widthWatch = std::make_unique<WidthWatch>([this] { LayOutColumns(); });
    tree->viewport()->installEventFilter(m_widthWatch.get());
  }
  // The view measures in points while the column widths are set in backing pixels, so the room is
  // scaled up first. A scale that is not positive is taken as 1.
  const double scale = GetBackingScale() > 0 ? GetBackingScale() : 1.0;
  const int w = int(ColumnRoom(tree) * scale);
  // The name takes 37 percent less 10, plus nearly all of the duration's tenth while that column
  // is hidden. With w = 1000 and durations shown the columns are 360, 50, 166, 50, 250 and 100,
  // together 976; with durations hidden the name gets 370 + 99 - 10 = 459 and the sum is 975.
  SetListViewColumnWidth(kListId, 0, w * 37 / 100 + (m_showDuration ? 0 : w / 10 - 1) - 10);
  SetListViewColumnWidth(kListId, 1, w / 20);
  SetListViewColumnWidth(kListId, 2, w / 6);
  SetListViewColumnWidth(kListId, 3, w / 20);
  SetListViewColumnWidth(kListId, 4, w / 4);
  if (m_showDuration) SetListViewColumnWidth(kListId, 5, w / 10);
  // A laid-out list fits its room whatever its titles and texts made wider
  // than the proportions.
  FitShortColumns(0);
  m_layingOut = false;
}

// Widens the format and size columns to their texts and takes the excess from the name.
// takenBefore is the columns' total width in points before the call: LayOutColumns passes 0 to
// have any overflow removed, while Refresh passes the real width so that no more than the new
// growth is taken back.
void MovraRecordingsPanel::FitShortColumns(int takenBefore) {
  // The format and the size are short texts that must show whole.
  FitListViewColumnToText(kListId, 1);
  FitListViewColumnToText(kListId, 3);
  // What they took beyond the room comes off the name, so that the last
  // column is not cut at the list's right edge.
  QTreeView* tree = TreeOf(GetControlView(kListId));
  if (!tree) return;
  const int taken = ColumnsTaken(tree);
  // The smaller of growth and overflow. With a room of 800, columns that grow from 780 to 830 give
  // min(50, 30) = 30. Columns that already took 900 and grow to 920 give min(20, 120) = 20, so
  // widths that were beyond the room before the call are left as they were.
  const int over = std::min(taken - takenBefore, taken - ColumnRoom(tree));
  if (over <= 0) return;
  const double scale = GetBackingScale() > 0 ? GetBackingScale() : 1.0;
  // The section size is in points and is scaled back to the pixels that SetListViewColumnWidth
  // takes.
  SetListViewColumnWidth(kListId, 0, int((tree->header()->sectionSize(0) - over) * scale));
}

// Remembers which file is being written, so that it is kept out of the list while capturing and is
// not played. The cut to 259 bytes is the same as in GetRowPath, which keeps the two comparable.
// Null clears the path, and the duration thread is told either way.
void MovraRecordingsPanel::SetRecordingFile(const char* path) {
  m_recordingFile = path ? std::string(path).substr(0, 259) : std::string();
  if (m_durations) m_durations->SetRecordingPath(m_recordingFile);
}

// Brings the rows in line with the folders. Without force the list is left alone when nothing
// seems to have changed; force is for changes the stamps cannot show, such as a rename or a
// switched column. startDurations also restarts the duration thread, but not when the call returns
// early.
void MovraRecordingsPanel::Refresh(bool force, bool startDurations) {
  if (!GetListView(kListId)) return;
  std::vector<MovraLogEntry> log;
  MovraRecordingsLogStore* store = m_host ? m_host->GetRecordingsLog() : nullptr;
  // If the log cannot be loaded, the rows are listed all the same, with no text in the video
  // source column.
  const bool logAvailable = store && store->Load(log);
  // Taken before the rows are deleted, as their paths are the one thing that still identifies them
  // afterwards.
  const std::vector<std::string> remembered = GetSelectedPaths();
  char videoFolder[260] = {}, snapshotFolder[260] = {};
  SettingsGetDefaultRecordFolder(videoFolder);
  SettingsGetSnapshotFolder(snapshotFolder);
  // Another folder (the settings changed) is a change whatever its size.
  const std::string folders = std::string(videoFolder) + '\n' + snapshotFolder;
  bool changed = !m_stamped || folders != m_stampedFolders;
  m_stamped = true;
  m_stampedFolders = folders;
  // Both stamps are compared and stored, even after the first has differed, so that the next call
  // does not report the second folder's change again.
  for (auto [folder, stamp] : {std::pair{videoFolder, &m_videoStamp}, std::pair{snapshotFolder, &m_snapshotStamp}}) {
    // A folder that does not exist holds nothing.
    const uint64_t size = LFolderExists(folder) ? MovraFolderSizeStamp(folder) : 0;
    if (size != *stamp) {
      *stamp = size;
      changed = true;
    }
  }
  // A file left out while it was being recorded is listed once the
  // recording is over, whatever the folders' sizes say.
  if (m_skippedRecording && !(m_host && m_host->IsCapturing())) changed = true;
  // The folders may have been changed or made meanwhile.
  WatchFolders();
  if (!changed && !force) return;
  // Cleared before the rows are read; AddFolderRows sets it again if a recording is still being
  // written.
  m_skippedRecording = false;
  BeginListViewUpdate(kListId);
  // Rows go first and their path strings after them, since the item data of each row is a pointer
  // to one of these strings.
  DeleteAllListViewRows(kListId);
  m_rowPaths.clear();
  // On the recordings tab a progress window shows while the folders are
  // read; elsewhere the rows are read without one.
  std::unique_ptr<LInlineProgressDialog> progress;
  if (m_host && m_host->GetSelectedToolBarTab() == 3) {
    progress = std::make_unique<LInlineProgressDialog>("Updating list of recordings");
    progress->closeHandle = m_host->GetMainWindowHandle();
    if (!progress->Show(progress->closeHandle)) progress.reset();
  }
  LProcessInterfaceVoid noDisplay;
  // AddFolderRows reads m_listJob to learn whether to stop. It points to a local object or to the
  // progress window, so it is set back to null before either is gone.
  m_listJob = progress ? static_cast<LProcessInterface*>(progress.get()) : &noDisplay;
  AddFolderRows(true, videoFolder, logAvailable ? &log : nullptr);
  AddFolderRows(false, snapshotFolder, nullptr);
  m_listJob = nullptr;
  progress.reset();
  // A sort column other than 0 is kept with its direction. With column 0 the stored settings
  // decide: the date column when none, or a negative one, is stored, and descending order when no
  // direction is stored.
  if (GetSortColumn() != 0) {
    SortByColumn(GetSortColumn(), IsSortAscending());
  } else {
    int column = LUserSettingGetInt(kSection, "LVColumn", 2);
    if (column < 0) column = 2;
    char ascending[16] = {};
    _LUserSettingGetString(kSection, "LVAscending", "", ascending);
    SortByColumn(column, ascending[0] && strcmp(ascending, "0") != 0);
  }
  EndListViewUpdate(kListId);
  // The width taken is measured before the call fits the columns, so that the growth caused by the
  // new texts can be told from what was there.
  if (QTreeView* tree = TreeOf(GetControlView(kListId))) FitShortColumns(ColumnsTaken(tree));
  // A remembered file that has gone matches no row and simply drops out of the selection.
  for (const std::string& path : remembered) SelectPath(path);
  if (startDurations) RestartDurationThread();
}

// Adds the rows of one folder to the list and fills in the recording device from the log. log is
// null for snapshots and when no log could be loaded; the column then stays empty.
void MovraRecordingsPanel::AddFolderRows(bool videoKind, const char* folder, const std::vector<MovraLogEntry>* log) {
  // The file being written is listed once the recording has stopped.
  const bool capturing = m_host && m_host->IsCapturing();
  std::vector<MovraRecordingRow> rows;
  MovraListFolderRows(folder, videoKind, capturing ? m_recordingFile.c_str() : "", rows, m_listJob);
  // Notes that a file was held back, so that the first Refresh after the recording ends rebuilds
  // the list even if the stamps are equal by then.
  if (capturing && !m_recordingFile.empty() && LFileExists(m_recordingFile.c_str())) m_skippedRecording = true;
  for (const MovraRecordingRow& row : rows) {
    // Each string has its own allocation. The vector may move its elements as it grows, but the
    // strings stay in place, and the pointers stored in the rows remain valid.
    m_rowPaths.push_back(std::make_unique<std::string>(row.path));
    const int index = AddListViewRow(kListId, row.name.c_str(), -1, uint64_t(uintptr_t(m_rowPaths.back().get())));
    SetListViewItemText(kListId, index, 1, row.extension.c_str());
    SetListViewItemText(kListId, index, 2, row.date.c_str());
    SetListViewItemText(kListId, index, 3, row.size.c_str());
    if (videoKind && log) {
      for (const MovraLogEntry& entry : *log) {
        // Path and creation time must both match, so a new file saved under an old name does not
        // inherit the device of the one it replaced. The first matching entry is used.
        if (entry.fileName != row.path || entry.fileTime != row.date) continue;
        SetListViewItemText(kListId, index, 4, entry.device.substr(0, 259).c_str());
        break;
      }
    }
  }
}

// Does nothing while the duration column is hidden. A running thread is waited for, not just told
// to stop, because the same thread object is started again right after.
void MovraRecordingsPanel::RestartDurationThread() {
  if (!m_showDuration || !m_durations) return;
  if (m_durations->IsRunning()) {
    m_durations->StopAndWait();
  }
  m_durations->Start(20);
}

int MovraRecordingsPanel::GetRowCount() { return GetListViewRowCount(kListId); }

std::string MovraRecordingsPanel::GetCellText(int row, int column) {
  char text[260] = {};
  GetListViewItemText(kListId, row, column, text);
  return text;
}

void MovraRecordingsPanel::SetCellText(int row, int column, const std::string& text) {
  SetListViewItemText(kListId, row, column, text.c_str());
}

void MovraRecordingsPanel::Redraw() {
  if (LCocoaListViewImpl* list = GetListView(kListId)) list->viewport()->update();
}

// Turns a row's item data back into the string AddFolderRows stored. A row without data gives an
// empty path, which callers check for. The cut to 259 bytes leaves room for the terminating NUL in
// the 260-byte buffers used for paths.
std::string MovraRecordingsPanel::GetRowPath(int row) {
  const auto* path = reinterpret_cast<const std::string*>(uintptr_t(GetListViewItemData(kListId, row)));
  return path ? path->substr(0, 259) : std::string();
}

// Returns copies in row order, so the result stays usable after a refresh has deleted the rows.
// Without a list it is empty.
std::vector<std::string> MovraRecordingsPanel::GetSelectedPaths() {
  std::vector<std::string> paths;
  if (!GetListView(kListId)) return paths;
  for (int row = 0; row < GetListViewRowCount(kListId); row++)
    if (IsListViewRowSelected(kListId, row)) paths.push_back(GetRowPath(row));
  return paths;
}

// Adds to the selection instead of replacing it, which lets Refresh call it once for each
// remembered path.
void MovraRecordingsPanel::SelectPath(const std::string& path) {
  for (int row = 0; row < GetListViewRowCount(kListId); row++) {
    if (GetRowPath(row) != path) continue;
    SetListViewRowSelected(kListId, row, true);
    EnsureListViewRowVisible(kListId, row);
  }
}

bool MovraRecordingsPanel::HasSelection() { return GetListView(kListId) && GetListViewSelectedCount(kListId) > 0; }

// True for exactly one selected file that is a video by its extension. TrimSelected and
// SaveSelectedAsAudio rely on it before they take the first selected path.
bool MovraRecordingsPanel::IsSingleVideoSelected() {
  const std::vector<std::string> paths = GetSelectedPaths();
  if (paths.size() != 1) return false;
  const std::string extension = Extension(paths[0].substr(paths[0].rfind('/') + 1));
  return !IsImageExtension(extension) && IsVideoFileExtension(extension.c_str());
}

// Sizes are compared as byte counts, and the direction is applied here by changing the sign. Other
// columns, and size texts that cannot be read, go to the sorter's own comparison.
int MovraRecordingsPanel::Compare(LListViewSorter* sorter, const char* textA, const char* textB) {
  int result = 0;
  if (GetSortColumn() == 3 && MovraCompareSizeTexts(textA, textB, &result)) return IsSortAscending() ? result : -result;
  return LListViewSorter::Compare(sorter, textA, textB);
}

void MovraRecordingsPanel::GetDragFiles(int, const std::vector<int>& rows, std::vector<std::string>* paths) {
  for (int row : rows) paths->push_back(GetRowPath(row));
}

// The direction is written as "1" or "0"; OnCreate and Refresh read any text other than "0" or
// nothing as ascending.
void MovraRecordingsPanel::SaveSortSettings() {
  (void)LUserSettingSetInt(kSection, "LVColumn", GetSortColumn());
  (void)LUserSettingSetString(kSection, "LVAscending", IsSortAscending() ? "1" : "0");
}

// The check the tools make before they start: true when at least one row is selected. Otherwise it
// tells the user what is missing, with an offer to start recording when the list is empty or a tip
// beside the list when nothing is selected. command is used to get the tool's name from the host.
bool MovraRecordingsPanel::CheckToolSelection(int command) {
  const std::string tool = m_host ? m_host->GetToolName(command) : std::string();
  if (GetListViewRowCount(kListId) == 0) {
    char title[300];
    snprintf(title, sizeof title, "%s Disabled", tool.c_str());
    if (LMessageBoxAsk(GetHandle(), "Please make a recording first to use this feature", title, "Start Recording",
                       "Cancel") &&
        m_host)
      m_host->StartRecordingFromList();
    // False even if a recording was just started: the tool that asked still has no file to work
    // on.
    return false;
  }
  if (GetListViewSelectedCount(kListId) == 0) {
    char text[300];
    snprintf(text, sizeof text, "Select a recording to use the %s tool", tool.c_str());
    ShowBubbleTip(GetBubbleTip(), kListId, text);
    return false;
  }
  return true;
}

// Derives the state of the host's tool buttons from the selection. It has to be called after
// anything that changes the rows or the selection; OnCommand does so for its refresh and select
// commands.
void MovraRecordingsPanel::UpdateControls() {
  if (!m_host || !GetListView(kListId)) return;
  const std::vector<std::string> paths = GetSelectedPaths();
  // A selected file that is neither kind is counted in neither number, so Convert and Edit stay
  // off for it while Burn is on.
  int images = 0, videos = 0;
  for (const std::string& path : paths) {
    const std::string extension = Extension(path.substr(path.rfind('/') + 1));
    if (IsImageExtension(extension))
      images++;
    else if (IsVideoFileExtension(extension.c_str()))
      videos++;
  }
  const bool selected = !paths.empty();
  m_host->ShowToolButton(2701, GetListViewRowCount(kListId) > 0);
  for (int command : {2702, 2712, 2703}) m_host->ShowToolButton(command, selected);
  // Burn takes any file; Convert and Edit images and videos. The sharing
  // tools are the host's.
  m_host->ShowToolButton(2706, selected);
  for (int command : {2707, 2708}) m_host->ShowToolButton(command, images + videos > 0);
  for (int command : {2709, 2710}) m_host->ShowToolButton(command, m_host->CanShare());
  m_host->ShowToolButton(2704, true);
  m_host->ShowToolButton(2705, true);
  // The test on paths.size() matters: one video together with a file of another kind also gives
  // videos == 1 and images == 0.
  m_host->ShowToolButton(2726, images == 0 && videos == 1 && paths.size() == 1);
  m_host->ShowToolButton(2729, LSplitTestIsCodeOn("LZAk") && videos > 0 && images == 0);
}

// Menu items, keys, clicks and the offer buttons all end here. The host sees the command first and
// takes the ones for sharing; a number not listed below goes to the base class.
void MovraRecordingsPanel::OnCommand(uint32_t command, uint32_t detail) {
  if (m_host && m_host->OnShareCommand(int(command))) return;
  char folder[260] = {};
  switch (command) {
    case 1000:
      if (m_host) m_host->SelectToolBarTab(1);
      break;
    case 1001:
      // Deleting is limited to a visible panel, so the command has no effect while the list cannot
      // be seen.
      if (IsVisible()) DeleteSelected();
      break;
    case 1002:
      PlayOrView();
      break;
    case 1003:
      SaveSelectedAs();
      break;
    case 1004:
      SelectAllListViewRows(kListId);
      UpdateControls();
      break;
    case 1006:
      WriteSelectedToDisc();
      break;
    case 1007:
      ConvertWithExternalTools();
      break;
    case 1009:
      EditWithExternalTools();
      break;
    case 1008:
      SettingsGetSnapshotFolder(folder);
      LOpenFolder(folder);
      break;
    case 1010:
      SettingsGetDefaultRecordFolder(folder);
      LOpenFolder(folder);
      SuggestVideoConverter();
      break;
    case 1011:
      Refresh(false, true);
      UpdateControls();
      break;
    case 1012:
      RenameSelected();
      break;
    case 1013:
      ShowSelectedInFolder();
      break;
    case 1016:
      ShowContextMenu();
      break;
    case 1017:
      UpdateControls();
      break;
    case 1024:
      Refresh(false, true);
      UpdateControls();
      break;
    case 1032:
    case 1033:
    case 1034:
      // The three commands follow each other, so the difference is the audio type: 1032 gives 0
      // for .flac, 1033 gives 1 for .mp3 and 1034 gives 2 for .wav.
      SaveSelectedAsAudio(int(command) - 1032);
      break;
    case 1037:
      SaveSelectedAsGif();
      break;
    case 1038:
    case 1039:
    case 1040:
    case 1041:
    case 1042:
    case 1043:
    case 1044:
      ConvertSelectedTo(int(command));
      break;
    case 2610:
    case 2611:
    case 2612:
    case 2613:
      OpenSavedFile(int(command));
      break;
    case 1046:
      TrimSelected();
      break;
    case 1047:
      m_showDuration = !m_showDuration;
      Relayout();
      // Forced because the folders have not changed, yet the rows must be built anew for the
      // durations to be filled in. If the column was just hidden, no thread is started.
      Refresh(true, true);
      break;
    case 1051:
      VideoToTextSelected();
      break;
    default:
      LEmbeddedWindow::OnCommand(command, detail);
      break;
  }
}

// Enables each item by what its tool can work with: one row for playing and renaming, one video
// for trimming and audio, any selection for deleting, saving and burning. The item numbers are the
// commands of OnCommand.
void MovraRecordingsPanel::ShowContextMenu() {
  const int selected = GetListViewSelectedCount(kListId);
  const int rows = GetListViewRowCount(kListId);
  const bool single = IsSingleVideoSelected();
  LMenu menu;
  menu.Create(this, "");
  menu.AddItem(1002, "Play/View");
  menu.EnableItem(1002, selected == 1);
  menu.AddItem(1046, "Trim...");
  menu.EnableItem(1046, single);
  menu.AddItem(1003, "Save As...");
  menu.EnableItem(1003, selected > 0);
  menu.AddSeparator();
  menu.AddItem(1001, "Delete");
  menu.EnableItem(1001, selected > 0);
  menu.AddItem(1012, "Rename");
  menu.EnableItem(1012, selected == 1);
  menu.AddItem(1013, "Show in file manager");
  menu.EnableItem(1013, selected > 0);
  menu.AddSeparator();
  LMenu audio;
  audio.Create(this, "Extract Audio as");
  audio.AddItem(1032, ".flac");
  audio.AddItem(1033, ".mp3");
  audio.AddItem(1034, ".wav");
  for (int id : {1032, 1033, 1034}) audio.EnableItem(id, single);
  menu.AddSubmenu(1031, &audio, "Extract Audio as");
  menu.AddSeparator();
  const bool media = CanUseExternalTools();
  menu.AddItem(1007, "Convert...");
  menu.EnableItem(1007, media);
  menu.AddItem(1006, "Burn to CD...");
  menu.EnableItem(1006, selected > 0);
  menu.AddItem(1009, "Edit...");
  menu.EnableItem(1009, media);
  menu.AddSeparator();
  menu.AddItem(1011, "Refresh");
  menu.AddItem(1004, "Select All");
  // Offered while at least one row is not yet selected.
  menu.EnableItem(1004, rows > 0 && selected < rows);
  menu.AddItem(1010, "Open Videos Folder...");
  menu.AddItem(1008, "Open Snapshots Folder...");
  menu.AddSeparator();
  menu.AddItem(1047, "Show Duration");
  menu.CheckItem(1047, m_showDuration);
  // Keys the host keeps for itself are not shown, because HandleKeyCommand would not act on them
  // here.
  for (const LKeyToCommandMap& row : MovraRecordingsKeys())
    if (!m_host || !m_host->KeepsKey(row.key)) menu.SetItemShortcut(row.command, row.key);
  PopupMenuAtMouse(&menu, false);
}

// Opens the selected file in the viewer or the player. The choice goes by content: still images,
// including a GIF with a single image, go to the viewer, and animated GIFs and everything else go
// to the player.
void MovraRecordingsPanel::PlayOrView() {
  // With nothing selected the first row is taken, so the play command works on a list that was
  // just filled.
  if (GetListViewRowCount(kListId) > 0 && GetListViewSelectedCount(kListId) == 0) SelectListViewRow(kListId, 0);
  if (!CheckToolSelection(2701)) return;
  const std::vector<std::string> paths = GetSelectedPaths();
  if (paths.size() != 1) {
    ShowBubbleTip(GetBubbleTip(), kListId, "Select a single recording");
    return;
  }
  // The thread is asked to stop but not waited for, so playing starts without a delay.
  if (m_durations && m_durations->IsRunning()) m_durations->StopThreadSoon();
  const std::string& path = paths[0];
  if (path.empty()) return;
  if (path == m_recordingFile) {
    MessageBoxWarning("This file is currently used for recording and can't be played", "Video Player");
    return;
  }
  const std::string extension = Extension(path.substr(path.rfind('/') + 1));
  // The animation test comes first because MovraIsImageFile accepts any GIF by its signature and
  // would send animated ones to the viewer.
  const bool animated = strcasecmp(extension.c_str(), ".gif") == 0 && MovraIsAnimatedGif(path.c_str());
  if (!animated && MovraIsImageFile(path.c_str())) {
    ShowImagePreview(path);
    return;
  }
  int64_t duration = 0;
  const int row = GetListViewFirstSelected(kListId);
  const std::string durationText = row >= 0 ? GetCellText(row, 5) : std::string();
  // A duration the thread has already found is handed to the player; without one it is given 0.
  if (!durationText.empty()) (void)ParseDurationText(duration, durationText.c_str());
  RecordingPlayerWindow player(m_host ? m_host->GetPlayerHost() : nullptr, path.c_str(), duration);
  (void)player.Run(this);
  // A snapshot taken in the player is a new file in the snapshot folder and has to appear as a
  // row.
  if (player.WasSnapshotTaken()) Refresh(false, true);
}

void MovraRecordingsPanel::ShowImagePreview(const std::string& path) {
  LImageBuffer image;
  if (LoadImageFile(image, path.c_str(), 3000) <= 0) {
    MessageBoxWarning("The file could not be opened.", "Video Player");
    return;
  }
  LImageViewer viewer(&image, path.c_str(), true, 1);
  (void)viewer.RunViewer(this);
}

// Runs the command of a key from the panel's table and returns false for a key that is not its
// own. The code is normalised first, then the host may claim it, and after that it must be in the
// table or be the plain Delete key. Lower-case 's' with Command, for example, becomes the entry
// for command 1003.
bool MovraRecordingsPanel::HandleKeyCommand(LKey key) {
  if (!IsWindow()) return false;
  uint32_t code = TableCode(key.code);
  // The forward Delete key deletes as the Backspace-shaped Delete does.
  if (code == Virtual(0x75)) code = Virtual(0x33);
  // One key, one command: the main window's own keys run its commands here
  // too.
  if (m_host && m_host->KeepsKey(LKey(code, false))) return false;
  // Only the table's keys (and Delete for Command+Delete): the standard
  // shortcuts stay the main window's.
  bool listed = code == Virtual(0x33);
  const std::vector<LKeyToCommandMap>& keys = MovraRecordingsKeys();
  for (const LKeyToCommandMap& row : keys) listed = listed || row.key.code == code;
  if (!listed) return false;
  PanelKeyTarget target(this);
  return LMacHandleStandardCommand(&target, code, keys.data(), keys.size());
}

// Switches the automatic refresh on or off. Switching on twice is harmless, as an existing watcher
// is kept. The handlers capture this, but their senders belong to the panel and are reset in
// OnDestroy, so they do not call a panel that has gone.
void MovraRecordingsPanel::FollowFolders(bool on) {
  if (!on) {
    m_watcher.reset();
    m_settle.reset();
    return;
  }
  if (m_watcher) return;
  m_watcher = std::make_unique<QFileSystemWatcher>();
  m_settle = std::make_unique<QTimer>();
  m_settle->setInterval(1000);
  QObject::connect(m_settle.get(), &QTimer::timeout, [this] { OnFoldersChanged(); });
  WatchFolders();
  // A change of a folder starts a one-second check of the size stamps
  // that goes on until they stay the same: a file still being copied in
  // keeps growing without further folder events.
  QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, [this] {
    // The watched set is renewed first: the event may be the making of a listed folder whose
    // parent was watched until now.
    WatchFolders();
    // A timer already running is left alone; restarting it on every event would put off the check
    // for as long as events keep coming.
    if (m_settle && !m_settle->isActive()) m_settle->start();
  });
}

// Brings the watcher in line with the folders in the settings. Refresh calls it each time, even
// when the list stays as it is; it does nothing while following is off.
void MovraRecordingsPanel::WatchFolders() {
  if (!m_watcher) return;
  // Each listed folder, or while it does not exist its nearest existing
  // parent, so that the folder's making is seen as well.
  char videoFolder[260] = {}, snapshotFolder[260] = {};
  SettingsGetDefaultRecordFolder(videoFolder);
  SettingsGetSnapshotFolder(snapshotFolder);
  QStringList wanted;
  for (const char* folder : {videoFolder, snapshotFolder}) {
    std::string path = folder;
    while (!path.empty() && !LFolderExists(path.c_str())) {
      const size_t slash = path.rfind('/');
      // Shortens the path by one part at a time but keeps the slash of the root: "/a/b" becomes
      // "/a", then "/". A relative path with no slash left becomes empty and is not watched.
      path.resize(slash == std::string::npos ? 0 : std::max<size_t>(slash, 1));
    }
    // Two missing folders can lead to the same parent, which is then listed once.
    if (!path.empty() && !wanted.contains(QString::fromStdString(path))) wanted << QString::fromStdString(path);
  }
  // Differences alone are applied, so folders that stay watched are not removed and added again.
  const QStringList watched = m_watcher->directories();
  for (const QString& path : watched)
    if (!wanted.contains(path)) m_watcher->removePath(path);
  for (const QString& path : wanted)
    if (!watched.contains(path)) m_watcher->addPath(path);
}

// One tick of the settling timer. Refresh stores new stamps, so comparing them with the old ones
// shows whether the folders changed since the last tick. The timer stops at the first tick without
// a change and starts again with the next folder event.
void MovraRecordingsPanel::OnFoldersChanged() {
  const uint64_t video = m_videoStamp, snapshot = m_snapshotStamp;
  Refresh(false, true);
  UpdateControls();
  if (video == m_videoStamp && snapshot == m_snapshotStamp && m_settle) m_settle->stop();
}

// True when the log was updated and really held an entry for the path. Without a log it is false.
bool MovraRecordingsPanel::RemoveLogEntry(const char* path) {
  MovraRecordingsLogStore* store = m_host ? m_host->GetRecordingsLog() : nullptr;
  bool removed = false;
  return store && store->Remove(path, &removed) && removed;
}

// Deletes the selected files after one question for all of them. A failure is reported for that
// file and the rest are still tried, and a log entry is removed once its file has gone.
void MovraRecordingsPanel::DeleteSelected() {
  if (!CheckToolSelection(2703)) return;
  // Kept so that the selection can stay in place: if row 2 of 5 is deleted, the file that was in
  // row 3 moves to row 2 and is selected next.
  const int first = GetListViewFirstSelected(kListId);
  const bool toTrash = LSplitTestIsCodeOn("Qyol");
  if (!LMessageBoxAsk(GetHandle(),
                      toTrash ? "Are you sure you want to move the file(s) to the Trash?"
                              : "Are you sure you want to delete the file(s) permanently?",
                      kAppCaption, "Delete", "Cancel"))
    return;
  for (const std::string& path : GetSelectedPaths()) {
    struct stat st {};
    // The file disappeared before it could be deleted here; its log entry still has to go.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      (void)RemoveLogEntry(path.c_str());
      continue;
    }
    if (RemoveFile(path, toTrash))
      (void)RemoveLogEntry(path.c_str());
    else
      MessageBoxCritical("The file could not be deleted.", kAppCaption);
  }
  // Saved before the refresh, which reads these settings back when the sort column is 0.
  SaveSortSettings();
  Refresh(false, true);
  if (first >= 0 && first < GetListViewRowCount(kListId)) {
    // Refresh selects again the files that could not be deleted; they are deselected so that the
    // one row remains selected.
    DeselectAllListViewRows(kListId);
    SelectListViewRow(kListId, first);
    EnsureListViewRowVisible(kListId, first);
  } else {
    DeselectAllListViewRows(kListId);
    UpdateControls();
  }
}

// Asks for a new name, offering the present one without its extension, since the extension is
// kept. The answer is trimmed here, and RenameRecording makes the checks and the move.
void MovraRecordingsPanel::RenameSelected() {
  if (GetListViewSelectedCount(kListId) != 1) return;
  const std::string path = GetRowPath(GetListViewFirstSelected(kListId));
  if (path.empty()) return;
  const std::string file = path.substr(path.rfind('/') + 1);
  char answer[260] = {};
  snprintf(answer, sizeof answer, "%s", file.substr(0, file.size() - Extension(file).size()).c_str());
  if (!LPromptText(answer, "Rename File", GetHandle(), "Enter File Name:", "recordingslist", nullptr, "OK")) return;
  // Trailing blanks and one leading blank go.
  std::string text = answer;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  (void)RenameRecording(path.c_str(), text.c_str());
}

// Moves the file first and then updates the log and the list. Returns true once the file has its
// new path, even if the log could not be written; on false a message was shown, the user declined,
// or the list was read again after a failed move.
bool MovraRecordingsPanel::RenameRecording(const char* path, const char* answer) {
  char newPath[260] = {};
  switch (MovraMakeRenamePath(path, answer, newPath)) {
    case kMovraRenameSameName:
      LMessageBoxError(GetHandle(), "Please use a different filename.", "Name Invalid", "OK");
      return false;
    case kMovraRenameNoText:
      LMessageBoxError(GetHandle(), "The name must contain text.", "Name Invalid", "OK");
      return false;
    case kMovraRenameTooLong:
      LMessageBoxError(GetHandle(), "The folder's path leaves no room for a file name.", "Name Invalid", "OK");
      return false;
    default:
      break;
  }
  // The new path can equal the old one when cleaning the answer leads back to the old name. That
  // is not another file, so nothing is asked.
  if (LFileExists(newPath) && strcmp(newPath, path) != 0) {
    if (!LMessageBoxAsk(GetHandle(),
                        "Another file with the same name and format already exists. Do you want to replace it? ",
                        "File Exists", "Replace", "Cancel"))
      return false;
  }
  // rename() replaces an existing file in one step; across volumes the
  // file is copied and the original removed only once the copy is whole.
  bool moved = rename(path, newPath) == 0;
  // EXDEV is how rename reports different file systems. Other failures are not retried as a copy.
  if (!moved && errno == EXDEV) {
    LProcessInterfaceVoid job;
    moved = Process(job, LProcessCopyFile{path, newPath}) == 0 && unlink(path) == 0;
  }
  if (!moved) {
    // A failed move may mean that the file is no longer there, so the rows are read again.
    Refresh(true, true);
    return false;
  }
  // Only now, with the file at its new path, does the log follow it.
  MovraRecordingsLogStore* store = m_host ? m_host->GetRecordingsLog() : nullptr;
  std::vector<MovraLogEntry> log;
  if (store && store->Load(log)) {
    // Device and duration are carried over from the old entry, because the rename changes the path
    // and perhaps the time but not what was recorded. With no old entry both stay empty.
    std::string device, duration;
    for (const MovraLogEntry& entry : log)
      if (entry.fileName == path) {
        device = entry.device;
        duration = entry.duration;
        break;
      }
    if (!store->Replace(path, {newPath, FormatCreationTime(newPath), device, duration}))
      fprintf(stderr, "movra: recordings.log does not follow the rename of %s\n", path);
  }
  // Forced, as a rename leaves the folders' sizes the same. The selection remembered by Refresh
  // holds the old path, so the new one is selected separately.
  Refresh(true, true);
  SelectPath(newPath);
  return true;
}

// One file gets a save panel in which name and format can change; several go into a chosen folder
// under their own names. A single file with a new extension is converted, and otherwise it is
// copied.
void MovraRecordingsPanel::SaveSelectedAs() {
  if (!CheckToolSelection(2702)) return;
  SuggestVideoConverter();
  const std::vector<std::string> paths = GetSelectedPaths();
  char folder[260] = {};
  if (paths.size() == 1) {
    const std::string& source = paths[0];
    if (!LFileExists(source.c_str())) return;
    const std::string file = source.substr(source.rfind('/') + 1);
    const std::string extension = Extension(file);
    const bool image = extension == ".jpg" || extension == ".png";
    // Photos and recordings remember their last save folder separately.
    const char* key = image ? "SaveFolderPhotos" : "SaveFolder";
    _LUserSettingGetString(kSection, key, "", folder);
    // Without a usable stored folder, images start in the snapshot folder and recordings in the
    // folder they lie in.
    if (!folder[0] || !LFolderExists(folder)) {
      if (image)
        SettingsGetSnapshotFolder(folder);
      else
        snprintf(folder, sizeof folder, "%s", source.substr(0, source.rfind('/')).c_str());
    }
    char chosen[260] = {};
    snprintf(chosen, sizeof chosen, "%s", file.c_str());
    const std::string types = OneTypeFilter("All Files", "");
    if (!LFileSaveDialogNoTypeResult(GetHandle(), chosen, image ? "Save Image As..." : "Save Recording As...", folder,
                                     types.c_str(), extension.empty() ? "" : extension.c_str() + 1))
      return;
    const std::string chosenPath = chosen;
    (void)LUserSettingSetString(kSection, key, chosenPath.substr(0, chosenPath.rfind('/')).c_str());
    const std::string chosenExtension = Extension(chosenPath.substr(chosenPath.rfind('/') + 1));
    // The comparison heeds case, so "clip.MP4" saved as "clip.mp4" goes through the converter
    // instead of being copied.
    if (chosenExtension == extension) {
      LProcessInterfaceVoid job;
      if (Process(job, LProcessCopyFile{source.c_str(), chosen}) != 0)
        MessageBoxCritical("The file could not be saved.", kAppCaption);
    } else if (ConvertVideo(source.c_str(), chosen, GetHandle())) {
      m_lastSaveAsPath = chosen;
      OfferConvertedFile(m_lastSaveAsPath, strcasecmp(chosenExtension.c_str(), ".gif") == 0);
    }
    // The chosen folder may be one of the listed ones, in which case the new file needs a row.
    Refresh(false, true);
    return;
  }
  _LUserSettingGetString(kSection, "SaveFolder", "", folder);
  char target[260] = {};
  if (!LFolderSelectDialogAllowCreate(GetHandle(), target, "Save recordings into folder...", "Save", folder)) return;
  for (const std::string& source : paths) {
    if (!LFileExists(source.c_str())) continue;
    const std::string destination = std::string(target) + "/" + source.substr(source.rfind('/') + 1);
    if (LFileExists(destination.c_str())) {
      char text[600];
      snprintf(text, sizeof text, "File \"%s\" already exists. Do you want to overwrite it?", destination.c_str());
      if (!LMessageBoxAsk(GetHandle(), text, "File Already Exists", "Overwrite", "Skip")) continue;
    }
    LProcessInterfaceVoid job;
    // A copy that fails or is stopped ends the whole run, leaving the files copied before it,
    // whereas Skip above passes over one file.
    if (Process(job, LProcessCopyFile{source.c_str(), destination.c_str()}) != 0) break;
  }
  (void)LUserSettingSetString(kSection, "SaveFolder", target);
}

void MovraRecordingsPanel::ShowSelectedInFolder() {
  const std::vector<std::string> paths = GetSelectedPaths();
  // With several files selected, the first one is shown.
  if (!paths.empty() && !paths[0].empty()) LRevealInFinder(paths[0].c_str());
}

void MovraRecordingsPanel::ConvertSelectedTo(int command) {
  static const struct {
    const char* extension;
    const char* fileType;
  } kTargets[] = {{".avi", "AVI (*.avi)"}, {".flv", "FLV (*.flv)"},   {".mp4", "MP4 (*.mp4)"},  {".mpg", "MPG (*.mpg)"},
                  {".mov", "MOV (*.mov)"}, {".webm", "WEBM (*.webm)"}, {".wmv", "WMV (*.wmv)"}};
  // The table below is indexed by the distance from 1038: 1040 gives 2, which is .mp4. A number
  // outside the seven entries leads to a panel with no fixed type.
  if (command < 1038 || command > 1044) {
    ConvertSelectedWith("All Files", "", false);
    return;
  }
  ConvertSelectedWith(kTargets[command - 1038].fileType, kTargets[command - 1038].extension, false);
}

void MovraRecordingsPanel::SaveSelectedAsGif() { ConvertSelectedWith("GIF files", ".gif", true); }

// The common path of the conversions to a fixed format and to GIF: propose a name, ask for the
// target, convert, refresh and offer what to do next. It works on the first selected file. gif
// changes the wording of the offer.
void MovraRecordingsPanel::ConvertSelectedWith(const char* fileType, const char* extension, bool gif) {
  if (!CheckToolSelection(2702)) return;
  const std::vector<std::string> paths = GetSelectedPaths();
  if (paths.empty() || paths[0].empty()) return;
  const std::string& source = paths[0];
  char folder[260] = {};
  SettingsGetDefaultRecordFolder(folder);
  // Without a configured folder the recording's own folder is used.
  if (!folder[0]) snprintf(folder, sizeof folder, "%s", FolderOf(source).c_str());
  // The proposal is the recording's own name with the new extension, or
  // that name numbered when the folder holds it already (the recording
  // itself, for a conversion to its own format).
  const std::string file = NameOf(source);
  const std::string stem = file.substr(0, file.size() - Extension(file).size());
  char chosen[260] = {};
  LFile::MakeUniqueOrderedFilePath(chosen, folder, stem.c_str(), extension);
  // If no numbered path could be made, the plain name is proposed, and the folder is given to the
  // panel separately.
  if (!chosen[0]) snprintf(chosen, sizeof chosen, "%s%s", stem.c_str(), extension);
  const std::string filter = OneTypeFilter(fileType, extension);
  if (!LFileSaveDialogNoTypeResult(GetHandle(), chosen, "Save Recording As...", folder, filter.c_str(),
                                   *extension ? extension + 1 : ""))
    return;
  if (strcmp(chosen, source.c_str()) == 0) {
    // Writing a file onto the one it is read from would destroy both.
    MessageBoxWarning("The converted recording cannot replace the recording it is made from. Choose another name.",
                      "Video conversion");
    return;
  }
  // Kept in a member because the buttons of the offer send their commands later, when
  // OpenSavedFile needs the path.
  m_lastSaveAsPath = chosen;
  const bool done = ConvertVideo(source.c_str(), chosen, GetHandle());
  // Refreshed after a failure too, so that the rows show whatever is in the folders now.
  Refresh(false, true);
  if (done) OfferConvertedFile(m_lastSaveAsPath, gif);
}

// Shows the message after a conversion. Its two buttons send 2612 to open the file and 2613 to
// show it in its folder, both answered by OpenSavedFile from m_lastSaveAsPath, which callers set
// beforehand.
void MovraRecordingsPanel::OfferConvertedFile(const std::string& path, bool gif) {
  if (!m_host) return;
  const std::string name = NameOf(path);
  char text[600];
  if (gif)
    snprintf(text, sizeof text, "%s has been saved. The recommended GIF length is 6 seconds.", name.c_str());
  else
    snprintf(text, sizeof text, "%s has been saved. You can edit the video in your video editor.", name.c_str());
  m_host->ShowInfoOffer(text, 0, gif ? "Trim Video" : "Edit Video", 2612, "Show in Folder", 2613);
}

// Saves the sound of one selected video. type picks the file type text here, the extension from
// AudioWriterExtension and the format given to ExtractAudio, so the three must keep the same
// order. "clip.mp4" as type 1 is proposed as "clip_audio.mp3".
void MovraRecordingsPanel::SaveSelectedAsAudio(int type) {
  static const char* const kFileTypes[] = {"Flac files", "Mp3 files", "Wav files"};
  if (type < 0 || type > 2) return;
  if (!CheckToolSelection(2702) || !IsSingleVideoSelected()) return;
  const std::vector<std::string> paths = GetSelectedPaths();
  if (paths.empty() || paths[0].empty()) return;
  const std::string& source = paths[0];
  char folder[260] = {};
  SettingsGetLastAudioFolder(folder);
  if (!folder[0]) snprintf(folder, sizeof folder, "%s", FolderOf(source).c_str());
  const std::string file = NameOf(source);
  const std::string stem = file.substr(0, file.size() - Extension(file).size());
  const char* extension = AudioWriterExtension(type);
  char chosen[260] = {};
  // snprintf returns the length the whole text would have had, so 260 or more means that it was
  // cut. The name without its folder is proposed then.
  if (snprintf(chosen, sizeof chosen, "%s/%s_audio%s", folder, stem.c_str(), extension) >= int(sizeof chosen))
    snprintf(chosen, sizeof chosen, "%s_audio%s", stem.c_str(), extension);
  m_lastAudioPath = chosen;
  const std::string filter = OneTypeFilter(kFileTypes[type], extension);
  char panelFolder[260] = {};
  snprintf(panelFolder, sizeof panelFolder, "%s", folder);
  if (!LFileSaveDialogNoTypeResult(GetHandle(), chosen, "Save Audio As...", panelFolder, filter.c_str(),
                                   extension + 1))
    return;
  m_lastAudioPath = chosen;
  // Nothing is remembered after a failed extraction: the folder proposed next time stays the
  // earlier one.
  if (!ExtractAudio(source.c_str(), chosen, type, GetHandle())) return;
  // The folder the file went to is the one proposed next time.
  SettingsSetLastAudioFolder(FolderOf(m_lastAudioPath).c_str());
  Refresh(false, true);
  if (!m_host) return;
  char text[600];
  snprintf(text, sizeof text, "%s has been saved. You can open it in your audio editor.",
           NameOf(m_lastAudioPath).c_str());
  m_host->ShowInfoOffer(text, 0, "Edit Audio", 2610, "Show in Folder", 2611);
}

// Answers the buttons of the saved-file offers: 2610 and 2611 concern the audio file, 2612 and
// 2613 the converted or trimmed video. The offer can outlast the file, so its existence is checked
// again.
void MovraRecordingsPanel::OpenSavedFile(int command) {
  const std::string& path = command <= 2611 ? m_lastAudioPath : m_lastSaveAsPath;
  if (path.empty() || !LFileExists(path.c_str())) return;
  if (command == 2611 || command == 2613) {
    LRevealInFinder(path.c_str());
    return;
  }
  // The program the desktop opens this kind of file with.
  LStringLongTemplate<char> url;
  LCreateFileURL(url, path.c_str());
  (void)LOpenURL(url.GetText());
}

// Asks for the part to keep, then for the target, and then trims. Cancelling either step leaves
// everything as it was.
void MovraRecordingsPanel::TrimSelected() {
  if (!CheckToolSelection(2726) || !IsSingleVideoSelected()) return;
  // The first element exists because IsSingleVideoSelected has just confirmed one selected path.
  const std::string source = GetSelectedPaths()[0];
  int64_t start = 0, end = 0;
  {
    // The inner block ends the dialog's life before the save panel opens, so the trim dialog does
    // not hold on to the recording while it is being trimmed.
    TrimDialog dialog(source.c_str());
    if (!dialog.Run(this)) return;
    start = dialog.GetTrimStart();
    end = dialog.GetTrimEnd();
  }
  const std::string file = TrimmedFileNameFor(source.substr(source.rfind('/') + 1));
  std::string extension = Extension(file);
  // The cast matters: tolower is undefined for the negative values a plain char can have for bytes
  // above 127.
  for (char& c : extension) c = char(tolower(uint8_t(c)));
  char destination[260] = {}, folder[260] = {};
  snprintf(folder, sizeof folder, "%s", source.substr(0, source.rfind('/')).c_str());
  // A new name beside the recording (its own, numbered while the folder
  // holds it): Save keeps the recording and adds the trimmed one.
  const std::string stem = file.substr(0, file.size() - Extension(file).size());
  LFile::MakeUniqueOrderedFilePath(destination, folder, stem.c_str(), extension.c_str());
  if (!destination[0]) snprintf(destination, sizeof destination, "%s", file.c_str());
  const std::string types = OneTypeFilter("All Files", "");
  if (!LFileSaveDialogNoTypeResult(GetHandle(), destination, "Save Trimmed Recording As...", folder, types.c_str(),
                                   extension.empty() ? "" : extension.c_str() + 1))
    return;
  // Onto the source itself the trim encodes beside it and replaces it only
  // once the trimmed file is whole.
  const int result = TrimVideo(source.c_str(), destination, start, end, GetHandle());
  // Three outcomes: 0 means done, 2 shows a failure message, and any other result ends without
  // one.
  if (result == 0) {
    m_lastSaveAsPath = destination;
    // Forced, because a trimmed file can take the place of its source, and its row must be read
    // anew.
    Refresh(true, m_showDuration);
    if (m_host) m_host->ShowInfoMessage("Video trimmed successfully", 1);
  } else if (result == 2 && m_host) {
    m_host->ShowInfoMessage("Trim Video Failed", 2);
  }
}

// Writes the spoken text of each selected recording to a file beside it. A failed or stopped
// translation ends the run for the remaining files. Recordings without speech are not failures;
// they are collected and named in one message at the end.
void MovraRecordingsPanel::VideoToTextSelected() {
  if (!CheckToolSelection(2729)) return;
  std::string silent;  // the recordings in which no speech was found
  for (const std::string& source : GetSelectedPaths()) {
    const std::string text = VideoTextPathBeside(source.c_str());
    if (text.empty()) continue;
    bool spoken = false;
    if (!TranslateVideoToText(source.c_str(), text.c_str(), GetHandle(), &spoken)) break;
    // Builds a quoted list: the first name opens with a quote, later ones with a comma and a
    // quote, giving "a.mp4", "b.mp4".
    if (!spoken) silent += (silent.empty() ? "\"" : ", \"") + NameOf(source) + "\"";
  }
  if (silent.empty()) return;
  const std::string message = "No speech was found in " + silent + ", so no text file was written.";
  LMessageBoxInfo info(GetHandle(), message.c_str(), "Video To Text");
  (void)LMessageBox(info);  // one button: nothing to answer
}

// One image or video in the selection is enough; the tools pass over files of other kinds.
bool MovraRecordingsPanel::CanUseExternalTools() {
  for (const std::string& path : GetSelectedPaths()) {
    const std::string extension = Extension(NameOf(path));
    if (IsImageExtension(extension) || IsVideoFileExtension(extension.c_str())) return true;
  }
  return false;
}

void MovraRecordingsPanel::ConvertWithExternalTools() {
  if (!CheckToolSelection(2707)) return;
  if (!CanUseExternalTools()) {
    ShowBubbleTip(GetBubbleTip(), kListId, "Select a recording or snapshot to convert");
    return;
  }
  // The formats are offered by the host's menu. The message appears when there is no host or it
  // could not show the menu.
  if (!m_host || !m_host->ShowConvertMenu())
    MessageBoxWarning("Converting is available from the main window's Save As menu.", "Convert");
}

void MovraRecordingsPanel::EditWithExternalTools() {
  if (!CheckToolSelection(2708)) return;
  SuggestVideoConverter();
  if (!CanUseExternalTools()) {
    ShowBubbleTip(GetBubbleTip(), kListId, "Select a recording or snapshot to edit");
    return;
  }
  // Each image and video in the desktop's program for its kind; what
  // cannot be opened is told in a box (LOpenURL).
  for (const std::string& path : GetSelectedPaths()) {
    const std::string extension = Extension(NameOf(path));
    // A mixed selection is allowed, so each file is checked again and those that are gone or of
    // another kind are passed over.
    if (!LFileExists(path.c_str()) || (!IsImageExtension(extension) && !IsVideoFileExtension(extension.c_str())))
      continue;
    LStringLongTemplate<char> url;
    LCreateFileURL(url, path.c_str());
    (void)LOpenURL(url.GetText());
  }
}

// Hands the selected files that still exist to the host for writing. If none is left, the list is
// out of date and is read again instead.
void MovraRecordingsPanel::WriteSelectedToDisc() {
  if (!CheckToolSelection(2706)) return;
  SuggestVideoConverter();
  std::vector<std::string> files;
  for (const std::string& path : GetSelectedPaths())
    if (!path.empty() && LFileExists(path.c_str())) files.push_back(path);
  if (files.empty()) {
    Refresh(true, true);  // they went meanwhile
    return;
  }
  if (!m_host || !m_host->WriteFilesToDisc(files))
    MessageBoxWarning("Writing to a disc is available from the main window.", "Burn");
}

// Offers the converter when a selected file is large, it is not installed yet and enough time has
// passed since the last offer. Several tools call it on their way, so it has to stay silent in the
// other cases.
void MovraRecordingsPanel::SuggestVideoConverter() {
  if (!m_host || m_host->IsVideoConverterInstalled()) return;
  bool large = false;
  for (const std::string& path : GetSelectedPaths()) {
    struct stat info {};
    // 0x9FFFFF is 10485759, so a file counts as large from 10485760 bytes, which is 10 MiB.
    if (!path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0x9FFFFF)
      large = true;
  }
  if (!large) return;
  const int64_t now = LServicesNow();
  // With no stored time the default 0 lies far enough back for the first offer to be made.
  if (now - int64_t(LUserSettingGetInt("Settings", "ConverterSuggestionTime", 0)) < 1201600) return;
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%d", int(now));
  // The time is stored before the offer is shown, so it counts whichever button is pressed. If it
  // cannot be stored, the offer is still made.
  if (!LUserSettingSetString("Settings", "ConverterSuggestionTime", stamp))
    fprintf(stderr, "movra: the converter suggestion's time cannot be stored\n");
  m_host->ShowInfoOffer("Large video files? Convert them to smaller ones with the video converter.", 0, "Try it Now",
                        1030, "Maybe Later", 2600);
}
