// The pieces of the MIME message: header words, the date, body lines,
// attachment types, Base64 lines and the boundary.
#include "net/mime_message.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstring>

#include <string>

namespace {

// The one-line form of the header text: words are joined by a blank and the first may use the full
// 75 characters, so the expected strings below need no folding.
std::string Encoded(const char* text) { return LEncodeMailHeaderText(text, " "); }

TEST(MimeMessageTest, HeaderText) {
  // "?", "_" and "=" stay as they are in a text that is printable ASCII throughout; line by line
  // below, the same characters turn into "=3F", "=5F" and "=3D" once one byte forces encoding.
  EXPECT_EQ(Encoded("Plain subject?_="), "Plain subject?_=");
  EXPECT_EQ(Encoded("Un café"), "=?utf-8?q?Un=20caf=C3=A9?=");
  // Control characters are always encoded, so no line can end in a header.
  EXPECT_EQ(Encoded("x\r\nBcc: y@z.org"), "=?utf-8?q?x=0D=0ABcc:=20y@z.org?=");
  EXPECT_EQ(Encoded("tab\there"), "=?utf-8?q?tab=09here?=");
  EXPECT_EQ(Encoded("é \"?_="), "=?utf-8?q?=C3=A9=20=22=3F=5F=3D?=");
}

// The bytes an encoded word carries.
std::string DecodeWord(const std::string& word) {
  EXPECT_EQ(word.rfind("=?utf-8?q?", 0), 0u) << word;
  EXPECT_EQ(word.substr(word.size() - 2), "?=") << word;
  std::string out;
  // The prefix "=?utf-8?q?" has 10 characters and the loop stops before the closing "?=". An
  // escape such as "=C3" gives the byte 195, and i moves three places in all.
  for (size_t i = 10; i + 2 < word.size(); ++i) {
    if (word[i] == '=') {
      out += char(std::stoi(word.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += word[i];
    }
  }
  return out;
}

// Long texts become several words of at most 75 characters, each holding
// whole UTF-8 characters; together they carry the text unchanged.
TEST(MimeMessageTest, LongHeaderTextIsSplitBetweenCharacters) {
  const std::string texts[] = {
      "Aufnahme über die Größe der Bildschirmaufnahme – Übersicht für März",
      "日本語の件名はとても長いのでいくつかの部分に分けなければなりません",
      "Emoji 😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀 end",
      std::string("caf\xC3") + "x" + std::string(80, 'y') + "\xE9",  // stray bytes stand alone
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    for (const char* separator : {" ", "\r\n "}) {
      // A first limit of 66 leaves 9 of 75 characters for a header name such as "Subject: ".
      const std::string out = LEncodeMailHeaderText(text.c_str(), separator, 66);
      std::string joined;
      size_t at = 0, words = 0;
      for (;;) {
        // Blanks, CR and LF inside a word are written as "=XX", so the separator can be found only
        // between words.
        const size_t next = out.find(separator, at);
        const std::string word = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        EXPECT_LE(word.size(), words == 0 ? 66u : 75u) << word;
        const std::string bytes = DecodeWord(word);
        // No word begins inside a character.
        if (!bytes.empty() && text.find("\xC3x") == std::string::npos) {
          // UTF-8 continuation bytes are 0x80 to 0xBF; masked with 0xC0 just these give 0x80.
          EXPECT_NE(static_cast<unsigned char>(bytes[0]) & 0xC0, 0x80) << word;
        }
        joined += bytes;
        ++words;
        if (next == std::string::npos) break;
        at = next + strlen(separator);
      }
      EXPECT_EQ(joined, text);
      EXPECT_GT(words, 1u);
      // Line ends must come from the folding separator alone, and must be there when it is used.
      EXPECT_EQ(out.find_first_of("\r\n") == std::string::npos, std::string(separator) == " ");
    }
  }
}

TEST(MimeMessageTest, MessageIdsAreUniqueAndNameTheSendersDomain) {
  const std::string a = LMailMakeMessageId("me@Example.org");
  const std::string b = LMailMakeMessageId("me@Example.org");
  EXPECT_NE(a, b);
  for (const std::string& id : {a, b}) {
    EXPECT_EQ(id.front(), '<');
    EXPECT_EQ(id.substr(id.size() - 13), "@Example.org>");
    // Without "<" and the 13 characters of "@Example.org>", 47 leaves at least 33 for the unique
    // part.
    EXPECT_GE(id.size(), 32u + 15u);
  }
  EXPECT_EQ(LMailMakeMessageId("").substr(LMailMakeMessageId("").find('@')), "@localhost>");
}

TEST(MimeMessageTest, DateInTheLocalZone) {
  const char* old = getenv("TZ");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  const struct {
    const char* zone;
    const char* date;
  } cases[] = {
      {"UTC0", "Sun, 13 Dec 2026 15:04:05 +0000"},
      {"EST5", "Sun, 13 Dec 2026 10:04:05 -0500"},
      {"IST-5:30", "Sun, 13 Dec 2026 20:34:05 +0530"},
  };
  // POSIX zone strings count hours west of Greenwich as positive, so "EST5" prints as -0500 and
  // "IST-5:30" as +0530.
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    char out[64];
    LFormatMailDate(out, 1797174245);  // 2026-12-13 15:04:05 UTC
    EXPECT_STREQ(out, c.date) << c.zone;
  }
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Makes the C library read the restored zone, so that later tests do not run in the last case's
  // zone.
  tzset();
}

std::string Lines(const std::string& body, bool dotStuff = true, const char* end = "\r\n") {
  std::string out;
  LMailBodyLines(out, body.c_str(), end, dotStuff);
  return out;
}

TEST(MimeMessageTest, BodyLines) {
  EXPECT_EQ(Lines(".\r\nx"), "..\r\nx");
  EXPECT_EQ(Lines("a\n.\nb"), "a\r\n..\r\nb");
  EXPECT_EQ(Lines("a\r.\rb\r\n"), "a\r\n..\r\nb\r\n");
  // Three line ends, as CR LF counts once: the empty lines must survive.
  EXPECT_EQ(Lines("a\n\n\r\n"), "a\r\n\r\n\r\n");
  EXPECT_EQ(Lines(".x\n.y", false, "\n"), ".x\n.y");
  EXPECT_EQ(Lines(""), "");
  // A line of 1000 characters without blanks: 700 and 300.
  EXPECT_EQ(Lines(std::string(1000, 'w')), std::string(700, 'w') + "\r\n" + std::string(300, 'w'));
  // With blanks: cut after the last blank of the first 700; a piece that
  // begins with "." is stuffed too.
  const std::string spaced = std::string(600, 'a') + " " + std::string(99, 'b') + "." + std::string(300, 'c');
  // The first 700 characters are 600 "a", the blank and 99 "b". The cut falls after the blank, so
  // the "." ends up inside the second piece and is not doubled.
  EXPECT_EQ(Lines(spaced), std::string(600, 'a') + " \r\n" + std::string(99, 'b') + "." + std::string(300, 'c'));
  // Here the blank is character 700, so the second piece starts with "." and gets another in
  // front.
  const std::string dotted = std::string(699, 'a') + " ." + std::string(10, 'c');
  EXPECT_EQ(Lines(dotted), std::string(699, 'a') + " \r\n.." + std::string(10, 'c'));
}

TEST(MimeMessageTest, AttachmentTypes) {
  EXPECT_STREQ(LMailAttachmentType("/x/a.WAV"), "audio/wav");
  EXPECT_STREQ(LMailAttachmentType("b.mp3"), "audio/mpeg");
  EXPECT_STREQ(LMailAttachmentType("c.mov"), "application/octet-stream");
  // A ".wav" in a folder's name must not count as the file's ending.
  EXPECT_STREQ(LMailAttachmentType("/x.wav/noext"), "application/octet-stream");
}

TEST(MimeMessageTest, Base64Lines) {
  std::string out;
  const std::string bytes(58, '\xff');
  LMailBase64Lines(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "\r\n");
  // 57 bytes fill a line of 76 characters; byte 58 alone becomes "/w==" on a second line, and each
  // line has its CR LF.
  ASSERT_EQ(out.size(), 76u + 2 + 4 + 2);
  EXPECT_EQ(out.substr(76, 2), "\r\n");
  EXPECT_EQ(out.substr(78), "/w==\r\n");
}

TEST(MimeMessageTest, BoundaryNotInTheBody) {
  EXPECT_EQ(LMailMakeBoundary("text"), kLMailBoundaryStart);
  const std::string body = std::string("x ") + kLMailBoundaryStart + " y";
  const std::string b = LMailMakeBoundary(body.c_str());
  EXPECT_GT(b.size(), strlen(kLMailBoundaryStart));
  EXPECT_EQ(body.find(b), std::string::npos);
  // Letters and digits need no quotes when the boundary stands as a header parameter.
  for (char c : b) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << b;
}

}  // namespace
