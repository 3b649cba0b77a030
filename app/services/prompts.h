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

// The survey's comment page: a comment longer than 10 bytes is sent to the
// report host; true when it was sent (answered 2xx).
bool SurveySubmitComment(const char* text);
// Posts the comment (percent-encoded) with the usage parameters.
int SendSurveyComment(const char* text);
// The like-it page.
void OpenLikeItPage();
