/*
 * Wraps an MP3 sink so that the feed is written when the recording is closed. WriteRssFeed builds
 * the wrapper, Write passes samples through and copies back the MP3 sink's state, and the
 * destructor releases that sink, measures its file and stores the text from LRssFeedText. The
 * order matters because the enclosure's byte length is final only once the MP3 file is finished.
 */
#include "codecs/audio/rss_feed.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/output_file.h"
#include "codecs/audio/mp3_writer.h"
#include "codecs/audio/sound_file.h"
#include "core/files/file.h"

namespace {

// Works in one pass, so the "&" of an inserted entity is not escaped again. Quotes are replaced
// too because the result also goes into attribute values.
std::string EscapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A file name as one path segment of a URL: every byte but the unreserved
// characters (letters, digits, "-", ".", "_", "~") as %XX, so "&", "#",
// "?", blanks and "/" cannot change what the address names.
std::string EncodePathSegment(const char* name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep the shift below from giving a negative index; the bytes C3 A9 come out as
  // %C3%A9.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    const unsigned char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The MP3 writer, and the feed written once the MP3 file is complete.
class LRSSFeedWriter : public LSoundSinkBase {
 public:
  // The base class is initialised first, so it can still ask mp3 for its rate and channels before
  // the pointer is moved into m_mp3.
  LRSSFeedWriter(LSoundSink mp3, const char* feedPath, std::string rootURL)
      : LSoundSinkBase(mp3->GetSampleRate(), mp3->GetChannels()),
        m_mp3(std::move(mp3)),
        m_feedPath(feedPath),
        m_rootURL(std::move(rootURL)) {
    m_flags = m_mp3->GetFlags();
  }
  ~LRSSFeedWriter() override;

  void Write(const float* frames, int64_t count) override {
    m_mp3->Write(frames, count);
    // Mirrored after each write, so a refusal of the MP3 sink shows on this one too.
    m_framesWritten = m_mp3->GetFramesWritten();
    m_flags = m_mp3->GetFlags();
  }

 private:
  LSoundSink m_mp3;
  std::string m_feedPath, m_rootURL;
};

LRSSFeedWriter::~LRSSFeedWriter() {
  // The MP3 file is finished (its last frames flushed) before it is measured.
  m_mp3 = LSoundSink();
  char mp3Path[260];
  LFile::_ApplyNewFileExtension(mp3Path, m_feedPath.c_str(), ".mp3");
  struct stat st;
  const int64_t bytes = stat(mp3Path, &st) == 0 ? int64_t(st.st_size) : 0;
  const int fd = LOpenOutputFile(m_feedPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK, 0666);
  if (fd < 0) return;
  // The file is opened without O_TRUNC and emptied only under the exclusive lock, so a feed that
  // another process has locked keeps its content. LOCK_NB makes the destructor give up instead of
  // waiting.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && ftruncate(fd, 0) == 0) {
    const std::string text = LRssFeedText(m_feedPath.c_str(), m_rootURL, bytes);
    if (!LWriteFully(fd, text.data(), int64_t(text.size()))) {
      // A feed that did not fit is removed rather than left half written.
      unlink(m_feedPath.c_str());
    }
  }
  close(fd);
}

}  // namespace

std::string LRssFeedText(const char* feedPath, const std::string& rootURL, int64_t mp3Bytes) {
  char title[260], mp3Path[260], mp3Name[260];
  LFile::_GetFileNameFromPath(title, feedPath);
  LFile::_ApplyNewFileExtension(mp3Path, feedPath, ".mp3");
  LFile::_GetFileFromPath(mp3Name, mp3Path);
  std::string address = rootURL;
  // An empty root stays empty, which leaves the bare file name as a relative address.
  if (!address.empty() && address.back() != '/') address += '/';
  address += EncodePathSegment(mp3Name);
  const std::string t = EscapeXml(title);
  std::string s;
  s += "<?xml version=\"1.0\" ?>\r\n";
  s += "<rss version=\"2.0\">\r\n";
  s += "  <channel>\r\n";
  s += "      <title>" + t + "</title>\r\n";
  s += "      <description>" + t + "</description>\r\n";
  s += "      <link>" + EscapeXml(rootURL) + "</link>\r\n";
  s += "      <item>\r\n";
  s += "         <title>" + t + "</title>\r\n";
  s += "         <description>" + t + "</description>\r\n";
  // The name is percent-encoded before the whole address is escaped for XML; the second step is
  // there for characters such as "&" in the root URL.
  s += "         <enclosure url=\"" + EscapeXml(address) + "\" length=\"" + std::to_string(mp3Bytes) +
       "\" type=\"audio/mpeg\" />\r\n";
  s += "      </item>\r\n";
  s += "  </channel>\r\n";
  s += "</rss>\r\n";
  return s;
}

void WriteRssFeed(LSoundSink& out, const char* feedPath, const RssFeedSettings& settings, int sampleRate,
                  uchar channels) {
  char mp3Path[260];
  LFile::_ApplyNewFileExtension(mp3Path, feedPath, ".mp3");
  out =
      new LRSSFeedWriter(LMP3FileWriterCreate(mp3Path, settings.mp3, sampleRate, channels), feedPath, settings.rootURL);
}
