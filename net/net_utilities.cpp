/*
 * Splits and resolves host addresses, finds a domain's mail server, describes this machine's own
 * network and cuts fields out of URLs, CSV and other text. LDnsLookupMX builds on LSplitHostPort
 * and LResolveHostName, and LGetLocalHostName starts from the address that LGetInterfaceAddresses
 * picks. The one shared state is the name server text, written by LDnsSetNameServer and read by
 * LDnsLookupMX under a lock. Names and fields copied into plain char buffers are cut to 259 bytes,
 * so such buffers need 260. The cursor functions move the caller's pointer forward, so repeated
 * calls walk through a text.
 */
#include "net/net_utilities.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "core/files/file.h"
#include "core/text/escape.h"
#include "platform/sys/dns/dns.h"

namespace {

// Copies at most 259 bytes and adds the terminator; text itself need not be terminated at n. The
// two buffers must not overlap.
void Copy259(char* out, const char* text, size_t n) {
  if (n > 259) n = 259;
  memcpy(out, text, n);
  out[n] = 0;
}

// Guards g_nameServer, which one thread may set while another looks up a mail server.
std::mutex g_serverLock;
std::string g_nameServer;

}  // namespace

// "mail:2525" gives "mail" and 2525, "mail" gives defaultPort, and "mail:" gives 0. An IPv6
// address has to stand in brackets, as in "[::1]:25", because otherwise the first colon ends the
// host.
uint16_t LSplitHostPort(const char* text, char* host, uint16_t defaultPort) {
  if (!text) text = "";
  const char* colon;
  if (text[0] == '[' && strchr(text, ']')) {
    const char* close = strchr(text, ']');
    Copy259(host, text + 1, size_t(close - text - 1));
    colon = close[1] == ':' ? close + 1 : nullptr;
  } else {
    colon = strchr(text, ':');
    Copy259(host, text, colon ? size_t(colon - text) : strlen(text));
  }
  if (!colon) return defaultPort;
  unsigned port = 0;
  for (const char* p = colon + 1; *p >= '0' && *p <= '9'; ++p) port = port * 10 + unsigned(*p - '0');
  // Not a number (or digits followed by something else) gives 0.
  const char* p = colon + 1;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p || p == colon + 1 || port > 65535) return 0;
  return uint16_t(port);
}

// Address literals are taken directly, without asking the resolver. A failed lookup or an empty
// host leaves count at 0, which is how callers see failure; list->port is not touched here. IPv4
// addresses are stored in network byte order.
void LResolveHostName(LHostAddressList* list, const char* host) {
  list->count = 0;
  if (!host || !*host) return;
  in_addr v4;
  if (inet_pton(AF_INET, host, &v4) == 1) {
    list->address[0] = LHostAddress();
    list->address[0].v4 = v4.s_addr;
    list->count = 1;
    return;
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, host, &v6) == 1) {
    list->address[0] = LHostAddress();
    list->address[0].family = AF_INET6;
    memcpy(list->address[0].v6, &v6, 16);
    list->count = 1;
    return;
  }
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo would report an address once per type, and the repeats would
  // use up the list's limited places.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0) return;
  for (addrinfo* a = found; a && list->count < LHostAddressList::kMaxAddresses; a = a->ai_next) {
    LHostAddress entry;
    if (a->ai_family == AF_INET) {
      entry.v4 = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    } else if (a->ai_family == AF_INET6) {
      entry.family = AF_INET6;
      memcpy(entry.v6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    list->address[list->count++] = entry;
  }
  freeaddrinfo(found);
}

// The port is filled in even when the host does not resolve, so a caller has to look at count as
// well.
void LResolveHostAddresses(LHostAddressList* list, const char* text, uint16_t defaultPort) {
  char host[260];
  list->port = LSplitHostPort(text, host, defaultPort);
  LResolveHostName(list, host);
}

void LDnsSetNameServer(const char* server) {
  std::lock_guard<std::mutex> lock(g_serverLock);
  g_nameServer = server ? server : "";
}

// "example.org" is looked up for its mail exchanger and gets port 25; if that fails, the domain's
// own host is used. "relay:2525" names the server itself, so the lookup is skipped and its port
// kept. When no IPv4 address is found, sin_addr stays 0 from the memset. exchanger may be null.
void LDnsLookupMX(sockaddr_in* out, const char* domain, char* exchanger) {
  memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  char host[260];
  const uint16_t given = LSplitHostPort(domain, host, 0);
  uint16_t port = given;
  std::string name = host;
  if (!domain || !strchr(domain, ':')) {
    port = 25;
    std::string server;
    {
      // Copies the text so that the lock is not held during the DNS query, which can take long.
      std::lock_guard<std::mutex> lock(g_serverLock);
      server = g_nameServer;
    }
    std::string found;
    if (LSysDnsLookupMX(host, server.c_str(), &found)) name = found;
  }
  if (exchanger) Copy259(exchanger, name.data(), name.size());
  out->sin_port = htons(port);
  LHostAddressList list;
  LResolveHostName(&list, name.c_str());
  // out holds only an IPv4 address, so IPv6 entries are passed over and the first IPv4 one wins.
  for (uint64_t i = 0; i < list.count; ++i) {
    if (list.address[i].family == AF_INET) {
      out->sin_addr.s_addr = list.address[i].v4;
      break;
    }
  }
}

void LGetLocalHostName(char* out) {
  uint32_t address = 0;
  if (LGetInterfaceAddresses(&address)) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes the call fail for an address without a name instead of returning its
    // digits; only so is the next attempt reached.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, name, sizeof name, nullptr, 0, NI_NAMEREQD) == 0) {
      Copy259(out, name, strlen(name));
      return;
    }
  }
  char host[256];
  if (gethostname(host, sizeof host) == 0) {
    // gethostname need not terminate a name that it had to cut.
    host[sizeof host - 1] = 0;
    addrinfo hints = {};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
      const bool named = found->ai_canonname && *found->ai_canonname;
      // The canonical name belongs to the list, so it is copied before freeaddrinfo.
      if (named) Copy259(out, found->ai_canonname, strlen(found->ai_canonname));
      freeaddrinfo(found);
      if (named) return;
    }
  }
  strcpy(out, "127.0.0.1");
}

// Takes the four bytes in network order. The mask covers 172.16 to 172.31: 31 & 0xF0 is 16, but 32
// & 0xF0 is 32. Link-local 169.254 and loopback 127.0 count as private too.
bool LIsPrivateIPv4Address(const uint8_t* b) {
  return b[0] == 10 || (b[0] == 127 && b[1] == 0) || (b[0] == 169 && b[1] == 254) || (b[0] == 192 && b[1] == 168) ||
         (b[0] == 172 && (b[1] & 0xF0) == 16);
}

// First bytes 0, 127 and 224 or more belong to none of the three classes and give an empty text.
const char* LIPv4AddressClass(const uint8_t* b) {
  if (b[0] >= 1 && b[0] <= 126) return "A";
  if (b[0] >= 128 && b[0] <= 191) return "B";
  if (b[0] >= 192 && b[0] <= 223) return "C";
  return "";
}

// Picks the first running interface with a private IPv4 address, leaving out loopback and
// point-to-point links. The result is in network byte order; it is 0, with false returned, when
// there is none.
bool LGetInterfaceAddresses(uint32_t* address) {
  *address = 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    const unsigned flags = i->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & (IFF_LOOPBACK | IFF_POINTOPOINT))) continue;
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    // Seen as bytes, the address has its first number in b[0] whatever the machine's byte order.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&a);
    if (!LIsPrivateIPv4Address(b) || b[0] == 0 || b[0] == 127) continue;
    *address = a;
    found = true;
  }
  freeifaddrs(list);
  return found;
}

// Looks only for an IPv4 default route and sends nothing, so true does not prove that a remote
// host answers. If the table cannot be read the answer is false.
bool LIsNetworkReachable() {
  // /proc/net/route: Iface Destination Gateway Flags ...; a default route
  // has destination 00000000 and the route-is-up flag (1).
  std::ifstream routes("/proc/net/route");
  std::string line;
  // Drops the line of column titles.
  std::getline(routes, line);
  while (std::getline(routes, line)) {
    char iface[64];
    unsigned destination = 1, gateway = 0, flags = 0;
    if (sscanf(line.c_str(), "%63s %x %x %x", iface, &destination, &gateway, &flags) == 4 && destination == 0 &&
        (flags & 1))
      return true;
  }
  return false;
}

// Both calls do nothing and answer true, which says nothing about the network's state.
bool LNetworkConnectionOpen() { return true; }
bool LNetworkConnectionClose() { return true; }

// Of "eth0" and "wlan0", both with an address, "eth0" is taken. mac stays all zero when no
// interface qualifies, which LMACAddressIsSet can tell.
void LGetMACAddress(uint8_t* mac) {
  memset(mac, 0, 6);
  LFile::FolderIterator it;
  std::string best;
  for (bool more = it.Open("/sys/class/net", "*"); more; more = it.Next()) {
    const std::string name = it.GetName();
    if (name == "lo") continue;
    std::ifstream in("/sys/class/net/" + name + "/address");
    std::string text;
    unsigned v[6];
    if (!(in >> text) || sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
      continue;
    uint8_t bytes[6];
    for (int k = 0; k < 6; ++k) bytes[k] = uint8_t(v[k]);
    // The first interface by name that has an address: the same one on
    // every call whatever order the folder lists them in.
    if (!LMACAddressIsSet(bytes) || (!best.empty() && name >= best)) continue;
    best = name;
    memcpy(mac, bytes, 6);
  }
}

bool LMACAddressIsSet(const uint8_t* mac) {
  for (int i = 0; i < 6; ++i)
    if (mac[i]) return true;
  return false;
}

void LUrlGetHost(char* out, const char* url) {
  out[0] = 0;
  const char* start = url ? strstr(url, "://") : nullptr;
  if (!start) return;
  start += 3;
  Copy259(out, start, strcspn(start, ":/"));
}

bool LUrlIsValid(const char* url) {
  const char* scheme = url ? strstr(url, "://") : nullptr;
  if (!scheme || scheme == url) return false;
  char host[260];
  LUrlGetHost(host, url);
  if (!host[0]) return false;
  const char* p = scheme + 3;
  const char* slash = strchr(p, '/');
  const char* colon = strchr(p, ':');
  // A colon after the first slash is part of the path and does not start a port.
  if (colon && (!slash || colon < slash)) {
    const char* end = slash ? slash : colon + strlen(colon);
    if (end == colon + 1) return false;
    for (const char* d = colon + 1; d < end; ++d)
      if (*d < '0' || *d > '9') return false;
  }
  if (slash) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(slash + 1); *c; ++c)
      if (*c <= 0x20 || *c >= 0x7F || strchr("\"#'<>[\\]^`{|}~", *c)) return false;
  }
  return true;
}

// If pattern is missing the cursor goes to the text's end, so later calls on it find nothing
// instead of reading the same part again.
bool LStringSkipPast(const char** cursor, const char* pattern) {
  const char* at = strstr(*cursor, pattern);
  if (!at) {
    *cursor += strlen(*cursor);
    return false;
  }
  *cursor = at + strlen(pattern);
  return true;
}

// Leaves the cursor on pattern, or at the end without one. It moves by the whole length even when
// out got only 259 bytes.
void LStringCopyUntil(const char** cursor, const char* pattern, char* out) {
  const char* at = strstr(*cursor, pattern);
  const size_t n = at ? size_t(at - *cursor) : strlen(*cursor);
  Copy259(out, *cursor, n);
  *cursor += n;
}

void LStringTakeUntil(const char** cursor, const char* pattern, char* out) {
  LStringCopyUntil(cursor, pattern, out);
  // A character left here means the copy stopped at pattern, so stepping over its length stays
  // within the text. With ", " the text "a, b" gives "a" and leaves "b".
  if (**cursor) *cursor += strlen(pattern);
}

// Returns the full length up to the delimiter, which can exceed the 259 bytes copied, so a caller
// can step on by it.
uint64_t LStringCopyUntilAnyOf(const char* text, const char* delimiters, char* out) {
  const size_t n = strcspn(text, delimiters);
  Copy259(out, text, n);
  return n;
}

// Appends to what out already holds, up to kLStringFormattedLimit in total. The return value
// counts the characters before the delimiter even if some did not fit; a delimiter of 0 takes the
// whole text.
uint64_t LStringCopyUntilChar(const char* text, char delimiter, LStringLongTemplate<char>* out) {
  const char* end = delimiter ? strchr(text, delimiter) : nullptr;
  const uint64_t n = end ? uint64_t(end - text) : strlen(text);
  const uint64_t room = out->length < kLStringFormattedLimit ? kLStringFormattedLimit - out->length : 0;
  out->Append(text, n < room ? n : room);
  return n;
}

// From "\"a \"\"b\"\" c\" , d" the first call takes a "b" c and leaves the cursor on d. atEnd is
// set by a call that starts at the text's end, not by the one that reads the last field, so test
// it after each call.
void LCsvReadNextField(LCsvFieldReader* r) {
  r->field.Empty();
  const char* p = r->cursor;
  if (!*p) {
    r->atEnd = true;
    return;
  }
  if (*p == '"') {
    ++p;
    for (;;) {
      const char* q = strchr(p, '"');
      // Without a closing quote the rest of the text becomes the field.
      if (!q) {
        r->field.Append(p);
        p += strlen(p);
        break;
      }
      r->field.Append(p, uint64_t(q - p));
      // A doubled quote stands for one quote inside the field; a single one closes it, and
      // whatever follows up to the comma is dropped.
      if (q[1] == '"') {
        r->field.Append("\"", 1);
        p = q + 2;
        continue;
      }
      p = q + 1;
      const char* comma = strchr(p, ',');
      p = comma ? comma + 1 : p + strlen(p);
      break;
    }
  } else {
    const char* comma = strchr(p, ',');
    // Blanks and control characters at the end of an unquoted field are trimmed; the unsigned
    // comparison keeps UTF-8 bytes, which a signed char would make negative.
    uint64_t n = comma ? uint64_t(comma - p) : strlen(p);
    while (n > 0 && uint8_t(p[n - 1]) < '!') --n;
    r->field.Append(p, n);
    p = comma ? comma + 1 : p + strlen(p);
  }
  while (*p && uint8_t(*p) < '!') ++p;
  r->cursor = p;
}

void LUrlDecode(LStringLongTemplate<char>* out, const char* text) { LUrlDecodeAppend(out, text, nullptr); }

bool LFolderIsEmpty(const char* path) {
  LFile::FolderIterator it;
  return !it.Open(path, "*");
}

// Keeps the low 16 bits as one UTF-16 unit, so 0x10041 gives "A"; out needs room for two units.
void LKeyCharToWideString(uint32_t key, char16_t* out) {
  out[0] = char16_t(key & 0xFFFF);
  out[1] = 0;
}
