// The recording countdown's command queue: what the main window's files
// share of it besides MainDialog's members.
#pragma once

#include <cstdint>

// Replays the commands queued during the countdown (MainDialog::EndCountdown)
// once the recording the count started has its first picture.
inline constexpr int32_t kTimerReplayQueue = 92;
// A command line's pending command n waits in the countdown's queue as this
// id + n: above 16 bits, so "-command" cannot name it.
inline constexpr uint32_t kCmdQueuedCommandLine = 0x10000;
