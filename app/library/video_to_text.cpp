/*
 * Turns the speech in a video into a text file with paragraphs. The command picks a video and a
 * free file name, then runs the task under a progress dialog. The task opens the sound, caches it,
 * has it recognised into timed pieces, numbers those by sentence and paragraph, and writes them
 * joined. Numbering relies on the pieces being in the order they were spoken, since each pause is
 * measured from the end of the piece before. Each stage hands a stop or failure back as its
 * result, and later stages run only after the earlier ones are done.
 */
#include "app/library/video_to_text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codecs/audio/cache_file_source.h"
#include "codecs/audio/speech_recognition.h"
#include "codecs/convert/video_conversion.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/os/os_utils.h"
#include "core/text/utf.h"
#include "core/threads/process_interface.h"
#include "gui/window/file_panels.h"
#include "gui/window/progress_dialog.h"
#include "media/sound/sound_cache.h"

namespace {

constexpr char kNoSound[] = "Video file has no sound source. Try again with a video file that includes an audio track.";

// Looks at the last byte only, so a piece ending in a blank or a closing quote after its full stop
// does not end the sentence.
bool EndsSentence(const std::string& text) {
  return !text.empty() && (text.back() == '.' || text.back() == '?' || text.back() == '!');
}

// write may take only part of the bytes, so the loop goes on from what was taken. An interrupted
// call is repeated; a return of 0 counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

class VideoToTextProgress : public LProgressDialog {
 public:
  VideoToTextProgress(const char* video, const char* text)
      : LProgressDialog("Video to Text"), m_video(video), m_text(text) {}
  unsigned RunTask() override { return unsigned(VideoToTextTask(*this, m_video, m_text, -1)); }

 private:
  // Both pointers are borrowed: the strings must outlive the dialog's run.
  const char* m_video;
  const char* m_text;
};

}  // namespace

// Taken by value because the list is sorted here; the caller's stays in spoken order.
int64_t TranscriptPauseThreshold(std::vector<int64_t> pauses) {
  if (pauses.size() < 2) return 2000;
  std::sort(pauses.begin(), pauses.end());
  const int64_t smallest = pauses.front(), largest = pauses.back();
  // Callers compare with "greater than", so returning the largest pause means no sentence opens a
  // paragraph: 1900, 2000, 2100 gives 2100. With 2100 and 2200 the result is 0 and each sentence
  // opens one.
  if (largest - smallest < 201) return smallest < 2001 ? largest : 0;
  const size_t n = pauses.size();
  return n % 2 ? pauses[n / 2] : (pauses[n / 2 - 1] + pauses[n / 2]) / 2;
}

// Works in two passes, because the threshold depends on all the pauses and is known only after the
// sentences have been found.
void NumberTranscriptSegments(std::vector<TranscriptSegment>& segments) {
  // Sentences, and the pause before each: the first entry is when the
  // speech starts.
  std::vector<int64_t> pauses;
  int32_t sentence = 0;
  bool starts = true;
  int64_t previousEnd = 0;
  for (TranscriptSegment& s : segments) {
    if (starts) pauses.push_back(pauses.empty() ? s.startMs : s.startMs - previousEnd);
    s.sentence = sentence;
    starts = EndsSentence(s.text);
    // Raised after the piece got its number, so the piece with the closing mark still belongs to
    // the sentence it ends.
    if (starts) sentence++;
    previousEnd = s.endMs;
  }
  const int64_t threshold = TranscriptPauseThreshold(pauses);
  int32_t paragraph = 0;
  previousEnd = 0;
  for (size_t i = 0; i < segments.size(); i++) {
    TranscriptSegment& s = segments[i];
    const bool newSentence = i == 0 || s.sentence != segments[i - 1].sentence;
    // Only a sentence's first piece can open a paragraph; a long gap inside a sentence does not.
    // For the first piece the pause is its start time, as in the list of pauses.
    if (newSentence && s.startMs - previousEnd > threshold) paragraph++;
    s.paragraph = paragraph;
    previousEnd = s.endMs;
  }
}

int RecognizeSpeechToParagraphs(LProcessInterface& job, const LSoundSource& source,
                                std::vector<TranscriptSegment>& segments) {
  segments.clear();
  if (source.IsNull() || source->GetError() != LSoundErrorNone) {
    job.SetError(kNoSound);
    return LProcessResultFailed;
  }
  SpeechRecognitionJob recogniser;
  recogniser.source = source;
  std::string text;
  recogniser.outputText = &text;
  const int result = recogniser.Run(job);
  if (result != LProcessResultDone) return result;
  for (const SpeechSegment& piece : recogniser.segments) {
    // substr throws when the offset lies beyond the text, so such pieces are dropped. A length
    // reaching past the end is merely cut there.
    if (piece.byteOffset < 0 || piece.byteLength < 0 || uint64_t(piece.byteOffset) > text.size()) continue;
    TranscriptSegment s;
    s.startMs = piece.startMs;
    s.endMs = piece.endMs;
    s.text = text.substr(size_t(piece.byteOffset), size_t(piece.byteLength));
    segments.push_back(std::move(s));
  }
  NumberTranscriptSegments(segments);
  job.SetProgress(1.0);
  return LProcessResultDone;
}

int VideoToTextTask(LProcessInterface& job, const char* videoPath, const char* textPath, int streamIndex) {
  LSoundSource sound;
  {
    LProcessInterfaceSubProcess opening(job, 0, 0.1);
    sound = OpenSoundOnly(&opening, videoPath, streamIndex);
    // Asked before the sound is checked, so that a cancelled opening is reported as stopped and
    // not as a video without sound.
    if (job.IsToStop()) return LProcessResultStopped;
    if (sound.IsNull() || sound->GetError() != LSoundErrorNone) {
      job.SetError(kNoSound);
      return LProcessResultFailed;
    }
    // The recogniser reads the sound a minute at a time: from the cache
    // rather than through the decoder again.
    const uint16_t slot = LSoundCache::Get().CacheSourceFile(opening, videoPath, sound, 0);
    if (job.IsToStop()) return LProcessResultStopped;
    LSoundSource cached;
    // The order matters: the slot is tested before it is opened, and the source is known not to be
    // null before its error is read.
    if (slot == kLSoundSlotUnavailable || OpenSoundCacheSlotSource(cached, slot).IsNull() ||
        cached->GetError() != LSoundErrorNone) {
      job.SetError("Failed to cache the video's sound source");
      return LProcessResultFailed;
    }
    sound = cached;
  }
  std::vector<TranscriptSegment> segments;
  {
    LProcessInterfaceSubProcess recognising(job, 0.1, 0.9);
    const int result = RecognizeSpeechToParagraphs(recognising, sound, segments);
    if (result != LProcessResultDone) return result;
  }
  // As the recordings' own files: a link at the text's name is not
  // followed (the folder may be one that other users can write).
  const int fd = LOpenOutputFile(textPath, O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
  if (fd < 0) {
    // Kept at once, as building the message may change errno.
    const int error = errno;
    job.SetError(("The text file cannot be written: " + LOutputFileErrorReason(textPath, error) + ".").c_str());
    return LProcessResultFailed;
  }
  flock(fd, LOCK_EX | LOCK_NB);
  // The recogniser's pieces do not carry the blank between them: a
  // paragraph's pieces are joined by one, paragraphs by a line feed.
  std::string out;
  int32_t paragraph = 0;
  bool first = true;
  for (const TranscriptSegment& s : segments) {
    // A new paragraph gets the line feed in place of the blank, so no line begins or ends with a
    // joining blank. Without segments the file is written empty and the task still succeeds.
    if (s.paragraph != paragraph) {
      out += '\n';
      paragraph = s.paragraph;
    } else if (!first) {
      out += ' ';
    }
    out += s.text;
    first = false;
  }
  const bool written = WriteAll(fd, out);
  close(fd);
  if (!written) {
    job.SetError("The text file cannot be written.");
    return LProcessResultFailed;
  }
  return LProcessResultDone;
}

std::string VideoToTextPath(const char* folder, const char* videoPath) {
  char name[260];
  LFile::_GetFileNameFromPath(name, videoPath ? videoPath : "");  // without its extension
  char cut[251];
  utf8strlcpy(cut, name, sizeof cut);
  const std::string base = std::string(folder ? folder : "") + "/";
  std::string path = base + cut + ".txt";
  // Counts up from 0 until a name is unused: with "clip.txt" and "clip (0).txt" present the result
  // is "clip (1).txt".
  for (int i = 0; LFileExists(path.c_str()); i++) path = base + cut + " (" + std::to_string(i) + ").txt";
  return path;
}

void VideoToTextFromFile(LWindowHandle parent) {
  char path[260] = {}, folder[260] = {};
  if (!LFileOpenDialog(
          parent, path, "Select Video File", folder,
          "Video Files\0*.264;*.3gp;*.asf;*.asx;*.avi;*.bik;*.dat;*.div;*.divx;*.dv;*.flc;*.flv;*.gif;*.m2t;"
          "*.m2ts;*.m4v;*.mjpeg;*.mkv;*.mov;*.mp4;*.mp4v;*.mpeg;*.mpg;*.mts;*.mtv;*.ogg;*.ogm;*.ogv;*.swf;"
          "*.ts;*.ts4;*.vob;*.webm;*.wmv;*.xvid;*.y4m;\0\0",
          nullptr, nullptr, nullptr))
    return;
  char caches[260];
  LFile::GetTempFolder(caches);
  const std::string text = VideoToTextPath(caches, path);
  VideoToTextProgress progress(path, text.c_str());
  // The text is opened only after a complete run; a stopped or failed one ends here.
  if (progress.Run(parent) != LProcessResultDone) return;
  LOpenWebPage(text.c_str());
}
