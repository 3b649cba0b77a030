/*
 * Parses decimal text by hand and hands the other work to the text, login-item and Qt routines,
 * keeping no state between calls.
 */
#include "app/main/main_utils.h"

#include <QFile>
#include <QString>

#include "core/os/login_item.h"
#include "core/text/escape.h"

int64_t atoi64(const char* text) {
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p >= 0x01 && *p <= 0x20) ++p;
  bool negative = false;
  // Takes one sign at most: in "+-3" the '-' is no digit, so the result is 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  constexpr int64_t kMax = 9223372036854775807LL;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Tested before multiplying, so the signed arithmetic cannot overflow: after
    // 922337203685477580 a '7' still fits, an '8' saturates.
    if (value > kMax / 10 || (value == kMax / 10 && *p > '7')) {
      value = kMax;
      break;
    }
    value = value * 10 + (*p - '0');
  }
  return negative ? -value : value;
}

void LHtmlEscapeAppendFixed(LFixedLengthStringWriterTemplate<char>& writer, const char* text) {
  LHtmlEscapeAppend(&writer, text);
}

void LJsonEscapeAppendFixed(LFixedLengthStringWriterTemplate<char>& writer, const char* text) {
  LJsonEscapeAppend(&writer, text);
}

void LReallocByteArray(uint8_t** array, size_t size) {
  // *array must be null or come from new[]; delete[] accepts null, so a first call may start from
  // a null pointer.
  delete[] * array;
  *array = new uint8_t[size];
}

bool AllUsersLaunchAtLoginIsEnabled() { return LLaunchAtLoginAllUsersIsEnabled(); }

bool AllUsersLaunchAtLoginDisable() { return LLaunchAtLoginAllUsersDisable(); }

// A present entry short-circuits the ||, giving true without enabling again.
bool AllUsersLaunchAtLoginEnable() { return LLaunchAtLoginAllUsersIsEnabled() || LEnableLaunchAtLoginAllUsers(); }

bool UserLaunchAtLoginIsEnabled() { return LLaunchAtLoginIsEnabled(); }

bool UserLaunchAtLoginDisable() { return LLaunchAtLoginDisable(); }

bool UserLaunchAtLoginEnable() { return LLaunchAtLoginIsEnabled() || LEnableLaunchAtLogin(); }

bool LMoveFileToTrash(const char* path) {
  if (!path || !path[0]) return false;
  return QFile::moveToTrash(QString::fromUtf8(path));
}
