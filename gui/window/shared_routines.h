// Small routines other parts of the program call: a job context for one
// step of a longer operation, the run lock of the crash and hang detection,
// Base64 lines of e-mail attachments, the
// audio writer's channel-layout tags and bit rate, and the progress dialog
// that installs and starts one of our related programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/os/run_lock.h"
#include "core/threads/process_interface.h"
#include "core/threads/process_interface_sub_range.h"
#include "gui/window/progress_dialog.h"

// The process's lock: takes it at start-up (the question about the last
// run belongs to the caller: the answer is returned).
int LDebugHangDetectorInit(LWindowHandle view);
LDebugRunLock& LDebugGetRunLock();

// Writes the bytes as Base64 lines of at most 76 characters, each ended by
// CR LF. 0 written, 2 a write failed (a full disk).
[[nodiscard]] int Base64WriteLinesToFile(void* context, FILE* file, const void* data, size_t length);

char* SetOggDecoderComponentName(char* name);

// Channel-layout tags: the layout number shifted left by 16, or-ed with the
// channel count; 0xFFFF0000 for an unknown layout.
constexpr uint32_t kLAudioChannelLayoutUnknown = 0xFFFF0000u;
uint32_t AudioWriterChannelLayoutTag(uint8_t channels);
uint32_t AudioWriterAACChannelLayoutTag(uint8_t channels);
// Bits per second from the settings record's 16-bit kbit/s value (after
// its first two bytes), halved per channel and multiplied by channels.
int AudioWriterBitRate(uint32_t formatId, uint32_t sampleRate, int channels, const void* settings);

// The program to run: its name, argument text, referral code and whether
// to wait for it.
struct LRelatedProgramRequest {
  const char* programName = nullptr;
  const char* arguments = nullptr;
  const char* referral = nullptr;
  bool wait = false;
};

// The installer of a related program that is missing: 0 installed, other
// codes its failure. The program installs it; without one the program
// counts as "not available" (2).
using LRelatedProgramInstaller = int (*)(LProcessInterface& job, const LRelatedProgramRequest& request);
void LRelatedProgramSetInstaller(LRelatedProgramInstaller installer);
// The product name of a program name (unchanged when not in the table).
using LRelatedProgramNameMapper = const char* (*)(const char* programName);
void LRelatedProgramSetNameMapper(LRelatedProgramNameMapper mapper);

class LRelatedProgramProgressDialog : public LProgressDialog {
 public:
  LRelatedProgramProgressDialog(const char* title, const LRelatedProgramRequest* r)
      : LProgressDialog(title), request(r) {}
  // Installs the program when missing, then starts it with an argument
  // vector. result: 0 started (and, when asked, waited for), the
  // installer's code, or 2 when it could not be started.
  unsigned RunTask() override;
  int32_t result = 2;
  const LRelatedProgramRequest* request;
};

// Frees every item of a related program's task list; the head is left null.
struct LRelatedProgramTaskItem {
  LRelatedProgramTaskItem* next = nullptr;
  const void* taskRow = nullptr;
  const void* programRow = nullptr;
};
void DeleteRelatedProgramTaskEntries(LRelatedProgramTaskItem** head);
