// CRC-32 of MPEG-2 program-specific sections: polynomial 0x04C11DB7, initial
// value 0xFFFFFFFF, most significant bit first, no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>

// Bit-by-bit form, the reference for the table form.
uint32_t LCRC32MPEGBitwise(const uint8_t* data, size_t size, uint32_t crc = 0xFFFFFFFFu);
// Table form (one table of 256 entries built on first use).
uint32_t LCRC32MPEG(const uint8_t* data, size_t size, uint32_t crc = 0xFFFFFFFFu);
