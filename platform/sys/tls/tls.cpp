#include "platform/sys/tls/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/sys/loader/system_library.h"

namespace {

#define CRYPTO_FUNCTIONS(X)        \
  X(ERR_clear_error)               \
  X(ERR_error_string_n)            \
  X(ERR_get_error)                 \
  X(ERR_peek_error)                \
  X(X509_VERIFY_PARAM_set1_ip_asc) \
  X(X509_verify_cert_error_string)
L_SYSTEM_LIBRARY_CALLS(CryptoCalls, Crypto, "libcrypto.so.3", CRYPTO_FUNCTIONS)
#undef CRYPTO_FUNCTIONS

#define SSL_FUNCTIONS(X)              \
  X(SSL_CTX_free)                     \
  X(SSL_CTX_ctrl)                     \
  X(SSL_CTX_new)                      \
  X(SSL_CTX_set_default_verify_paths) \
  X(SSL_CTX_set_options)              \
  X(SSL_CTX_set_verify)               \
  X(SSL_ctrl)                         \
  X(SSL_do_handshake)                 \
  X(SSL_free)                         \
  X(SSL_get0_param)                   \
  X(SSL_get_error)                    \
  X(SSL_get_verify_result)            \
  X(SSL_is_init_finished)             \
  X(SSL_new)                          \
  X(SSL_pending)                      \
  X(SSL_read_ex)                      \
  X(SSL_set1_host)                    \
  X(SSL_set_connect_state)            \
  X(SSL_set_fd)                       \
  X(SSL_shutdown)                     \
  X(SSL_write_ex)                     \
  X(TLS_client_method)
L_SYSTEM_LIBRARY_CALLS(SslCalls, Ssl, "libssl.so.3", SSL_FUNCTIONS)
#undef SSL_FUNCTIONS

}  // namespace

struct LSysTlsSession {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  bool failed = false;  // no close notification after a failure
  bool certificateRefused = false;
  char error[260] = {};
};

namespace {

// A peer that closes while a TLS record is written must not end the
// process with SIGPIPE (the library writes to the socket without
// MSG_NOSIGNAL): the signal is blocked on this thread while the library
// may write, and one raised meanwhile is taken before the old mask returns.
class PipeSignalBlock {
 public:
  PipeSignalBlock() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    sigset_t pending;
    sigpending(&pending);
    m_wasPending = sigismember(&pending, SIGPIPE) == 1;
  }
  ~PipeSignalBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec none = {0, 0};
      sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

 private:
  sigset_t m_old;
  bool m_wasPending = false;
};

void CopyError(char* out, const char* text) {
  if (out) snprintf(out, 260, "%s", text);
}

// The reason of a failed call: the verification result when the peer was
// refused, else the first queued library error, else the system error.
void NoteFailure(LSysTlsSession* s, int sslError) {
  s->failed = true;
  const long verify = Ssl()->SSL_get_verify_result(s->ssl);
  if (verify != X509_V_OK) {
    s->certificateRefused = true;
    snprintf(s->error, sizeof s->error, "certificate refused: %s", Crypto()->X509_verify_cert_error_string(verify));
  } else if (const unsigned long e = Crypto()->ERR_peek_error()) {
    Crypto()->ERR_error_string_n(e, s->error, sizeof s->error);
  } else if (sslError == SSL_ERROR_SYSCALL && errno != 0) {
    snprintf(s->error, sizeof s->error, "%s", strerror(errno));
  } else {
    snprintf(s->error, sizeof s->error, "TLS failure %d", sslError);
  }
  Crypto()->ERR_clear_error();
}

// Maps the result r of an SSL call.
int Map(LSysTlsSession* s, int r) {
  const int e = Ssl()->SSL_get_error(s->ssl, r);
  switch (e) {
    case SSL_ERROR_WANT_READ:
      return kLSysTlsWantRead;
    case SSL_ERROR_WANT_WRITE:
      return kLSysTlsWantWrite;
    case SSL_ERROR_ZERO_RETURN:
      Crypto()->ERR_clear_error();
      return kLSysTlsClosed;
    case SSL_ERROR_SYSCALL:
      if (Crypto()->ERR_peek_error() == 0 && errno == 0) {
        // The connection ended without a close notification.
        s->failed = true;
        snprintf(s->error, sizeof s->error, "connection closed");
        return kLSysTlsClosed;
      }
      NoteFailure(s, e);
      return kLSysTlsFailed;
    default:
      NoteFailure(s, e);
      return kLSysTlsFailed;
  }
}

}  // namespace

LSysTlsSession* LSysTlsCreateClient(int fd, const char* host, char* error) {
  if (fd < 0 || !host || !*host) {
    CopyError(error, "no socket or no host name to verify");
    return nullptr;
  }
  if (!Ssl() || !Crypto()) {
    CopyError(error, "the TLS library (libssl.so.3) cannot be loaded");
    return nullptr;
  }
  LSysTlsSession* s = new LSysTlsSession;
  s->context = Ssl()->SSL_CTX_new(Ssl()->TLS_client_method());
  bool ok = s->context != nullptr;
  ok = ok && Ssl()->SSL_CTX_set_min_proto_version(s->context, TLS1_2_VERSION) == 1;
  ok = ok && Ssl()->SSL_CTX_set_default_verify_paths(s->context) == 1;
  if (ok) {
    Ssl()->SSL_CTX_set_verify(s->context, SSL_VERIFY_PEER, nullptr);
    Ssl()->SSL_CTX_set_mode(s->context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // HTTP/1.0 servers end the body by closing, often without a close
    // notification: that end reads as kLSysTlsClosed, and callers that
    // know the length check it.
    Ssl()->SSL_CTX_set_options(s->context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    s->ssl = Ssl()->SSL_new(s->context);
  }
  ok = ok && s->ssl && Ssl()->SSL_set_fd(s->ssl, fd) == 1;
  // The names of the certificate must match the host; an address text is
  // matched against the certificate's IP addresses. The server name is
  // sent for names only.
  unsigned char address[16];
  const bool literal = inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
  if (ok && literal) ok = Crypto()->X509_VERIFY_PARAM_set1_ip_asc(Ssl()->SSL_get0_param(s->ssl), host) == 1;
  if (ok && !literal)
    ok = Ssl()->SSL_set1_host(s->ssl, host) == 1 && Ssl()->SSL_set_tlsext_host_name(s->ssl, host) == 1;
  if (!ok) {
    char text[260];
    Crypto()->ERR_error_string_n(Crypto()->ERR_get_error(), text, sizeof text);
    Crypto()->ERR_clear_error();
    CopyError(error, text);
    s->failed = true;
    LSysTlsDestroy(s);
    return nullptr;
  }
  Ssl()->SSL_set_connect_state(s->ssl);
  return s;
}

void LSysTlsDestroy(LSysTlsSession* s) {
  if (!s) return;
  if (s->ssl) {
    if (!s->failed && Ssl()->SSL_is_init_finished(s->ssl)) {
      const PipeSignalBlock pipeBlock;
      (void)Ssl()->SSL_shutdown(s->ssl);  // best effort, never waits
    }
    Ssl()->SSL_free(s->ssl);
  }
  if (s->context) Ssl()->SSL_CTX_free(s->context);
  Crypto()->ERR_clear_error();
  delete s;
}

int LSysTlsHandshake(LSysTlsSession* s) {
  Crypto()->ERR_clear_error();
  errno = 0;
  int r = 0;
  {
    const PipeSignalBlock pipeBlock;
    r = Ssl()->SSL_do_handshake(s->ssl);
  }
  if (r == 1) return kLSysTlsDone;
  const int mapped = Map(s, r);
  // A handshake that ends early is a failure, whatever ended it.
  if (mapped == kLSysTlsClosed) {
    s->failed = true;
    if (!s->error[0]) snprintf(s->error, sizeof s->error, "connection closed during the handshake");
    return kLSysTlsFailed;
  }
  return mapped;
}

int LSysTlsRead(LSysTlsSession* s, void* buffer, size_t size, size_t* got) {
  *got = 0;
  Crypto()->ERR_clear_error();
  errno = 0;
  const int r = Ssl()->SSL_read_ex(s->ssl, buffer, size, got);
  return r == 1 ? kLSysTlsDone : Map(s, 0);
}

int LSysTlsWrite(LSysTlsSession* s, const void* data, size_t size, size_t* written) {
  *written = 0;
  Crypto()->ERR_clear_error();
  errno = 0;
  int r = 0;
  {
    const PipeSignalBlock pipeBlock;
    r = Ssl()->SSL_write_ex(s->ssl, data, size, written);
  }
  return r == 1 ? kLSysTlsDone : Map(s, 0);
}

size_t LSysTlsPending(LSysTlsSession* s) {
  const int n = Ssl()->SSL_pending(s->ssl);
  return n > 0 ? size_t(n) : 0;
}

const char* LSysTlsGetError(LSysTlsSession* s) { return s->error; }

bool LSysTlsIsCertificateRefused(LSysTlsSession* s) { return s && s->certificateRefused; }

bool LSysTlsHasKerberosIdentity() { return false; }
