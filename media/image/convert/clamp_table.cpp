/*
 * Builds the saturation table at compile time and returns a pointer 1024 entries in, so that
 * negative values can index it directly.
 */
#include "media/image/convert/clamp_table.h"

#include <array>

namespace {

constexpr std::array<uint8_t, 2305> MakeClampTable() {
  std::array<uint8_t, 2305> t{};
  for (int i = 0; i < 2304; ++i) {
    const int k = i - 1024;
    t[i] = uint8_t(k < 0 ? 0 : (k > 255 ? 255 : k));
  }
  t[2304] = 1;  // built
  return t;
}

constinit const std::array<uint8_t, 2305> kClampTable = MakeClampTable();

}  // namespace

const uint8_t* LGetClampTable() { return kClampTable.data() + 1024; }
