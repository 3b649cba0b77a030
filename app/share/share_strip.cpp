/*
 * Lays out a row of equal buttons leftwards from a right end, follows the mouse over them and
 * builds the web address behind each command. Filling sets the button size and gap first, since
 * every added item moves on by their sum. The mouse methods share hover and pressed, indexes into
 * the items with -1 for none: a press stores the index, moves update the look, and the release
 * yields a command only over the same button. The caller hands that command to HandleShareCommand,
 * which opens the page.
 */
#include "app/share/share_strip.h"

#include <cmath>
#include <cstring>

#include "core/base/string_long.h"
#include "core/os/os_utils.h"
#include "core/text/escape.h"
#include "core/text/string_short.h"
#include "gui/paint/paint_control.h"
#include "net/cloud_settings.h"

namespace {

constexpr const char* kFacebookHost = "www.facebook.com";
constexpr const char* kTwitterHost = "twitter.com";
constexpr const char* kLinkedInHost = "www.linkedin.com";
constexpr const char* kMakerFacebookPage = "https://www.facebook.com/movrasoftware";

}  // namespace

void ShareLinksStrip::Fill(LPaintControl* owner) {
  m_owner = owner;
  FillWithMetrics(owner->DluToPixelsY(0.9411765), owner->DluToPixelsX(0.5), owner->GetBackingScale());
}

void ShareLinksStrip::FillWithMetrics(int32_t buttonSize, int32_t buttonGap, double backingScale) {
  m_size = buttonSize;
  m_gap = buttonGap;
  scale = backingScale;
  m_items.clear();
  width = 0;
  // The first item added is the rightmost. With size 20 and gap 2 the left edges are -22, -44, -66
  // and -88, and the width ends at 88.
  AddItem(kShareCommandLinkedIn, "Share Movra on LinkedIn", 345);
  AddItem(kShareCommandTwitter, "Share Movra on Twitter", 344);
  AddItem(kShareCommandFacebook, "Share Movra on Facebook", 342);
  AddItem(kShareCommandLikeOnFacebook, "Like us on Facebook", 343);
}

void ShareLinksStrip::AddItem(int32_t command, const char* tooltip, int32_t imageResource) {
  ShareLinkItem item;
  item.command = command;
  item.imageResource = imageResource;
  utf8strlcpy(item.tooltip, tooltip ? tooltip : "", sizeof(item.tooltip));
  width += m_size + m_gap;
  item.x = -width;
  m_items.push_back(item);
}

int32_t ShareLinksStrip::HitIndex(int32_t x, int32_t y) const {
  // This also guards the division below: a strip without items has width 0 and is never hit, so a
  // step of zero is not divided by.
  if (!HitTest(x, y)) return -1;
  const int32_t index = (right - x) / (m_size + m_gap);
  return index < int32_t(m_items.size()) ? index : -1;
}

bool ShareLinksStrip::HitTest(int32_t x, int32_t y) const {
  // The + 1 keeps HitIndex in range: with four steps of 22, x = right - 88 would give index 4, one
  // past the last button.
  return visible && y >= top && y < top + m_size && x >= right - width + 1 && x < right;
}

bool ShareLinksStrip::OnMouseMove(int32_t x, int32_t y) {
  const int32_t index = HitIndex(x, y);
  // During a press only the pressed button changes its look, raised when the pointer leaves it and
  // down again when it returns; hover is not touched.
  if (pressed >= 0) {
    ShareLinkItem& item = m_items[size_t(pressed)];
    const bool over = index == pressed;
    if (item.pressed == over && item.hovered == over) return false;
    item.pressed = item.hovered = over;
    return true;
  }
  if (index == hover) return false;
  previousHover = hover;
  hover = index;
  for (size_t i = 0; i < m_items.size(); ++i) m_items[i].hovered = int32_t(i) == index;
  return true;
}

bool ShareLinksStrip::OnMouseDown(int32_t x, int32_t y) {
  // With hover at -1 there is no tooltip or hover rectangle during a press; the first move after
  // the release finds the button again.
  hover = previousHover = -1;
  const int32_t index = HitIndex(x, y);
  if (index < 0 || !m_items[size_t(index)].enabled) {
    pressed = -1;
    return false;
  }
  pressed = index;
  for (size_t i = 0; i < m_items.size(); ++i) {
    m_items[i].pressed = m_items[i].pressedInside = int32_t(i) == index;
  }
  return true;
}

int32_t ShareLinksStrip::OnMouseUp(int32_t x, int32_t y) {
  for (ShareLinkItem& item : m_items) item.pressed = item.pressedInside = false;
  const int32_t index = HitIndex(x, y);
  // A pressed index of 0 or more that equals index also proves index valid for the lookup.
  const int32_t command = pressed >= 0 && index == pressed ? m_items[size_t(index)].command : -1;
  pressed = -1;
  return command;
}

bool ShareLinksStrip::ClearHover() {
  // The flags are looked at too, because a drag can leave a button marked hovered while hover
  // itself is -1.
  bool changed = hover != -1;
  hover = previousHover = -1;
  for (ShareLinkItem& item : m_items) {
    changed = changed || item.hovered;
    item.hovered = false;
  }
  return changed;
}

void ShareLinksStrip::GetHoverTooltip(char* out) const {
  out[0] = 0;
  if (hover >= 0) utf8strlcpy(out, m_items[size_t(hover)].tooltip, 260);
}

bool ShareLinksStrip::GetHoverRect(int32_t* rect) const {
  if (hover < 0) return false;
  const ShareLinkItem& item = m_items[size_t(hover)];
  rect[0] = right + item.x;
  rect[1] = top + item.y;
  rect[2] = rect[0] + m_size;
  rect[3] = rect[1] + m_size;
  return true;
}

void ShareLinksStrip::GetRect(int32_t* rect) const {
  rect[0] = right - width;
  rect[1] = top;
  rect[2] = right;
  rect[3] = top + m_size;
}

int32_t ShareLinksStrip::OnBackingScaleChanged(double newScale) {
  if (newScale == scale || scale <= 0) return width;
  const double factor = newScale / scale;
  for (ShareLinkItem& item : m_items) {
    // The cast cuts towards zero, so taking off 0.5 rounds negative offsets to the nearest pixel:
    // -22 * 1.25 = -27.5 becomes -28. A y of 0 gives -0.5 and stays 0.
    item.x = int32_t(item.x * factor - 0.5);
    item.y = int32_t(item.y * factor - 0.5);
  }
  m_size = int32_t(std::lround(m_size * factor));
  m_gap = int32_t(std::lround(m_gap * factor));
  scale = newScale;
  // Built from the rounded size and gap, so the width stays a whole number of the steps HitIndex
  // divides by.
  width = int32_t(m_items.size()) * (m_size + m_gap);
  return width;
}

std::string ShareCommandUrl(int32_t command, const char* address) {
  const std::string site = address ? address : "";
  switch (command) {
    case kShareCommandFacebook: {
      LStringLongTemplate<char> appId, redirect;
      LCloudGetCredential(LCloudCredential::FacebookAppId, appId);
      // The address goes inside a query value, so its colon and slashes must be encoded. The site
      // needs no encoding here, as it arrives encoded already.
      LUrlEncodeAppend(&redirect, (std::string("https://") + kFacebookHost).c_str());
      return std::string("https://") + kFacebookHost + "/v4.0/dialog/share?app_id=" + appId.GetText() +
             "&display=page&href=http%3A%2F%2F" + site + "&redirect_uri=" + redirect.GetText();
    }
    case kShareCommandTwitter: {
      LStringLongTemplate<char> status;
      LUrlEncodeAppend(&status, "I just downloaded Movra Video Capture Software. Try it here: ");
      return std::string("https://") + kTwitterHost + "/?status=" + status.GetText() + site;
    }
    case kShareCommandLinkedIn:
      return std::string("http://") + kLinkedInHost + "/shareArticle?url=" + site + "&title=KOV+Software&mini=true";
    case kShareCommandLikeOnFacebook:
      return kMakerFacebookPage;
    default:
      return "";
  }
}

bool HandleShareCommand(int32_t command, const char* address) {
  if (command == kShareCommandExpandToolbar || command == kShareCommandCollapseToolbar) return true;
  const std::string url = ShareCommandUrl(command, address);
  // Commands that are not the strip's have no page and are left to the caller.
  if (url.empty()) return false;
  LOpenWebPage(url.c_str());
  return true;
}
