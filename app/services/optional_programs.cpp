/*
 * Offers optional programs in a wizard page or a dialog, installs the chosen ones, and decides
 * whether a first run should propose a build in another language. BuildList turns the program
 * table into rows of controls and records which table row each one shows; the page and the dialog
 * use that record to turn ticks into bits of one shared mask. InstallRelatedPrograms then works
 * through such a mask, driven by the install page or called directly. The first-run wizard
 * installs no optional programs itself: it hands the mask to its caller.
 */
#include "app/services/optional_programs.h"

#include <strings.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/services/first_run.h"
#include "app/services/related_programs.h"
#include "app/services/service_hosts.h"
#include "app/services/services_common.h"
#include "app/services/web_links.h"
#include "core/os/os_utils.h"
#include "core/os/startup.h"
#include "core/settings/shared_settings.h"
#include "gui/window/message_box.h"
#include "gui/window/modal.h"
#include "gui/window/shared_routines.h"

namespace {

// OnOK of the choice page and of the dialog only add bits here, so each flow that shows one of
// them clears the mask first; otherwise an earlier choice would be installed along with the new
// one.
uint32_t g_mask = 0;

// The administrator check is reached only for a program that is not installed yet.
bool IsOfferable(const LOptionalProgram& row) {
  if (IsRelatedProgramInstalled(row.productName)) return false;
  return !row.needsAdministrator || LIsUserAdministrator();
}

// qobject_cast gives null for a missing view or one that is not a label, and the call then does
// nothing.
void WrapLabel(LWindow& window, int32_t id) {
  if (auto* label = qobject_cast<QLabel*>(window.GetControlView(id))) label->setWordWrap(true);
}

// The list of page and dialog alike: the introduction, "Select all" and one
// row of controls per listed program. The rows listed and their count.
int BuildList(LWindow& w, int width, int rows[4]) {
  // rows receives the table index behind each listed position. With the first program of three
  // installed, the list shows table rows 1 and 2, so rows[0] is 1 and rows[1] is 2.
  const int margin = 16;
  w.CreateStaticText(kLOptionalIntro,
                     "These options are not required for Movra to function. They are optional extras that may "
                     "complement Movra and provide additional functionality.\n\nSelect the tools you would like to "
                     "use:");
  WrapLabel(w, kLOptionalIntro);
  // The height is measured from the same words as the label above, wrapped to the same width (618
  // of a 650 wide page). Change both texts together, or the controls below will no longer fit the
  // introduction.
  const int introHeight = w.GetTextHeightInControlFont(kLOptionalIntro,
                                                       "These options are not required for Movra to function. They "
                                                       "are optional extras that may complement Movra and provide "
                                                       "additional functionality.\n\nSelect the tools you would like "
                                                       "to use:",
                                                       width - 2 * margin);
  w.MoveControl(kLOptionalIntro, margin, 8, width - 2 * margin, introHeight + 4);
  // Everything below follows the measured height: for a height of h, "Select all" stands at h + 18
  // and the first program at h + 46.
  int y = 8 + introHeight + 10;
  w.CreateCheckBox(kLOptionalSelectAll, "Select all");
  w.MoveControl(kLOptionalSelectAll, margin, y, w.GetCheckBoxWidth(kLOptionalSelectAll) + 8, 22);
  y += 28;
  int count = 0;
  // Four is the limit of the callers' m_rows arrays; further offerable programs are left out. It
  // also keeps each id range to base + 0 through base + 3, clear of the next range.
  for (int i = 0; i < LOptionalProgramCount() && count < 4; ++i) {
    const LOptionalProgram& row = LOptionalProgramAt(i);
    if (!IsOfferable(row)) continue;
    const int box = w.GetCheckBoxWidthForText("") + 4;
    const int x = margin + box + 6;
    // Control ids count listed positions, not table rows, so a skipped program leaves no gap in
    // them.
    w.CreateCheckBox(kLOptionalBox + count, "");
    w.MoveControl(kLOptionalBox + count, margin, y, box, 22);
    w.CreateStaticText(kLOptionalName + count, row.displayName);
    const int nameWidth = w.GetTextWidth(row.displayName) + 8;
    w.MoveControl(kLOptionalName + count, x, y, nameWidth, 22);
    w.CreateStaticText(kLOptionalMaker + count, "by KOV Software");
    w.MoveControl(kLOptionalMaker + count, x + nameWidth + 6, y, w.GetTextWidth("by KOV Software") + 8, 22);
    w.CreateStaticText(kLOptionalDescription + count, row.description);
    WrapLabel(w, kLOptionalDescription + count);
    w.MoveControl(kLOptionalDescription + count, x, y + 22, width - x - margin, 44);
    // Recorded before count moves on: box kLOptionalBox + j belongs to table row rows[j], which
    // OnOK needs to set the right bit.
    rows[count++] = i;
    // The dialog places its separator using this same step of 74 per program.
    y += 74;
  }
  return count;
}

// "Select all" shows only when there are at least two programs to select.
void ShowList(LWindow& w, int count, bool show) {
  w.ShowControl(kLOptionalIntro, show);
  w.ShowControl(kLOptionalSelectAll, show && count > 1);
  for (int j = 0; j < count; ++j)
    for (int32_t base : {kLOptionalBox, kLOptionalName, kLOptionalDescription, kLOptionalMaker})
      w.ShowControl(base + j, show);
}

// Counts only the listed boxes; "Select all" is left out so that it can be derived from the
// result.
int TickedCount(const LWindow& w, int count) {
  int ticked = 0;
  for (int j = 0; j < count; ++j) ticked += w.GetCheck(kLOptionalBox + j) ? 1 : 0;
  return ticked;
}

// Stores -1 once the offer has been answered and 0 when it was skipped or put off. A failed write
// is ignored.
void SetRelatedRuns(int value) {
  (void)LSharedSettingSetString("Settings", "RelatedRuns", std::to_string(value).c_str());
}

// The install page: shows the program being installed while each chosen
// row installs in its progress dialog, then finishes the wizard.
class RelatedInstallPage : public LWizardPage {
 public:
  void OnCreate() override {
    // Three lines of text at 16, 42 and 68, with the progress bar following at 94.
    for (int32_t id = 49602; id <= 49604; ++id) {
      CreateStaticText(id, "");
      MoveControl(id, 16, 16 + (id - 49602) * 26, 540, 22);
    }
    CreateProgressBar(49605);
    MoveControl(49605, 16, 16 + 3 * 26, 540, 16);
  }
  void OnPageShown() override {
    // The wizard can't be moved on or cancelled while programs install; Install gives the buttons
    // back when it is done.
    ShowWizardButtonsDisabled();
    ShowWizardCancelButton(false);
    if (!GetHandle()) return;
    // Install blocks until the last program is finished, so it starts from the event loop, after
    // this handler has returned. The handle is the timer's context: if that object is destroyed
    // first, Qt drops the call.
    QTimer::singleShot(0, GetHandle(), [this] { Install(); });
  }
  int installed = 0;

 private:
  void Install() {
    StartProgressBarIndeterminate(49605);
    std::string names;
    // A 32-bit mask has no bit for rows from 32 on, and shifting that far would be undefined. A
    // mask of 5 lists the programs of rows 0 and 2, separated by a comma.
    for (int i = 0; i < LOptionalProgramCount() && i < 32; ++i)
      if (g_mask & (1u << i)) names += std::string(names.empty() ? "" : ", ") + LOptionalProgramAt(i).displayName;
    SetControlText(49602, "Installing the selected programs:");
    SetControlText(49603, names.c_str());
    // With an empty mask, as after "Skip", this installs nothing and returns 0, so the page goes
    // straight on to Finish.
    installed = InstallRelatedPrograms(g_mask, wizard);
    StopProgressBarIndeterminate(49605);
    SetProgressBarPos(49605, 1.0);
    // The condition never becomes true, so this waits out the timeout and keeps the full bar
    // visible for a moment. It is left out when nothing was installed.
    if (installed > 0) LRunLoopWaitUntilTimeout([] { return false; }, 1500);
    EnableWizardButtons(true);
    ShowWizardCancelButton(true);
    // The window may have gone during the install or the wait, hence the check before finishing
    // it.
    if (wizard && wizard->IsWindow()) wizard->Finish();
  }
};

}  // namespace

int CountOfferableRelatedPrograms() {
  int count = 0;
  // Stops once four are found, the most that BuildList lists.
  for (int i = 0; i < LOptionalProgramCount() && count <= 3; ++i)
    if (IsOfferable(LOptionalProgramAt(i))) ++count;
  return count;
}

bool HasOfferableRelatedPrograms() { return CountOfferableRelatedPrograms() > 0; }

uint32_t LRelatedChosenMask() { return g_mask; }
// Replaces the whole mask, unlike the OnOK handlers, which add to it.
void LRelatedSetChosenMask(uint32_t mask) { g_mask = mask; }

// The mask travels as plain hex without a prefix: rows 0, 2 and 4 give 21, passed as "15". Eight
// digits at most, so the buffer has room to spare. An empty executable path gives false without
// starting anything.
bool StartRelatedInstallProcess(uint32_t mask) {
  const std::string exe = LServicesExecutablePath();
  char hex[16];
  snprintf(hex, sizeof hex, "%x", unsigned(mask));
  const char* argv[] = {exe.c_str(), "-installrelated", hex, nullptr};
  return !exe.empty() && LSpawnDetachedProcess(argv) > 0;
}

// ------------------------------------------------------------ choice page --

int OptionalProgramsPage::ListedCount() const {
  // Counts from the table rather than from m_count, which is still 0 when PageHeight is asked
  // before the page is created. The limit must stay the same as in BuildList.
  int count = 0;
  for (int i = 0; i < LOptionalProgramCount() && count < 4; ++i)
    if (IsOfferable(LOptionalProgramAt(i))) ++count;
  return count;
}

// The mapping in m_rows is fixed here, so a program that gets installed while the page is open
// does not shift the boxes against their bits. 650 stands in when the page has no width yet.
void OptionalProgramsPage::OnCreate() { m_count = BuildList(*this, pageWidth > 0 ? pageWidth : 650, m_rows); }

void OptionalProgramsPage::OnPageShown() {
  // Cleared at each showing, so that coming back after a skip and pressing Next counts as an
  // answer.
  m_skipped = false;
  ShowWizardNextButton(true);
  ShowList(*this, m_count, true);
  if (wizard) wizard->SetCancelText(m_count == 1 ? "Skip" : "Skip All");
  UpdateControls();
}

void OptionalProgramsPage::OnPageHidden() { ShowList(*this, m_count, false); }

void OptionalProgramsPage::UpdateControls() {
  const int ticked = TickedCount(*this, m_count);
  // "Select all" follows the boxes: it is ticked only while every listed one is, and clearing a
  // single box clears it.
  SetCheck(kLOptionalSelectAll, m_count > 0 && ticked == m_count);
  EnableWizardButtons(ticked > 0);
}

void OptionalProgramsPage::OnCommand(uint32_t command, uint32_t detail) {
  if (command == kLOptionalSelectAll) {
    const bool all = GetCheck(kLOptionalSelectAll);
    for (int j = 0; j < m_count; ++j) SetCheck(kLOptionalBox + j, all);
  } else if (command < kLOptionalBox || command >= uint32_t(kLOptionalBox + m_count)) {
    LWizardPage::OnCommand(command, detail);
    return;
  }
  UpdateControls();
}

bool OptionalProgramsPage::OnOK() {
  // OnCancel also arrives here through Next, so m_skipped tells a skip from a real choice.
  SetRelatedRuns(m_skipped ? 0 : -1);
  // A ticked box j sets the bit of its table row, not of its position: the only listed program
  // being row 1 gives a mask of 2.
  for (int j = 0; j < m_count; ++j)
    if (GetCheck(kLOptionalBox + j)) g_mask |= 1u << m_rows[j];
  return true;
}

bool OptionalProgramsPage::OnCancel() {
  // "Skip", Escape and the close box: nothing chosen, and on to the next
  // page (or the end).
  SetCheck(kLOptionalSelectAll, false);
  // The boxes are cleared before Next, because OnOK reads them and would otherwise add the ticked
  // programs to the mask.
  for (int j = 0; j < m_count; ++j) SetCheck(kLOptionalBox + j, false);
  m_skipped = true;
  if (wizard) {
    // Next with the button disabled still moves on: the page's OK runs.
    wizard->Next();
  }
  // The cancel itself is refused, since the wizard has already been moved on.
  return false;
}

// ---------------------------------------------------------------- dialog --

namespace {

class OptionalExtrasDialog : public LDialog {
 public:
  void OnCreate() override {
    SetTitle("Optional Extras for Movra");
    const int width = 650;
    m_count = BuildList(*this, width, m_rows);
    // 74 per program matches the step in BuildList, and the 120 is a fixed allowance for what
    // stands above the rows. Two programs put the separator at 276.
    int y = 8 + 74 * m_count + 120;
    CreateSeparator(125);
    MoveControl(125, 16, y, width - 32, 2);
    y += 12;
    const int h = GetButtonHeight();
    int x = width - 16;
    // Places buttons from the right edge inwards, so the first one created, OK, ends up rightmost
    // with 10 between neighbours.
    auto button = [&](int32_t id, const char* text) {
      const int bw = GetPushButtonWidthForText(text);
      x -= bw;
      CreatePushButton(id, text);
      MoveControl(id, x, y, bw, h);
      x -= 10;
    };
    button(int32_t(kLCommandOK), "OK");
    button(kLOptionalNoThanks, "No Thanks");
    button(kLOptionalAskLater, "Ask Me Later");
    SetDefaultButton(int32_t(kLCommandOK));
    ShowList(*this, m_count, true);
    SetClientSize(width, y + h + 12);
    CenterOnScreen();
    UpdateControls();
  }
  // Ticking anything leaves OK as the only enabled answer; with nothing ticked, only "No Thanks"
  // and "Ask Me Later" are enabled.
  void UpdateControls() override {
    const int ticked = TickedCount(*this, m_count);
    SetCheck(kLOptionalSelectAll, m_count > 0 && ticked == m_count);
    EnableControl(kLOptionalAskLater, ticked == 0);
    EnableControl(kLOptionalNoThanks, ticked == 0);
    EnableControl(int32_t(kLCommandOK), ticked > 0);
  }
  void OnCommand(uint32_t command, uint32_t detail) override {
    if (command == kLOptionalSelectAll) {
      const bool all = GetCheck(kLOptionalSelectAll);
      for (int j = 0; j < m_count; ++j) SetCheck(kLOptionalBox + j, all);
    } else if (command == kLOptionalNoThanks) {
      // Marked as answered before the dialog ends, or OnDestroy would overwrite the -1 with 0.
      m_answered = true;
      SetRelatedRuns(-1);
      EndDialog(int32_t(kLCommandCancel));
      return;
    } else if (command == kLOptionalAskLater) {
      EndDialog(int32_t(kLCommandCancel));
      return;
    } else if (command < kLOptionalBox || command >= uint32_t(kLOptionalBox + m_count)) {
      LDialog::OnCommand(command, detail);
      return;
    }
    UpdateControls();
  }
  bool OnOK() override {
    m_answered = true;
    SetRelatedRuns(-1);
    for (int j = 0; j < m_count; ++j)
      if (GetCheck(kLOptionalBox + j)) g_mask |= 1u << m_rows[j];
    return true;
  }
  // Catches each way out that gave no answer, such as Escape or the close box, as well as "Ask Me
  // Later".
  void OnDestroy() override {
    if (!m_answered) SetRelatedRuns(0);
    LDialog::OnDestroy();
  }

 private:
  int m_rows[4] = {};
  int m_count = 0;
  bool m_answered = false;
};

void RunInstallWizard(LWindow* parent) {
  // The wizard keeps a pointer to the page. Declared first, the page is destroyed after the
  // wizard; keep that order.
  RelatedInstallPage page;
  LWizard wizard;
  wizard.AddPage(&page, "Installing Related Programs",
                 "Please wait while setup installs the selected related programs on your computer.", 304, 72, false);
  (void)wizard.DoModal(parent ? parent->GetHandle() : nullptr, "Optional Programs and Extras");
}

}  // namespace

void ShowOptionalExtrasDialog() {
  g_mask = 0;
  OptionalExtrasDialog dialog;
  // The install wizard opens only after the dialog was accepted with at least one program chosen.
  if (dialog.DoModalSized(nullptr, 200, 200) && g_mask != 0) RunInstallWizard(nullptr);
}

void ShowOptionalProgramsWizard(LWindow* parent) {
  if (CountOfferableRelatedPrograms() < 1) return;
  if (!LRelatedProgramsCanDownload()) {
    // Nothing could be fetched: said at once, as a program of the Suite
    // tab that is not installed says it.
    char text[400];
    // The message names one setting to fill in: the update host when that is unset, otherwise the
    // company web host.
    snprintf(
        text, sizeof text,
        "The optional programs are not available: no address is set to download them from (\"Services\"/\"%s\").",
        LServiceHostKey(LServiceHostIsSet(LServiceHost::Update) ? LServiceHost::CompanyWeb : LServiceHost::Update));
    LMessageBoxInfo info(parent ? parent->GetHandle() : nullptr, text, "Optional Programs and Extras");
    (void)LMessageBox(info);  // one button: nothing to answer
    return;
  }
  // Cleared before the choice page can add its bits; the install page reads the same mask after
  // Next.
  g_mask = 0;
  OptionalProgramsPage choice;
  RelatedInstallPage install;
  LWizard wizard;
  wizard.AddPage(&choice, "Optional Programs and Extras", "Optional useful programs and utilities", 325,
                 choice.PageHeight(), false);
  wizard.AddPage(&install, "Installing Related Programs",
                 "Please wait while setup installs the selected related programs on your computer.", 325,
                 choice.PageHeight(), false);
  (void)wizard.DoModal(parent ? parent->GetHandle() : nullptr, "Optional Programs and Extras");
}

// The three flags span the whole run. After "Try Again", each later program that fails is retried
// once without asking; after "Skip", none is. The website opens for the first program given up on,
// and later ones are passed over silently.
int InstallRelatedPrograms(uint32_t mask, LWindow* parent) {
  int installed = 0;
  bool asked = false, retryAnswer = false, sentToWebsite = false;
  const LWindowHandle owner = parent ? parent->GetHandle() : nullptr;
  for (int i = 0; i < LOptionalProgramCount() && i < 32; ++i) {
    if (!(mask & (1u << i))) continue;
    const LOptionalProgram& row = LOptionalProgramAt(i);
    LRelatedProgramRequest request;
    request.programName = row.productName;
    request.arguments = "";
    request.referral = "rp";
    // Per program, unlike the flags above: one retry at most, which also bounds the loop below.
    bool retried = false;
    for (;;) {
      const int r = LServicesRunTask("Optional Programs and Extras", parent, [&](LProcessInterface& job) {
        return LRelatedProgramInstallOnDemand(job, request);
      });
      if (r == 0) {
        ++installed;
        break;
      }
      // Only a result of 2 counts as a failed download. Any other nonzero result ends the whole
      // run, and the programs installed so far are still reported.
      if (r != 2) return installed;
      char text[600];
      snprintf(text, sizeof text,
               "Automatic download of the install-on-demand component \"%s\" failed.\r\nThis might be caused by "
               "your firewall being set to block automatic connections.",
               row.displayName);
      // Two programs failing every time with "Try Again" chosen: the first asks, retries, then
      // opens its page; the second retries at once and is then dropped without a message.
      if (!retried && !asked) {
        asked = true;
        retryAnswer = LMessageBoxTwoButtons(owner, text, "Component Download Failure", "Try Again", "Skip");
      }
      if (!retried && retryAnswer) {
        retried = true;
        continue;
      }
      if (!sentToWebsite) {
        sentToWebsite = true;
        LMessageBoxError(
            owner,
            (std::string(text) + "\n\nThe website will now be opened where you can download it manually.").c_str(),
            "Component Download Failure", "Open Website");
        OpenMakerPage(row.page);
      }
      break;
    }
  }
  return installed;
}

// --------------------------------------------------------- language page --

namespace {

struct LanguageRow {
  const char* code;
  const char* version;
};

// A language needs an entry here and in kTexts to be offered; SV, NO and PL have none there, so
// they give no offer.
constexpr LanguageRow kLanguages[] = {
    {"EN", "10.14"}, {"IT", "10.17"}, {"ES", "10.17"}, {"DE", "10.16"}, {"JP", "10.17"},
    {"FR", "10.19"}, {"CN", "10.17"}, {"KO", "10.17"}, {"RU", "9.43"},  {"NL", "10.18"},
    {"SV", "10.18"}, {"NO", "7.74"},  {"PT", "10.18"}, {"PL", "7.74"},
};

struct LanguageTexts {
  const char* code;
  const char* question;
  const char* link;
};

// Each link is used as a printf format and must hold exactly one %s, for the version.
constexpr LanguageTexts kTexts[] = {
    {"en", "Would you like to download and install the English version of Movra?",
     "Download and install in English (v %s)"},
    {"cn", "您希望下载并安装中文版本Movra?", "下载并使用中文安装(v %s)"},
    {"de", "Möchten Sie die deutsche Version von Movra herunterladen und installieren?",
     "Auf Deutsch (V %s) herunterladen und installieren"},
    {"es", "¿Desea descargar e instalar la versión de Movra en Español?", "Descargar e instalar en Español (v %s)"},
    {"fr", "Souhaitez-vous télécharger et installer la version française de Movra?",
     "Télécharger et installer en français (v %s)"},
    {"it", "Si desidera scaricare e installare la versione Italiana di Movra?",
     "Scarica e installa in Italiano (v %s)"},
    {"jp", "日本語版のMovraをダウンロードしてインストールしますか？",
     "日本語版をダウンロードしてインストールする (v %s)"},
    {"ko", "Movra 다운로드 및 설치를 한글 버전으로 하시겠습니까?", "다운로드 및 설치를 한글 (v %s)"},
    {"nl", "Wilt u de Nederlandse versie van Movra downloaden en installeren?",
     "Downloaden en installeren in het Nederlands (v %s)"},
    {"ru", "Хотите скачать и установить русскую версию Movra?", "Скачать и установить на русском (v %s)"},
};

}  // namespace

bool LLanguagePageOffer(const char* localeIdentifier, LLanguageOffer* offer) {
  std::string language;
  // Keeps the part before the first "_" or "-", in lower case: "de_DE" becomes "de". A null or
  // empty identifier is treated as English, so it yields no offer.
  for (const char* p = localeIdentifier ? localeIdentifier : ""; *p && *p != '_' && *p != '-'; ++p)
    language += char(tolower(static_cast<unsigned char>(*p)));
  if (language.empty()) language = "en";
  if (language == "en" || language == "ru" || language == "pt" || language == "zh") return false;
  // The locale's code for Japanese differs from the one in both tables and in the page's address,
  // so "ja_JP" leads to /capture/jp/index.html.
  if (language == "ja") language = "jp";
  const LanguageRow* row = nullptr;
  for (const LanguageRow& r : kLanguages)
    if (strcasecmp(r.code, language.c_str()) == 0) row = &r;
  const LanguageTexts* texts = nullptr;
  for (const LanguageTexts& t : kTexts)
    if (strcasecmp(t.code, language.c_str()) == 0) texts = &t;
  // Returns before the offer is touched, so on false the caller's offer keeps its earlier
  // contents.
  if (!row || !texts) return false;
  char link[300];
  snprintf(link, sizeof link, texts->link, row->version);
  offer->code = row->code;
  offer->question = texts->question;
  offer->link = link;
  offer->pageUrl = LServiceUrl(LServiceHost::MainWeb, ("/capture/" + language + "/index.html").c_str());
  return true;
}

void LanguageSelectionPage::OnCreate() {
  const int width = pageWidth > 0 ? pageWidth : 650;
  CreateStaticText(kLLanguageQuestion, m_offer.question.c_str());
  WrapLabel(*this, kLLanguageQuestion);
  MoveControl(kLLanguageQuestion, 16, 8, width - 32, 40);
  int y = 56;
  for (auto [id, text] :
       {std::pair<int32_t, std::string>{kLLanguageDownload, m_offer.link},
        {kLLanguageContinue, std::string("Continue installing English (v ") + kLServicesVersion + ")"}}) {
    CreateCommandLinkButton(id, text.c_str(), "");
    int w = 0, h = 0;
    GetCommandLinkButtonSize(id, &w, &h);
    // A button that reports no height gets 40. With that fallback the two buttons stand at 56 and
    // 102.
    MoveControl(id, 16, y, width - 32, h > 0 ? h : 40);
    y += (h > 0 ? h : 40) + 6;
  }
}

void LanguageSelectionPage::OnPageShown() {
  // The two link buttons take the place of Next on this page. The loops here and in OnPageHidden
  // rely on the three ids being consecutive.
  ShowWizardNextButton(false);
  for (int32_t id = kLLanguageQuestion; id <= kLLanguageContinue; ++id) ShowControl(id, true);
}

void LanguageSelectionPage::OnPageHidden() {
  for (int32_t id = kLLanguageQuestion; id <= kLLanguageContinue; ++id) ShowControl(id, false);
}

void LanguageSelectionPage::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kLLanguageDownload:
      // The other language's build is the maker's download: its page opens
      // in the browser and this installation ends.
      leftForOtherLanguage = true;
      if (!m_offer.pageUrl.empty()) LOpenWebPage(m_offer.pageUrl.c_str());
      // Finishes even when there is no page to open. RunFirstRunWizard looks at
      // leftForOtherLanguage, not at how the wizard ended, to tell this exit from the others.
      if (wizard) wizard->Finish();
      return;
    case kLLanguageContinue:
      if (wizard) wizard->Next();
      return;
    default:
      LWizardPage::OnCommand(command, detail);
  }
}

// True lets the cancel go ahead. The question returns true for its first button, "Continue
// Install", hence the negation.
bool LanguageSelectionPage::OnCancel() {
  // Only "Don't Install" cancels.
  return !LMessageBoxTwoButtons(wizard ? wizard->GetHandle() : GetHandle(), "This will cancel your Movra installation.",
                                "Exit Setup", "Continue Install", "Don't Install");
}

bool RunFirstRunWizard(uint32_t* mask) {
  *mask = 0;
  g_mask = 0;
  char locale[16] = {};
  LUnixAppGetLocaleIdentifier(locale);
  LLanguageOffer offer;
  const bool language = LLanguagePageOffer(locale, &offer);
  // The page copies the offer, which stays empty when there is none; the page is then never added.
  LanguageSelectionPage languagePage(offer);
  OptionalProgramsPage programs;
  LWizard wizard;
  int pages = 0;
  if (language) {
    wizard.AddPage(&languagePage, "Language Selection", "", 325, 166, false);
    ++pages;
  }
  // Leaves the programs page out when nothing could be downloaded, instead of showing the message
  // that ShowOptionalProgramsWizard gives.
  if (HasOfferableRelatedPrograms() && LRelatedProgramsCanDownload()) {
    wizard.AddPage(&programs, "Optional Programs and Extras", "Optional useful programs and utilities", 325,
                   programs.PageHeight(), false);
    ++pages;
  }
  // With nothing to ask, the first run goes on without a window and *mask stays 0.
  if (pages == 0) return true;
  char title[260];
  snprintf(title, sizeof title, "Installing Movra v %s", kLServicesVersion);
  const bool finished = wizard.DoModal(nullptr, title);
  // Tested before the mask is handed over, so leaving for another build always reports no
  // programs. A wizard that was not finished also leaves *mask at 0, but returns true.
  if (languagePage.leftForOtherLanguage) return false;
  if (finished) *mask = g_mask;
  return true;
}
