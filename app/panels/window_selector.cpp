/*
 * Lets the user pick another application's window from a sorted list while a picture of it is
 * shown. A timer fills the list after creation and selects the row of the identity passed in, or
 * the first row. Each selection is copied into that identity, and the preview captures whatever
 * window number the identity holds, so TakeSelection has to run before UpdatePreview. With live
 * update on, a second timer repeats the capture. A failed capture goes through ReportCaptureError,
 * which tells the user, refills the list and starts again from the first row.
 */
#include "app/panels/window_selector.h"

#include <QGuiApplication>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/settings/settings.h"
#include "gui/controls/controls.h"
#include "gui/controls/list_view.h"
#include "gui/paint/colour.h"
#include "gui/paint/paint_types.h"
#include "gui/window/message_box.h"

namespace {

constexpr const char kSettings[] = "Settings";
constexpr const char kLiveUpdateKey[] = "WindowSelectionLiveUpdate";
constexpr const char kColumnsSection[] = "WindowSelectionListColumns";
constexpr const char kPlacementSection[] = "WindowSelectionDialog";
constexpr uint32_t kVirtualKeyDown = 0x7D;
constexpr uint32_t kVirtualKeyUp = 0x7E;

// The caption names what a click will do, not the present state: while live update is on it offers
// to turn it off.
const char* LiveUpdateTitle(bool on) { return on ? "Turn OFF Live Update" : "Turn ON Live Update"; }

// The array reference keeps the size known, so sizeof gives 260 and longer names are cut to 259
// bytes plus the terminator.
void CopyName(char (&out)[260], const char* text) { std::snprintf(out, sizeof out, "%s", text); }

}  // namespace

// Compares the aspect ratios to find which side limits the picture, then centres the other. For
// 1920 x 1080 in a 400 x 400 control with margin 20, the area is 360 x 360 and the picture is
// wider, so its height is 360 / 1.78 = 202 and its top 20 + 79 = 99, giving {20, 99, 380, 301}.
// Equal ratios skip both branches and fill the area. An empty image, or margins that leave no
// room, gives an empty rectangle.
LRectangle LFitPreviewRect(int imageWidth, int imageHeight, int width, int height, int margin) {
  const int areaWidth = width - 2 * margin;
  const int areaHeight = height - 2 * margin;
  if (imageWidth <= 0 || imageHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return {};
  const double imageRatio = static_cast<double>(imageWidth) / imageHeight;
  const double areaRatio = static_cast<double>(areaWidth) / areaHeight;
  int drawnWidth = areaWidth, drawnHeight = areaHeight;
  if (imageRatio > areaRatio) {
    drawnHeight = static_cast<int>(areaWidth / imageRatio);
  } else if (imageRatio < areaRatio) {
    drawnWidth = static_cast<int>(areaHeight * imageRatio);
  }
  const int left = margin + static_cast<int>((areaWidth - drawnWidth) * 0.5);
  const int top = margin + static_cast<int>((areaHeight - drawnHeight) * 0.5);
  return {left, top, left + drawnWidth, top + drawnHeight};
}

// --- preview ---

void WindowImagePreview::SetImage(LImageBuffer&& image) {
  m_image = std::move(image);
  Invalidate();
}

void WindowImagePreview::ReleaseImage() {
  m_image.Release();
  Invalidate();
}

void WindowImagePreview::OnPaint(LPaintContext& context) {
  if (!m_image.IsValid()) return;
  // The grey covers the whole control first, because the fitted picture leaves at least the
  // margins bare.
  context.FillRect(LGuiSolidBrush(LGuiColorAlpha(LGuiColor::FromBytes(128, 128, 128), 255)), 0, 0,
                   static_cast<float>(GetWidth()), static_cast<float>(GetHeight()));
  // The cell width is multiplied by the backing scale to match the pixel size of the control: a
  // cell of 8 at scale 2 gives 40.
  const int margin = static_cast<int>(2.5 * GetCharWidth() * GetBackingScale());
  const LRectangle r = LFitPreviewRect(m_image.GetWidth(), m_image.GetHeight(), GetWidth(), GetHeight(), margin);
  // Besides a control that is too small, this catches very flat or narrow pictures whose short
  // side was cut down to 0.
  if (r.GetWidth() <= 0 || r.GetHeight() <= 0) return;
  context.DrawImageBuffer(m_image, static_cast<float>(r.left), static_cast<float>(r.top),
                          static_cast<float>(r.GetWidth()), static_cast<float>(r.GetHeight()), 1.0f);
}

// --- dialog ---

ApplicationWindowSelector::ApplicationWindowSelector(LWindowIdentity* identity) : m_windows(0), m_identity(identity) {
  char value[260] = {};
  _LUserSettingGetString(kSettings, kLiveUpdateKey, "", value);
  // Any stored text other than "0" switches live update on, provided it isn't empty; OnDestroy
  // writes "1" or "0".
  m_liveUpdate = value[0] != 0 && std::strcmp(value, "0") != 0;
}

ApplicationWindowSelector::~ApplicationWindowSelector() { KillAllTimers(); }

// Builds the controls first and attaches the sorter, key handler and resize handler once the list
// they work with exists. The timers are attached at the start because the last step already sets
// one.
void ApplicationWindowSelector::OnCreate() {
  LWindowTimers::Attach(this);
  SetTitle("Movra - Application Window Selector");
  CreateOKCancelHelpButtonsNamed("Select");

  LListFlags flags;
  flags.sortableHeader = true;
  flags.singleSelection = true;
  CreateListView(kList, &flags);
  static const LVColDynamicGlobal columns[] = {
      {"Application", 15, 0, false}, {"Window Name", 15, 0, true}, {nullptr, 0, 0, false}};
  SetListViewColumns(kList, columns, kColumnsSection);
  SetListViewSelectionCommand(kList, kSelectionCommand);
  SetListViewDoubleClickCommand(kList, kDoubleClickCommand);
  const LGuiColor background =
      UsesDarkTheme() ? LGuiColor::FromBytes(100, 100, 100) : LGuiColor::FromBytes(255, 255, 255);
  SetListViewBackgroundColor(kList, &background);

  LPaintControlHostFlags hostFlags;
  CreatePaintControlHost(kPreview, hostFlags);
  m_preview.Create(this, kPreview);

  CreatePushButton(kUpdateList, "Update Window List");
  LButtonStyle toggle;
  toggle.toggle = true;
  CreateButtonStyled(kLiveUpdate, LiveUpdateTitle(m_liveUpdate), toggle);
  // The toggle button must match the stored choice from the start, since OnDestroy saves the
  // button's state and not the member.
  SetButtonState(kLiveUpdate, m_liveUpdate);

  m_sorter.Attach(this, kList);
  AttachKeyHandler(this);
  SetResizableHandler(this);
  LResizable::SetMinSize(static_cast<int32_t>(130 * GetCharWidthPixels()),
                         static_cast<int32_t>(30 * GetCharHeightPixels()));
  // The list is filled from the timer, not here, so creation finishes before the windows are
  // enumerated.
  SetTimer(kFillTimer, 0);
}

// Placement, button state and column widths are read from the live window and controls, so they
// are saved before those go away.
void ApplicationWindowSelector::OnDestroy() {
  DetachKeyHandler(this);
  SetResizableHandler(nullptr);
  SavePlacement(kPlacementSection);
  KillAllTimers();
  if (!LUserSettingSetString(kSettings, kLiveUpdateKey, GetButtonState(kLiveUpdate) ? "1" : "0")) {
    // The choice is only a convenience: the next run starts from the default.
  }
  DestroyListViewSaveColumns(kList, kColumnsSection);
}

// The process id finds the windows of this process; the name comparison also finds those of
// another running instance. Empty application names are skipped so that they can't match an entry
// without an owner name.
bool ApplicationWindowSelector::IsOwnWindow(const LWindowListEntry& entry) const {
  if (entry.pid == static_cast<uint32_t>(getpid())) return true;
  const QByteArray name = QGuiApplication::applicationName().toUtf8();
  const QByteArray display = QGuiApplication::applicationDisplayName().toUtf8();
  return (!name.isEmpty() && name == entry.ownerName) || (!display.isEmpty() && display == entry.ownerName);
}

// A row's item data is an index into the window list, because filtering and sorting make row
// numbers differ from list positions. The bounds check covers a stale index. Don't keep the
// returned pointer across FillList, which refreshes the list.
const LWindowListEntry* ApplicationWindowSelector::EntryOfRow(int row) const {
  if (row < 0) return nullptr;
  const uint64_t index = GetListViewItemData(kList, row);
  const std::vector<LWindowListEntry>& list = m_windows.GetList();
  return index < list.size() ? &list[index] : nullptr;
}

// The result tells whether the system gave any windows, not whether rows were added: it is true
// even if the filters below dropped them all.
bool ApplicationWindowSelector::FillList() {
  m_windows.Refresh();
  const std::vector<LWindowListEntry>& list = m_windows.GetList();
  DeleteAllListViewRows(kList);
  for (size_t i = 0; i < list.size(); ++i) {
    const LWindowListEntry& entry = list[i];
    if (entry.layer != kLWindowLevelNormal && entry.layer != kLWindowLevelFloating &&
        entry.layer != kLWindowLevelModalPanel) {
      continue;
    }
    LRectangle bounds;
    LCaptureScreen screen;
    if (!LGetWindowBoundsInPixels(bounds, screen, entry.number)) continue;
    if (IsOwnWindow(entry)) continue;
    // The index in the unfiltered list goes into the row. If entries 0 and 1 were skipped, entry 2
    // becomes the first row but still carries 2.
    const int row = AddListViewRow(kList, entry.ownerName, -1, i);
    SetListViewItemText(kList, row, 1, entry.windowName[0] ? entry.windowName : "(empty)");
  }
  // Sorting comes last and may move rows, so the row numbers used while filling no longer hold
  // after it.
  m_sorter.Sort();
  return !list.empty();
}

void ApplicationWindowSelector::OnTimer(int32_t id) {
  if (id == kFillTimer) {
    // Without a window list there is nothing to select, so neither the identity nor the preview is
    // touched.
    if (!FillList()) return;
    int row = 0;
    // Looks for the window chosen earlier, so that a refill keeps the selection. Row 0 stays the
    // choice if that window is gone or none was stored.
    if (m_identity && m_identity->number >= 1) {
      for (LVIterator it(this, kList); it.IsValid(); it.Next()) {
        const LWindowListEntry* entry = EntryOfRow(it.GetRow());
        if (entry && entry->number == m_identity->number) {
          row = it.GetRow();
          break;
        }
      }
    }
    SelectListViewRow(kList, row);
    TakeSelection(true);
    if (m_liveUpdate) SetTimer(kLiveTimer, 100);
  } else if (id == kLiveTimer) {
    UpdatePreview();
    // The next tick is requested after the capture has finished, so slow captures don't pile up.
    // While the error prompt is open the flag is off and the chain stops; ReportCaptureError
    // starts it again.
    if (m_liveUpdate && m_errorPromptArmed) SetTimer(kLiveTimer, 100);
  }
}

void ApplicationWindowSelector::TakeSelection(bool preview) {
  const int row = GetListViewFirstSelected(kList);
  const LWindowListEntry* entry = EntryOfRow(row);
  // With no usable row the picture goes, but the identity keeps its previous window.
  if (!entry) {
    m_preview.ReleaseImage();
    return;
  }
  if (m_identity) {
    m_identity->number = entry->number;
    CopyName(m_identity->ownerName, entry->ownerName);
    CopyName(m_identity->windowName, entry->windowName);
  }
  if (preview) UpdatePreview();
}

// Captures by the number in the identity, not by the selected row. The old picture stays until a
// new one is ready or the failure path releases it.
void ApplicationWindowSelector::UpdatePreview() {
  if (GetListViewFirstSelected(kList) < 0 || !m_identity) return;
  LImageBuffer image;
  if (!LCaptureWindowImage(image, m_identity->number)) {
    ReportCaptureError();
    return;
  }
  m_preview.SetImage(std::move(image));
}

void ApplicationWindowSelector::ReportCaptureError() {
  // The message box can let timers and commands run while it is open. This flag keeps another
  // failed capture from opening a second prompt on top of it.
  if (!m_errorPromptArmed) return;
  m_errorPromptArmed = false;
  if (m_liveUpdate) KillTimer(kLiveTimer);
  m_preview.ReleaseImage();
  LMessageBoxInfo info(GetHandle(), "Window Image Capture Error", "");
  info.alertStyle = kLAlertInformational;
  char text[700];
  // The text is built before the list is refilled, because TakeSelection below overwrites the
  // names of the window that failed.
  std::snprintf(text, sizeof text, "Can't capture window \"%s - %s\". It might have closed already.",
                m_identity ? m_identity->ownerName : "", m_identity ? m_identity->windowName : "");
  info.informativeText = text;
  CopyName(info.button1, "Continue");
  (void)LMessageBox(info);  // one button: only telling
  FillList();
  SelectListViewRow(kList, 0);
  // No capture is requested at this point; with live update on, the timer set next takes the new
  // picture.
  TakeSelection(false);
  if (m_liveUpdate) SetTimer(kLiveTimer, 100);
  m_errorPromptArmed = true;
}

// Switching off stops the timer but leaves the last picture standing.
void ApplicationWindowSelector::SetLiveUpdate(bool on) {
  m_liveUpdate = on;
  if (on) {
    SetTimer(kLiveTimer, 100);
  } else {
    KillTimer(kLiveTimer);
  }
  SetControlText(kLiveUpdate, LiveUpdateTitle(on));
  (void)LFitWindowToScreen(*this, *this);  // false only before the window is shown
}

bool ApplicationWindowSelector::OnSize(int32_t width, int32_t height) {
  const double r = GetCharHeightPixels();
  // The button row takes the bottom of the whole window; the list, the
  // preview and their buttons the rest, above a gap of 0.94 character cells.
  const int bottomBar = GetBottomMargin() + static_cast<int>(0.94 * r + 0.5);
  // The dialog buttons are placed against the full height, while Layout gets the height already
  // reduced by their bar, so the two areas don't overlap.
  LayoutDialogButtons(0, 0, width, height);
  Layout(0, 0, width, height - bottomBar);
  return true;
}

void ApplicationWindowSelector::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kSelectionCommand:
      TakeSelection(true);
      return;
    case kDoubleClickCommand:
      if (GetListViewFirstSelected(kList) < 0) return;
      // The dialog is about to close, so the identity is brought up to date without spending a
      // capture on the preview.
      TakeSelection(false);
      EndDialog(static_cast<int32_t>(kLCommandOK));
      return;
    case kUpdateList:
      // Goes through the same timer as the first fill, so the earlier choice is selected again
      // afterwards.
      SetTimer(kFillTimer, 0);
      return;
    case kLiveUpdate:
      SetLiveUpdate(GetButtonState(kLiveUpdate));
      return;
    default:
      LDialog::OnCommand(command, detail);
  }
}

bool ApplicationWindowSelector::OnOK() {
  LRectangle bounds;
  LCaptureScreen screen;
  // The bounds themselves aren't used; asking for them tests that the window still exists. If it
  // has closed, the user is told and the false result keeps the dialog from accepting it.
  if (m_identity && LGetWindowBoundsInPixels(bounds, screen, m_identity->number)) {
    KillTimer(kLiveTimer);
    return true;
  }
  ReportCaptureError();
  return false;
}

bool ApplicationWindowSelector::OnCancel() {
  KillTimer(kLiveTimer);
  if (m_identity) *m_identity = LWindowIdentity();
  return true;
}

void ApplicationWindowSelector::UpdateControls() {
  EnableControl(static_cast<int32_t>(kLCommandOK), GetListViewFirstSelected(kList) >= 0);
}

bool ApplicationWindowSelector::OnKeyDown(LKey key) {
  const int rows = GetListViewRowCount(kList);
  if (rows == 0) return false;
  // The virtual key sits in the top byte of the code: 0x7D000000 gives 0x7D, the Down key.
  const uint32_t virtualKey = key.code >> 24;
  const int selected = GetListViewFirstSelected(kList);
  if (virtualKey == kVirtualKeyDown) {
    // With nothing selected, Down starts at the first row while Up does nothing. Both keys count
    // as handled at the ends of the list too, where the selection stays put.
    const int next = selected < 0 ? 0 : selected + 1;
    if (next < rows) SelectListViewRow(kList, next);
    return true;
  }
  if (virtualKey == kVirtualKeyUp) {
    if (selected > 0) SelectListViewRow(kList, selected - 1);
    return true;
  }
  return false;
}

// The strip below the list holds the two buttons and takes the larger of 2.95 cells and a button
// plus one cell. With a cell of 8 x 16, buttons 30 high and a height of 700, that is max(47, 46) =
// 47: the list is 653 high and the buttons start at 653 + 8 = 661. Each button is centred under
// its own part, the list or the preview.
void ApplicationWindowSelector::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  (void)x, (void)y;
  const double c = GetCharWidthPixels(), r = GetCharHeightPixels();
  const int listWidth = static_cast<int>(43 * c + 0.5);
  const int buttonHeight = GetButtonHeight();
  const int listHeight = height - std::max(static_cast<int>(2.95 * r + 0.5), buttonHeight + static_cast<int>(r + 0.5));
  MoveControl(kList, 0, 0, listWidth, listHeight);
  MoveControl(kPreview, listWidth, 0, width - listWidth, listHeight);
  const int top = listHeight + (height - listHeight - buttonHeight) / 2;
  const int updateWidth = GetButtonWidth(kUpdateList);
  MoveControl(kUpdateList, listWidth / 2 - updateWidth / 2, top, updateWidth, buttonHeight);
  const int liveWidth = GetButtonWidth(kLiveUpdate);
  MoveControl(kLiveUpdate, listWidth + (width - listWidth) / 2 - liveWidth / 2, top, liveWidth, buttonHeight);
  // Has to follow the moves, since the preview takes its new size from the control placed above.
  m_preview.UpdateSize();
}

bool RunApplicationWindowSelector(LWindow* parent, LWindowIdentity& identity) {
  ApplicationWindowSelector dialog(&identity);
  const int width = static_cast<int>(150 * dialog.GetCharWidthPixels() + 0.5f);
  const int height = static_cast<int>(50 * dialog.GetCharHeightPixels() + 0.5f);
  // If the window can't be created, the result is false like after Cancel, but the identity is
  // left as it was.
  if (!dialog.CreateResizableWindow(width, height, parent ? parent->GetHandle() : nullptr)) return false;
  dialog.RestorePlacement(kPlacementSection, width, height, static_cast<int>(130 * dialog.GetCharWidthPixels()),
                          static_cast<int>(30 * dialog.GetCharHeightPixels()), false);
  const bool ok = dialog.Run(parent, 2);
  // Clears the identity for any unsuccessful end of the dialog, including one that didn't pass
  // through OnCancel.
  if (!ok) identity = LWindowIdentity();
  return ok;
}
