// The application window selector: a sizable modal dialog listing the
// windows of other applications (owner and title), with a live picture of
// the selected one (our own capture of that window). OK stores the chosen
// window in the caller's identity; Cancel clears it.
#pragma once

#include <cstdint>

#include "core/os/key_handler.h"
#include "gui/controls/list_view.h"
#include "gui/paint/paint_control.h"
#include "gui/window/geometry.h"
#include "gui/window/window.h"
#include "gui/window/window_timers.h"
#include "media/image/image_buffer.h"
#include "media/video/screen_geometry.h"
#include "media/video/window_list.h"

// Where an image of width x height is drawn inside a control of the given
// size keeping its aspect ratio, with margin pixels kept free on each side.
LRectangle LFitPreviewRect(int imageWidth, int imageHeight, int width, int height, int margin);

class WindowImagePreview : public LPaintControl {
 public:
  void SetImage(LImageBuffer&& image);
  void ReleaseImage();
  bool HasImage() const { return m_image.IsValid(); }
  const LImageBuffer& GetImage() const { return m_image; }
  void OnPaint(LPaintContext& context) override;

 private:
  LImageBuffer m_image;
};

class ApplicationWindowSelector : public LDialog, public LWindowTimers, public LKeyHandler, public LResizable {
 public:
  enum : int32_t {
    kList = 1000,
    kPreview = 1001,
    kUpdateList = 1002,
    kLiveUpdate = 1003,
    kSelectionCommand = 2000,
    kDoubleClickCommand = 2001,
    kFillTimer = 3000,
    kLiveTimer = 3001,
  };

  explicit ApplicationWindowSelector(LWindowIdentity* identity);
  ~ApplicationWindowSelector() override;

  void OnCreate() override;
  void OnDestroy() override;
  bool OnOK() override;
  bool OnCancel() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  bool OnKeyDown(LKey key) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void OnTimer(int32_t id) override;
  // The sizable display: the dialog buttons along the bottom, the rest by
  // Layout.
  bool OnSize(int32_t width, int32_t height) override;

  // Fills the list again (steps shared by the timer, the button and the
  // capture error); false without a window list.
  bool FillList();
  // The selection becomes the identity; with preview the picture follows.
  void TakeSelection(bool preview);
  void UpdatePreview();
  void ReportCaptureError();

  bool IsLiveUpdate() const { return m_liveUpdate; }
  WindowImagePreview& GetPreview() { return m_preview; }
  // The window list entry a row stands for; null when none.
  const LWindowListEntry* EntryOfRow(int row) const;

 private:
  bool IsOwnWindow(const LWindowListEntry& entry) const;
  void SetLiveUpdate(bool on);

  WindowImagePreview m_preview;
  LListViewSorter m_sorter;
  LWindowListManager m_windows;
  LWindowIdentity* m_identity;
  bool m_liveUpdate = false;
  bool m_errorPromptArmed = true;
};

// Runs the selector over parent; true after OK (identity holds the window),
// false after Cancel (identity cleared).
bool RunApplicationWindowSelector(LWindow* parent, LWindowIdentity& identity);
