// The share strip as a painted control laid over the right end of the main
// window's toolbar tab row: it paints the buttons of ShareLinksStrip, follows
// the mouse over them, and opens the page of a clicked button.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/share/share_strip.h"
#include "gui/paint/gui_image.h"
#include "gui/paint/paint_control.h"

class ShareStripControl : public LPaintControl {
 public:
  // address: the product's web page (host and path, percent-encoded).
  explicit ShareStripControl(std::string address);

  bool Create(LWindow* parent, int id) override;
  void OnPaint(LPaintContext& context) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnBackingScaleChanged(double scale) override;

  // The strip's size in pixels (the control is made exactly that big).
  int32_t GetStripWidth() const { return strip.width; }
  int32_t GetStripHeight() const;

  ShareLinksStrip strip;
  // The command of the last click that opened a page (tests read it).
  int32_t lastCommand = -1;

 private:
  void UpdateTooltip();
  std::string m_address;
  std::vector<LButtonImageSet> m_images;
};
