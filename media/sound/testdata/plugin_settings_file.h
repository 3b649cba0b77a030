// A temporary tagged chunk file for plug-in settings tests: written through
// LTaggedFileWriter, listed by testdata/walk_tagged_file.py (Python's struct
// alone) and read back through LTaggedFileReader.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "media/sound/tagged_file.h"

class LTestSettingsFile {
public:
  static constexpr uint32_t kKind = 0x706c7567;  // any kind will do

  LTestSettingsFile() {
    char folder[] = "/tmp/movra-plugin-XXXXXX";
    if (mkdtemp(folder)) m_folder = folder;
    m_path = m_folder + "/settings.chunks";
  }
  ~LTestSettingsFile() {
    unlink(m_path.c_str());
    rmdir(m_folder.c_str());
  }
  const std::string& GetPath() const { return m_path; }

  bool Write(const std::function<void(LTaggedFileWriter&)>& body) {
    const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    LTaggedFileWriter writer;
    bool ok = writer.BeginFile(fd, kKind, 1);
    body(writer);
    ok = writer.Close() && ok;
    close(fd);
    return ok;
  }

  // Calls body with the root's children (the iterator at the first child).
  bool Read(const std::function<void(LTaggedFileReader&, LChunkReader&)>& body) {
    const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    LTaggedFileReader reader;
    bool ok = reader.Open(fd, kKind);
    if (ok) {
      LChunkReader root(reader, reader.GetRoot());
      body(reader, root);
      ok = reader.IsGood();
    }
    close(fd);
    return ok;
  }

  // The chunk lines of the Python listing ("depth tag type size value"),
  // without its first line; "damaged" when it refuses the file.
  std::string Walk() const {
    const std::string command = "/usr/bin/python3 testdata/walk_tagged_file.py " + m_path;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "no python";
    std::string out;
    char line[512];
    bool first = true;
    while (fgets(line, sizeof(line), pipe)) {
      if (!first) out += line;
      first = false;
    }
    return pclose(pipe) == 0 ? out : "damaged";
  }

private:
  std::string m_folder = "/tmp";
  std::string m_path;
};
