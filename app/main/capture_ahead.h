// The capture of a recording asked for at start ("movra -record"), started
// before the toolkit and the main window are made; and the same for a
// command that reaches the running program.
//
// The process that becomes the instance opens the screen capture of the
// recording its own command line asks for right away and keeps grabbing
// into a queue (media/video/started_capture.h). The main window's start of
// that recording hands it to the recorder, whose capture thread takes it
// over: the recording begins at the command, not once the window stands. A
// start that asks the user something first, or does not come to record,
// ends it unused; so does a start whose capture turns out to grab something
// else.
#pragma once

#include <memory>

class LStartedCapture;

// Whether the arguments (argv[0] the program) ask for a recording at once
// and for nothing else that could come before it or change what it grabs:
// "-record" or "-resume", with at most "-file", "-format", "-sound",
// "-videodir" and "-text" and their values beside them.
bool MovraArgumentsRecordAtOnce(int argc, const char* const* argv);

// Starts the capture of the recording the arguments ask for, when the stored
// settings start it without a question or a countdown first (the screen in
// screen mode, no countdown, no interrupted recording to repair, neither the
// computer's sound nor a separate webcam file, no followed pointer, window or
// zoom). questionFirst: the start asks something before the window.
void MovraStartCaptureAhead(int argc, const char* const* argv, bool questionFirst);
// The same for a command that reaches the running program (a later start's,
// the command socket's) while it waits ready: argv[0] is the sender. The
// sound kept ready stays open; the caller ends a capture the command's start
// did not take (MovraEndCaptureAhead).
void MovraStartCaptureAheadOfCommand(int argc, const char* const* argv);

// Keeps the sound inputs of the next recording open and delivering while the
// program waits ready (media/sound/ready_sound.h): the recording sound of a
// screen or network-camera recording with sound capture on; none otherwise.
void MovraKeepRecordingSoundReady();

// Whether a capture started ahead waits for its recording.
bool MovraIsCaptureAhead();
// The capture started ahead (null: none, or it was ended).
std::unique_ptr<LStartedCapture> MovraTakeCaptureAhead();
// Ends a capture started ahead that no recording took.
void MovraEndCaptureAhead();
