// Scroll views: a scrollable area placed in a window like any control (the
// control id is its tag) whose document is a toolkit view, and the companion
// LScrollView that binds a window to it and works in device pixels.
#pragma once

#include <QScrollArea>
#include <cstdint>

#include "gui/window/window_types.h"

class LScrollView;

class LCustomCocoaScrollView : public QScrollArea {
 public:
  LCustomCocoaScrollView(const LPointRect& frame, int64_t controlId, QWidget* parent);

  void setSubView(QWidget* view);
  bool hasSubView() const { return m_hasSubView; }
  QWidget* documentView() const { return widget(); }
  LScrollView* lkitScrollView() const { return m_scrollView; }
  void setLkitScrollView(LScrollView* scrollView) { m_scrollView = scrollView; }
  bool isIgnoringScrollWheel() const { return m_ignoreScrollWheel; }
  void setIgnoreScrollWheel(bool ignore) { m_ignoreScrollWheel = ignore; }
  void setToolkitEnabled(bool enabled);
  bool isToolkitEnabled() const;
  void enableDarkTheme(bool dark);
  // The corner filler between the two scroll bars (visible only with both).
  QWidget* cornerView() const { return m_corner; }

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BoundsDidChange();
  void UpdateCorner();

  LScrollView* m_scrollView = nullptr;
  QWidget* m_corner = nullptr;
  bool m_hasSubView = false;
  bool m_ignoreScrollWheel = false;
};

class LScrollView {
 public:
  LScrollView() = default;
  virtual ~LScrollView() = default;
  LScrollView(const LScrollView&) = delete;
  LScrollView& operator=(const LScrollView&) = delete;

  virtual void SetFrame(int32_t x, int32_t y, int32_t width, int32_t height);
  // Owners override it to follow scrolling.
  virtual void OnScroll() {}

  void Create(LWindow* window, int32_t id);
  void SetDocument(int32_t id);
  void Attach(LWindow* window, LCustomCocoaScrollView* scrollView, QWidget* documentView);
  void Detach();
  void SetDocumentSize(int32_t width, int32_t height);
  void Redraw();
  void GetViewRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
  bool HasVisibleVerticalScroller() const;
  bool HasVisibleHorizontalScroller() const;
  void ScrollTo(int32_t x, int32_t y);
  void ScrollToY(int32_t y);
  int32_t GetDocumentWidth() const { return m_documentWidth; }
  int32_t GetDocumentHeight() const { return m_documentHeight; }
  int32_t GetContentWidth() const;
  int32_t GetContentHeight() const;
  LCustomCocoaScrollView* GetScrollView() const { return m_scrollView; }
  QWidget* GetDocumentView() const { return m_documentView; }

  bool flags[3] = {true, true, true};

 private:
  double Scale() const;

  LWindow* m_window = nullptr;
  int32_t m_documentWidth = 0;
  int32_t m_documentHeight = 0;
  LCustomCocoaScrollView* m_scrollView = nullptr;
  QWidget* m_documentView = nullptr;
};

// The scroll view an embedded window's content view is the document of.
QWidget* LScrollViewOfContent(QWidget* contentView);
