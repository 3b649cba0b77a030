// The resumable upload session of the Google interfaces (Drive and
// YouTube): the file goes to the session's address by PUT; after a broken
// connection or a 429/5xx answer (under the cloud retry policy) the session
// is asked what it holds (PUT with "Content-Range: bytes */size", answered
// 308 with "Range: bytes=0-N", or 2xx when it is whole) and the rest
// follows from there. A 401 renews the access token once and goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/cloud_request.h"

class LProcessInterface;

struct GoogleResumableUpload {
  std::string sessionUrl;
  std::string accessToken;
  int fd = -1;
  uint64_t size = 0;
  std::string contentType;
  // Renews the access token (0 with the new one in *token); null: a 401
  // ends the upload.
  std::function<int(LProcessInterface& job, std::string* token)> renewToken;
};

// Progress runs from 0 to 0.95 over the file. 0 with the session's final
// 2xx answer in *answer; 1 cancelled; 2 failed, reported through the job's
// SetError as what and the reason.
int GoogleUploadResumable(LProcessInterface& job, GoogleResumableUpload& upload, LCloudAnswer* answer,
                          const char* what);
// The end of a "Range: bytes=0-N" value plus one (the bytes the session
// holds); 0 for none. False when the value is not of that form.
bool GoogleParseRangeEnd(const char* value, uint64_t* held);
