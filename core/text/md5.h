// MD5 message digest (RFC 1321): start a context, add bytes, finish into
// 32 lower-case hexadecimal digits.
#pragma once

#include <cstdint>

struct LMD5Context;

// Starts (or restarts) a context: the initial state and a bit count of 0.
void LMD5Init(LMD5Context& context);

struct LMD5Context {
  uint8_t buffer[64];     // bytes of the current block not yet transformed
  uint32_t bitCount[2];   // message length in bits, low word first
  uint32_t state[4];      // A, B, C, D

  LMD5Context() { LMD5Init(*this); }
};

// Adds length bytes to the message.
void LMD5Update(LMD5Context& context, const void* data, uint32_t length);

// Pads the message, then writes the digest as 32 hexadecimal digits and a NUL
// (text needs 33 bytes). The context must be started again before reuse.
void LMD5FinalHex(LMD5Context& context, char* text);

// Pads the message and writes the 16 digest bytes.
void LMD5Final(LMD5Context& context, uint8_t digest[16]);

// The block function: transforms one 64-byte block into the state.
void LMD5Transform(uint32_t state[4], const uint8_t block[64]);
