// The social buttons at the right end of the main window's tabbed toolbar:
// their layout (growing leftwards from the strip's right end), the mouse
// tracking that turns a press and release on the same button into its
// command, and the web pages those commands open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LPaintControl;

enum : int32_t {
  kShareCommandExpandToolbar = 9301,
  kShareCommandCollapseToolbar = 9302,
  kShareCommandFacebook = 9310,
  kShareCommandTwitter = 9311,
  kShareCommandLinkedIn = 9316,
  kShareCommandLikeOnFacebook = 9320,
};

struct ShareLinkItem {
  int32_t command = 0;
  int32_t x = 0;  // left edge from the strip's right end (negative)
  int32_t y = 0;  // from the strip's top
  bool hovered = false, pressedInside = false, pressed = false, enabled = true;
  int32_t imageResource = 0;
  char tooltip[260] = {};
};

class ShareLinksStrip {
 public:
  // The four buttons, sized by the owner's character metrics.
  void Fill(LPaintControl* owner);
  // The same with the button size and gap in pixels, at a backing scale.
  void FillWithMetrics(int32_t buttonSize, int32_t buttonGap, double backingScale);
  void AddItem(int32_t command, const char* tooltip, int32_t imageResource);

  // True when a repaint is needed.
  bool OnMouseMove(int32_t x, int32_t y);
  bool OnMouseDown(int32_t x, int32_t y);
  // The command of the button pressed and released over, else -1.
  int32_t OnMouseUp(int32_t x, int32_t y);
  bool HitTest(int32_t x, int32_t y) const;
  bool ClearHover();
  void GetHoverTooltip(char* out) const;  // 260 bytes; "" without a hover
  // Left, top, right, bottom.
  bool GetHoverRect(int32_t* rect) const;
  void GetRect(int32_t* rect) const;
  // Rescales the layout to the new backing scale; the new width.
  int32_t OnBackingScaleChanged(double newScale);

  const std::vector<ShareLinkItem>& Items() const { return m_items; }

  bool visible = true;
  int32_t right = 0, top = 0;
  int32_t width = 0;
  int32_t hover = -1, previousHover = -1, pressed = -1;
  double scale = 1.0;

 private:
  int32_t HitIndex(int32_t x, int32_t y) const;
  std::vector<ShareLinkItem> m_items;
  LPaintControl* m_owner = nullptr;
  int32_t m_size = 0, m_gap = 0;
};

// The page a strip command opens ("" for other commands); address is the
// product's web page (host and path, percent-encoded, no scheme).
std::string ShareCommandUrl(int32_t command, const char* address);
// Opens a strip command's page in the browser; true when the command was
// the strip's (or the toolbar's expand and collapse, which the toolbar
// itself carries out).
bool HandleShareCommand(int32_t command, const char* address);
