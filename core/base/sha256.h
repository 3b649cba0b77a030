// SHA-256 (FIPS 180-4): in one call, or fed piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void LSha256(const void* data, size_t length, uint8_t digest[32]);

// The digest of data handed in pieces; Finish ends it (the state is then
// spent).
class LSha256State {
 public:
  void Add(const void* data, size_t length);
  void Finish(uint8_t digest[32]);
  // Finish, as 64 lower-case hexadecimal digits.
  std::string FinishHex();

 private:
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t pending[64] = {};
  size_t pendingLength = 0;
  uint64_t total = 0;
};
