/*
 * Checks string helpers for paths, wildcards, file types and sizes by running rows of inputs
 * against expected results. The path splitters and builders write a terminated string into a
 * 260-byte buffer supplied by the caller, so a result holds at most 259 bytes and longer input is
 * cut. The tests share no state and can run in any order. The shell test also starts a child
 * process through popen, and the existence test asks the real file system about /tmp.
 */
#include "core/files/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using PathFunction = void (*)(char*, const char*);

// Adapts the output-buffer style to a returned string so that a table row fits one EXPECT_EQ. The
// conversion on return stops at the first null byte, so f must terminate what it writes.
std::string Apply(PathFunction f, const char* path) {
  char out[260];
  f(out, path);
  return out;
}

// Both slash kinds separate parts, and a dot inside a folder name starts no extension, as
// dir.d/file shows. In these rows a separator at index 0 or 1 does not end the base folder: a/b
// comes back whole while ab/c gives ab. A file name that starts with its last dot is both the
// extension and the name, so .profile appears in both columns.
TEST(FilePath, TakingPathsApart) {
  struct Case {
    const char* path;
    const char* folder;
    const char* base;
    const char* file;
    const char* ext;
    const char* name;
  } cases[] = {
      {"/Users/me/a.txt", "/Users/me", "/Users", "a.txt", ".txt", "a"},
      {"/file", "/", "/file", "file", "", "file"},
      {"\\file", "", "\\file", "file", "", "file"},
      {"file.tar.gz", "", "file.tar.gz", "file.tar.gz", ".gz", "file.tar"},
      {"dir/.profile", "dir", "dir", ".profile", ".profile", ".profile"},
      {"ab/c", "ab", "ab", "c", "", "c"},
      {"a/b", "a", "a/b", "b", "", "b"},
      {"C:\\dir\\x.wav", "C:\\dir", "C:", "x.wav", ".wav", "x"},
      {"dir.d/file", "dir.d", "dir.d", "file", "", "file"},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Apply(LFile::_GetFolderFromPath, c.path), c.folder) << c.path;
    EXPECT_EQ(Apply(LFile::_GetBaseFolderFromPath, c.path), c.base) << c.path;
    EXPECT_EQ(Apply(LFile::_GetFileFromPath, c.path), c.file) << c.path;
    EXPECT_EQ(Apply(LFile::_GetFileExtensionFromPath, c.path), c.ext) << c.path;
    EXPECT_EQ(Apply(LFile::_GetFileNameFromPath, c.path), c.name) << c.path;
  }
}

// The cut applies to the joined result. A folder of 300 characters keeps 258 and its separator,
// which fills all 259 places and leaves none for the name or extension; with /folder it is the
// name that gets cut.
TEST(FilePath, LongPathsAreCutTo259) {
  std::string longName(300, 'n');
  char out[260];
  LFile::_GetFileFromPath(out, ("/x/" + longName).c_str());
  EXPECT_EQ(std::string(out), longName.substr(0, 259));
  LFile::_MakeFilePath(out, std::string(300, 'f').c_str(), "name", ".ext");
  EXPECT_EQ(std::string(out), std::string(258, 'f') + "/");
  LFile::_MakeFilePath(out, "/folder", longName.c_str(), ".ext");
  EXPECT_EQ(strlen(out), 259u);
}

TEST(FilePath, Joining) {
  struct Case { const char* folder; const char* name; const char* ext; const char* out; } cases[] = {
      {"", "a", ".b", "a.b"},
      {"x/", "a", "", "x/a"},
      {"x\\", "a", "", "x\\a"},
      {"/tmp", "clip", ".mp4", "/tmp/clip.mp4"},
  };
  for (const Case& c : cases) {
    char out[260];
    LFile::_MakeFilePath(out, c.folder, c.name, c.ext);
    EXPECT_STREQ(out, c.out);
  }
  // The output may be the folder buffer itself.
  char buffer[260] = "/var/data";
  LFile::_MakeFilePath(buffer, buffer, "f", ".x");
  EXPECT_STREQ(buffer, "/var/data/f.x");
  // The name part is built from a printf-style format; the precision in %.2d pads with zeros, so 7
  // becomes 07.
  LFile::MakeFilePathF(buffer, "/logs", "%.4d-%.2d %s", 2024, 7, "Log.txt");
  EXPECT_STREQ(buffer, "/logs/2024-07 Log.txt");
}

// The last dot after the last separator is replaced, so /a.b/c gains .x instead of losing part of
// its folder. An empty extension just removes the old one, which turns a.tar.gz into a.tar. A dot
// at the very start of the path is kept as part of the name, but one directly after a separator
// counts as the extension.
TEST(FilePath, NewExtension) {
  struct Case { const char* path; const char* ext; const char* out; } cases[] = {
      {"Temp3.wav", ".lck", "Temp3.lck"},
      {"/a.b/c", ".x", "/a.b/c.x"},
      {".profile", ".x", ".profile.x"},
      {"dir/.profile", ".x", "dir/.x"},
      {"/tmp/a.tar.gz", "", "/tmp/a.tar"},
      {"", ".x", ".x"},
      {"noext", ".x", "noext.x"},
  };
  for (const Case& c : cases) {
    char out[260];
    LFile::_ApplyNewFileExtension(out, c.path, c.ext);
    EXPECT_STREQ(out, c.out) << c.path;
  }
}

// Leading ./ and ../ steps are taken one after another: ./.././y drops a dot step, goes from
// /Users/me/docs up to /Users/me, drops another dot step and appends y. A path starting with a
// slash or a drive letter and colon ignores the base. The base a has no parent to go up to, so its
// ../ stays in the result.
TEST(FilePath, AbsolutePaths) {
  struct Case { const char* base; const char* path; const char* ext; const char* out; } cases[] = {
      {"/Users/me/docs", "../x.txt", "", "/Users/me/x.txt"},
      {"/a/b", "../x.txt", "", "x.txt"},
      {"/Users/me/docs", "./x", ".txt", "/Users/me/docs/x.txt"},
      {"/Users/me/docs", "./.././y", "", "/Users/me/y"},
      {"/Users/me/docs", "/abs/p", "", "/abs/p"},
      {"/Users/me/docs", "C:x/y", "", "C:x/y"},
      {"/base", "rel/p", ".e", "/base/rel/p.e"},
      {"a", "../x", "", "a/../x"},
  };
  for (const Case& c : cases) {
    char out[260];
    LFile::MakeAbsoluteFilePath(out, c.base, c.path, c.ext);
    EXPECT_STREQ(out, c.out) << c.base << " + " << c.path;
  }
}

// Leading dots, separators, colons and tabs are removed, while a dot inside the name stays. The
// result is false when nothing is left, and the output is then an empty string.
TEST(FilePath, PreprocessName) {
  char out[260];
  EXPECT_TRUE(LFile::PreprocessName("..a:b/c", out));
  EXPECT_STREQ(out, "abc");
  EXPECT_FALSE(LFile::PreprocessName("...", out));
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(LFile::PreprocessName("My\tClip.v2\\x", out));
  EXPECT_STREQ(out, "MyClip.v2x");
}

TEST(FilePath, EscapeFilePathSurvivesTheShell) {
  // Every character that is special inside double quotes comes back as it
  // was through a real shell.
  const char* paths[] = {
      "/tmp/plain name.mov",
      "/tmp/$HOME `id` \"quoted\" back\\slash $(echo x) !bang 'single'",
      "/tmp/trailing\\",
  };
  for (const char* path : paths) {
    char escaped[260];
    LFile::EscapeFilePath(path, escaped);
    // The escaped text is placed between double quotes, the context it is escaped for. The %s
    // format prints it without adding a newline, so the bytes read back can be compared exactly.
    std::string command = "printf '%s' \"" + std::string(escaped) + "\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char back[600] = {};
    size_t n = fread(back, 1, sizeof back - 1, pipe);
    pclose(pipe);
    EXPECT_EQ(std::string(back, n), path);
  }
  // An escape is never split at the 259-byte limit.
  std::string many(200, '$');
  // Each $ becomes two bytes, so 129 pairs take 258 bytes and a 130th would need 260. Index 257
  // holds the second half of the last pair, which shows that no lone backslash ends the text.
  char escaped[260];
  LFile::EscapeFilePath(many.c_str(), escaped);
  EXPECT_EQ(strlen(escaped), 258u);
  EXPECT_EQ(escaped[257], '$');
}

// The limit counts characters and includes the three dots. With 50, the head gets 23 and the tail
// 24; with 45, both get 21.
TEST(FilePath, CompactFilePath) {
  std::string path60;
  for (int i = 0; i < 60; i++) path60 += char('a' + i % 26);
  char out[260];
  LFile::CompactFilePath(out, path60.c_str(), 50);
  EXPECT_EQ(std::string(out), path60.substr(0, 23) + "..." + path60.substr(60 - 24));
  LFile::CompactFilePath(out, path60.c_str(), 45);
  EXPECT_EQ(std::string(out), path60.substr(0, 21) + "..." + path60.substr(60 - 21));
  // A path exactly as long as the limit is shortened too; it has to be shorter to come back
  // unchanged.
  LFile::CompactFilePath(out, path60.c_str(), 60);
  EXPECT_EQ(strlen(out), 60u);
  EXPECT_NE(std::string(out), path60);
  LFile::CompactFilePath(out, "short", 50);
  EXPECT_STREQ(out, "short");
  // At limits of 3 and 4 no path characters remain, and the dots number one less than the limit.
  LFile::CompactFilePath(out, path60.c_str(), 3);
  EXPECT_STREQ(out, "..");
  LFile::CompactFilePath(out, path60.c_str(), 4);
  EXPECT_STREQ(out, "...");
  // Two-byte characters are never cut.
  std::string wide;
  for (int i = 0; i < 30; i++) wide += "\xC3\xA9";
  LFile::CompactFilePath(out, wide.c_str(), 10);
  std::string expected;
  for (int i = 0; i < 3; i++) expected += "\xC3\xA9";  // (10 - 4) / 2
  expected += "...";
  for (int i = 0; i < 4; i++) expected += "\xC3\xA9";  // 10 - 3 - 3
  EXPECT_EQ(std::string(out), expected);

  // Characters of many bytes (a lead byte with a long run of continuation
  // bytes is one character here) stay inside the 260-byte buffer.
  struct Case {
    std::string path;
    unsigned long maxChars;
  } cases[] = {
      {"a" + std::string(600, '\x80'), 50},                    // one "character" of 601 bytes
      {std::string(300, 'a') + std::string(600, '\x80'), 50},  // the tail is huge
      {"\xC3" + std::string(400, '\x80') + std::string(60, 'b'), 50},  // the head is huge
  };
  for (const Case& c : cases) {
    // The 64 extra bytes act as a guard zone behind the 260 the function may use. They are filled
    // with a known pattern, so a write past the limit shows up as a changed byte.
    char guarded[260 + 64];
    memset(guarded, 0x5A, sizeof guarded);
    LFile::CompactFilePath(guarded, c.path.c_str(), c.maxChars);
    EXPECT_LE(strlen(guarded), 259u);
    for (size_t i = 260; i < sizeof guarded; i++) ASSERT_EQ(guarded[i], 0x5A) << "written past the buffer";
  }
}

// A star matches any run, including an empty one, and a question mark takes exactly one character.
// The whole name must be consumed, so *a*b rejects ab_a, and case matters.
TEST(FilePath, WildcardMatch) {
  struct Case { const char* pattern; const char* name; bool match; } cases[] = {
      {"*", "", true},          {"*", "anything", true},   {"*.dat", "rec.dat", true},
      {"*.dat", "rec.data", false}, {"a?c", "abc", true},  {"a?c", "ac", false},
      {"*a*b*", "xxaxxbxx", true},  {"*a*b", "ab_a", false}, {"a.TXT", "a.txt", false},
      {"**x", "x", true},       {"", "", true},             {"", "a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Lookups ignore the case of the extension, and an unknown one gets the general binary type.
TEST(FilePath, Tables) {
  EXPECT_STREQ(LFile::GetMimeTypeFromFileExtension(".JPG"), "image/jpg");
  EXPECT_STREQ(LFile::GetMimeTypeFromFileExtension(".jpeg"), "image/jpeg");
  EXPECT_STREQ(LFile::GetMimeTypeFromFileExtension(".midi"), "audio/mid");
  EXPECT_STREQ(LFile::GetMimeTypeFromFileExtension(".xyz"), "application/octet-stream");

  char out[260];
  LGetDecoderComponentForExtension(out, ".OGG");
  EXPECT_STREQ(out, "oggdec3x64");
  LGetDecoderComponentForExtension(out, ".m4a");
  EXPECT_STREQ(out, "aacdec2");
  LGetDecoderComponentForExtension(out, ".mkv");
  EXPECT_STREQ(out, "ffmpeg24bx64");
  // The buffer still holds the previous name here, so an empty result shows that the call clears
  // it when no component applies.
  LGetDecoderComponentForExtension(out, ".wav");
  EXPECT_STREQ(out, "");

  // Sizes are rounded down to whole units of 1024: 1048575 bytes are one short of 1 MB and print
  // as 1023 KB.
  struct { uint64_t bytes; const char* text; } sizes[] = {
      {0, "0 Bytes"}, {1023, "1023 Bytes"}, {1024, "1 KB"}, {1048575, "1023 KB"},
      {1048576, "1 MB"}, {1073741824, "1 GB"}, {(1ull << 40) * 3 + 5, "3 TB"},
  };
  for (auto& s : sizes) {
    LFile::GetSizeFormattedBytes(s.bytes, out);
    EXPECT_STREQ(out, s.text);
  }
}

TEST(FilePath, ExistenceTests) {
  EXPECT_FALSE(LFileExists(""));
  EXPECT_FALSE(LFolderExists(""));
  EXPECT_TRUE(LFolderExists("/tmp"));
  // A folder also passes the file test, so a caller that needs to tell them apart has to ask
  // LFolderExists.
  EXPECT_TRUE(LFileExists("/tmp"));
  EXPECT_FALSE(LFileExists("/nonexistent/for/sure"));
}

}  // namespace
