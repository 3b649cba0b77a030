/*
 * Builds the settings pages for uploads to YouTube, Flickr, Vimeo, Dropbox and Google Drive. A
 * page keeps its own copy of the settings, fills its controls from it in OnCreate and places them
 * in Layout. Validate, or Commit for Vimeo, reads the controls back, checks them, makes sure of
 * the account and writes the caller's settings only once all of that has succeeded. Account and
 * name checks run as steps in a progress dialog, where 0 means done, 1 ends the attempt without a
 * retry and 2 is a failure. The YouTube categories are loaded by a thread that reports to its page
 * through a queued notification.
 */
#include "app/share/upload_panels.h"

#include <QAbstractButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "app/services/web_links.h"
#include "app/share/share_checks.h"
#include "core/base/string_long.h"
#include "core/text/json.h"
#include "core/text/string_short.h"
#include "core/threads/process_interface_sub_range.h"
#include "gui/controls/controls.h"
#include "gui/paint/gui_image.h"
#include "gui/paint/paint_context.h"
#include "gui/window/message_box.h"
#include "gui/window/progress_dialog.h"
#include "net/cloud_settings.h"
#include "net/dropbox.h"
#include "net/flickr.h"
#include "net/google_drive.h"
#include "net/google_oauth.h"
#include "net/http_client.h"
#include "net/http_reader.h"
#include "net/json_light.h"
#include "net/vimeo.h"
#include "net/youtube.h"

namespace {

constexpr const char* kHelpTip = "Click to open the help topic on this item";

// One operation in a progress dialog over parent; 2 unless it ran.
class OperationDialog : public LProgressDialog {
 public:
  OperationDialog(const char* title, std::function<int(LProcessInterface&)> step)
      : LProgressDialog(title), m_step(std::move(step)) {}
  unsigned RunTask() override {
    // The step gets the dialog itself as its LProcessInterface, so the status text it sets appears
    // in this dialog.
    result = m_step(*this);
    return unsigned(result);
  }
  int result = 2;

 private:
  std::function<int(LProcessInterface&)> m_step;
};

// Callers pass lambdas that capture their locals by reference, and the result is read right after
// Run. Both rely on Run returning only when the step is over.
int RunOperation(const char* title, LWindowHandle parent, std::function<int(LProcessInterface&)> step) {
  OperationDialog dialog(title, std::move(step));
  dialog.Run(parent);
  return dialog.result;
}

void Tip(LWindow& w, int32_t id, const char* text) { w.SetControlToolTip(id, text, nullptr, 0); }

// Reads into a string that grows, so the checks see the whole text and not one cut to a fixed
// buffer.
std::string EditTextLong(const LWindow& w, int32_t id) {
  LStringLongTemplate<char> text;
  w.GetEditTextLong(id, text);
  return text.GetText();
}

std::string EditViewTextLong(const LWindow& w, int32_t id) {
  LStringLongTemplate<char> text;
  w.GetEditViewTextLong(id, text);
  return text.GetText();
}

void SetViewText(LWindow& w, int32_t id, const std::string& text) {
  const LStringLongTemplate<char> value(text.c_str());
  w.SetEditViewTextLong(id, value);
}

}  // namespace

// ----------------------------------------------------------------- shared --

void UploadPanelBase::OnDestroy() { LCoolButtonContainer::Detach(); }

// The constant false lets a check end with "return Refuse(...)". The text and the control are also
// kept in lastBubble and lastBubbleControl, with a null text kept as an empty one.
bool UploadPanelBase::Refuse(int32_t id, const char* text) {
  lastBubble = text ? text : "";
  lastBubbleControl = id;
  ShowBubbleTip(GetBubbleTip(), id, text);
  return false;
}

// A page without a dialogParent uses its own window as the parent of progress dialogs and
// questions.
LWindowHandle UploadPanelBase::DialogParentHandle() const {
  return dialogParent ? dialogParent->GetHandle() : GetHandle();
}

void UploadPanelBase::OnHelp(uint32_t, uint32_t) { OpenOnlineHelp(this, helpTopic); }

void UploadPanelBase::CreateHelpButton(int32_t id) {
  LCoolButtonContainer::Attach(this);
  CreateCoolButton(id);
  EnableCustomDraw(id);
  Tip(*this, id, kHelpTip);
  // WA_Hover makes Qt repaint the button when the pointer enters or leaves it; OnCustomDraw picks
  // the picture in that repaint, so without the attribute the hover picture could lag behind.
  if (QWidget* button = GetControlView(id)) button->setAttribute(Qt::WA_Hover);
}

void UploadPanelBase::OnCustomDraw(LPaintContext& context, int id) {
  QWidget* button = GetControlView(id);
  if (!button) return;
  // The picture of a pointer over the button, else the plain one.
  LGuiCocoaImage image;
  if (!image.LoadFromResourceID(button->underMouse() ? 366 : 367)) return;
  // Widget sizes are logical and the drawing is in pixels. A button of 20 by 24 at scale 2 gets a
  // side of 40 from its shorter edge, so the picture stays square.
  const double scale = std::max(1.0, GetBackingScale());
  const float side = float(std::min(button->width(), button->height()) * scale);
  context.DrawImageInRect(image, 0, 0, side - 1, side - 1, 1);
}

// Places label, field and help button row by row and returns the y below the last shown row. It
// also sets sideBySide, fieldLeft and fieldRight, which the pages use to line up the controls they
// place themselves, so those values are valid only after this call.
int UploadPanelBase::LayoutRows(const std::vector<Row>& rows, int x, int y, int width) {
  const float cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  const int margin = CharCellPixels(cw, 1.25f), gap = CharCellPixels(ch, 0.59f), helpSide = CharCellPixels(cw, 2);
  const int rowHeight = std::max(CharCellPixels(ch, 1.23f), GetButtonHeight());
  int labelColumn = 0;
  bool anyHelp = false;
  for (const Row& row : rows) {
    // Hidden rows are measured too, so the field column does not jump when a row such as the Vimeo
    // password appears. A label without a field has a line of its own and does not widen the
    // column.
    if (row.label && row.field) labelColumn = std::max(labelColumn, GetControlTextWidth(row.label) + 8);
    anyHelp = anyHelp || row.help;
  }
  // One help button anywhere reserves its room in all field rows, which keeps their right edges in
  // line.
  const int helpRoom = anyHelp ? helpSide + margin : 0;
  const int wideLeft = x + margin + labelColumn + margin;
  const int right = x + width - margin - helpRoom;
  // With x 0, width 400, margin 10, a label column of 120 and help room of 26, fields run from 140
  // to 364, 224 pixels. If 20 character cells take 160, labels stand beside the fields. At width
  // 320 only 144 remain, and each label goes above its field.
  sideBySide = right - wideLeft >= CharCellPixels(cw, 20);
  fieldLeft = sideBySide ? wideLeft : x + margin;
  fieldRight = right;
  int top = y + gap;
  for (const Row& row : rows) {
    // An id of 0 means that the row has no such control.
    for (int32_t id : {row.label, row.field, row.help})
      if (id) ShowControl(id, row.shown);
    if (!row.shown) continue;
    // A field of several lines also covers the gaps between them: three lines of 24 with a gap of
    // 10 make 3 * 24 + 2 * 10 = 92, as tall as three single rows.
    const int height = int(std::lround(row.lines * rowHeight + (row.lines - 1) * gap));
    if (!row.field) {
      MoveControl(row.label, x + margin, top, width - 2 * margin, rowHeight);
      top += rowHeight + gap;
      continue;
    }
    if (row.label && !sideBySide) {
      MoveControl(row.label, x + margin, top, width - 2 * margin, rowHeight);
      top += rowHeight;
    } else if (row.label) {
      MoveControl(row.label, x + margin, top, labelColumn, rowHeight);
    }
    const int left = row.label ? fieldLeft : (sideBySide ? wideLeft : x + margin);
    MoveControl(row.field, left, top, right - left, height);
    // The help button is centred on the first line of its field, not on the whole of a tall one:
    // in a row of 24 a button of 16 starts 4 pixels down.
    if (row.help) MoveControl(row.help, right + margin, top + (rowHeight - helpSide) / 2, helpSide, helpSide);
    top += height + gap;
  }
  return top;
}

// ---------------------------------------------------------------- YouTube --

int YouTubeCategoryThread::LoadOnce() {
  // One attempt at the category list: 0 when the lists are filled, 2 for a reply that cannot be
  // used, and the result of the transfer or the parser when one of those did not succeed.
  LStringLongTemplate<char> key, url;
  LCloudGetCredential(LCloudCredential::GoogleApiKey, key);
  const std::string path =
      std::string("/youtube/v3/videoCategories?part=snippet&regionCode=US&key=") + LServicesUrlEncode(key.GetText());
  LCloudMakeUrl(LCloudEndpoint::GoogleApis, path.c_str(), url);
  std::vector<char> buffer(32767);
  const int got = LHttpsGetToMemory(*this, url.GetText(), buffer.data(), buffer.size(), 60000);
  if (got != 0) return got;
  if (LHttpParseStatusLine(buffer.data()) != 200) return 2;
  // The buffer holds the status line and headers as well as the body, so the JSON is taken from
  // the first brace on.
  const char* brace = strchr(buffer.data(), '{');
  if (!brace) return 2;
  LJsonParseContext context;
  LJsonValue root;
  const int parsed = LJsonParseDocument(context, *this, root, brace);
  if (parsed != 0) return parsed;
  const LJsonValue* items = LJsonFindMember(root, "items");
  if (!items) return 2;
  // Cleared only after the reply has been parsed and has an "items" member.
  ids.clear();
  titles.clear();
  for (uint64_t i = 0; i < items->GetElementCount(); ++i) {
    const LJsonValue* item = items->GetElement(i);
    const LJsonValue* id = LJsonFindMember(*item, "id");
    const LJsonValue* snippet = LJsonFindMember(*item, "snippet");
    // An entry without a usable id, snippet or title, or one that is not assignable, is skipped
    // whole. Ids and titles are therefore added in pairs, and the same index in both lists means
    // the same category; Validate depends on that.
    if (!id || id->type != LJsonTypeString || !id->GetString()[0] || !snippet) continue;
    const LJsonValue* assignable = LJsonFindMember(*snippet, "assignable");
    const LJsonValue* title = LJsonFindMember(*snippet, "title");
    if (!assignable || !assignable->GetBoolean() || !title || title->type != LJsonTypeString || !title->GetString()[0])
      continue;
    ids.emplace_back(id->GetString());
    titles.emplace_back(title->GetString());
  }
  return 0;
}

void YouTubeCategoryThread::ThreadProc() {
  // Up to four attempts. Success and result 1 end the loop at once, as does a request to stop; any
  // other result is tried again without a pause.
  for (attempts = 1; attempts <= 4; ++attempts) {
    const int result = LoadOnce();
    if (result == 0 || result == 1 || IsToStop()) break;
  }
  // The page is told after a failure too, so that it can replace the "Loading category list..."
  // item. A thread that was asked to stop stays silent, because its owner is already waiting for
  // it.
  if (!IsToStop()) m_sender.NotifyData();
}

// Copies the YouTube fields one by one and no others. A new YouTube setting has to be added here
// and in Validate, or it is lost on its way through the page.
YouTubeSettingsPanel::YouTubeSettingsPanel(const ExportDialogSettings& settings, const char* actionText)
    : m_action(actionText ? actionText : "") {
  helpTopic = "findplayyoutubeupload";
  utf8strlcpy(m_copy.youTubeTitle, settings.youTubeTitle, sizeof m_copy.youTubeTitle);
  m_copy.youTubeDescription = settings.youTubeDescription.GetText();
  utf8strlcpy(m_copy.youTubePreset, settings.youTubePreset, sizeof m_copy.youTubePreset);
  m_copy.youTubeWidth = settings.youTubeWidth;
  m_copy.youTubeHeight = settings.youTubeHeight;
  m_copy.youTubeFrameRate = settings.youTubeFrameRate;
  m_copy.youTubeForceFixedFrameRate = settings.youTubeForceFixedFrameRate;
  utf8strlcpy(m_copy.youTubeKeywords, settings.youTubeKeywords, sizeof m_copy.youTubeKeywords);
  utf8strlcpy(m_copy.youTubeCategoryId, settings.youTubeCategoryId, sizeof m_copy.youTubeCategoryId);
  m_copy.youTubePrivacy = settings.youTubePrivacy;
}

YouTubeSettingsPanel::~YouTubeSettingsPanel() {
  // The thread goes before the lists it reports into; nothing it queued
  // is delivered afterwards.
  m_thread.reset();
  QueuedNotifyDataHandlerDestroy();
}

void YouTubeSettingsPanel::OnCreate() {
  DisableDarkTheme();
  CreateButton(kYouTubeLogOut, "Log Out of YouTube");
  Tip(*this, kYouTubeLogOut, "Deauthorize Movra from uploading videos to your YouTube account");
  LStringLongTemplate<char> token;
  GoogleOAuthGetAccessToken(kYouTubeAuthCache, token);
  // A stored access token counts as being logged in. Layout later reads this state back from the
  // button's visibility.
  ShowControl(kYouTubeLogOut, !token.IsEmpty());
  CreateStaticText(kYouTubeTitleLabel, "Video Title:");
  CreateEdit(kYouTubeTitle, LTextInputFlags{});
  SetEditText(kYouTubeTitle, m_copy.youTubeTitle);
  Tip(*this, kYouTubeTitle, "The title of the video as it will appear on YouTube");
  CreateStaticText(kYouTubeDescriptionLabel, "Video Description:");
  CreateEditView(kYouTubeDescription);
  SetViewText(*this, kYouTubeDescription, m_copy.youTubeDescription.GetText());
  Tip(*this, kYouTubeDescription, "The description of the video as it will appear on YouTube");
  CreateStaticText(kYouTubeCategoryLabel, "Category:");
  CreatePullDownList(kYouTubeCategory);
  // A placeholder stands in the disabled list until EvQueuedNotifyData replaces it with the loaded
  // titles.
  AddPullDownListItem(kYouTubeCategory, "Loading category list...");
  SelectPullDownListItem(kYouTubeCategory, 0);
  EnableControl(kYouTubeCategory, false);
  Tip(*this, kYouTubeCategory, "The category in which to file this video");
  CreateHelpButton(kYouTubeHelp1);
  CreateStaticText(kYouTubeKeywordsLabel, "Keywords (optional):");
  CreateEdit(kYouTubeKeywords, LTextInputFlags{});
  SetEditText(kYouTubeKeywords, m_copy.youTubeKeywords);
  Tip(*this, kYouTubeKeywords, "Optional keywords or tags to help people find your video");
  CreateHelpButton(kYouTubeHelp2);
  CreateStaticText(kYouTubePrivacyLabel, "Privacy Mode:");
  CreatePullDownList(kYouTubePrivacy);
  for (const char* item : {"Public", "Private", "Unlisted"}) AddPullDownListItem(kYouTubePrivacy, item);
  // The stored number is an index into the three items above, so a value outside 0 to 2 is brought
  // to the nearest end.
  SelectPullDownListItem(kYouTubePrivacy, std::clamp(m_copy.youTubePrivacy, 0, 2));
  Tip(*this, kYouTubePrivacy, "Select Youtube privacy options");
  char terms[300];
  snprintf(terms, sizeof terms, "By clicking '%s', you agree to the:", m_action.c_str());
  CreateStaticText(kYouTubeTermsLabel, terms);
  CreateHyperLink(kYouTubeTermsLink, "YouTube Terms of Use and Privacy Policy");
}

void YouTubeSettingsPanel::OnDestroy() {
  // Stops the loader while the page still has its controls; a notification delivered after this
  // finds no thread and is ignored.
  m_thread.reset();
  UploadPanelBase::OnDestroy();
}

void YouTubeSettingsPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t) {
  // Has to be read before LayoutRows, whose first row hides the button. isVisibleTo asks whether
  // the button would show if its page did, so the answer also holds while the page itself is
  // hidden.
  const bool loggedIn = GetControlView(kYouTubeLogOut) && GetControlView(kYouTubeLogOut)->isVisibleTo(GetHandle());
  int top = LayoutRows({{0, kYouTubeLogOut, 0, 1, false},
                        {kYouTubeTitleLabel, kYouTubeTitle, 0, 1, true},
                        {kYouTubeDescriptionLabel, kYouTubeDescription, 0, 3, true},
                        {kYouTubeCategoryLabel, kYouTubeCategory, kYouTubeHelp1, 1, true},
                        {kYouTubeKeywordsLabel, kYouTubeKeywords, kYouTubeHelp2, 1, true},
                        {kYouTubePrivacyLabel, kYouTubePrivacy, 0, 1, true}},
                       x, y, width);
  // The log-out button sits in the field column above the title, as wide
  // as its text; the terms line and its link below the rows.
  const int rowHeight = std::max(CharCellPixels(GetCharHeightPixels(), 1.23f), GetButtonHeight());
  ShowControl(kYouTubeLogOut, loggedIn);
  if (loggedIn) {
    // At this point top is below the last row, so the button takes the next line and moves the
    // terms text down by a row and a gap.
    const int buttonWidth = GetButtonWidth(kYouTubeLogOut);
    MoveControl(kYouTubeLogOut, fieldLeft, top, buttonWidth, rowHeight);
    top += rowHeight + CharCellPixels(GetCharHeightPixels(), 0.59f);
  }
  const int termsWidth = GetControlTextWidth(kYouTubeTermsLabel) + 8;
  MoveControl(kYouTubeTermsLabel, fieldLeft, top, termsWidth, rowHeight);
  const int linkWidth = GetControlTextWidth(kYouTubeTermsLink) + 8;
  // The link follows the terms text if it fits and otherwise goes one row down. With fieldLeft
  // 140, a terms width of 200 and a link width of 250 it would end at 590: fine for a right edge
  // of 600, wrapped at 500.
  if (fieldLeft + termsWidth + linkWidth <= x + width) {
    MoveControl(kYouTubeTermsLink, fieldLeft + termsWidth, top, linkWidth, rowHeight);
  } else {
    MoveControl(kYouTubeTermsLink, fieldLeft, top + rowHeight, linkWidth, rowHeight);
  }
}

void YouTubeSettingsPanel::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kYouTubeLogOut:
      GoogleOAuthClearCache(kYouTubeAuthCache);
      // Hidden before Relayout, because Layout takes the button's visibility as the logged-in
      // state and would otherwise keep room for it.
      ShowControl(kYouTubeLogOut, false);
      Relayout();
      return;
    case kYouTubeTermsLink:
      OpenKbArticle(10285);
      return;
    case kYouTubeHelp1:
      OpenKbArticle(10231);
      return;
    case kYouTubeHelp2:
      OpenKbArticle(10232);
      return;
    default:
      UploadPanelBase::OnCommand(command, detail);
  }
}

void YouTubeSettingsPanel::StartCategoryLoad() {
  // A list that has arrived is kept, so calling this again costs nothing. After a load that
  // brought no categories the list is still empty, and the next call tries again.
  if (!categoryIds.empty()) return;
  m_thread.reset();  // a loader still running is stopped and waited for
  m_thread = std::make_unique<YouTubeCategoryThread>(this);
  if (!m_thread->Start(LThreadPriorityNormal)) m_thread.reset();
}

void YouTubeSettingsPanel::EvQueuedNotifyData(unsigned int, const void*, unsigned long) {
  // The notification is queued and can arrive after the thread has been dropped; there is nothing
  // to collect then.
  if (!m_thread) return;
  // The thread notifies as its last act but may still be finishing, so it is waited for before its
  // lists are read from this side.
  m_thread->StopAndWait();
  categoryIds = m_thread->ids;
  categoryTitles = m_thread->titles;
  categoriesArrived = true;
  // The lists are kept even when there is no window to show them in.
  if (!GetHandle()) return;
  if (categoryTitles.empty()) EnableControl(kYouTubeCategoryLabel, false);
  DeleteAllPullDownListItems(kYouTubeCategory);
  for (const std::string& title : categoryTitles) AddPullDownListItem(kYouTubeCategory, title.c_str());
  if (!categoryTitles.empty()) SelectPullDownListItem(kYouTubeCategory, 0);
  EnableControl(kYouTubeCategory, true);
}

// The texts are checked first, so that a mistake in them is shown before any sign-in starts. The
// caller's settings are not touched until the account is authorised as well.
bool YouTubeSettingsPanel::Validate(ExportDialogSettings& out) {
  std::string error;
  const std::string title = EditTextLong(*this, kYouTubeTitle);
  if (!YouTubeCheckTitle(title.c_str(), error)) return Refuse(kYouTubeTitle, error.c_str());
  std::string description;
  if (!YouTubeCheckDescription(EditViewTextLong(*this, kYouTubeDescription).c_str(), description, error))
    return Refuse(kYouTubeDescription, error.c_str());
  m_copy.youTubeDescription = description.c_str();
  std::string keywords;
  if (!YouTubeCheckKeywords(EditTextLong(*this, kYouTubeKeywords).c_str(), keywords, error)) {
    Relayout();
    return Refuse(kYouTubeKeywords, error.c_str());
  }
  char chosen[260] = {};
  // While the placeholder is shown, or when the list is empty, no title matches and the category
  // id stays empty. Of two equal titles the first one gives the id.
  if (GetPullDownListCount(kYouTubeCategory) > 0) GetPullDownListSelectedText(kYouTubeCategory, chosen);
  std::string categoryId;
  for (size_t i = 0; i < categoryTitles.size(); ++i)
    if (categoryTitles[i] == chosen) {
      categoryId = categoryIds[i];
      break;
    }
  const int privacy = GetPullDownListSelection(kYouTubePrivacy);
  // The account: renewed when it can be, else authorised in the browser.
  const int authorised = RunOperation("YouTube Authorization", DialogParentHandle(), [](LProcessInterface& job) {
    job.SetStatus("Checking YouTube Authorization", 0);
    LProcessInterfaceSubRange check(&job, 0, 0.2);
    const int refreshed = YouTubeRefresh(check, kGoogleScopesYouTube);
    // Only a failed renewal, 2, leads on to the browser. Success needs nothing more, and 1 is
    // handed on so that a stopped check does not open a sign-in page.
    if (refreshed != 2) return refreshed;
    job.SetStatus("Authorizing", 0);
    LProcessInterfaceSubRange authorize(&job, 0.2, 0.6);
    return YouTubeAuthorize(authorize, kGoogleScopesYouTube);
  });
  if (authorised != 0) return false;
  utf8strlcpy(out.youTubeTitle, title.c_str(), sizeof out.youTubeTitle);
  if (!description.empty()) out.youTubeDescription = description.c_str();
  utf8strlcpy(out.youTubePreset, m_copy.youTubePreset, sizeof out.youTubePreset);
  out.youTubeWidth = m_copy.youTubeWidth;
  out.youTubeHeight = m_copy.youTubeHeight;
  out.youTubeFrameRate = m_copy.youTubeFrameRate;
  out.youTubeForceFixedFrameRate = m_copy.youTubeForceFixedFrameRate;
  utf8strlcpy(out.youTubeKeywords, keywords.c_str(), 260);
  utf8strlcpy(out.youTubeCategoryId, categoryId.c_str(), sizeof out.youTubeCategoryId);
  // No selection is a negative index and is stored as 0, the list's first item, "Public".
  out.youTubePrivacy = privacy < 0 ? 0 : privacy;
  return true;
}

// ----------------------------------------------------------------- Flickr --

void FlickrSettingsPanel::OnCreate() {
  DisableDarkTheme();
  const struct {
    int32_t label, field;
    const char* text;
    const char* value;
    const char* tip;
  } fields[] = {
      {kFlickrTitleLabel, kFlickrTitle, "Title (optional):", m_copy.title,
       "The title of the video as it will appear on Flickr"},
      {kFlickrDescriptionLabel, kFlickrDescription, "Description (optional):", m_copy.description,
       "The description of the video as it will appear on Flickr"},
      {kFlickrTagsLabel, kFlickrTags, "Tags (optional):", m_copy.tags, "Add optional tags to your video"},
  };
  for (const auto& f : fields) {
    CreateStaticText(f.label, f.text);
    CreateEdit(f.field, LTextInputFlags{});
    SetEditText(f.field, f.value);
    Tip(*this, f.field, f.tip);
  }
  CreateStaticText(kFlickrSafetyLabel, "Safety Level:");
  CreatePullDownList(kFlickrSafety);
  AddPullDownListItem(kFlickrSafety, "Safe");
  AddPullDownListItem(kFlickrSafety, "Moderate");
  // Safety is stored from 1 while list items count from 0: 1 selects "Safe", 2 selects "Moderate",
  // and anything outside is brought to the nearer of the two. Validate adds the 1 again.
  SelectPullDownListItem(kFlickrSafety, std::clamp(m_copy.safety - 1, 0, 1));
  Tip(*this, kFlickrSafety,
      "Safe: Content suitable for a global, public audience, including children. Moderate: Anything else.");
  CreateStaticText(kFlickrVisibleLabel, "Visible to:");
  CreateRadioButtonNewGroup(kFlickrEveryone, "Everyone");
  Tip(*this, kFlickrEveryone, "Anybody will be able to see this video");
  CreateRadioButton(kFlickrSelected, "Selected:");
  Tip(*this, kFlickrSelected, "Allow viewing by specific groups");
  CheckRadioButton(kFlickrEveryone, kFlickrSelected, m_copy.isPublic ? kFlickrEveryone : kFlickrSelected);
  CreateCheckBox(kFlickrSelf, "Self");
  SetCheck(kFlickrSelf, true);
  // The owner's box is fixed: ticked, disabled and not read back by Validate.
  EnableControl(kFlickrSelf, false);
  CreateCheckBox(kFlickrFriends, "Friends");
  Tip(*this, kFlickrFriends, "Your friends will be able to see this video");
  // With "Everyone" both boxes are shown ticked and disabled, while m_copy still holds the states
  // that "Selected:" brings back.
  SetCheck(kFlickrFriends, m_copy.isFriend || m_copy.isPublic);
  CreateCheckBox(kFlickrFamily, "Family");
  Tip(*this, kFlickrFamily, "Your family will be able to see this video");
  SetCheck(kFlickrFamily, m_copy.isFamily || m_copy.isPublic);
  EnableControl(kFlickrFriends, !m_copy.isPublic);
  EnableControl(kFlickrFamily, !m_copy.isPublic);
  CreateCheckBox(kFlickrHidden, "Hide from public search results");
  Tip(*this, kFlickrHidden,
      "This video will be hidden from search results. It will only be visible to people who have direct links to "
      "it.");
  SetCheck(kFlickrHidden, m_copy.hidden);
}

void FlickrSettingsPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t) {
  int top = LayoutRows({{kFlickrTitleLabel, kFlickrTitle, 0, 1, true},
                        {kFlickrDescriptionLabel, kFlickrDescription, 0, 1, true},
                        {kFlickrTagsLabel, kFlickrTags, 0, 1, true},
                        {kFlickrSafetyLabel, kFlickrSafety, 0, 1, true},
                        {kFlickrVisibleLabel, kFlickrEveryone, 0, 1, true},
                        {0, kFlickrSelected, 0, 1, true}},
                       x, y, width);
  // The groups of "Selected:" side by side below it, then the search flag.
  const int rowHeight = std::max(CharCellPixels(GetCharHeightPixels(), 1.23f), GetButtonHeight());
  // The boxes are set in by two character widths to show that they belong to "Selected:". This
  // needs the fieldLeft that LayoutRows has just set.
  const int indent = fieldLeft + CharCellPixels(GetCharWidthPixels(), 2);
  int left = indent;
  for (int32_t id : {kFlickrSelf, kFlickrFriends, kFlickrFamily}) {
    const int boxWidth = GetCheckBoxWidth(id) + 8;
    MoveControl(id, left, top, boxWidth, rowHeight);
    left += boxWidth + CharCellPixels(GetCharWidthPixels(), 1.5f);
  }
  top += rowHeight + CharCellPixels(GetCharHeightPixels(), 0.59f);
  // The wider of text and field column, so the caption is not cut off on a narrow page.
  MoveControl(kFlickrHidden, fieldLeft, top, std::max(GetCheckBoxWidth(kFlickrHidden) + 8, fieldRight - fieldLeft),
              rowHeight);
}

void FlickrSettingsPanel::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kFlickrSelected)) {
    CheckRadioButton(kFlickrEveryone, kFlickrSelected, kFlickrSelected);
    EnableControl(kFlickrFriends, true);
    EnableControl(kFlickrFamily, true);
    // The groups come back with the states they had before "Everyone".
    SetCheck(kFlickrFriends, m_copy.isFriend);
    SetCheck(kFlickrFamily, m_copy.isFamily);
  } else if (command == uint32_t(kFlickrEveryone)) {
    CheckRadioButton(kFlickrEveryone, kFlickrSelected, kFlickrEveryone);
    // A second click on "Everyone" finds the boxes disabled and ticked by force. Saving those
    // ticks would overwrite the states that were remembered at the first click.
    if (GetControlView(kFlickrFriends) && GetControlView(kFlickrFriends)->isEnabled()) {
      m_copy.isFriend = GetCheck(kFlickrFriends);
      m_copy.isFamily = GetCheck(kFlickrFamily);
    }
    SetCheck(kFlickrFriends, true);
    SetCheck(kFlickrFamily, true);
    EnableControl(kFlickrFriends, false);
    EnableControl(kFlickrFamily, false);
  } else {
    UploadPanelBase::OnCommand(command, detail);
  }
}

bool FlickrSettingsPanel::Validate(ExportDialogSettings::Flickr& out) {
  // Signs in when one of the three account values is missing. They are kept in m_copy, so a later
  // Validate of the same page does not ask again.
  if (!m_copy.authToken[0] || !m_copy.authTokenSecret[0] || !m_copy.userId[0]) {
    FlickrClient client;
    FlickrClientInit(&client, nullptr, nullptr);
    const int result = RunOperation("Authorizing", DialogParentHandle(),
                                    [&client](LProcessInterface& job) { return FlickrAuthorize(&client, job); });
    if (result == 0) {
      utf8strlcpy(m_copy.authToken, client.token, sizeof m_copy.authToken);
      utf8strlcpy(m_copy.authTokenSecret, client.tokenSecret, sizeof m_copy.authTokenSecret);
      utf8strlcpy(m_copy.userId, client.userId, sizeof m_copy.userId);
    }
    // Checked again instead of relying on the result: a sign-in that left one of the values empty
    // ends here too.
    if (!m_copy.authToken[0] || !m_copy.authTokenSecret[0] || !m_copy.userId[0]) return false;
  }
  GetEditText(kFlickrTitle, m_copy.title);
  GetEditText(kFlickrDescription, m_copy.description);
  GetEditText(kFlickrTags, m_copy.tags);
  m_copy.safety = std::max(0, GetPullDownListSelection(kFlickrSafety)) + 1;
  m_copy.isPublic = GetButtonState(kFlickrEveryone);
  // With "Everyone" the forced ticks are what is read here, so isFriend and isFamily go out as
  // true together with isPublic.
  m_copy.isFriend = GetCheck(kFlickrFriends);
  m_copy.isFamily = GetCheck(kFlickrFamily);
  m_copy.hidden = GetCheck(kFlickrHidden);
  out = m_copy;
  return true;
}

// ------------------------------------------------------------------ Vimeo --

namespace {

struct VimeoRate {
  const char* text;
  double rate;
};
// The position in this table is the position in the frame rate list, one further down when the
// "Auto Match Content" item comes first. OnCreate and Commit both count on it, and Commit takes 7
// as the last index.
constexpr VimeoRate kVimeoRates[] = {{"23.98fps", 23.98}, {"24fps", 24}, {"25fps", 25},       {"29.97fps", 29.97},
                                     {"30fps", 30},       {"50fps", 50}, {"59.94fps", 59.94}, {"60fps", 60}};

}  // namespace

// The counterpart of StoreInto: a field handled in one and not in the other would not survive a
// round through the page.
void VimeoUploadSettings::LoadFrom(const ExportDialogSettings& s) {
  utf8strlcpy(title, s.vimeoTitle, sizeof title);
  utf8strlcpy(resolution, s.vimeoResolution, sizeof resolution);
  description = s.vimeoDescription.GetText();
  width = s.vimeoWidth;
  height = s.vimeoHeight;
  videoBitrate = s.vimeoVideoBitrate;
  audioBitrate = s.vimeoAudioBitrate;
  frameRate = s.vimeoFrameRate;
  privacy = s.vimeoPrivacy;
  automaticFrameRate = s.vimeoAutoDetectFrameRate;
  utf8strlcpy(password, s.vimeoPassword, sizeof password);
}

void VimeoUploadSettings::StoreInto(ExportDialogSettings& s) const {
  utf8strlcpy(s.vimeoTitle, title, sizeof s.vimeoTitle);
  utf8strlcpy(s.vimeoResolution, resolution, sizeof s.vimeoResolution);
  s.vimeoDescription = description.c_str();
  s.vimeoWidth = width;
  s.vimeoHeight = height;
  s.vimeoVideoBitrate = videoBitrate;
  s.vimeoAudioBitrate = audioBitrate;
  s.vimeoFrameRate = frameRate;
  s.vimeoPrivacy = privacy;
  s.vimeoAutoDetectFrameRate = automaticFrameRate;
  utf8strlcpy(s.vimeoPassword, password, sizeof s.vimeoPassword);
}

VimeoUploadPanel::VimeoUploadPanel(const MediaFileInfo* source, const ExportDialogSettings& settings) {
  helpTopic = "upload_vimeo";
  // The media information is copied, so the caller's object may go away while the page is open.
  if (source) m_source = *source;
  m_copy.LoadFrom(settings);
}

void VimeoUploadPanel::SetOwner(LWindow* parentWindow, LWindow* owner, uint32_t command) {
  dialogParent = parentWindow;
  m_owner = owner;
  m_ownerCommand = command;
}

void VimeoUploadPanel::OnCreate() {
  DisableDarkTheme();
  CreateStaticText(kVimeoFormatLabel, "Format: ");
  CreatePullDownList(kVimeoFormat);
  SetPullDownListCommand(kVimeoFormat, 3100);
  char text[260];
  // With a source the automatic item is number 0 and pushes all presets down by one; Commit undoes
  // the same shift.
  if (HasSource()) {
    snprintf(text, sizeof text, "Auto Match Content (%d x %d)", m_source.width, m_source.height);
    AddPullDownListItem(kVimeoFormat, text);
  }
  for (const VimeoResolution& preset : kVimeoResolutions) AddPullDownListItem(kVimeoFormat, preset.text);
  // The saved choice is looked up by its text. One that is not in the list gives item 0, which is
  // the automatic item when there is a source.
  const int found = FindPullDownListItem(kVimeoFormat, m_copy.resolution);
  SelectPullDownListItem(kVimeoFormat, found < 0 ? 0 : found);
  Tip(*this, kVimeoFormat, "Choose an encoding preset for your video");
  CreateHelpButton(kVimeoFormatHelp);
  CreateStaticText(kVimeoFrameRateLabel, "Frame Rate:");
  CreatePullDownList(kVimeoFrameRate);
  SetPullDownListCommand(kVimeoFrameRate, 3101);
  const int first = HasSource() ? 1 : 0;
  if (HasSource()) {
    snprintf(text, sizeof text, "Auto Match Content (%.3ffps)", m_source.frameRate);
    AddPullDownListItem(kVimeoFrameRate, text);
  }
  int rateItem = 0;
  for (size_t i = 0; i < std::size(kVimeoRates); ++i) {
    AddPullDownListItem(kVimeoFrameRate, kVimeoRates[i].text);
    // The tolerance is the machine epsilon of double, so in effect the rates must be equal. A
    // saved rate of 25 is table index 2: item 3 with a source, item 2 without. With no match item
    // 0 stays selected.
    if (std::fabs(kVimeoRates[i].rate - m_copy.frameRate) <= 2.220446049250313e-16 && rateItem == 0)
      rateItem = first + int(i);
  }
  SelectPullDownListItem(kVimeoFrameRate, m_copy.automaticFrameRate && HasSource() ? 0 : rateItem);
  Tip(*this, kVimeoFrameRate, "Choose a frame rate for your video");
  CreateHelpButton(kVimeoFrameRateHelp);
  CreateStaticText(kVimeoTitleLabel, "Title (optional):");
  CreateEdit(kVimeoTitle, LTextInputFlags{});
  SetEditText(kVimeoTitle, m_copy.title);
  Tip(*this, kVimeoTitle, "The title of the video as it will appear on Vimeo");
  CreateStaticText(kVimeoDescriptionLabel, "Description (optional):");
  CreateEditView(kVimeoDescription);
  SetViewText(*this, kVimeoDescription, m_copy.description);
  Tip(*this, kVimeoDescription, "The description of the video as it will appear on Vimeo");
  CreateStaticText(kVimeoPrivacyLabel, "Privacy Mode:");
  CreatePullDownList(kVimeoPrivacy);
  // Gives the list its own command number; OnCommand answers 3102 with a new layout, so the
  // password row comes and goes with the selection.
  SetPullDownListCommand(kVimeoPrivacy, 3102);
  for (const char* item : {"Anyone", "Only me", "People I follow", "People with the password"})
    AddPullDownListItem(kVimeoPrivacy, item);
  SelectPullDownListItem(kVimeoPrivacy, std::clamp(m_copy.privacy, 0, 3));
  Tip(*this, kVimeoPrivacy, "Select Vimeo privacy options");
  CreateStaticText(kVimeoPasswordLabel, "View Password:");
  CreateEdit(kVimeoPassword, LTextInputFlags{});
  Tip(*this, kVimeoPassword, "Password to view the video on Vimeo");
  CreateButton(kVimeoLogOut, "Log Out of Vimeo");
  Tip(*this, kVimeoLogOut, "Deauthorize Movra from uploading videos to your Vimeo account");
  std::string code, token;
  VimeoLoadAuth(code, token);
  // A code without a token, or a token without a code, does not count as signed in; Commit then
  // goes through SignIn.
  signedIn = !code.empty() && !token.empty();
  ShowControl(kVimeoLogOut, signedIn);
}

void VimeoUploadPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t) {
  // Item 3 is "People with the password", the one choice for which the password row is shown.
  const bool password = GetPullDownListSelection(kVimeoPrivacy) == 3;
  const int top = LayoutRows({{kVimeoFormatLabel, kVimeoFormat, kVimeoFormatHelp, 1, true},
                              {kVimeoFrameRateLabel, kVimeoFrameRate, kVimeoFrameRateHelp, 1, true},
                              {kVimeoTitleLabel, kVimeoTitle, 0, 1, true},
                              {kVimeoDescriptionLabel, kVimeoDescription, 0, 3, true},
                              {kVimeoPrivacyLabel, kVimeoPrivacy, 0, 1, true},
                              {kVimeoPasswordLabel, kVimeoPassword, 0, 1, password}},
                             x, y, width);
  // The log-out button is not one of the rows; it goes below them in the field column that
  // LayoutRows has worked out.
  MoveControl(kVimeoLogOut, fieldLeft, top, GetButtonWidth(kVimeoLogOut),
              std::max(CharCellPixels(GetCharHeightPixels(), 1.23f), GetButtonHeight()));
  ShowControl(kVimeoLogOut, signedIn);
}

void VimeoUploadPanel::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kVimeoLogOut:
      // Nothing to undo when the store refuses: the next sign-in replaces it.
      (void)VimeoClearAuth();
      // Makes the next Commit sign in again.
      signedIn = false;
      ShowControl(kVimeoLogOut, false);
      return;
    case 3102:
      Relayout();
      return;
    case kVimeoFormatHelp:
      OpenKbArticle(10231);
      return;
    case kVimeoFrameRateHelp:
      OpenKbArticle(10232);
      return;
    default:
      UploadPanelBase::OnCommand(command, detail);
  }
}

// Tries the stored account first and opens the browser only when that is not enough. The outcome
// is left in signedIn, which is cleared at the start so that an early return means not signed in.
void VimeoUploadPanel::SignIn() {
  signedIn = false;
  std::string code, token;
  VimeoLoadAuth(code, token);
  if (!token.empty()) {
    const int verified = RunOperation("Sign in", DialogParentHandle(), [&token](LProcessInterface& job) {
      return VimeoVerifyToken(job, token.c_str());
    });
    if (verified == 1) return;
    // Only 2 discards the token and leads to a new sign-in. With any result but 1 and 2 the stored
    // pair is accepted, provided the code is there as well.
    if (verified == 2) token.clear();
    if (!code.empty() && !token.empty()) {
      signedIn = true;
      return;
    }
  }
  std::string newCode, newToken;
  const int authorised = RunOperation("Sign in", DialogParentHandle(), [&](LProcessInterface& job) {
    // The verifier made while authorising is needed again for the exchange of the code, so both
    // calls share one step and the verifier does not outlive it.
    std::string verifier;
    const int got = VimeoAuthorize(job, newCode, verifier);
    if (got != 0) return got;
    return VimeoExchangeCode(job, newToken, newCode.c_str(), verifier.c_str());
  });
  if (authorised != 0) return;
  // The pair is saved only after both calls have succeeded. If it cannot be saved, the page
  // remains signed out and Commit returns false.
  if (!VimeoSaveAuth(newCode.c_str(), newToken.c_str())) return;
  signedIn = true;
  ShowControl(kVimeoLogOut, true);
}

bool VimeoUploadPanel::Commit(ExportDialogSettings& out) {
  if (!signedIn) SignIn();
  if (!signedIn) return false;
  // Changes are gathered in a second copy, so a refusal further down leaves m_copy as it was.
  VimeoUploadSettings next = m_copy;
  const int format = std::max(0, GetPullDownListSelection(kVimeoFormat));
  if (HasSource() && format == 0) {
    const VimeoResolution automatic = VimeoAutomaticResolution(m_source.width, m_source.height);
    next.width = automatic.width;
    next.height = automatic.height;
    next.videoBitrate = automatic.videoKbps;
    next.audioBitrate = automatic.audioKbps;
  } else {
    // Takes the automatic item out of the count again: with a source, item 3 is preset 2; without
    // one it is preset 3. The clamp keeps the index inside the table.
    const int index = std::clamp(format - (HasSource() ? 1 : 0), 0, int(std::size(kVimeoResolutions)) - 1);
    next.width = kVimeoResolutions[index].width;
    next.height = kVimeoResolutions[index].height;
    next.videoBitrate = kVimeoResolutions[index].videoKbps;
    next.audioBitrate = kVimeoResolutions[index].audioKbps;
  }
  // The item's text is saved because OnCreate uses it to find the choice again.
  GetPullDownListSelectedText(kVimeoFormat, next.resolution);
  if (HasSource()) {
    const int rate = std::max(0, GetPullDownListSelection(kVimeoFrameRate));
    next.automaticFrameRate = rate == 0;
    // Item 0 takes the source's own rate. Item 4 is table index 3, 29.97, and the bound of 7 keeps
    // the index inside the eight entries.
    next.frameRate = rate == 0 ? m_source.frameRate : kVimeoRates[std::min<size_t>(rate - 1, 7)].rate;
  }
  GetEditText(kVimeoTitle, next.title);
  std::string error;
  if (!VimeoCheckDescription(EditViewTextLong(*this, kVimeoDescription).c_str(), next.description, error))
    return Refuse(kVimeoDescription, error.c_str());
  next.privacy = std::max(0, GetPullDownListSelection(kVimeoPrivacy));
  // Emptied first, so a password from an earlier choice does not go out with a privacy mode that
  // has none.
  next.password[0] = 0;
  if (next.privacy == 3) GetEditText(kVimeoPassword, next.password);
  if (!VimeoCheckPassword(next.privacy, next.password, error)) return Refuse(kVimeoPassword, error.c_str());
  m_copy = next;
  m_copy.StoreInto(out);
  return true;
}

// ------------------------------------------------------------- cloud save --

CloudSaveSettingsPanel::CloudSaveSettingsPanel(const ExportDialogSettings::Cloud& block, int type)
    : serviceName(type == kExportTypeDropbox ? "Dropbox" : "Google Drive"), m_copy(block), m_type(type) {
  helpTopic = type == kExportTypeDropbox       ? "upload_dropbox"
              : type == kExportTypeGoogleDrive ? "upload_googledrive"
                                               : "finalise_sharing";
  // Dropbox gets its own service with the stored token loaded at once, before the pointer to the
  // concrete type is given up. Any other type is served by Google Drive.
  if (type == kExportTypeDropbox) {
    auto dropbox = std::make_unique<DropboxUploadService>();
    dropbox->LoadToken();
    m_service = std::move(dropbox);
  } else {
    m_service = std::make_unique<GoogleDriveService>();
  }
}

CloudSaveSettingsPanel::~CloudSaveSettingsPanel() = default;

void CloudSaveSettingsPanel::OnCreate() {
  DisableDarkTheme();
  char text[300];
  snprintf(text, sizeof text, "Link %s...", serviceName);
  CreateButton(kCloudLink, text);
  snprintf(text, sizeof text, "Log in with your %s account to authorize Movra to upload videos.", serviceName);
  Tip(*this, kCloudLink, text);
  CreateStaticText(kCloudNameLabel, "File Name:");
  Tip(*this, kCloudNameLabel, "The name of the file as it will appear in your account");
  CreateEdit(kCloudName, LTextInputFlags{});
  SetEditText(kCloudName, m_copy.fileName);
  SetEditPrompt(kCloudName, "Enter a file name here...");
  Tip(*this, kCloudName, "The name of the file as it will appear in your account");
}

void CloudSaveSettingsPanel::UpdateControls() {
  // Shows the link button only while the account is not linked, and lays the page out again
  // because the name row moves into the room it leaves.
  ShowControl(kCloudLink, !linked);
  Relayout();
}

void CloudSaveSettingsPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t) {
  const int rowHeight = std::max(CharCellPixels(GetCharHeightPixels(), 1.23f), GetButtonHeight());
  const int margin = CharCellPixels(GetCharWidthPixels(), 1.25f), gap = CharCellPixels(GetCharHeightPixels(), 0.59f);
  const int buttonWidth = GetButtonWidth(kCloudLink);
  const int labelWidth = GetControlTextWidth(kCloudNameLabel) + 8;
  const bool showLink = !linked;
  // One row on a wide panel: the link button, then the name; else the
  // button above the name row.
  const bool oneRow = width >= buttonWidth + labelWidth + CharCellPixels(GetCharWidthPixels(), 24) + 4 * margin;
  // A single row needs the button, the label, 24 character cells and four margins: with 120, 80,
  // 192 and 4 * 10 that is 432 pixels. Once linked, the button takes no room and the name row
  // starts at the left margin.
  int top = y + gap, left = x + margin;
  if (showLink) {
    MoveControl(kCloudLink, left, top, buttonWidth, rowHeight);
    if (oneRow)
      left += buttonWidth + margin;
    else
      top += rowHeight + gap;
  }
  MoveControl(kCloudNameLabel, left, top, labelWidth, rowHeight);
  left += labelWidth + margin / 2;
  // The name field takes what is left up to the right margin.
  MoveControl(kCloudName, left, top, x + width - margin - left, rowHeight);
}

void CloudSaveSettingsPanel::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kCloudLink))
    Link();
  else
    UploadPanelBase::OnCommand(command, detail);
}

void CloudSaveSettingsPanel::CheckAuthorization() {
  // Starts as not authorised, so a step that never ran or did not write the state cannot count as
  // linked. Both the result and the state have to be 0.
  int32_t state = 1;
  const int result = RunOperation("Checking for Authorization", DialogParentHandle(), [&](LProcessInterface& job) {
    return m_service->CheckAuthorization(job, &state, 0);
  });
  linked = result == 0 && state == 0;
  if (GetHandle()) UpdateControls();
}

// Repeats until the account is linked, the sign-in ends with 1, or the user declines another try.
// A sign-in that succeeded is still confirmed by CheckAuthorization, and if that does not find the
// account linked, the same question is asked.
void CloudSaveSettingsPanel::Link() {
  for (;;) {
    const int result = RunOperation("Authorizing", DialogParentHandle(),
                                    [&](LProcessInterface& job) { return m_service->Authorize(job, 0); });
    if (result == 0) {
      CheckAuthorization();
      if (linked) return;
    } else if (result == 1) {
      return;
    }
    if (!LMessageBoxTwoButtons(DialogParentHandle(), "Failed to authenticate. Retry?", "Failed to authenticate",
                               "Retry", "No"))
      return;
  }
}

bool CloudSaveSettingsPanel::Validate(ExportDialogSettings::Cloud& out) {
  GetEditText(kCloudName, m_copy.fileName);
  if (!m_copy.fileName[0]) return Refuse(kCloudName, "File name is required.");
  // Asked again on every Validate, even when the page already shows the account as linked, because
  // access may have been withdrawn since.
  CheckAuthorization();
  if (!linked) {
    char text[300];
    snprintf(text, sizeof text, "You must first link with %s", serviceName);
    // The link button shows again now, so the bubble can point at it.
    return Refuse(kCloudLink, text);
  }
  char name[260], remote[260];
  // Makes two names from the typed one: name, which is shown and stored, and remote, which is
  // looked up at the service.
  CloudSaveNames(m_copy.fileName, m_copy.filePath, m_type == kExportTypeGoogleDrive, name, remote);
  for (;;) {
    // Reset for each round, so a check that did not run leaves Unknown and leads to the question
    // below, not to an upload.
    CloudNameState state = CloudNameState::Unknown;
    RunOperation("Checking File", GetHandle(), [&](LProcessInterface& job) {
      state = CloudSaveCheckName(job, *m_service, remote);
      // The step's own result says nothing here; the answer travels through state.
      return 0;
    });
    if (state == CloudNameState::Taken) return Refuse(kCloudName, "A file with this name already exists.");
    if (state == CloudNameState::Free) break;
    // Never on to an upload over a name that may be taken.
    char text[400];
    snprintf(text, sizeof text, "Could not find out whether a file named \"%s\" already exists in your %s account.",
             name, serviceName);
    if (!LMessageBoxTwoButtons(DialogParentHandle(), text, "Checking File", "Retry", "Cancel")) return false;
  }
  // The name that was checked replaces the typed one, both in the settings and in the field, so
  // the user sees what will be uploaded.
  utf8strlcpy(m_copy.fileName, name, sizeof m_copy.fileName);
  SetEditText(kCloudName, name);
  out = m_copy;
  return true;
}
