// The run counters and the prompts at the end of a run: the thank-you page
// after the first run, the long-term thank-you page, the rating prompt at
// the ninth counted exit, and the survey comment.
#pragma once

#include <cstdint>
#include <string>

class LWindow;

// At shut-down: the run-time counters, then (unless skipped) the exit
// prompts, then the usage counters file.
void RecordRunDuration(int64_t startTime, bool skipExitPrompts);
void RunExitPrompts();
// Counts the run; the ninth shows the rating prompt.
void CountRun(LWindow* parent);
void ShowRatingPrompt(LWindow* parent);
std::string GetRatingPageUrl(int rating);
// The thank-you page, once ("Thanks").
void ShowThanksPage();
std::string GetThanksPageHostUrl();
// The long-term thank-you page after 180 and 365 days; true when opened.
bool ShowLongTermThanksPage();
// The thanks-for-the-week page, once, from 7 to 14 days after the
// installation, not on a start for a prompt ("-sevendays", "-surveysched",
// "-downgrade" first); true when opened.
bool ShowThanksForTheWeekPage();
// A shared setting as a decimal number; def when empty.
int LSharedSettingGetInt(const char* section, const char* key, int def);
// Counts exits in the shared "RelatedRuns" up to 4; the fourth offers the
// optional programs (when one is missing, they can be downloaded (a host is
// set) and variant "CFRc" is on).
void CountRelatedRuns();
// Tests replace the offer (null restores the dialog).
void LSetOptionalExtrasOffer(void (*offer)());
// After the window first shows: the thank-you page when a log-out quit
// turned launch at login on for it (which is turned off again).
void ShowThanksAtStart();
// At a log-out quit before the thank-you page was shown: launch at login
// on, so that the next login shows it.
void ArmThanksAtNextLogin();

// The survey's comment page: a comment longer than 10 bytes is sent to the
// report host; true when it was sent (answered 2xx).
bool SurveySubmitComment(const char* text);
// Posts the comment (percent-encoded) with the usage parameters.
int SendSurveyComment(const char* text);
// The like-it page.
void OpenLikeItPage();
