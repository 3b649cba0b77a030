// The Vimeo client: sign-in by the code flow in the browser with a proof
// key (S256) and a random state ("kov.movra://vimeoauth"), the token
// exchange and check, and the upload of a video by the tus 1.0.0 protocol
// in chunks of at most 512 MiB. A broken transfer or a 429/5xx answer is
// tried again under the cloud retry policy from the offset the server
// confirms (HEAD's "Upload-Offset"); a stop deletes the video made, so
// nothing half-uploaded is left. Vimeo's tokens cannot be renewed: a 401
// asks the user to sign in again. The code and the token are kept in
// "VimeoAuth" in the store's password form.
#pragma once

#include <cstdint>
#include <string>

#include "net/cloud_request.h"

class LProcessInterface;

inline constexpr const char* kVimeoSignInAgain =
    "Vimeo refused the sign-in (401). Please sign in to Vimeo again: its sign-ins cannot be renewed.";

inline constexpr uint64_t kVimeoChunkSize = 536870912;  // 512 MiB

// What the upload code hands to the video upload.
struct VimeoUploadRequest {
  VimeoUploadRequest() = default;
  const char* accessToken = nullptr;
  const char* filePath = nullptr;
  const char* name = nullptr;
  const char* description = nullptr;
  int32_t privacy = 0;  // 1 nobody, 2 contacts, 3 password, else anybody
  const char* password = nullptr;
};
// The privacy view value of a request: "nobody", "contacts", "password" or
// "anybody". A password-protected request without a password is refused
// (null, with the reason in error) rather than sent public.
const char* VimeoUploadPrivacyView(const VimeoUploadRequest& request, std::string* error);

struct VimeoUploadState {
  uint64_t size = 0;
  std::string uploadLink;
  std::string videoId;
};

// The sign-in up to the code; verifier receives the proof key's verifier
// for the exchange.
int VimeoAuthorize(LProcessInterface& job, std::string& code, std::string& verifier);
int VimeoExchangeCode(LProcessInterface& job, std::string& token, const char* code, const char* verifier);
int VimeoVerifyToken(LProcessInterface& job, const char* token);
void VimeoLoadAuth(std::string& code, std::string& token);
[[nodiscard]] bool VimeoSaveAuth(const char* code, const char* token);
[[nodiscard]] bool VimeoClearAuth();

int VimeoCreateVideo(LProcessInterface& job, VimeoUploadState& state, const VimeoUploadRequest& request);
// One PATCH of length bytes from offset; the offset becomes the server's
// "Upload-Offset".
int TusPatchChunk(LProcessInterface& job, int fd, uint64_t* offset, uint64_t length, const VimeoUploadState& state);
// The same with the answer kept; 0 whenever an answer came (the offset
// moves only with a 2xx one).
int TusPatchChunkAnswer(LProcessInterface& job, int fd, uint64_t* offset, uint64_t length,
                        const VimeoUploadState& state, LCloudAnswer* answer);
// The server's offset (tried again under the retry policy); a failure is
// reported.
int TusHeadOffset(LProcessInterface& job, const VimeoUploadState& state, uint64_t* offset);
// DELETE of the video (a short exchange that a stop does not end); 0 when
// it is gone.
int VimeoDeleteVideo(const char* accessToken, const std::string& videoId);
// "Upload-Offset:" (or "Upload-Length:"), blanks, and a decimal number
// that fits 64 bits with nothing but blanks after it.
bool TusParseUploadOffset(uint64_t* out, const char* line);
bool TusParseUploadLength(uint64_t* out, const char* line);
// 0 when every chunk was taken and the closing HEAD succeeded; link (may
// be null) receives the video's page.
int VimeoUploadFile(LProcessInterface& job, const VimeoUploadRequest& request, std::string* link);
