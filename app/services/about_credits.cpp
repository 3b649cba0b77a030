#include "app/services/about_credits.h"

#include <vector>

void LAboutGetCredits(std::string& out) {
  std::vector<char> text;
  const int count = LAboutGetCreditCount();
  // Newest registration first.
  for (int i = count - 1; i >= 0; i--) {
    // Each text is read whole: the buffer grows until the copy is not cut.
    text.assign(256, 0);
    while (LAboutGetCredit(i, text.data(), text.size()) &&
           std::char_traits<char>::length(text.data()) + 1 >= text.size())
      text.assign(text.size() * 2, 0);
    if (!text[0]) continue;
    if (!out.empty()) out += kLAboutCreditSeparator;
    out += text.data();
  }
}
