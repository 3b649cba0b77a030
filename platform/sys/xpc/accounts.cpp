// The account a user id counts with, for the limits of listeners.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/xpc/xpc.h"

namespace mxpc {

namespace {

bool HasPasswordEntry(uid_t uid) {
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  return getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found;
}

// The id of an owner named in the subordinate-id file: an account name, or
// an id written as a number when no account has that name. False when it
// is neither.
bool OwnerId(const std::string& owner, uid_t& id) {
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwnam_r(owner.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    id = found->pw_uid;
    return true;
  }
  if (owner.empty() || owner.find_first_not_of("0123456789") != std::string::npos || owner.size() > 10) return false;
  const unsigned long long number = strtoull(owner.c_str(), nullptr, 10);
  if (number >= static_cast<uid_t>(-1)) return false;
  id = static_cast<uid_t>(number);
  return true;
}

// Reads a decimal number of at most 10 digits that ends at ':' or the end.
bool ReadNumber(const std::string& text, unsigned long long& number) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  number = strtoull(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

const char* SubordinateIdFile() {
  const char* file = getenv("MOVRA_SUBUID_FILE");
  return file && file[0] == '/' ? file : "/etc/subuid";
}

uid_t AccountOf(uid_t uid) {
  if (HasPasswordEntry(uid)) return uid;
  FILE* file = fopen(SubordinateIdFile(), "re");
  if (!file) return uid;
  uid_t account = uid;
  char line[512];
  bool found = false;
  while (!found && fgets(line, sizeof(line), file)) {
    // owner:first:count; lines that do not read so are skipped.
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    if (second == std::string::npos) continue;
    unsigned long long start = 0, count = 0;
    if (!ReadNumber(text.substr(first + 1, second - first - 1), start) || !ReadNumber(text.substr(second + 1), count))
      continue;
    if (uid < start || uid - start >= count) continue;
    uid_t owner = 0;
    if (OwnerId(text.substr(0, first), owner)) {
      account = owner;
      found = true;
    }
  }
  fclose(file);
  return account;
}

}  // namespace mxpc
