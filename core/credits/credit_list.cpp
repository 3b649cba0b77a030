/*
 * Keeps the credit texts in one vector behind one mutex: registering appends a text unless an
 * equal one is there, and a reader takes the count and then copies entries out by index. Nothing
 * is ever removed, so an index below a count once returned stays good.
 */
#include "core/credits/credit_list.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Credit {
  std::string text;
  uint32_t flags;
};

// Function-local statics, so that registration from other static
// initialisers finds the list built whatever the initialisation order.
std::mutex& CreditMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Credit>& Credits() {
  static std::vector<Credit>* credits = new std::vector<Credit>;
  return *credits;
}

}  // namespace

void LAboutRegisterCredit(const char* text, uint32_t flags) {
  if (!text || !text[0]) return;
  std::lock_guard<std::mutex> lock(CreditMutex());
  for (const Credit& credit : Credits())
    if (credit.text == text) return;
  Credits().push_back(Credit{text, flags});
}

int LAboutGetCreditCount() {
  std::lock_guard<std::mutex> lock(CreditMutex());
  return int(Credits().size());
}

bool LAboutGetCredit(int index, char* out, uint64_t size, uint32_t* flags) {
  std::lock_guard<std::mutex> lock(CreditMutex());
  if (index < 0 || size_t(index) >= Credits().size() || !out || size == 0) return false;
  const Credit& credit = Credits()[size_t(index)];
  // One byte is left for the terminator: "Second credit" with size 6 gives n = 5. Size 0 was
  // refused above, so size - 1 cannot wrap.
  const size_t n = credit.text.size() < size - 1 ? credit.text.size() : size_t(size - 1);
  memcpy(out, credit.text.data(), n);
  out[n] = 0;
  if (flags) *flags = credit.flags;
  return true;
}
