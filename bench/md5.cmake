# MD5 against OpenSSL's EVP md5 over the same data.
find_package(OpenSSL QUIET)
if(OpenSSL_FOUND)
  movra_bench(md5_bench md5_bench.cpp LIBS movra_core_text OpenSSL::Crypto)
else()
  message(STATUS "OpenSSL not found: md5_bench is not built")
endif()
