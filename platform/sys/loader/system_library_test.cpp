// A table of a system library's functions, made on first use: resolved whole
// from the real library (zlib, which every system here has), or not at all
// when the library or one of its functions is missing.
#include "platform/sys/loader/system_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

#define ZLIB_FUNCTIONS(X) X(zlibVersion) X(crc32)
L_SYSTEM_LIBRARY_CALLS(ZlibCalls, Zlib, "libz.so.1", ZLIB_FUNCTIONS)
#undef ZLIB_FUNCTIONS

// A function the library does not have: declared here with a C name.
extern "C" int zlibNoSuchFunction(int);
#define ZLIB_WITH_MISSING_FUNCTIONS(X) X(zlibVersion) X(zlibNoSuchFunction)
L_SYSTEM_LIBRARY_CALLS(ZlibMissingCalls, ZlibMissing, "libz.so.1", ZLIB_WITH_MISSING_FUNCTIONS)
#undef ZLIB_WITH_MISSING_FUNCTIONS

#define ABSENT_FUNCTIONS(X) X(zlibVersion)
L_SYSTEM_LIBRARY_CALLS(AbsentCalls, Absent, "libmovra-no-such-library.so.1", ABSENT_FUNCTIONS)
#undef ABSENT_FUNCTIONS

TEST(SystemLibraryTest, TheTableCallsTheLibrarysOwnFunctions) {
  const ZlibCalls* zlib = Zlib();
  ASSERT_NE(zlib, nullptr);
  EXPECT_EQ(Zlib(), zlib) << "the table is made once";
  EXPECT_EQ(zlib->zlibVersion()[0], ZLIB_VERSION[0]);
  // The CRC-32 check value of "123456789" (the common CRC catalogue's).
  const char* text = "123456789";
  EXPECT_EQ(zlib->crc32(0, reinterpret_cast<const Bytef*>(text), uInt(strlen(text))), 0xCBF43926u);
}

TEST(SystemLibraryTest, AMissingFunctionOrLibraryLeavesNoTable) {
  EXPECT_EQ(ZlibMissing(), nullptr);
  EXPECT_EQ(Absent(), nullptr);
  EXPECT_EQ(Absent(), nullptr) << "a second call fails the same way";
  EXPECT_EQ(LSystemLibraryOpen("libmovra-no-such-library.so.1"), nullptr);
}

}  // namespace
