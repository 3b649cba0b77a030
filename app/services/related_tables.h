// The maker's family of programs as the related-programs dialog shows it:
// one row per program (its short name, title, page and description) and
// the tasks each program serves, grouped by category. Tests set their own
// rows; null restores the built-in ones.
#pragma once

struct LRelatedProgramInfo {
  const char* shortName;
  const char* title;
  const char* installerStem;
  // "+page" lies on the main web host, any other on the company web host.
  const char* webPage;
  int number;
  const char* description;
};

struct LRelatedTask {
  const char* category;
  const char* programShortName;
  const char* taskText;
  int flags;
};

void LRelatedTablesSet(const LRelatedProgramInfo* programs, int programCount, const LRelatedTask* tasks, int taskCount);
int LRelatedProgramInfoCount();
const LRelatedProgramInfo& LRelatedProgramInfoAt(int index);
int LRelatedTaskCount();
const LRelatedTask& LRelatedTaskAt(int index);
// The first row whose short name equals name (case-insensitive); null
// when there is none.
const LRelatedProgramInfo* LRelatedProgramInfoFind(const char* name);
// This program's own short name and the transcription program's, whose
// presence decides whether the dictation tasks are offered.
inline constexpr const char* kLRelatedOwnProgram = "Movra";
inline constexpr const char* kLRelatedTranscriptionProgram = "Scribra";
