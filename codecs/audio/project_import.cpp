/*
 * Imports an Audacity project file as one mono sound source. ImportAudacityProject walks the XML
 * from tracks down to block files, finds each block's file on disk and inserts it into a
 * LSoundSourceBlockTrack, which keeps a list of file parts and silent gaps. Samples are not loaded
 * at that point: Read opens a part's file when playback reaches it. Several usable tracks are
 * chained through MonoMean, and the caller gets the end of that chain.
 */
#include "codecs/audio/project_import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codecs/audio/au_file.h"
#include "core/files/file.h"
#include "core/text/xml.h"
#include "core/threads/process_interface.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_samples.h"

namespace {

// A name that stays inside its folder: not empty, no separator, no "..".
bool IsPlainName(const char* name) {
  // Two dots are refused anywhere in the name, so a harmless a..b is turned down too.
  return name && *name && !strchr(name, '/') && !strchr(name, '\\') && !strstr(name, "..");
}

// The mean of two mono sources at the first one's rate.
class MonoMean : public LSoundSourceBase {
 public:
  // A mean cannot exceed the larger of its two inputs, so the larger bound holds for the result.
  // Only the second source is converted; the first sets the rate and must already be mono.
  MonoMean(const LSoundSource& a, const LSoundSource& b)
      : LSoundSourceBase(a->GetSampleRate(), 1, std::max(a->GetPeakBound(), b->GetPeakBound())), m_a(a), m_b(b) {
    LSoundSourceConvertFormat(GetSampleRate(), 1, m_b);
  }
  void Read(float* out, int64_t frames) override {
    // A negative count is raised to 0 first, since as a size_t it would ask for an enormous
    // buffer.
    m_scratch.resize(size_t(std::max<int64_t>(frames, 0)));
    m_a->Read(out, frames);
    m_b->Read(m_scratch.data(), frames);
    for (int64_t i = 0; i < frames; i++) out[i] = (out[i] + m_scratch[size_t(i)]) * 0.5f;
  }
  // Read and SetPosition move both sources together, so the first one's position stands for both.
  int64_t GetPosition() override { return m_a->GetPosition(); }
  int64_t GetLength() override { return std::max(m_a->GetLength(), m_b->GetLength()); }
  void SetPosition(int64_t frame) override {
    m_a->SetPosition(frame);
    m_b->SetPosition(frame);
  }

 private:
  LSoundSource m_a, m_b;
  std::vector<float> m_scratch;
};

// The fallback covers a missing attribute only; text that is not a number gives 0 from atoi, so
// callers clamp the result.
int ParseInt(const LXMLElement& e, const char* attribute, int fallback) {
  const char* text = e.attributes.Lookup(attribute, nullptr);
  return text ? atoi(text) : fallback;
}

}  // namespace

LSoundSourceBlockTrack::LSoundSourceBlockTrack(int rate) : LSoundSourceBase(rate, 1, kLSoundPCM16Bound) {}

// Parts lie end to end and gaps are parts of their own with an empty path, so the sum is also the
// end position.
int64_t LSoundSourceBlockTrack::GetLength() {
  int64_t length = 0;
  for (const Part& p : m_parts) length += p.length;
  return length;
}

// Puts a block at a position and moves later parts back instead of overwriting them. Inserting 10
// frames at 40 into a single part of 100 leaves 40 from the old file, the 10 new ones and the old
// file's remaining 60 from offset 40, 110 in all.
void LSoundSourceBlockTrack::Insert(int64_t position, const std::string& blockPath, int64_t length) {
  if (length <= 0) return;
  // Inserting can shift the indexes, so the open source, which is remembered by part index, must
  // be dropped.
  m_open.Reset();
  m_openPart = SIZE_MAX;
  int64_t at = 0;
  size_t i = 0;
  for (; i < m_parts.size() && at + m_parts[i].length <= position; i++) at += m_parts[i].length;
  if (i == m_parts.size()) {
    // A block that starts after the end gets silence in front of it: at 150 in a track of 100
    // frames, a gap of 50 is added first.
    if (position > at) m_parts.push_back({"", 0, position - at});
    m_parts.push_back({blockPath, 0, length});
    return;
  }
  if (position > at) {
    // Split the part that spans the position.
    Part tail = m_parts[i];
    const int64_t head = position - at;
    m_parts[i].length = head;
    // Silence has no file to be offset into, so its tail stays at 0.
    tail.offset += tail.path.empty() ? 0 : head;
    tail.length -= head;
    m_parts.insert(m_parts.begin() + long(i) + 1, tail);
    i++;
  }
  m_parts.insert(m_parts.begin() + long(i), Part{blockPath, 0, length});
}

// Keeps one part open at a time, so that successive reads within it do not open the file again. A
// failed open is remembered too, and the caller must check the error. Conversion to the track's
// rate makes positions in the source count the same frames as the part's offset and length.
LSoundSource& LSoundSourceBlockTrack::OpenPart(size_t index) {
  if (m_openPart != index) {
    m_openPart = index;
    OpenAuSoundFile(m_open, m_parts[index].path.c_str());
    if (m_open->GetError() == LSoundErrorNone) LSoundSourceConvertFormat(GetSampleRate(), 1, m_open);
  }
  return m_open;
}

void LSoundSourceBlockTrack::Read(float* out, int64_t frames) {
  if (frames <= 0) return;
  int64_t position = m_position;
  // The position moves by the full request, even where silence is delivered before the start or
  // after the end.
  m_position += frames;
  if (position < 0) {
    // At position -30 a request for 100 frames gives 30 of silence, then 70 from the start of the
    // track.
    const int64_t n = std::min(frames, -position);
    std::fill(out, out + n, 0.0f);
    out += n;
    frames -= n;
    position += n;
  }
  int64_t at = 0;
  size_t i = 0;
  for (; i < m_parts.size() && at + m_parts[i].length <= position; i++) at += m_parts[i].length;
  for (; frames > 0 && i < m_parts.size(); i++) {
    const Part& part = m_parts[i];
    // Not zero only for the first part read; each later part is entered at its beginning.
    const int64_t within = position - at;
    const int64_t n = std::min(frames, part.length - within);
    if (part.path.empty()) {
      std::fill(out, out + n, 0.0f);
    } else {
      LSoundSource& source = OpenPart(i);
      if (source->GetError() != LSoundErrorNone) {
        std::fill(out, out + n, 0.0f);
      } else {
        // Sequential reads find the source already in place, so a seek happens only after a jump
        // or on entering a part elsewhere than at its file's start.
        if (source->GetPosition() != part.offset + within) source->SetPosition(part.offset + within);
        source->Read(out, n);
      }
    }
    out += n;
    frames -= n;
    position += n;
    at += part.length;
  }
  std::fill(out, out + frames, 0.0f);
}

// The result is left empty if the document cannot be loaded, has no project element or the job is
// stopped. A project name that could lead out of the folder gives a null source with a format
// error instead.
LSoundSource& ImportAudacityProject(LSoundSource& out, LProcessInterface* job, const char* path) {
  out.Reset();
  LXMLDocument document;
  LProcessInterfaceVoid quiet;
  char error[260] = {};
  if (document.LoadFromFile(quiet, path, error) != 0) return out;
  const LXMLElement* project = document.GetElement("project");
  if (!project) return out;
  const char* projectName = project->attributes.Lookup("projname", "");
  if (*projectName && !IsPlainName(projectName)) return out = LSoundSourceNull::Create(LSoundErrorFormat);
  char folder[260], dataFolder[260];
  LFile::_GetFolderFromPath(folder, path);
  LFile::_MakeFilePath(dataFolder, folder, projectName, "");
  if (job) job->SetProgressIndeterminateOn();

  LSoundSource result;
  bool any = false;
  for (LXMLElement::ConstNamedElementIterator track(*project, "wavetrack"); track; track.Next()) {
    const int rate = std::max(1, ParseInt(*track.Get(), "rate", 44100));
    auto* blocks = new LSoundSourceBlockTrack(rate);
    // The handle holds the track while the raw pointer is used to fill it. The pointer is not used
    // again once the handle may have been replaced below.
    LSoundSource trackSource(blocks);
    for (LXMLElement::ConstNamedElementIterator clip(*track.Get(), "waveclip"); clip; clip.Next())
      for (LXMLElement::ConstNamedElementIterator sequence(*clip.Get(), "sequence"); sequence; sequence.Next())
        for (LXMLElement::ConstNamedElementIterator block(*sequence.Get(), "waveblock"); block; block.Next()) {
          const int64_t start = std::max(0, ParseInt(*block.Get(), "start", 0));
          for (LXMLElement::ConstNamedElementIterator file(*block.Get(), "simpleblockfile"); file; file.Next()) {
            if (job && job->IsToStop()) {
              job->SetProgressIndeterminateOff();
              out.Reset();
              return out;
            }
            const char* name = file->attributes.Lookup("filename", "");
            if (!IsPlainName(name)) continue;
            unsigned a = 0, b = 0;
            // The folders come from the name's hex digits: e0102abc.au gives 1 and 2, hence
            // e01/d02. A name that does not fit the pattern falls back to e00/d00.
            if (sscanf(name, "e%2x%2x", &a, &b) < 1) a = b = 0;
            char sub[64], blockFolder[260], blockPath[260];
            snprintf(sub, sizeof sub, "e%02x/d%02x", a & 0xFF, b & 0xFF);
            LFile::_MakeFilePath(blockFolder, dataFolder, sub, "");
            LFile::_MakeFilePath(blockPath, blockFolder, name, "");
            LSoundSource au;
            OpenAuSoundFile(au, blockPath);
            // An unreadable block is left out; if a later block starts beyond the track's end,
            // Insert fills the gap with silence.
            if (au->GetError() != LSoundErrorNone) continue;
            // The block's length at the track's rate.
            const int64_t length = au->GetLength() * rate / std::max(1, au->GetSampleRate());
            blocks->Insert(start, blockPath, length);
          }
        }
    if (blocks->IsEmpty()) trackSource = LSoundSourceNull::Create(LSoundErrorEmpty);
    // A usable track replaces an earlier error, and an empty track never displaces usable sound.
    // The error therefore survives only if no track has any blocks.
    if (!any || result->GetError() != LSoundErrorNone)
      result = trackSource;
    else if (trackSource->GetError() == LSoundErrorNone)
      result = LSoundSource(new MonoMean(result, trackSource));
    any = true;
  }
  if (job) job->SetProgressIndeterminateOff();
  return out = result;
}
