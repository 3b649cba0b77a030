// Installation bookkeeping: the install identifier, the usage counters
// file, the referral request and the days the program was used.
#pragma once

#include <cstdint>
#include <string>

class LProcessInterface;

// The identifier of this installation: 8 bytes (t16 low and high byte, the
// MAC address last byte first; random bytes without one), Base64 without
// fill, '+' and '/' made '0': 11 letters and digits. Stored as
// "Software"/"IID".
std::string CreateInstallId(int64_t nowSeconds, uint32_t microseconds, const uint8_t mac[6]);
// "IID", created (and stored) first when empty.
std::string LGetInstallId();

// The usage counters file "MovraCounts.txt" in the Caches folder: a 32-bit
// count and that many {int32 id; int32 count} records (at most 256).
void LoadUsageCounters();
// False when the file could not be written.
[[nodiscard]] bool SaveUsageCounters();
// "&usage=%04X%02X" of a random record before the first id 0; empty when
// none.
std::string GetUsageQuery();
// The records in memory (tests fill them).
struct LUsageCounter {
  int32_t id;
  int32_t count;
};
void SetUsageCounters(const LUsageCounter* records, int count);
int GetUsageCounterCount();
void DeleteUsageCountersFile();

// The referral request to the secure web host: 0 done (RefData and
// InstCountry stored from the answer), the HTTP client's code, or 2 for a
// status other than 200.
int FetchReferralData(LProcessInterface& job);
bool LGetRefData(std::string& out);
// Days on which a run ended ("Settings"/"DaysUsedProgram").
int GetDaysUsedProgram();
// Counts today when the last counted run ended on another local date.
void CountDayUsed();
void OpenUserForumPage();
