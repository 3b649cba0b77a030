// The YouTube client: a resumable upload of a video with its metadata
// (title, description and tags as JSON text), then the processing state
// polled until YouTube has processed, failed, rejected or deleted the
// video, or the overall bound of the polling passes. The file goes through
// the resumable session (net/google_upload.h): after a cut or a busy
// answer the session is asked for its offset and the rest follows; a 401
// renews the token of "YouTubeAuthCache" once. Requests are tried again
// under the cloud retry policy.
#pragma once

#include <cstdint>
#include <string>

class LProcessInterface;

struct YouTubeUploadRecord {
  std::string accessToken;
  std::string filePath;
  std::string title;
  std::string description;
  std::string categoryId;
  std::string tags;     // comma-separated keywords
  int32_t privacy = 0;  // 0 public, 1 private, 2 unlisted
  char link[260] = {};  // out: the watch page
  // How long the processing is polled at most, and the wait between polls.
  int pollLimitSeconds = 3 * 3600;
  int pollIntervalMs = 1000;
};

// The metadata of the start request.
std::string YouTubeMakeMetadata(const YouTubeUploadRecord& record);
int ProcessDataUploadYouTube(LProcessInterface& job, YouTubeUploadRecord& record, bool reportErrors);
// True when the account's first channel is linked; result gets the
// request's 0/1/2.
bool LYouTubeCheckForChannel(LProcessInterface& job, int* result, const char* accessToken, int* httpStatus,
                             std::string* channelTitle);
int YouTubeAuthorize(LProcessInterface& job, const char* scopes);
int YouTubeRefresh(LProcessInterface& job, const char* scopes);
