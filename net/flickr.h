// The Flickr client: the OAuth 1.0 sign-in through the browser and the
// program's URL scheme ("kov.movra:flickrauth"), the signed multipart
// upload of a photo or video, and the readers of the service's answers
// (name=value token answers, the XML "rsp" answer). The API key and secret
// come from the settings (no value: "not available").
#pragma once

#include <cstdint>
#include <string>

#include "core/base/string_long.h"

class LProcessInterface;

struct FlickrClient {
  char consumerKey[260] = {};
  char consumerSecret[260] = {};
  char token[260] = {};
  char tokenSecret[260] = {};
  char userId[260] = {};
  int permission = 1;  // 0 read, 1 write, 2 delete
};

// Null key or secret: the values of the settings.
void FlickrClientInit(FlickrClient* client, const char* consumerKey, const char* consumerSecret);
int FlickrGetRequestToken(FlickrClient* client, LProcessInterface& job, char* requestToken, char* requestSecret);
int FlickrGetAccessToken(FlickrClient* client, LProcessInterface& job, const char* requestToken,
                         const char* requestSecret, const char* verifier);
// The whole sign-in in one job: request token, browser, access token.
int FlickrAuthorize(FlickrClient* client, LProcessInterface& job);

// The value of name in a "name=value&name=value" answer (values as they
// stand); false when the name is not there or its value is longer than
// 259 bytes (refused whole, never shortened).
bool FlickrTokenAnswerValue(const char* answer, const char* name, char* out);
void FlickrAddFormField(LStringLongTemplate<char>& body, const char* boundary, LStringLongTemplate<char>& parameters,
                        const char* name, const char* value);
void FlickrAddFormFieldInt(LStringLongTemplate<char>& body, const char* boundary, LStringLongTemplate<char>& parameters,
                           const char* name, int value);
// True when the answer's "rsp" has stat="ok" (out: the element's text,
// 260 bytes); false otherwise, with the "err" code in errorCode when the
// answer carried one (else 0).
bool FlickrParseResponse(const char* response, const char* element, char* out, int* errorCode);
void FlickrErrorText(int code, char* out);

struct FlickrPhotoInfo {
  const char* title = nullptr;
  const char* description = nullptr;
  const char* tags = nullptr;
  uint8_t isPublic = 0, isFriend = 0, isFamily = 0, hidden = 0;
  int32_t safetyLevel = 1;
  int32_t contentType = 1;  // 1 photo, 3 other (videos)
  char fileName[260] = {};
};

struct FlickrUploadRequest {
  const char* apiKey = nullptr;  // null: the settings' values
  const char* apiSecret = nullptr;
  const char* authToken = nullptr;
  const char* authTokenSecret = nullptr;
  const char* userId = nullptr;
  FlickrPhotoInfo* photo = nullptr;
  int fd = -1;  // the file, opened by the caller
  std::string link;
};

int FlickrUploadFile(LProcessInterface& job, FlickrUploadRequest& request);
