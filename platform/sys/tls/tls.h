// Client-side TLS over a connected, non-blocking stream socket (OpenSSL 3).
//
// Every session verifies the server: its certificate chain must lead to a
// trusted root (the default trust store, which SSL_CERT_FILE and
// SSL_CERT_DIR override) and its names must match the host the session was
// created for (also sent as the server name). The protocol is TLS 1.2 or
// later. Nothing relaxes these rules.
//
// The session never waits: an operation that needs the socket to become
// readable or writable says so, and the caller polls and calls again.
#pragma once

#include <cstddef>

struct LSysTlsSession;

enum : int {
  kLSysTlsDone = 0,
  kLSysTlsWantRead = 1,   // call again when the socket is readable
  kLSysTlsWantWrite = 2,  // call again when the socket is writable
  kLSysTlsClosed = 3,     // the peer ended the session (or the connection)
  kLSysTlsFailed = 4,     // protocol, verification or system failure
};

// A new client session on fd for host (a name or an address text; empty:
// no name check is possible, so the session is refused). Null on failure,
// with the reason in error (260 bytes) when error is not null.
LSysTlsSession* LSysTlsCreateClient(int fd, const char* host, char* error);
// Sends the close notification (once, without waiting) and frees the
// session; the socket stays open. Null is allowed.
void LSysTlsDestroy(LSysTlsSession* session);

// One step of the handshake.
int LSysTlsHandshake(LSysTlsSession* session);
// Reads up to size decrypted bytes: kLSysTlsDone with *got >= 1.
int LSysTlsRead(LSysTlsSession* session, void* buffer, size_t size, size_t* got);
// Writes up to size bytes: kLSysTlsDone with *written >= 1 (a record is
// written whole or the call asks to be repeated with the same data).
int LSysTlsWrite(LSysTlsSession* session, const void* data, size_t size, size_t* written);
// Decrypted bytes held by the session, ready to be read without waiting.
size_t LSysTlsPending(LSysTlsSession* session);
// The reason of the last failure (empty when none).
const char* LSysTlsGetError(LSysTlsSession* session);
// True when the last failure was the refusal of the server's certificate
// (its chain or its names), which no further try can mend.
bool LSysTlsIsCertificateRefused(LSysTlsSession* session);
// The client identity of the system's Kerberos domain: there is none on
// this system, so the answer is always false ("not available").
bool LSysTlsHasKerberosIdentity();
