// Mail-exchanger (MX) look-ups over the system's resolver library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LSysMailExchanger {
  uint16_t preference = 0;
  std::string name;  // at most 259 bytes
};

// Reads the MX records of a DNS answer (at most size bytes): every record
// of type MX in the answer section, in the order of the answer. False when
// the answer cannot be read (nothing is added then).
bool LSysDnsParseMXAnswer(const uint8_t* answer, size_t size, std::vector<LSysMailExchanger>* out);

// Queries the MX records of domain (class IN): the exchangers in answer
// order; false when the query or its answer fails.
bool LSysDnsQueryMX(const char* domain, const char* server, std::vector<LSysMailExchanger>* out);
// Queries the MX records of domain and returns the exchanger
// with the lowest preference value (the first of the answer among equal
// ones) in *exchanger; false when the query or its answer fails or holds no
// MX record. The name server is the system's, unless server is an address
// text ("127.0.0.1" or "127.0.0.1:5353"), which the tests use.
bool LSysDnsLookupMX(const char* domain, const char* server, std::string* exchanger);
