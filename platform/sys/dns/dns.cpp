/*
 * Looks up a domain's mail exchangers through the resolver library. LSysDnsLookupMX asks
 * LSysDnsQueryMX for the records and picks one; the query sends the request and hands the raw
 * answer to LSysDnsParseMXAnswer. A failure at either step comes back as false. Each query sets up
 * and closes its own resolver state, so calls share none.
 */
#include "platform/sys/dns/dns.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstdlib>
#include <cstring>

bool LSysDnsParseMXAnswer(const uint8_t* answer, size_t size, std::vector<LSysMailExchanger>* out) {
  if (!answer || size > 65535) return false;
  ns_msg message;
  if (ns_initparse(answer, int(size), &message) != 0) return false;
  const int count = ns_msg_count(message, ns_s_an);
  std::vector<LSysMailExchanger> found;
  for (int i = 0; i < count; ++i) {
    ns_rr record;
    if (ns_parserr(&message, ns_s_an, i, &record) != 0) break;
    if (ns_rr_type(record) != ns_t_mx || ns_rr_class(record) != ns_c_in) continue;
    // Two preference bytes and at least one byte of name.
    if (ns_rr_rdlen(record) < 3) continue;
    const uint8_t* data = ns_rr_rdata(record);
    char name[NS_MAXDNAME];
    // Names may point back into earlier parts of the answer, so the whole message is passed, not
    // just this record.
    if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), data + 2, name, sizeof name) < 0) break;
    LSysMailExchanger mx;
    // The preference is big-endian: bytes 1 and 44 give 300.
    mx.preference = uint16_t(data[0] << 8 | data[1]);
    mx.name.assign(name, strnlen(name, 259));
    found.push_back(mx);
  }
  // Appends, keeping what out already held.
  out->insert(out->end(), found.begin(), found.end());
  return true;
}

bool LSysDnsQueryMX(const char* domain, const char* server, std::vector<LSysMailExchanger>* out) {
  struct __res_state state;
  memset(&state, 0, sizeof state);
  if (res_ninit(&state) != 0) return false;
  if (server && *server) {
    char host[64];
    snprintf(host, sizeof host, "%s", server);
    int port = 53;
    if (char* colon = strchr(host, ':')) {
      *colon = 0;
      port = atoi(colon + 1);
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, host, &address.sin_addr) != 1) {
      res_nclose(&state);
      return false;
    }
    state.nsaddr_list[0] = address;
    state.nscount = 1;
    // One attempt with a two-second timeout keeps an unreachable given server from stalling the
    // caller.
    state.retry = 1;
    state.retrans = 2;
  }
  uint8_t answer[4096];
  const int n = res_nquery(&state, domain, ns_c_in, ns_t_mx, answer, sizeof answer);
  res_nclose(&state);
  return n > 0 && LSysDnsParseMXAnswer(answer, size_t(n), out);
}

bool LSysDnsLookupMX(const char* domain, const char* server, std::string* exchanger) {
  std::vector<LSysMailExchanger> list;
  if (!LSysDnsQueryMX(domain, server, &list) || list.empty()) return false;
  // Only a strictly lower value replaces the best: preferences 20, 10, 10 give the second record.
  const LSysMailExchanger* best = &list[0];
  for (const LSysMailExchanger& mx : list)
    if (mx.preference < best->preference) best = &mx;
  *exchanger = best->name;
  return true;
}
