// The like/dislike survey: a two-page wizard that asks whether the user
// liked the program (the like-it page), takes a comment on dislike (posted
// to the report host) or is put off to the next exit. It is started by a
// one-time "LikeSurvey" start of the program with "-surveysched", which the
// thank-you page schedules through the scheduled-start back end that the
// application sets here.
#pragma once

#include <cstdint>
#include <functional>

// The one-time start of the program with "-surveysched" at launchTime
// (seconds since 1970), and its removal. Set by the application (its timer
// units); without them nothing is scheduled.
struct LSurveyAgent {
  std::function<bool(int64_t launchTime)> install;
  std::function<void()> remove;
};
void LSurveySetAgent(LSurveyAgent agent);
bool LSurveyInstallAgent(int64_t launchTime);
void LSurveyRemoveAgent();

// After the thank-you page with feature variant "FG5h": the survey start
// two days ahead or 45 seconds ahead (then "ShowSurveyNow" is set), at
// one second in 2 (in 10 for a build older than 21 days), else nothing.
void ScheduleSurveyAfterThanks();

// The survey's controls: the question page's text and its four answers,
// the comment page's field and note.
enum : int32_t {
  kLikeSurveyIntro = 111,
  kLikeSurveyLiked = 112,
  kLikeSurveyDisliked = 113,
  kLikeSurveyRunAgain = 114,
  kLikeSurveyNextTime = 115,
  kLikeSurveyComment = 202,
  kLikeSurveyCommentNote = 203,
};

// Runs the survey wizard (its agent removed first); true when the user
// asked to run the program now.
bool ShowLikeSurvey();

// Start-up with "-surveysched" among the arguments: 0 go on with the start
// (*dropFirstArgument when the survey asked to run the program), 1 end the
// process. Without "-surveysched": 0.
int SurveyScheduledStart(int argc, const char* const* argv, bool* dropFirstArgument);
