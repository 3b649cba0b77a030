// Free functions around the sockets: name resolution, the mail-exchanger
// look-up, the local host name, reachability, the interface address and
// MAC address, URL checks and parts, small text cursors, comma-separated
// fields and URL decoding.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "core/base/string_long.h"
#include "net/socket.h"

// Splits "host[:port]" at the first colon ("[v6]:port" keeps the address
// between the brackets): the host (at most 259 bytes) in host, the port
// (0 when not a number) or defaultPort without a colon.
uint16_t LSplitHostPort(const char* text, char* host, uint16_t defaultPort);
// An address text (IPv4, or IPv6) gives exactly that address without a
// query; a name gives its first six addresses in resolver order; count 0
// when nothing is found.
void LResolveHostName(LHostAddressList* list, const char* host);
void LResolveHostAddresses(LHostAddressList* list, const char* text, uint16_t defaultPort);

// Where mail for domain goes: "host:port" texts need no MX query; else the
// exchanger with the lowest preference on port 25, or the domain itself
// when there is none. The address is 0 when the name does not resolve.
// exchanger (260 bytes, may be null) receives the name connected to, the
// name a TLS certificate of the exchanger is checked against.
void LDnsLookupMX(sockaddr_in* out, const char* domain, char* exchanger = nullptr);
// The name server of the MX look-ups ("127.0.0.1:5353"; null or empty: the
// system's). For tests.
void LDnsSetNameServer(const char* server);

// The machine's fully qualified name, or "127.0.0.1".
void LGetLocalHostName(char* out);
// The first private IPv4 address of an interface that is up and running
// and neither loopback nor point-to-point.
bool LGetInterfaceAddresses(uint32_t* address);
// 10/8, 127.0/16, 169.254/16, 192.168/16 and 172.16/12.
bool LIsPrivateIPv4Address(const uint8_t* bytes);
// "A", "B", "C" or "".
const char* LIPv4AddressClass(const uint8_t* bytes);
// True when the system has a default route.
bool LIsNetworkReachable();
bool LNetworkConnectionOpen();
bool LNetworkConnectionClose();
// The MAC address of the first interface (by name) that is not loopback
// and has one; six zero bytes when none.
void LGetMACAddress(uint8_t* mac);
bool LMACAddressIsSet(const uint8_t* mac);

bool LUrlIsValid(const char* url);
// The characters after the first "://" up to ":" or "/".
void LUrlGetHost(char* out, const char* url);

bool LStringSkipPast(const char** cursor, const char* pattern);
void LStringCopyUntil(const char** cursor, const char* pattern, char* out);
void LStringTakeUntil(const char** cursor, const char* pattern, char* out);
uint64_t LStringCopyUntilAnyOf(const char* text, const char* delimiters, char* out);
uint64_t LStringCopyUntilChar(const char* text, char delimiter, LStringLongTemplate<char>* out);

struct LCsvFieldReader {
  const char* cursor = "";
  LStringLongTemplate<char> field;
  bool atEnd = false;
};
void LCsvReadNextField(LCsvFieldReader* reader);

// Appends the decoded text ('+' a blank, %XX a byte).
void LUrlDecode(LStringLongTemplate<char>* out, const char* text);

// True when listing the folder yields no entry (also for a missing folder).
bool LFolderIsEmpty(const char* path);
void LKeyCharToWideString(uint32_t key, char16_t* out);
