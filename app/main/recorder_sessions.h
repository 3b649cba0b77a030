// Recorder sessions: every capture the main window starts gets a new
// number, so that notifications of an earlier capture can be told apart.
#pragma once

#include <cstdint>
#include <list>
#include <string>

struct LRecorderSessionItem {
  std::string moniker;  // the capture-device moniker (cut at 259 bytes)
  int id = 0;
};

class LRecorderSessionManager {
 public:
  // Registers a session for moniker (null counts as empty); the ids start
  // at 1 and only grow.
  int AddSession(const char* moniker);
  // Removes every session with that id.
  void RemoveSession(int id);
  bool HasSession(int id) const;
  size_t GetCount() const { return m_items.size(); }

 private:
  std::list<LRecorderSessionItem> m_items;  // newest first
  int m_nextId = 1;
};

// The id of "no session".
inline constexpr uint32_t kLNoRecorderSession = 0xFFFFFFFFu;
