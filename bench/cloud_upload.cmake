# A 300 MiB upload session to the Dropbox stand-in of net/testdata beside
# curl sending the same two chunks to it.
if(TARGET movra_net AND TARGET GTest::gtest)
  movra_bench(cloud_upload_bench cloud_upload_bench.cpp LIBS movra_net movra_core_diagnostics movra_core_testing GTest::gtest)
  target_compile_definitions(cloud_upload_bench PRIVATE MOVRA_NET_SOURCE_DIR="${PROJECT_SOURCE_DIR}/net")
endif()
