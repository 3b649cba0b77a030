/*
 * Keeps a list of numbered sessions: adding hands out the next number, which removal and look-up
 * go by.
 */
#include "app/main/recorder_sessions.h"

int LRecorderSessionManager::AddSession(const char* moniker) {
  LRecorderSessionItem item;
  // A 300-byte moniker loses its last 41 bytes here.
  item.moniker = std::string(moniker ? moniker : "").substr(0, 259);
  item.id = m_nextId++;
  m_items.push_front(item);
  return item.id;
}

void LRecorderSessionManager::RemoveSession(int id) {
  m_items.remove_if([id](const LRecorderSessionItem& item) { return item.id == id; });
}

bool LRecorderSessionManager::HasSession(int id) const {
  for (const LRecorderSessionItem& item : m_items)
    if (item.id == id) return true;
  return false;
}
