# Writes OUTPUT: a source file defining kLVADDriverLibraryDigest as the
# SHA-256 of LIBRARY.
file(SHA256 "${LIBRARY}" digest)
file(WRITE "${OUTPUT}" "// Made by the build from the driver library built with this program.\n#include \"helper/program/driver_digest.h\"\n\nconst char kLVADDriverLibraryDigest[] = \"${digest}\";\n")
