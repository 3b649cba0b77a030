// Video to text: the speech in a video's sound recognised and written to a
// text file, a paragraph break wherever the pause before a sentence is long
// for this speaker (longer than the median pause, or 2 s for a single
// sentence).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/window/window_types.h"
#include "media/sound/sound_source.h"

class LProcessInterface;

// One recognised piece of speech, in recognition order.
struct TranscriptSegment {
  int64_t startMs = 0, endMs = 0;
  std::string text;
  int32_t sentence = 0;   // from 0
  int32_t paragraph = 0;  // from 0
};

// The pause threshold of a list whose first entry is the first sentence's
// start and each further one the pause before a sentence: 2000 for fewer than
// two entries; when all lie within 200 ms of each other the largest (or 0
// when even the smallest is above 2000); otherwise the median (even counts:
// the two middle entries' sum halved, rounded down).
int64_t TranscriptPauseThreshold(std::vector<int64_t> pauses);

// Numbers the segments' sentences (a piece whose text ends in '.', '?' or
// '!' ends its sentence) and paragraphs (a sentence whose pause exceeds the
// threshold starts a new one).
void NumberTranscriptSegments(std::vector<TranscriptSegment>& segments);

// Runs the recogniser over the source and fills segments, numbered. 0 done,
// 1 stopped, 2 failed with the reason in the job's error text.
int RecognizeSpeechToParagraphs(LProcessInterface& job, const LSoundSource& source,
                                std::vector<TranscriptSegment>& segments);

// The whole tool's work: the video's sound (stream -1: the best one) cached,
// recognised and written to textPath, the pieces of a paragraph separated by
// a blank and the paragraphs by a line feed. 0 done, 1 stopped, 2 failed.
int VideoToTextTask(LProcessInterface& job, const char* videoPath, const char* textPath, int streamIndex);

// A text path in folder named after the video (its name without extension,
// cut to 250 bytes between characters, and ".txt"), or "name (0).txt",
// "name (1).txt" ... when that file exists.
std::string VideoToTextPath(const char* folder, const char* videoPath);

// The main window's command: a video chosen in the open panel, its text
// written in the caches folder under a progress dialog and opened in the
// desktop's text application.
void VideoToTextFromFile(LWindowHandle parent);
