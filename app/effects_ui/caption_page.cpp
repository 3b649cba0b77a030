/*
 * Composes the text that a caption overlay shows and keeps a shared caption record in step with
 * the panel that edits it. Commands, timers and outside calls change the panel's typed text, flags
 * or last key, or the record itself; Compose then joins key line, typed text and timestamp format,
 * wraps if asked, and stores the result in the record. Date and time tokens stay unexpanded in
 * that text; only %KK% is filled in here. Controls are usable between OnCreate and OnDestroy,
 * which m_created marks, and UpdateControls copies state back into them. Some options live in the
 * settings store as well as in the record, so both must change together.
 */
#include "app/effects_ui/caption_page.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>

#include "app/effects/caption_tokens.h"
#include "app/effects/font_list_control.h"
#include "app/effects_ui/timestamp_tips_dialog.h"
#include "app/options/app_settings.h"
#include "app/services/feature_variants.h"
#include "core/settings/settings.h"
#include "gui/controls/controls.h"
#include "gui/paint/paint_control.h"
#include "gui/window/control_commands.h"
#include "gui/window/menu.h"

namespace {

using C = LCaptionEffectSettingPanel2;

// Used by ComposeText as the timestamp line until Insert has stored a choice under
// Caption/LastSelected.
const char kDefaultStamp[] = "%YYYY%-%MM%-%DD% %HH%:%MIN%:%SS%";

// The insertions of the time-stamp menu, by item id from 12946.
const char* const kInsertions[] = {"\n%YYYY%-%MM%-%DD% %HH%:%MIN%:%SS%",
                                   "\n%YYYY% %month% %DD% %HH%:%MIN%:%SS%",
                                   "\n%month% %DD% %HH%:%MIN%:%SS% %YYYY%",
                                   "\n%DD%/%month%/%YYYY% %HH%:%MIN%:%SS%",
                                   "\n%month% %DD%, %YYYY% %hour12%:%MIN%:%ss% %meridiem%",
                                   "\n%month% %DD% %YYYY% %HH%:%MIN%:%ss%",
                                   "\n%month% %DD% %HH%:%MIN%:%ss% %YYYY%",
                                   " %YYYY%",
                                   " %MM%",
                                   " %DD%",
                                   " %HH%",
                                   " %MIN%",
                                   " %SS%",
                                   " %time%",
                                   " %timenoms%",
                                   "\n%KK%",
                                   " %hour12%",
                                   " %meridiem%",
                                   " %weekday%",
                                   " %weekdaylong%",
                                   " %weekdaynum%",
                                   " %month%",
                                   " %monthlong%",
                                   "%monthnolead%",
                                   "%daynolead%",
                                   " %yearshort%",
                                   nullptr,
                                   "%H%",
                                   "%M%",
                                   "%S%"};

// The ids index kInsertions after subtracting 12946, so a label and its insertion must stay
// paired: 12962 is entry 16, " %hour12%". Two ids have no item here: 12961, whose insertion is the
// key token, and 12972, whose entry is null.
const struct {
  int id;
  const char* label;
} kComponents[] = {{12953, "%YYYY% = Current Year"},
                   {12954, "%MM% = Current Month"},
                   {12955, "%DD% = Current Day"},
                   {12956, "%HH% = Current Hour"},
                   {12957, "%MIN% = Current Minute"},
                   {12958, "%SS% = Current Second"},
                   {12959, "%time% = Time Spent Recording"},
                   {12960, "%timenoms% = Time Spent Recording (no milliseconds)"},
                   {12962, "%hour12% = Current Hour (12-hour format)"},
                   {12963, "%meridiem% = am/pm"},
                   {12964, "%weekday% = Current Weekday (Abbreviated String)"},
                   {12965, "%weekdaylong% = Current Weekday (String)"},
                   {12966, "%weekdaynum% = Current Weekday (Number)"},
                   {12967, "%month% = Current Month (Abbreviated)"},
                   {12969, "%monthnolead% = Current Month (1 or 2 digits)"},
                   {12968, "%monthlong% = Current Month (String)"},
                   {12970, "%daynolead% = Current Day (1 or 2 digits)"},
                   {12971, "%yearshort% = Current Year (Last 2 Digits)"},
                   {12973, "%H% = Current Hour (1 or 2 digits)"},
                   {12974, "%M% = Current Minute (1 or 2 digits)"},
                   {12975, "%S% = Current Second (1 or 2 digits)"}};

// In UTF-8 the bytes after a character's first have the top bits 10. For the pair C3 A9, A9 & C0
// gives 80 and is a continuation, while C3 & C0 gives C0 and starts a character.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// n moved back to the start of the UTF-8 character it falls in; never 0
// when t is not empty (then forward to the end of the first character).
size_t CharBoundary(const std::string& t, size_t n) {
  // After the clamp, n may equal the size, which is already a boundary; the loop tests for it
  // before reading t[n].
  n = std::min(n, t.size());
  while (n > 0 && n < t.size() && IsContinuation(static_cast<unsigned char>(t[n]))) --n;
  // A cut of 0 would give the wrapper an empty prefix and no progress. With "éa" and n = 1 the
  // loop above goes back to 0, and this step moves on to 2, past the whole first character.
  if (n == 0 && !t.empty()) {
    n = 1;
    while (n < t.size() && IsContinuation(static_cast<unsigned char>(t[n]))) ++n;
  }
  return n;
}

// Replaces %KK% in either letter case in a single pass. The inserted key is not scanned again, so
// a key text that itself contains a token cannot loop. An empty key removes the token: "a%kk%b"
// becomes "ab".
void ReplaceKeyToken(std::string& text, const std::string& key) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // The length test comes first because the four reads after it rely on it. The casts matter
    // too, as toupper is undefined for negative char values, which UTF-8 bytes can be.
    if (i + 4 <= text.size() && text[i] == '%' && std::toupper(static_cast<unsigned char>(text[i + 1])) == 'K' &&
        std::toupper(static_cast<unsigned char>(text[i + 2])) == 'K' && text[i + 3] == '%') {
      out += key;
      i += 4;
    } else {
      // Anything else is copied byte by byte, so the other tokens reach the record as they were
      // written.
      out += text[i++];
    }
  }
  text = std::move(out);
}

}  // namespace

// Appends t to out, split by recursion until each piece measures within the limit. depth is shared
// by reference, so it counts the non-empty calls of the whole wrap and not the nesting level;
// start it at 0 for each text.
void LWrapCaptionText(const std::string& t, const LCaptionMeasure& measure, double limit, int heightPercent, int& depth,
                      std::string& out) {
  if (t.empty()) return;
  const double width = measure(t);
  ++depth;
  // Past 30 calls the remaining pieces go out unwrapped. That count also ends the recursion for a
  // single character wider than the limit, which would otherwise be passed on whole again and
  // again. The limit test keeps zero out of the division below.
  if (std::ceil(width) <= limit || depth > 30 || limit <= 0) {
    out += t;
    return;
  }
  // Estimates the bytes that fit from the overshoot. For 100 bytes measuring 1.5 times the limit
  // it gives 100 * |1 - 0.5| = 50; at twice the limit it gives 0, and the minimum below takes
  // over.
  const int g = int(double(t.size()) * std::fabs(1.0 - (width - limit) / limit));
  const int h = heightPercent;
  // Larger type gets a smaller minimum prefix, in bytes: height 10 gives 36, height 30 gives 19 -
  // 5 = 14, and from 49 up it is 5.
  const int minimum = h <= 20 ? 56 - 2 * h : h <= 48 ? 19 - (h - 20) / 2 : 5;
  size_t n = size_t(std::max(std::max(g, minimum), 1));
  // Caps the prefix at 1300 bytes, however long the text is.
  if (n > 1299) n = 1300;
  n = CharBoundary(t, n);
  // When the first guess is still too wide, the smaller of estimate and minimum is tried, but at
  // least one byte. This second prefix is not measured here; the recursive call measures what it
  // is given.
  if (measure(t.substr(0, n)) > limit) n = CharBoundary(t, size_t(std::max(std::min(g, minimum), 1)));
  const std::string prefix = t.substr(0, n);
  size_t brk = std::string::npos;
  // rfind gives the last position of each separator in the prefix, and the lowest of those
  // positions becomes the break. npos is the largest size_t, so it serves as the starting value
  // for the minimum.
  for (char c : {'\n', '\r', ' '}) {
    const size_t at = prefix.rfind(c);
    if (at != std::string::npos) brk = std::min(brk, at);
  }
  const bool found = brk != std::string::npos;
  // A prefix without a separator, such as one long word, is cut at the character boundary n.
  if (!found) brk = n;
  LWrapCaptionText(t.substr(0, brk), measure, limit, heightPercent, depth, out);
  if (!(found && t[brk] == '\n')) out += '\n';
  // A separator is skipped, while a cut inside a word resumes at the cut itself so that no
  // character is lost. Either way the rest is shorter than t, since the break skips at least one
  // byte.
  LWrapCaptionText(t.substr(found ? brk + 1 : brk), measure, limit, heightPercent, depth, out);
}

// Builds the caption in a fixed order: key line, panel text, timestamp line, then the key token.
// The measure and limit matter only with word wrap on, and only the panel text is wrapped.
std::string LComposeCaptionText(const LCaptionComposition& c, const LCaptionMeasure& measure, double limit) {
  std::string text;
  // The key line needs both the option and a key, so the caption does not begin with an empty line
  // when no key is showing.
  if (c.keyboardClicks && !c.lastKey.empty()) text += c.lastKey + "\n";
  if (c.wordWrap) {
    int depth = 0;
    LWrapCaptionText(c.panelText, measure, limit, c.heightPercent, depth, text);
  } else {
    text += c.panelText;
  }
  // An odd count means a percent sign is left open, so one is added: "50% off" becomes "50% off%".
  // This must come before the timestamp line is added, or the open sign would pair with the first
  // one of the timestamp format.
  if (std::count(text.begin(), text.end(), '%') % 2 == 1) text += '%';
  if (c.timestampLine) text += "\n" + c.timestampFormat;
  // Runs last so that a %KK% in the timestamp format is filled in too. It does not depend on
  // keyboardClicks, which governs only the separate key line.
  ReplaceKeyToken(text, c.lastKey);
  return text;
}

// The size is in pixels, truncated to an integer and kept at 1 or more because Qt rejects sizes of
// zero or less. Weights from 700 up become bold and lower ones normal.
QFont LCaptionFont(const LTextOverlaySourceSettings& s, double pixelSize) {
  QFont font(QString::fromStdString(s.face.empty() ? std::string("Arial") : s.face));
  font.setPixelSize(std::max(1, int(pixelSize)));
  font.setWeight(s.weight >= 700 ? QFont::Bold : QFont::Normal);
  font.setItalic(s.italic);
  font.setUnderline(s.underline);
  font.setStrikeOut(s.strikeOut);
  return font;
}

// Shares ownership of the record with the caller and must be given a non-null one. State that
// belongs to one session, the time mode, drag and elapsed offset, is reset here; the styling in
// the record is left alone.
LCaptionEffectSettingPanel2::LCaptionEffectSettingPanel2(std::shared_ptr<MovraCaptionSourceSettings> caption)
    : m_caption(std::move(caption)) {
  m_caption->timeMode = 0;
  m_caption->dragging = false;
  m_caption->negatedElapsedOffset = 0;
}

// Saves the typed text and not the composed one, so a passing key line or the timestamp is not
// restored as typed text. m_panelText is used because the edit view need not exist any more.
LCaptionEffectSettingPanel2::~LCaptionEffectSettingPanel2() {
  if (SettingsGetSaveLastCaptionText())
    (void)SettingsStoreText("Settings", "LastSavedText", m_panelText.c_str());  // logged by the store
}

// Creates the controls first, then fills them from the store and the record, repairing record
// values the sliders cannot show. The first Compose and UpdateControls come after m_created is
// set, since UpdateControls returns at once without it.
void LCaptionEffectSettingPanel2::OnCreate() {
  m_background.Attach(this);
  m_background.SetColor(QColor(75, 75, 75));
  CreateStaticText(kTextLabel, "Text:");
  CreateEditView(kText);
  SetEditViewPrompt(kText, "Type text caption here");
  LViewSetCommand(GetEditView(kText), LControlCommandKey::Change, kCmdText);
  const struct {
    int id, image;
    const char* tip;
  } aligns[] = {{kAlignLeft, 411, "Align Left"},
                {kAlignCenter, 412, "Align Horizontally to the Center"},
                {kAlignRight, 413, "Align Right"},
                {kAlignTop, 414, "Align Top"},
                {kAlignMiddle, 415, "Align Vertically to the Center"},
                {kAlignBottom, 416, "Align Bottom"}};
  LButtonStyle toggle;
  toggle.kind = 1;
  toggle.toggle = true;
  for (const auto& a : aligns) {
    CreateImageButton(a.id, toggle);
    SetButtonImageResource(a.id, a.image);
    SetControlToolTip(a.id, a.tip, nullptr, 0);
  }
  CreateStaticText(kInsertLabel, "Insert:");
  CreatePushButton(kTimeStamp, "Time Stamp \u25BE");
  CreateCheckBox(kIncludeTimestamp, "Include Timestamp");
  CreateCheckBox(kWordWrap, "Word Wrap");
  CreateCheckBox(kKeyboardClicks, "Display Keyboard Clicks");
  const struct {
    int label, slider, value, command, minimum, maximum;
    const char *text, *tip;
  } sliders[] = {
      {kSizeLabel, kSize, kSizeValue, kCmdSize, 1, 72, "Size:", "Font Size"},
      {kMarginLabel, kMargin, kMarginValue, kCmdMargin, 0, 20, "Margin Padding:", "Margin Percentage"},
      {kOutlineLabel, kOutlineSlider, kOutlineValue, kCmdOutline, 0, 150, "Outline:", "Text Outline Thickness"}};
  for (const auto& s : sliders) {
    CreateStaticText(s.label, s.text);
    CreateTrackBar(s.slider);
    SetTrackBarRange(s.slider, s.minimum, s.maximum);
    SetTrackBarCommand(s.slider, s.command);
    SetControlToolTip(s.slider, s.tip, nullptr, 0);
    CreateStaticText(s.value, "");
  }
  CreatePullDownList(kFont);
  for (LFontListControl fonts; fonts.IsValid(); fonts.Next()) AddPullDownListItem(kFont, fonts.GetName());
  // Arial is the face used when the record names none, so the list must offer it even if the font
  // enumeration does not; otherwise UpdateControls would find nothing to select.
  if (FindPullDownListItem(kFont, "Arial") < 0) InsertPullDownListItem(kFont, "Arial", 0);
  SetPullDownListCommand(kFont, kCmdFont);
  for (int id : {int(kBold), int(kItalic), int(kUnderline)}) {
    CreateButtonStyled(id, id == kBold ? "B" : id == kItalic ? "I" : "U", toggle);
    if (QWidget* view = GetControlView(id)) {
      QFont font = view->font();
      font.setBold(id == kBold);
      font.setItalic(id == kItalic);
      font.setUnderline(id == kUnderline);
      view->setFont(font);
    }
  }
  CreateStaticText(kTextColorLabel, "Text color:");
  CreateCheckBox(kBackground, "Background Color:");
  SetControlToolTip(kBackground, "Show Text Background", nullptr, 0);
  CreateCheckBox(kOutline, "Outline Color:");
  SetControlToolTip(kOutline, "Show Text Outline", nullptr, 0);
  // Read before the repair of the record further down, so this serves only the colours and the
  // background flag, which the repair does not touch.
  const auto settings = Settings();
  const struct {
    int id;
    LColorPickerControl* control;
    LGuiColor colour;
    const char* tip;
  } pickers[] = {{kTextColor, &m_textColor, settings->textColor, "Pick Text Color"},
                 {kBackgroundColor, &m_backgroundColor, settings->backgroundColor, "Pick Text Background Color"},
                 {kOutlineColor, &m_outlineColor, settings->outlineColor, "Pick Text Stroke Color"}};
  for (const auto& p : pickers) {
    if (LCreatePaintControlView(this, p.id, 0, 0, 1, 1)) (void)p.control->Create(this, p.id);  // no view: no picker
    p.control->SetColor(p.colour);
    p.control->observer = this;
    SetControlToolTip(p.id, p.tip, nullptr, 0);
  }
  CreatePushButton(kReset, "Reset Defaults");
  SetControlToolTip(kReset, "Reset Default Preset", nullptr, 0);
  // The panel's state from the stored flags. The text the user wrote comes
  // back only when the options keep it; the record's stored text is a
  // composition (it may hold a passing key line) and never becomes the
  // typed text.
  if (SettingsGetSaveLastCaptionText()) {
    char text[260] = {};
    (void)_LUserSettingGetString("Settings", "LastSavedText", "", text);  // missing: nothing to restore
    // Appends, so text given through SetText before the controls existed stays in front of the
    // restored text.
    m_panelText += text;
  }
  SetEditViewText(kText, m_panelText.c_str());
  m_wordWrap = SettingsReadFlagDefaultOff("Settings", "WordWrap");
  m_keyboardClicks = SettingsReadFlagDefaultOff("Settings", "DisplayKeyboardClicks");
  SetCheck(kWordWrap, m_wordWrap);
  SetCheck(kKeyboardClicks, m_keyboardClicks);
  SetCheck(kBackground, settings->backgroundMode == 1);
  // The limits match the slider ranges. A value outside them is replaced by 10 and not moved to
  // the nearest end: a height of 80 becomes 10, not 72. The vertical margin follows the horizontal
  // one, as a single slider drives both.
  m_caption->ChangeSettings([](LTextOverlaySourceSettings& s) {
    if (s.face.empty()) s.face = "Arial";
    if (s.heightPercent < 1 || s.heightPercent > 72) s.heightPercent = 10;
    if (s.marginXPercent < 0 || s.marginXPercent > 20) s.marginXPercent = 10;
    s.marginYPercent = s.marginXPercent;
  });
  // Read again so that the sliders show the repaired values. The outline slider works in tenths: a
  // scale of 2.5 sits at 25.
  const auto fixed = Settings();
  SetTrackBarPos(kSize, fixed->heightPercent);
  SetTrackBarPos(kMargin, fixed->marginXPercent);
  SetTrackBarPos(kOutlineSlider, int(fixed->outlineScale * 10));
  // With the feature off, the setting is cleared as well as the check box hidden; otherwise a
  // stored setting would keep adding a timestamp line with no visible control to remove it.
  if (!LSplitTestIsCodeOn("KEoc")) {
    ShowControl(kIncludeTimestamp, false);
    SettingsSetDisplayTimestamp(false);
  }
  LInterWinMessageHandler::Register(this, kTipsMessage);
  m_created = true;
  // The record shows what the panel composes from now on.
  Compose();
  UpdateControls();
}

// Shows the token help when kTipsMessage arrives, for which OnCreate registers the panel. Other
// messages are ignored, as is one that comes while the controls do not exist.
void LCaptionEffectSettingPanel2::OnMessage(uint32_t message, intptr_t, intptr_t) {
  if (message != kTipsMessage || !m_created) return;
  LMovraTimestampTtDlg tips;
  (void)tips.DoModal(this);  // the dialog only shows the tokens
}

// Stops messages and timers before marking the controls as gone. m_panelText is kept, because the
// destructor may still save it.
void LCaptionEffectSettingPanel2::OnDestroy() {
  LInterWinMessageHandler::Unregister();
  KillAllTimers();
  m_background.Detach();
  m_created = false;
}

// Copies the record and stored options into the controls. It leaves the edit view, the slider
// positions and the word wrap and keyboard check boxes alone, so code that changes those must set
// the controls itself.
void LCaptionEffectSettingPanel2::UpdateControls() {
  if (!m_created) return;
  auto s = Settings();
  const int font = FindPullDownListItem(kFont, s->face.empty() ? "Arial" : s->face.c_str());
  // Selects only on a real difference, and leaves the list as it is when the face is not in it.
  if (font >= 0 && font != GetPullDownListSelection(kFont)) SelectPullDownListItem(kFont, font);
  CheckFontFamily();
  // CheckFontFamily may just have dropped bold or italic from the record, so the buttons need a
  // new read.
  s = Settings();
  SetButtonState(kBold, s->weight == 700);
  SetButtonState(kItalic, s->italic);
  SetButtonState(kUnderline, s->underline);
  EnableControl(kBackgroundColor, GetCheck(kBackground));
  EnableControl(kOutlineColor, GetCheck(kOutline));
  // The ids of each group must be consecutive and in the order of the alignment values, as id -
  // kAlignLeft is compared with 0, 1 and 2. During a drag no alignment button is shown as pressed.
  for (int id = kAlignLeft; id <= kAlignRight; ++id)
    SetButtonState(id, !m_caption->dragging && id - kAlignLeft == s->horizontalAlign);
  for (int id = kAlignTop; id <= kAlignBottom; ++id)
    SetButtonState(id, !m_caption->dragging && id - kAlignTop == s->verticalAlign);
  SetCheck(kIncludeTimestamp, SettingsGetDisplayTimestamp());
  char text[32];
  snprintf(text, sizeof(text), "%d", GetTrackBarPos(kSize));
  SetControlText(kSizeValue, text);
  snprintf(text, sizeof(text), "%d", GetTrackBarPos(kMargin));
  SetControlText(kMarginValue, text);
  snprintf(text, sizeof(text), "%d", GetTrackBarPos(kOutlineSlider));
  SetControlText(kOutlineValue, text);
}

// Disables and releases the bold and italic buttons when the chosen face lacks that style, then
// removes the style from the record. For a face without bold, a weight of 700 becomes 400.
void LCaptionEffectSettingPanel2::CheckFontFamily() {
  const std::string face = Settings()->face;
  LFontListControl fonts;
  while (fonts.IsValid() && face != fonts.GetName()) fonts.Next();
  // For a face that is not in the list its styles are unknown, so buttons and record stay as they
  // are.
  if (!fonts.IsValid()) return;
  const bool bold = fonts.HasBold(), italic = fonts.HasItalic();
  EnableControl(kBold, bold);
  EnableControl(kItalic, italic);
  if (!bold) SetButtonState(kBold, false);
  if (!italic) SetButtonState(kItalic, false);
  const auto now = Settings();
  // Skips the change when the record already agrees with what the face offers.
  if ((bold || now->weight == 400) && (italic || !now->italic)) return;
  m_caption->ChangeSettings([&](LTextOverlaySourceSettings& s) {
    if (!bold) s.weight = 400;
    if (!italic) s.italic = false;
  });
}

// Must run after any change to what the text is made from: typed text, key, flags, timestamp, and
// also face or height, since these alter where lines wrap.
void LCaptionEffectSettingPanel2::Compose() {
  const std::string text = ComposeText(m_panelText, m_lastKey);
  m_caption->ChangeSettings([&text](LTextOverlaySourceSettings& next) { next.text = text; });
}

// Composes the text without a key, so there is no key line and %KK% disappears. Typed text is
// included only when the option to save it is on, but an enabled timestamp line is still added.
std::string LCaptionEffectSettingPanel2::GetStoredCaptionText() const {
  return ComposeText(SettingsGetSaveLastCaptionText() ? m_panelText : std::string(), std::string());
}

// Takes text and key as parameters so that the live caption and the stored one share the same
// steps. It reads the record and the store but changes neither.
std::string LCaptionEffectSettingPanel2::ComposeText(const std::string& panelText, const std::string& lastKey) const {
  const auto s = Settings();
  int frame[2] = {0, 0};
  SettingsGetSourceFrameSize(frame);
  // Without a known source size, a 1920 by 1080 frame is assumed for measuring.
  const int frameWidth = frame[0] > 0 ? frame[0] : 1920, frameHeight = frame[1] > 0 ? frame[1] : 1080;
  // The height is a percentage of the frame height: 10 percent of 1080 is a font of 108 pixels.
  // The wrap limit below is 95 percent of the width, 1824 for 1920.
  const QFontMetricsF metrics(LCaptionFont(*s, frameHeight * s->heightPercent / 100.0));
  LCaptionComposition c;
  c.panelText = panelText;
  c.wordWrap = m_wordWrap;
  c.keyboardClicks = m_keyboardClicks;
  c.lastKey = lastKey;
  c.timestampLine = SettingsGetDisplayTimestamp();
  char stamp[260] = {};
  (void)_LUserSettingGetString("Caption", "LastSelected", kDefaultStamp, stamp);  // missing: the default
  c.timestampFormat = stamp;
  c.heightPercent = s->heightPercent;
  return LComposeCaptionText(
      c,
      [&metrics](const std::string& t) {
        // A piece may hold several lines, and its width is that of the widest one; measuring it as
        // a single line would wrap text that already fits.
        double widest = 0;
        for (const QString& line : QString::fromStdString(t).split(QLatin1Char('\n')))
          widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest;
      },
      0.95 * frameWidth);
}

// The id must lie from 12946 to 12975, the 30 entries of the table; OnCommand checks this before
// calling. The insertion goes at the end of the text, not at the cursor, and also becomes the
// format of the timestamp line. The caller composes afterwards.
void LCaptionEffectSettingPanel2::Insert(int id) {
  const char* insertion = kInsertions[id - 12946];
  if (!insertion) return;
  // Reads the edit view afresh, so the insertion is added to what it holds now.
  LStringLongTemplate<char> text;
  GetEditViewTextLong(kText, text);
  m_panelText = text.GetText() ? text.GetText() : "";
  (void)SettingsStoreText("Caption", "LastSelected", insertion);  // logged by the store
  m_panelText += insertion;
  SetEditViewText(kText, m_panelText.c_str());
}

// Offers ready-made formats, shown as they look at the current time, and then single tokens with
// their meaning. The two headings are disabled, and their ids lie outside the range that OnCommand
// passes to Insert.
void LCaptionEffectSettingPanel2::ShowTimeStampMenu() {
  LMenu menu;
  menu.Create(this, "");
  menu.AddItem(12976, "------Timestamp Formats------");
  menu.EnableItem(12976, false);
  const time_t now = time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  // The first seven insertions begin with a line break, which + 1 skips so that the label is a
  // single line.
  for (int id = 12946; id <= 12952; ++id)
    menu.AddItem(id, LExpandCaptionTokens(kInsertions[id - 12946] + 1, local, 0, false).c_str());
  menu.AddItem(12977, "------Date or Time Component------");
  menu.EnableItem(12977, false);
  for (const auto& c : kComponents) menu.AddItem(c.id, c.label);
  int x = 0, y = 0, w = 0, h = 0;
  GetControlRect(kTimeStamp, &x, &y, &w, &h);
  PopupMenuAt(&menu, x, y + h);
}

// Handled commands leave the switch by break and share the Compose and UpdateControls at the end.
// A command this panel does not know goes to the base class and returns without composing.
void LCaptionEffectSettingPanel2::OnCommand(uint32_t command, uint32_t detail) {
  const int id = int(command);
  switch (id) {
    case kCmdSize: {
      const int size = GetTrackBarPos(kSize);
      m_caption->ChangeSettings([size](LTextOverlaySourceSettings& s) { s.heightPercent = size; });
      break;
    }
    case kCmdMargin: {
      const int margin = GetTrackBarPos(kMargin);
      m_caption->ChangeSettings([margin](LTextOverlaySourceSettings& s) {
        s.marginXPercent = margin;
        s.marginYPercent = margin;
      });
      break;
    }
    case kCmdFont:
    case kBold:
    case kItalic:
    case kUnderline: {
      char face[260] = {};
      GetPullDownListSelectedText(kFont, face);
      const bool bold = GetButtonState(kBold), italic = GetButtonState(kItalic), underline = GetButtonState(kUnderline);
      m_caption->ChangeSettings([&](LTextOverlaySourceSettings& s) {
        s.weight = bold ? 700 : 400;
        s.italic = italic;
        s.underline = underline;
        // With no list selection the face text is empty, and the stored face is kept.
        if (face[0]) s.face = face;
      });
      // Comes after the face is written, because the check looks up the face from the record.
      CheckFontFamily();
      break;
    }
    case kCmdText: {
      LStringLongTemplate<char> text;
      GetEditViewTextLong(kText, text);
      m_panelText = text.GetText() ? text.GetText() : "";
      break;
    }
    case kCmdOutline: {
      const float scale = float(GetTrackBarPos(kOutlineSlider)) / 10.0f;
      m_caption->ChangeSettings([scale](LTextOverlaySourceSettings& s) { s.outlineScale = scale; });
      break;
    }
    case kReset:
      Reset();
      break;
    // An alignment choice replaces a dragged position: the stored position, the drag, free
    // placement and the anchors are all cleared before the caption is aligned again.
    case kAlignLeft:
    case kAlignCenter:
    case kAlignRight:
    case kAlignTop:
    case kAlignMiddle:
    case kAlignBottom: {
      (void)SettingsStoreText("Caption", "LastX", "0");  // logged by the store
      (void)SettingsStoreText("Caption", "LastY", "0");
      m_caption->dragging = false;
      m_caption->freePlacement = false;
      m_caption->ChangeSettings([id](LTextOverlaySourceSettings& s) {
        // Ids up to kAlignRight are horizontal and the rest vertical, so one click changes one
        // direction and keeps the other.
        if (id <= kAlignRight)
          s.horizontalAlign = id - kAlignLeft;
        else
          s.verticalAlign = id - kAlignTop;
        s.anchorX = 0;
        s.anchorY = 0;
      });
      break;
    }
    case kBackground: {
      const int mode = GetCheck(kBackground) ? 1 : 0;
      m_caption->ChangeSettings([mode](LTextOverlaySourceSettings& s) { s.backgroundMode = mode; });
      break;
    }
    case kOutline: {
      const bool on = GetCheck(kOutline);
      // The flag must be stored too, since Layout takes the outline state from the store and would
      // otherwise undo the change in the record.
      SettingsWriteFlag("Settings", "TextOutline", on);
      m_caption->ChangeSettings([on](LTextOverlaySourceSettings& s) { s.outline = on; });
      break;
    }
    case kWordWrap:
      m_wordWrap = GetCheck(kWordWrap);
      SettingsWriteFlag("Settings", "WordWrap", m_wordWrap);
      break;
    case kKeyboardClicks:
      m_keyboardClicks = GetCheck(kKeyboardClicks);
      SettingsWriteFlag("Settings", "DisplayKeyboardClicks", m_keyboardClicks);
      break;
    case kTimeStamp:
      ShowTimeStampMenu();
      break;
    case kIncludeTimestamp:
      SettingsSetDisplayTimestamp(GetCheck(kIncludeTimestamp));
      break;
    default:
      // The gap at 12972 is the null entry of kInsertions; the limits also keep the index inside
      // the table.
      if ((id >= 12946 && id <= 12971) || (id >= 12973 && id <= 12975)) {
        Insert(id);
        break;
      }
      MovraEffectPage::OnCommand(command, detail);
      return;
  }
  Compose();
  UpdateControls();
}

void LCaptionEffectSettingPanel2::SetDisplayTimestamp(bool on) {
  SettingsSetDisplayTimestamp(on);
  Compose();
  UpdateControls();
}

// Flips the option when the request does not come from the check box. The box is set here because
// UpdateControls does not refresh it.
void LCaptionEffectSettingPanel2::ToggleKeyboardClicks() {
  SetCheck(kKeyboardClicks, !m_keyboardClicks);
  m_keyboardClicks = !m_keyboardClicks;
  SettingsWriteFlag("Settings", "DisplayKeyboardClicks", m_keyboardClicks);
  Compose();
  UpdateControls();
}

// Finds the picker by its view tag; a tag that is neither text nor background counts as the
// outline.
void LCaptionEffectSettingPanel2::OnColorPicked(LViewRef view) {
  const int id = LGetViewTag(view);
  const LGuiColor colour = id == kTextColor         ? m_textColor.GetColor()
                           : id == kBackgroundColor ? m_backgroundColor.GetColor()
                                                    : m_outlineColor.GetColor();
  m_caption->ChangeSettings([id, colour](LTextOverlaySourceSettings& s) {
    (id == kTextColor ? s.textColor : id == kBackgroundColor ? s.backgroundColor : s.outlineColor) = colour;
  });
  Compose();
}

// Ends the display of a key. Killing the timer makes it fire once per key shown, and composing
// again removes the key line and the filled %KK%.
void LCaptionEffectSettingPanel2::OnTimer(int32_t id) {
  if (id != kKeyTimer) return;
  m_lastKey.clear();
  KillTimer(kKeyTimer);
  Compose();
}

void LCaptionEffectSettingPanel2::SetTimeMode(bool recording) {
  m_caption->timeMode = recording ? 1 : 0;
  if (!recording) m_caption->negatedElapsedOffset = 0;
}

// Starts a drag at the given point and releases all six alignment buttons, as the position no
// longer follows an alignment.
void LCaptionEffectSettingPanel2::BeginDrag(int x, int y) {
  m_caption->dragX = x;
  m_caption->dragY = y;
  m_caption->dragging = true;
  for (int id = kAlignLeft; id <= kAlignBottom; ++id) SetButtonState(id, false);
}

void LCaptionEffectSettingPanel2::EndDrag(int x, int y) {
  // Without a drag in progress, a release must not overwrite the last position.
  if (!m_caption->dragging) return;
  m_caption->dragX = x;
  m_caption->dragY = y;
  m_caption->dragging = false;
}

void LCaptionEffectSettingPanel2::MouseMove(int x, int y) {
  // Free placement is decided on each move while the composed caption has text, even when nothing
  // is being dragged; the position itself changes only during a drag.
  if (!Settings()->text.empty()) {
    m_caption->freePlacement = LSplitTestIsOn("MOVRADragcaptionv3on", "MOVRADragcaptionv3off");
  }
  if (m_caption->dragging) {
    m_caption->dragX = x;
    m_caption->dragY = y;
  }
}

// Puts the key into the caption at once and starts the timer whose OnTimer takes it out again. A
// null key counts as none.
void LCaptionEffectSettingPanel2::ShowKey(const char* keyText) {
  m_lastKey = keyText ? keyText : "";
  Compose();
  SetTimer(kKeyTimer, 1500);
}

// Works before OnCreate too: the record gets the text at once, and OnCreate fills the edit view
// from m_panelText. Null clears the text.
void LCaptionEffectSettingPanel2::SetText(const char* text) {
  m_panelText = text ? text : "";
  if (m_created) SetEditViewText(kText, m_panelText.c_str());
  Compose();
}

// Looks at the composed text, so a timestamp or key line counts even when nothing has been typed.
bool LCaptionEffectSettingPanel2::HasText() const { return !Settings()->text.empty(); }

// Resets record, controls and stored flags together, since each of them can feed the others later.
// It does not compose; OnCommand does that after the call.
void LCaptionEffectSettingPanel2::Reset() {
  const bool black = LSplitTestIsOn("MOVRATextcoloron", "MOVRATextcoloroff");
  m_caption->ChangeSettings([black](LTextOverlaySourceSettings& s) {
    s.ResetDefaults();
    s.backgroundMode = 0;
    s.outline = false;
    s.outlineScale = 0;
    s.textColor = black ? LGuiColor::FromBytes(0, 0, 0) : LGuiColor::FromBytes(255, 255, 255);
    s.heightPercent = 10;
    s.marginXPercent = s.marginYPercent = 3;
  });
  // Read after the change so that the pickers show the default colours.
  const auto s = Settings();
  m_panelText.clear();
  SetEditViewText(kText, "");
  SetCheck(kBackground, false);
  SetCheck(kOutline, false);
  m_textColor.SetColor(s->textColor);
  m_backgroundColor.SetColor(s->backgroundColor);
  m_outlineColor.SetColor(s->outlineColor);
  SetTrackBarPos(kSize, 10);
  SetTrackBarPos(kMargin, 3);
  SetTrackBarPos(kOutlineSlider, 0);
  // TextOutline must be cleared here as well, or the next Layout would read the old flag and turn
  // the outline on again.
  for (const char* key : {"WordWrap", "TextOutline", "DisplayKeyboardClicks"})
    (void)SettingsStoreText("Settings", key, "0");  // logged by the store
  m_wordWrap = m_keyboardClicks = false;
  SetCheck(kWordWrap, false);
  SetCheck(kKeyboardClicks, false);
  SettingsSetDisplayTimestamp(false);
  SetCheck(kIncludeTimestamp, false);
}

// Places the controls from top to bottom, with ry as the top of the current row, in sizes taken
// from the character cell and the backing scale. It also brings the outline check box and record
// in line with the stored flag.
void LCaptionEffectSettingPanel2::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!m_created) return;
  const bool outline = SettingsReadFlagDefaultOff("Settings", "TextOutline");
  SetCheck(kOutline, outline);
  if (Settings()->outline != outline)
    m_caption->ChangeSettings([outline](LTextOverlaySourceSettings& s) { s.outline = outline; });
  const double cw = GetCharWidthPixels(), ch = GetCharHeightPixels(), scale = GetBackingScale();
  const int left = x + int(1.25 * cw + 0.5), rowH = int(1.23 * ch + 0.5), gap = int(0.59 * ch + 0.5);
  const int right = width - left;
  const int usable = std::max(1, right - left);
  const int iconW = int(40 * scale), pickerW = int(54 * scale);
  int ry = y + gap;
  // "Text:", then the alignment buttons on a row of their own: left,
  // centre and right from the left edge, bottom, centre and top from the
  // right edge; six fit side by side however narrow the page is.
  MoveControl(kTextLabel, left, ry, GetControlTextWidth(kTextLabel) + 4, rowH);
  ry += rowH + gap / 2;
  // Six buttons and a gap of one character share the row. With 200 usable, a character width of 8
  // and a scale of 1, the step is min(40, 192 / 6) = 32, and each button is 30 wide.
  const int step = std::max(1, std::min(iconW, (usable - int(cw)) / 6));
  const int buttonW = std::max(1, step - 2), buttonH = std::max(rowH, std::min(buttonW, int(1.6 * rowH)));
  const int iconSide = std::max(8, std::min(buttonW, buttonH) - int(6 * scale));
  int ax = left;
  for (int id = kAlignLeft; id <= kAlignRight; ++id, ax += step) MoveControl(id, ax, ry, buttonW, buttonH);
  // The vertical group is placed from the right edge leftwards, hence the descending ids.
  int bx = right - buttonW;
  for (int id = kAlignBottom; id >= kAlignTop; --id, bx -= step) MoveControl(id, bx, ry, buttonW, buttonH);
  for (int id = kAlignLeft; id <= kAlignBottom; ++id)
    if (auto* button = qobject_cast<QAbstractButton*>(GetControlView(id))) button->setIconSize(QSize(iconSide, iconSide));
  ry += buttonH + gap;
  MoveControl(kText, left, ry, usable, 3 * rowH);
  ry += 3 * rowH + gap;
  const int insertW = GetControlTextWidth(kInsertLabel) + 4;
  MoveControl(kInsertLabel, left, ry, insertW, rowH);
  MoveControl(kTimeStamp, left + insertW + int(cw), ry, GetPushButtonWidthForText("Time Stamp \u25BE"), rowH);
  ry += rowH + gap;
  // The same switch hides this check box in OnCreate; skipping the row here avoids an empty gap.
  if (LSplitTestIsCodeOn("KEoc")) {
    MoveControl(kIncludeTimestamp, left, ry, usable, rowH);
    ry += rowH + gap;
  }
  for (int id : {int(kWordWrap), int(kKeyboardClicks)}) {
    MoveControl(id, left, ry, usable, rowH);
    ry += rowH + gap;
  }
  // The widest of the three labels sets the column, so all sliders start at the same position.
  int labelW = 0;
  for (int id : {int(kSizeLabel), int(kMarginLabel), int(kOutlineLabel)})
    labelW = std::max(labelW, GetControlTextWidth(id) + 4);
  // Three digits are enough for the largest slider value, 150.
  const int valueW = GetTextWidthInControlFont(kSizeValue, "000") + 4;
  const auto sliderRow = [&](int label, int slider, int value) {
    MoveControl(label, left, ry, labelW, rowH);
    // The slider takes what label, value and two character gaps leave, but at least 1 so that a
    // narrow page cannot give a negative width.
    MoveControl(slider, left + labelW + int(cw), ry, std::max(1, usable - labelW - valueW - 2 * int(cw)), rowH);
    MoveControl(value, right - valueW, ry, valueW, rowH);
    ry += rowH + gap;
  };
  sliderRow(kSizeLabel, kSize, kSizeValue);
  sliderRow(kMarginLabel, kMargin, kMarginValue);
  const int styleW = int(2.5 * cw);
  MoveControl(kFont, left, ry, std::max(1, usable - 3 * styleW - int(cw)), rowH);
  // Relies on bold, italic and underline having consecutive ids. The first lands three button
  // widths from the right edge, the last one width from it.
  for (int i = 0; i < 3; ++i) MoveControl(kBold + i, right - (3 - i) * styleW, ry, styleW, rowH);
  ry += rowH + gap;
  const int checkW =
      std::max({GetControlTextWidth(kTextColorLabel), GetCheckBoxWidth(kBackground), GetCheckBoxWidth(kOutline)}) +
      int(cw);
  for (auto [label, picker] :
       {std::pair{int(kTextColorLabel), int(kTextColor)}, std::pair{int(kBackground), int(kBackgroundColor)},
        std::pair{int(kOutline), int(kOutlineColor)}}) {
    MoveControl(label, left, ry, checkW, rowH);
    MoveControl(picker, left + checkW, ry, pickerW, rowH);
    ry += rowH + gap;
  }
  sliderRow(kOutlineLabel, kOutlineSlider, kOutlineValue);
  MoveControl(kReset, left, ry, usable, rowH);
  ry += rowH + gap;
  // Reports the height the rows used, counted from y, including the gap after the last row.
  SetContentHeight(width, height, ry - y);
}
