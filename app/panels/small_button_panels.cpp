/*
 * Runs a volume popup and a row of five buttons whose commands end up in another window. The popup
 * keeps volume, mute flag and value text in members, and its controls are filled from them on
 * creation, so the state has to be set before opening. A click or a slider move first updates
 * those members and then sends the bare command number on; the receiver reads the new state back
 * from the popup. The button row keeps no state and passes its numbers straight to its parent.
 * Sizes derive from the character cell.
 */
#include "app/panels/small_button_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

int Round(double value) { return int(std::lround(value)); }

}  // namespace

// ------------------------------------------------------- volume popup ---

PlayerVolumePopup::~PlayerVolumePopup() = default;

// Writes number and text together so they can't drift apart. The controls are not touched here:
// OnCreate reads the members later, and OnCommand refreshes the text and button itself.
void PlayerVolumePopup::SetState(int volume, bool muted) {
  m_volume = std::clamp(volume, 0, 100);
  m_muted = muted;
  snprintf(m_volumeText, sizeof m_volumeText, "%d", m_volume);
}

// Repeats the formulas of Layout, so both must change together. With a cell of 8 x 16, d = 9, s =
// 20 + 4 = 24 and c = 10, giving a width of 24 + 20 + 180 + 5 + 32 = 261 and a height of 30 + 9 =
// 39.
void PlayerVolumePopup::GetPreferredSize(int* width, int* height) const {
  const double cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  const int d = Round(0.59 * ch), s = Round(1.23 * ch) + d / 2, c = Round(1.25 * cw);
  // The button, the track bar and room for "100" after it.
  if (width) *width = s + 2 * c + Round(22.5 * cw) + c / 2 + Round(4 * cw);
  if (height) *height = Round(1.23 * ch) * 3 / 2 + d;
}

bool PlayerVolumePopup::Open(LWindow* target, int x, int y) {
  m_target = target;
  if (!target || !DoModalBorderless(target->GetHandle())) return false;
  int width = 0, height = 0;
  GetPreferredSize(&width, &height);
  MoveWindow(x, y, width, height, true);
  Show(true);
  return true;
}

void PlayerVolumePopup::UpdateMuteButton() {
  SetButtonImageResource(kVolumeCmdMute, m_muted ? 609 : 621);
  SetControlToolTip(kVolumeCmdMute, m_muted ? "Unmute" : "Mute", nullptr, 0);
}

void PlayerVolumePopup::OnCreate() {
  m_container.Attach(this);
  CreatePushButton(kVolumeCmdMute, "");
  m_container.SetShowBorderOnlyOnHover(kVolumeCmdMute, false);
  UpdateMuteButton();
  CreateTrackBarWithToolTip(kVolumeCtlSlider, "Volume");
  SetTrackBarRange(kVolumeCtlSlider, 0, 100);
  SetTrackBarPos(kVolumeCtlSlider, m_volume);
  SetTrackBarCommand(kVolumeCtlSlider, kVolumeCmdChanged);
  CreateStaticText(kVolumeCtlValue, m_volumeText);
  SetAutoCloseOnFocusLost(true);
  int width = 0, height = 0;
  GetPreferredSize(&width, &height);
  Layout(0, 0, width, height);
}

void PlayerVolumePopup::OnDestroy() { m_container.Detach(); }

// With the same 8 x 16 cell and a popup of 261 x 39, the track starts at 44 and the text at 229,
// which leaves the text 32 pixels, four cells.
void PlayerVolumePopup::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  (void)x, (void)y;
  const double cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  const int c = Round(1.25 * cw), d = Round(0.59 * ch), s = Round(1.23 * ch) + d / 2;
  const int top = (height - s) / 2, track = Round(22.5 * cw);
  MoveControl(kVolumeCmdMute, c, top, s, s);
  MoveControl(kVolumeCtlSlider, s + 2 * c, top, track, s);
  const int textX = s + 2 * c + track + c / 2;
  MoveControl(kVolumeCtlValue, textX, top - d / 4, std::max(1, width - textX), s);
}

void PlayerVolumePopup::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kVolumeCmdMute)) {
    m_muted = !m_muted;
    UpdateMuteButton();
  } else if (command == uint32_t(kVolumeCmdChanged)) {
    // Taken before SetState overwrites the flag, so the button image and tooltip change only when
    // the slider crosses between 0 and another value.
    const bool wasMuted = m_muted;
    // 0 mutes; any other volume gives the sound back.
    const int volume = std::clamp(GetTrackBarPos(kVolumeCtlSlider), 0, 100);
    SetState(volume, volume == 0);
    SetStaticText(kVolumeCtlValue, m_volumeText);
    if (wasMuted != m_muted) UpdateMuteButton();
  } else {
    LChildDialog::OnCommand(command, detail);
    return;
  }
  // Sent last, because the target asks the popup for its volume and mute flag while handling the
  // command.
  if (m_target) m_target->SendCommand(command);
}

// ------------------------------------------------------ play controls ---

MovraPlayControls::~MovraPlayControls() = default;

void MovraPlayControls::OnCreate() {
  m_container.Attach(this);
  static const int kImages[] = {381, 384, 385, 383, 382};
  for (int i = 0; i < 5; ++i) {
    const int id = kPlayCmdFirst + i;
    CreatePushButton(id, "");
    m_container.SetShowBorderOnlyOnHover(id, false);
    SetButtonImageResource(id, kImages[i]);
  }
}

void MovraPlayControls::OnDestroy() { m_container.Detach(); }

void MovraPlayControls::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  (void)x;
  const double cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  const int bw = Round(9 * cw), bh = Round(3.15 * ch), gap = Round(1.25 * cw);
  // Five buttons and four gaps are centred: with width 800 and a cell width of 8 the row is 5 * 72
  // + 4 * 10 = 400 wide and starts at 200.
  int left = (width - 4 * gap - 5 * bw) / 2;
  const int top = y + (height - bh) / 2;
  for (int id = kPlayCmdFirst; id <= kPlayCmdLast; ++id) {
    MoveControl(id, left, top, bw, bh);
    left += bw + gap;
  }
}

void MovraPlayControls::OnCommand(uint32_t command, uint32_t detail) {
  // The range is taken as handled even without a parent; the command is then dropped.
  if (command >= uint32_t(kPlayCmdFirst) && command <= uint32_t(kPlayCmdLast)) {
    if (parent) parent->SendCommand(command);
    return;
  }
  LEmbeddedWindow::OnCommand(command, detail);
}
