// Process-wide pieces of the application's shell: the start flags, bringing
// the application to the front, and the places where the application
// services (installation bookkeeping, version check, survey, push messages,
// about box) join the start-up.
#pragma once

#include <cstddef>
#include <string>

class LWindow;
class MainDialog;

// This start came from a scheduled launch ("-scheduled_launch" first, or
// "-surveysched" anywhere).
bool IsStartedBySchedule();
void SetStartedBySchedule();
// At least one argument and the first is "-sevendays" or "-surveysched".
bool IsPromptLaunch();

// Shows the application's windows again when it was hidden, then makes the
// main window the active one.
void LActivateApplication();

// The maker's web page of a help or service command (9005 to 9014, the
// suggestion page) as a URL on the company's web host ("Services"), empty
// when no host is set.
std::string LMakerPageUrl(const char* page, const char* query);
// Percent-encodes every byte but letters and digits ("%" and two upper-case
// hex digits) into at most limit - 1 characters, stopping before an escape
// that would not fit.
std::string LEncodeSuggestionText(const char* text, size_t limit = 260);

// The application services' steps at their places in the start-up
// (app/services first_run.h and version_check.h).
bool FirstRunInstall();
bool VersionCheckAtStartup(bool osCheckRequired);
// True when this start only served the survey (the process then ends).
bool SurveyLaunchCheck();
// The survey's one-time start as a timer unit "LikeSurvey".
void InstallSurveyAgent();
void StartPushNotificationClient(MainDialog* window);
void StopPushNotificationClient();
void ShowAboutBox(LWindow* owner);
