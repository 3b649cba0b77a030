// The command-link button of prompts and question dialogs.
#pragma once

#include <QFont>
#include <cstdint>

#include "gui/paint/paint_control.h"

class LCommandLinkButton : public LPaintControl {
 public:
  ~LCommandLinkButton() override;
  // Copies title and note (accelerator ampersands removed) and binds to the
  // window's control id; false when the window has no such control.
  bool Create(LWindow* window, int id, const char* title, const char* note);
  // The size the button needs, in pixels (0, 0 without a window).
  void Measure(int* width, int* height);
  void OnPaint(LPaintContext& context) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  bool IsHover() const { return m_hover; }
  bool IsPressed() const { return m_pressed; }
  const char* GetTitle() const { return m_title; }

 private:
  using LPaintControl::Create;
  QFont FontOf(double factor) const;
  bool m_hover = false;
  bool m_pressed = false;
  char m_title[260] = {};
  char m_note[260] = {};
};

LCommandLinkButton* LCreateCommandLinkButton(LWindow* window, int32_t id, const char* title, const char* note);
