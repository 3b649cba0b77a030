/*
 * Cuts the sound into windows, has the recogniser component transcribe each one from a temporary
 * wav file, and joins the results into one text with timed segments. Run drives it all: it opens
 * and converts the source, then for each window writes the file, reads the child's output, and
 * passes it through ParseWords and StoreSegments. Word positions are counted in characters until
 * StoreSegments turns them into bytes of the output text, so that text must already hold the
 * window's words when it is called.
 */
#include "codecs/audio/speech_recognition.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "codecs/audio/audio_open.h"
#include "codecs/audio/component_process.h"
#include "codecs/audio/wav_file.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "core/threads/process_interface.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_filter.h"
#include "media/sound/sound_samples.h"

namespace {

// The recogniser listens to 16 kHz mono.
constexpr int kRecognizerRate = 16000;
// Also the size in floats of Run's read buffer, which is enough because the converted sound has
// one channel.
constexpr int64_t kReadFrames = 8192;

// UTF-8 byte index of a character index.
int64_t ByteIndex(const std::string& text, int64_t chars, int64_t fromByte = 0) {
  // The result is relative to fromByte, so the same function gives an offset (from 0) or a byte
  // length (from a segment's start). A count beyond the text stops at its end.
  size_t i = size_t(fromByte);
  for (int64_t c = 0; c < chars && i < text.size(); c++) {
    i++;
    while (i < text.size() && (uint8_t(text[i]) & 0xC0) == 0x80) i++;
  }
  return int64_t(i) - fromByte;
}

int64_t CharCount(const std::string& text) {
  int64_t n = 0;
  // Continuation bytes (10xxxxxx) are not counted, so a two-byte letter adds one.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Words and times from the recogniser's "word start end probability"
// lines; fillers and silences are left out.
std::string ParseWords(const std::string& output, std::vector<LRecognizedSegment>& words) {
  std::string text;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string word;
    double start, end, probability;
    // Lines without a word and three numbers are no word entries and are passed over.
    if (!(fields >> word >> start >> end >> probability)) continue;
    if (word.empty() || word[0] == '<' || word[0] == '[' || word[0] == '+') continue;
    // A pronunciation variant such as "read(2)" is stored as "read".
    const size_t alternative = word.find('(');
    if (alternative != std::string::npos) word.erase(alternative);
    // The blank goes in before charStart is taken, so the position is that of the word itself: in
    // "hello world" the second word starts at 6.
    if (!text.empty()) text += ' ';
    LRecognizedSegment s;
    s.charStart = CharCount(text);
    s.charLength = CharCount(word);
    s.timestamp = start;
    s.duration = std::max(0.0, end - start);
    words.push_back(s);
    text += word;
  }
  return text;
}

}  // namespace

SpeechRecognitionJob::SpeechRecognitionJob() {
  char text[260];
  _LUserSettingGetString("SpeechCommand", "Speaker", "", text);
  speaker = text;
  engine = LUserSettingGetInt("SpeechCommand", "Engine", 0);
}

void SpeechRecognitionJob::GetText(std::string& out) {
  if (!outputText)
    out.clear();
  else if (&out != outputText)
    out = *outputText;
}

void SpeechRecognitionJob::OnTextWindow(const std::string&, int64_t, int64_t) {}

void SpeechRecognitionJob::StoreSegments(const std::vector<LRecognizedSegment>& list, int64_t windowStartMs,
                                         int64_t charOffset) {
  // Each round takes one group, [first, end). The 0.5 s limit is measured from the start of one
  // word to the start of the next, so a word's own length counts towards it.
  for (size_t first = 0; first < list.size();) {
    size_t end = first + 1;
    while (end < list.size() && end - first < 4 && list[end].timestamp - list[end - 1].timestamp <= 0.5) end++;
    SpeechSegment s;
    s.startMs = windowStartMs + int64_t(list[first].timestamp * 1000);
    s.endMs = s.startMs;
    // The end is the start plus the words' durations, without the pauses between them: two words
    // of 100 ms starting 400 ms apart give 200 ms.
    for (size_t i = first; i < end; i++) s.endMs += int64_t(list[i].duration * 1000);
    const int64_t charStart = charOffset + list[first].charStart;
    int64_t charLength = list[first].charLength;
    // Each step adds the distance between the ends of neighbouring words, which takes in the blank
    // between them: "a b" is 1 + (3 - 1) = 3 characters.
    for (size_t i = first + 1; i < end; i++)
      charLength += (list[i].charStart + list[i].charLength) - (list[i - 1].charStart + list[i - 1].charLength);
    if (charLength != 0 && outputText) {
      s.byteOffset = ByteIndex(*outputText, charStart);
      s.byteLength = ByteIndex(*outputText, charLength, s.byteOffset);
      segments.push_back(s);
    }
    first = end;
  }
}

int SpeechRecognitionJob::Run(LProcessInterface& job) {
  if (job.IsToStop()) return LProcessResultStopped;
  const std::string recognizer = LComponentGetPath("speechrecognizer");
  if (recognizer.empty()) {
    job.SetError("Speech recognition component does not exist.");
    return LProcessResultFailed;
  }
  if (locale != "en-US" && locale != "en_US" && locale != "en") {
    job.SetError("Speech recognizer is currently not available for this language.");
    return LProcessResultFailed;
  }
  if (!audioFilePath.empty()) {
    // The opener works on a nested interface; its stop result is passed on, while other failures
    // get the fixed text below.
    LProcessInterfaceNested nested(&job);
    const int opened = ProcessAudioOpen(source, audioFilePath.c_str(), &nested, false, nullptr);
    if (opened == LProcessResultStopped) return opened;
    if (opened != LProcessResultDone) {
      job.SetStatus("Failed to open wav file", 0);
      job.SetStatus(audioFilePath.c_str(), 1);
      job.SetError("Failed to open wav file");
      return LProcessResultFailed;
    }
  }
  const bool haveSource = source->GetError() == LSoundErrorNone;
  // The filters and the converter are wrapped around a second handle, so the member source still
  // refers to the unfiltered sound.
  LSoundSource input = source;
  if (haveSource) {
    input = LSoundSource(new LSoundSourceLowPass(input, 4000));
    input = LSoundSource(new LSoundSourceHighPass(input, 200, 100));
    LSoundSourceConvertFormat(kRecognizerRate, 1, input);
  }
  job.SetProgressIndeterminateOff();

  char folder[260];
  LFile::GetTempFolder(folder);
  std::string wav = std::string(folder) + "/0XXXXXX.wav";
  // The 4 is the length of ".wav", which mkstemps leaves in place behind the six replaced
  // characters. Only the name is needed, so the descriptor is closed, and each window writes to
  // the same path again.
  const int fd = mkstemps(wav.data(), 4);
  if (fd < 0) {
    job.SetError("Failed to initialize the speech recognition service.");
    return LProcessResultFailed;
  }
  close(fd);

  std::string earlier;
  int64_t charOffset = 0;
  // Taken after the conversion, so it counts 16 kHz frames like the positions and window ends
  // below.
  const int64_t total = haveSource ? input->GetLength() : 0;
  std::vector<float> block(kReadFrames);
  int result = LProcessResultDone;
  for (unsigned long minute = 1;; minute++) {
    const int64_t windowStart = int64_t(minute - 1) * windowMs;
    job.SetStatusF(0, "Starting for minute %lu.", minute);
    // The window's sound as the recogniser's input file.
    {
      // The inner scope releases the sink before the child is started on the file.
      LSoundSink sink;
      CreateWavPcmSink(sink, wav.c_str(), kRecognizerRate, 1, 16);
      if (haveSource) {
        const int64_t end = std::min(LMillisecondsToSamples(windowStart + windowMs, kRecognizerRate), total);
        // Reading goes on from where the last window stopped. A first window of 2000 ms ends at
        // frame 32000 and is read as three blocks of 8192 and one of 7424.
        for (int64_t left; (left = end - input->GetPosition()) > 0;) {
          const int64_t n = std::min(left, kReadFrames);
          input->Read(block.data(), n);
          sink->Write(block.data(), n);
        }
      }
    }
    LChildProcess child;
    if (!child.Start({recognizer, "-infile", wav, "-time", "yes", "-logfn", "/dev/null"}, LChildProcess::PipeOutput)) {
      job.SetError("Failed to initialize the speech recognition service.");
      result = LProcessResultFailed;
      // Leaving by break rather than return lets the temporary file be removed below.
      break;
    }
    std::string output;
    char chunk[4096];
    bool stopped = false;
    // The output is read to its end before Wait, since a child blocked on a full pipe would not
    // exit.
    for (ssize_t n; (n = child.Read(chunk, sizeof chunk)) > 0;) {
      output.append(chunk, size_t(n));
      if (job.IsToStop()) {
        stopped = true;
        break;
      }
    }
    if (stopped || job.IsToStop()) {
      child.Kill();
      result = LProcessResultStopped;
      break;
    }
    child.Wait();
    std::vector<LRecognizedSegment> words;
    const std::string text = ParseWords(output, words);
    if (outputText) {
      // Windows are joined with a blank so that their words stay apart.
      const bool blank = !earlier.empty() && !text.empty();
      *outputText = blank ? earlier + " " + text : earlier + text;
      // Counts the joining blank too, so that a segment begins at its first word: after 11 earlier
      // characters the new text starts at 12.
      charOffset = CharCount(earlier) + (blank ? 1 : 0);
      StoreSegments(words, windowStart, charOffset);
      job.SetStatusF(0, "Completed for minute %lu.", minute);
      const int64_t chars = CharCount(*outputText);
      // Shows the last 50 characters; going through ByteIndex keeps the cut off the middle of a
      // UTF-8 character.
      job.SetStatusF(1, "... %s", outputText->c_str() + ByteIndex(*outputText, std::max<int64_t>(0, chars - 50)));
    }
    if (windowHook && !words.empty()) {
      const LRecognizedSegment& first = words.front();
      const LRecognizedSegment& last = words.back();
      // Runs from the first word's start to the last word's end: words at 0.5 s and 1.5 s, the
      // last 0.25 s long, give 1250 ms. Windows without words are not reported.
      OnTextWindow(text, windowStart + int64_t(first.timestamp * 1000),
                   int64_t(last.timestamp * 1000) + int64_t(last.duration * 1000) - int64_t(first.timestamp * 1000));
    }
    // Without a usable source the loop ends here after a single window with no sound.
    if (!haveSource || input->GetPosition() >= total) {
      job.SetProgress(1.0);
      job.SetStatus("Speech recognition finished successfully.", 0);
      job.SetStatus("", 1);
      break;
    }
    job.SetProgress(double(input->GetPosition()) / double(std::max<int64_t>(total, 1)));
    // What the next window's text is appended to; the output text is rebuilt from it each time.
    if (outputText) earlier = *outputText;
  }
  unlink(wav.c_str());
  return result;
}
