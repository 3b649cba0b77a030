// Small helpers the unit tests share: private temporary folders, whole-file
// reading and writing, and the output of a shell command.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ftw.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

namespace movra_testing {

// Makes a new folder /tmp/<stem>-XXXXXX; empty when it cannot be made.
inline std::string MakeTempFolder(const char* stem) {
  std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

inline int RemoveTreeEntry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

// Removes a folder made by the test and everything in it.
inline void RemoveTree(const std::string& folder) {
  if (!folder.empty()) nftw(folder.c_str(), RemoveTreeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  fclose(f);
  return out;
}

// Replaces a file's content; a file that cannot be made fails the test.
inline void WriteFile(const std::string& path, const std::string& content) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
}

// What a shell command prints on its standard output.
inline std::string ReadCommand(const char* command) {
  std::string text;
  FILE* pipe = popen(command, "r");
  if (!pipe) return text;
  char chunk[512];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  pclose(pipe);
  return text;
}

}  // namespace movra_testing
