/*
 * Hosts the effect pages under one header and shows at most one of them, the one named by
 * m_section. Toggle, CloseSection and RestoreSection change m_section, then ShowSection sets what
 * is visible and Layout places the header and the open page. The colour, caption and green screen
 * pages are created with the panel, the webcam page only when first wanted, so PageOf can return
 * null. Settings are saved once, when the panel is destroyed.
 */
#include "app/effects_ui/effect_panel.h"

#include <QFont>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/services/feature_variants.h"
#include "gui/controls/controls.h"

namespace {

struct SectionHeader {
  int image;
  const char* title;
};

SectionHeader HeaderOf(int section) {
  switch (section) {
    case EffectPanel::kColor:
      return {603, "Color and Video Effects"};
    case EffectPanel::kCaption:
      return {623, "Text Caption"};
    case EffectPanel::kWebcam: {
      const bool c3rd = LSplitTestIsCodeOn("C3rd");
      // The second code matters only when the first is on; with "C3rd" off the title is "Camera
      // Overlay" whatever "Yl0b" says.
      const char* title = !c3rd                        ? "Camera Overlay"
                          : LSplitTestIsCodeOn("Yl0b") ? "Webcam Overlay"
                                                       : "Picture-in-Picture";
      return {741, title};
    }
    case EffectPanel::kGreenScreen:
      return {597, "Green Screen"};
    default:
      return {0, ""};
  }
}

}  // namespace

// The colour page keeps plain pointers into effects, so effects must outlive this panel.
EffectPanel::EffectPanel(MovraLiveEffects& effects, const EffectPanelActions& actions)
    : LEmbeddedWindow(false, false),
      m_effects(effects),
      m_actions(actions),
      m_color(&effects.GetVideoEffects(), &effects.GetColorPanel(), false),
      m_caption(effects.GetCaption()),
      m_webcam(actions.webcam),
      m_greenScreen(LChromaKeyEffect::HelperOf(effects.GetChromaKey())) {
  m_color.showFlipHint = [this] {
    if (m_actions.sendMessage) m_actions.sendMessage(47, 0);
  };
}

EffectPanel::~EffectPanel() {
  // Covers a panel that goes away without OnDestroy. The member pages still exist while this body
  // runs, so the caption text can be read from its page.
  if (!m_saved) (void)SaveSettings();  // the store logs a refused write
}

void EffectPanel::OnCreate() {
  m_background.Attach(this);
  m_background.SetColor(QColor(75, 75, 75));
  CreateImageControlEmpty(kHeaderIcon);
  CreateStaticText(kHeaderTitle, "");
  if (QWidget* title = GetControlView(kHeaderTitle)) {
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() + 1);
    title->setFont(font);
  }
  LButtonStyle image;
  image.kind = 1;
  CreateImageButton(kClose, image);
  SetButtonImageResource(kClose, 600);
  SetControlToolTip(kClose, "Close", nullptr, 0);
  m_color.CreateInParent(this);
  m_caption.CreateInParent(this);
  m_greenScreen.CreateInParent(this);
  if (QWidget* view = GetHandle()) view->setObjectName("movraEffectPanel");
  m_created = true;
  ShowSection();
}

void EffectPanel::OnDestroy() {
  // Saves before the pages are destroyed, and m_saved keeps the destructor from writing a second
  // time, even if this write was refused.
  if (!m_saved) {
    (void)SaveSettings();  // a refused write is logged by the store
    m_saved = true;
  }
  m_color.DestroyPanel();
  m_caption.DestroyPanel();
  if (m_webcam.GetHandle()) m_webcam.DestroyPanel();
  m_greenScreen.DestroyPanel();
  m_background.Detach();
  m_created = false;
}

bool EffectPanel::SaveSettings() {
  // The caption record writes last, so its values of the shared keys stay.
  bool saved = m_effects.GetVideoEffects().Save();
  // A key shown in the caption passes: it is not kept with the caption.
  LTextOverlaySourceSettings caption = *m_effects.GetCaption()->GetSettings();
  // Only the local copy of the settings is altered, so the caption on screen keeps its key line.
  caption.text = m_caption.GetStoredCaptionText();
  // Save stands on the left of && so that it runs even when the first save failed; the result is
  // true only if both succeeded.
  saved = caption.Save("VideoEffects") && saved;
  return saved;
}

void EffectPanel::UpdateControls() {
  m_caption.UpdateControls();
  m_color.UpdateControls();
  m_webcam.UpdateControls();
  m_greenScreen.UpdateControls();
}

// Returns null for kNone and for a webcam page that has no window yet, so callers must check the
// result.
MovraEffectPage* EffectPanel::PageOf(int section) {
  switch (section) {
    case kColor:
      return &m_color;
    case kCaption:
      return &m_caption;
    case kWebcam:
      return m_webcam.GetHandle() ? &m_webcam : nullptr;
    case kGreenScreen:
      return &m_greenScreen;
    default:
      return nullptr;
  }
}

void EffectPanel::EnsureWebcamOverlayPanel() {
  if (m_webcam.GetHandle() || !m_created) return;
  m_webcam.CreateInParent(this);
}

void EffectPanel::Toggle(int section) {
  // CloseSection resets m_section, so the old value is needed to tell the cases apart: toggling
  // the open section just closes it, toggling another one opens that instead.
  const int was = m_section;
  CloseSection();
  if (was != section) {
    m_section = section;
    if (section == kWebcam) {
      EnsureWebcamOverlayPanel();
      m_webcam.ActivateOnce();
    }
  }
  UpdateControls();
  ShowSection();
  Relayout();
}

void EffectPanel::CloseSection() {
  // Must come before m_section is cleared, since it depends on which section was open.
  if (m_section == kColor) m_color.ReloadWorkingCopy();
  m_section = kNone;
  ShowSection();
  Relayout();
}

void EffectPanel::ShowSection() {
  if (!m_created) return;
  // Counts on the section values from kColor to kGreenScreen being consecutive.
  for (int section = kColor; section <= kGreenScreen; ++section) {
    LEmbeddedWindow* page = PageOf(section);
    if (page && page->GetHandle()) page->GetOuterView()->setVisible(section == m_section);
  }
  const bool open = m_section != kNone;
  if (open) {
    const SectionHeader header = HeaderOf(m_section);
    SetImageControlResource(kHeaderIcon, header.image);
    SetControlText(kHeaderTitle, header.title);
  }
  ShowControl(kHeaderIcon, open);
  ShowControl(kHeaderTitle, open);
  ShowControl(kClose, open && LSplitTestIsCodeOn("Jvnc"));
}

// Pair each call with RestoreSection: a second call while hidden would remember kNone and lose the
// section.
void EffectPanel::HideSectionTemporarily() {
  m_remembered = m_section;
  CloseSection();
}

void EffectPanel::RestoreSection() {
  m_section = m_remembered;
  ShowSection();
  Relayout();
}

void EffectPanel::OnCommand(uint32_t command, uint32_t detail) {
  if (int(command) == kClose) {
    // The close button: the open section closes through its toggle.
    if (m_section != kNone) Toggle(m_section);
    // Sent after the toggle, so the receiver finds the section already closed.
    if (m_actions.sendMessage) m_actions.sendMessage(57, 0);
    return;
  }
  LEmbeddedWindow::OnCommand(command, detail);
}

bool EffectPanel::HasAnyEffect() const {
  const LVideoEffectsSettings& v = m_effects.GetVideoEffects();
  if (v.color.colorEffect != 0 || v.bcg.brightness != 0 || v.bcg.contrast != 0 || v.rotate.angle != 0 ||
      std::fabs(v.bcg.gamma - 1.0) >= 0.01 - 1e-9 || v.flip.horizontal || v.flip.vertical)
    return true;
  if (!v.title.text.empty()) return true;
  return m_caption.HasText();
}

void EffectPanel::SetRecording(bool recording) { m_caption.SetTimeMode(recording); }

// Adds the room Layout takes around the page, so keep the two in step. With a character height of
// 16, h is 9 and m is 30, so a page content of 257 wants 305. The content height is the one from
// the page's last Layout.
int EffectPanel::GetWantedHeight() {
  MovraEffectPage* page = PageOf(m_section);
  if (!m_created || !page) return 0;
  const double uy = GetCharHeightPixels();
  const int h = int(std::lround(0.59 * uy)), m = int(std::lround(1.85 * uy));
  return 2 * h + m + page->GetContentHeight();
}

void EffectPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!m_created) return;
  const double ux = GetCharWidthPixels(), uy = GetCharHeightPixels();
  const int g = int(std::lround(1.25 * ux)), h = int(std::lround(0.59 * uy));
  const int t = int(std::lround(2.667 * ux)), u = int(std::lround(1.23 * uy));
  const int l = int(std::lround(4 * ux)), m = int(std::lround(1.85 * uy));
  const int y0 = y + h;
  MoveControl(kHeaderIcon, x + 2 * g, y0, l, m);
  const bool close = LSplitTestIsCodeOn("Jvnc");
  if (close) MoveControl(kClose, width - g - t, h, t, t);
  const int x1 = x + 3 * g + l;
  // Centres the title on the icon's height and ends it where the close button starts: with x 0,
  // width 300, g 10, l 32 and t 21 it runs from 62 to 269. Without the button that room goes to
  // the title.
  MoveControl(kHeaderTitle, x1, y0 + (m - u) / 2, std::max(1, width - g - x1 - (close ? t : 0)), u);
  if (LEmbeddedWindow* page = PageOf(m_section)) {
    // The page loses 2 * h + m of the height, the same amount GetWantedHeight adds, so a panel
    // given its wanted height shows the whole page without scrolling.
    page->SetPanelRect(x + g, y0 + m + h, std::max(1, width - 2 * g), std::max(1, height - 2 * h - m));
  }
}
