// The request layer under the cloud clients: a GET (HTTP/1.0) and POST, PUT
// and DELETE (HTTP/1.1 heads), plain or TLS by the URL's scheme, with the
// caller's header lines, a body from memory or streamed from a file, and
// the answer into a long string or (GET) a file. Progress and status go to
// the job. Results: 0 done, 1 cancelled, 2 failed (also for any status
// outside 2xx; the body is still delivered). Header names are matched
// without regard to case. Every body, sent or received, follows the
// one-shot client's stall rule (LHttpStallWatch), which says "The transfer
// stalled: ..." to the job.
#pragma once

#include "core/base/string_long.h"

class LProcessInterface;

using LWebText = LStringLongTemplate<char>;

int LHttpGet(LProcessInterface& job, const char* url, const LWebText* query, const LWebText* headers,
             const char* destination, LWebText* response, int* status, bool followRedirect);
int LHttpGetToFile(LProcessInterface& job, const char* url, const LWebText* query, const LWebText* headers,
                   const char* destination, bool followRedirect);
int LHttpGetToString(LProcessInterface& job, const char* url, const LWebText* query, const LWebText* headers,
                     LWebText* response, int* status);
// deadlineMs holds the whole exchange, from the connection to the end of
// the answer, however slowly its bytes come (the one-shot client's text
// goes to the job when an answer's header is late). A file's POST has a
// transfer's deadline by its size (LCloudTransferDeadlineMs), a PUT by its
// body's, a DELETE a call's (kLCloudCallDeadlineMs).
int LHttpSendWithBody(LProcessInterface& job, const char* method, const char* url, const LWebText* inlineText,
                      const LWebText* headers, const char* bodyFile, const LWebText* body, LWebText* response,
                      const char* contentType, int deadlineMs);
int LHttpPost(LProcessInterface& job, const char* url, const LWebText* inlineText, const LWebText* headers,
              const LWebText* body, LWebText* response, const char* contentType, int deadlineMs);
int LHttpPostFile(LProcessInterface& job, const char* url, const LWebText* inlineText, const LWebText* headers,
                  const char* file, LWebText* response, const char* contentType);
int LHttpPut(LProcessInterface& job, const char* url, const LWebText* inlineText, const LWebText* headers,
             const LWebText* body, LWebText* response, const char* contentType);
int LHttpDelete(LProcessInterface& job, const char* url, const LWebText* inlineText, const LWebText* headers,
                LWebText* response);
