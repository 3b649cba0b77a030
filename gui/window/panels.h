// Dialogs that live beside or inside another window: the modeless child
// dialog attached above its parent (closing with it, optionally closing as
// soon as it loses the focus) and the embedded panel, a dialog whose content
// view sits inside another window's view, optionally in a scroll view.
// Main thread only.
#pragma once

#include <QPointer>
#include <vector>

#include "gui/window/scroll_view.h"
#include "gui/window/window.h"

class LChildDialog : public LDialog {
 public:
  LChildDialog();
  ~LChildDialog() override;
  void EndDialog(int32_t code) override;
  void OnWindowDeactivated() override;
  bool Run(LWindow* parent, int32_t mode) override;
  void SetAutoCloseOnFocusLost(bool flag);
  bool DoModalBorderless(LWindowHandle parent);

  bool autoCloseOnFocusLost = false;
  bool showOnCreate = true;

 private:
  void UpdateParentObservers();
  QPointer<QObject> m_watcher;  // a child of the parent's native window
};

class LEmbeddedWindow : public LDialog {
 public:
  LEmbeddedWindow(bool hasHorizontalScroller, bool hasVerticalScroller);
  ~LEmbeddedWindow() override;

  void OnCreate() override = 0;
  void OnHelp(uint32_t command, uint32_t detail) override;
  void OnHorzScrollerChanged(int32_t value) override { (void)value; }
  void OnVertScrollerChanged(int32_t value) override { (void)value; }
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  virtual void EnablePanel(bool enable);

  bool AttachToParent(LWindow* parentWindow);
  void CreateInParent(LWindow* parentWindow);
  void CreateInParentSized(LWindow* parentWindow, int32_t width, int32_t height);
  void CreateFromGenData(LWindow* parentWindow, const LDialogGenData& genData);
  void SetPanelRect(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetContentSize(int32_t width, int32_t height);
  void GetContentSize(int32_t* width, int32_t* height) const;
  int32_t GetWidth() const;
  void GetPositionInParent(int32_t* x, int32_t* y) const;
  int32_t GetHorizontalPadding() const;
  void Relayout();
  void ScrollTo(int32_t x, int32_t y);
  void ScrollToY(int32_t y);
  void DestroyPanel();
  bool Scrolls() const { return hasHorizontalScroller || hasVerticalScroller; }
  // The view placed in the parent: the scroll view when the panel scrolls.
  QWidget* GetOuterView() const;

  LWindow* parent = nullptr;
  LScrollView scrollView;
  bool hasHorizontalScroller;
  bool hasVerticalScroller;
  bool opaque = true;

 private:
  LCustomCocoaScrollView* m_scrollArea = nullptr;
};

// The height of a visible panel, or of the window for an ordinary dialog.
int32_t LGetPanelOrWindowHeight(LWindow* dialog);
