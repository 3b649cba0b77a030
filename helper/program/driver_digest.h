// The SHA-256 (lower-case hex) of the driver library built with this
// program: the only library the helper installs.
#pragma once

extern const char kLVADDriverLibraryDigest[];
