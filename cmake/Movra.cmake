# movra_library(<name> [STATIC] [DEPS <targets or libraries>...] [PRIVATE_DEPS ...]
#               [TEST_DEPS ...] [SOURCES_EXTRA ...])
#
# Declares the library of one layout folder (static, or shared with
# MOVRA_SHARED_LIBS unless STATIC is given) from every .cpp file in
# it (tests and benchmarks excluded), and one test program per foo_test.cpp
# beside it. A test file declares the services it needs on a line
#   // test-labels: x11 pulse
# and ctest carries them as labels (x11: a display of its own while it runs;
# realtime: one of the few real-time slots, see movra_realtime_test). Tests run in
# their own source folder, with MOVRA_SOURCE_DIR, MOVRA_BINARY_DIR and LC_ALL=C.UTF-8 (the outside
# tools they run print UTF-8 whatever the caller's locale) in their
# environment, and link movra_core_testing (core/testing/test_support.h).
function(movra_library name)
  cmake_parse_arguments(ML "STATIC" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;SOURCES_EXTRA" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(test|bench)\\.cpp$")
  list(APPEND sources ${ML_SOURCES_EXTRA})
  set(kind ${MOVRA_LIBRARY_KIND})
  if(ML_STATIC)
    set(kind STATIC)
  endif()
  if(sources)
    add_library(${name} ${kind} ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ML_DEPS} PRIVATE ${ML_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ML_DEPS})
  endif()

  if(NOT MOVRA_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(test_source IN LISTS tests)
    get_filename_component(test_name ${test_source} NAME_WE)
    set(exe ${name}_${test_name})
    add_executable(${exe} ${test_source})
    # The sanitizer build compiles the test files themselves without
    # optimisation, at about half the compile time of -O1: they mostly call
    # into the libraries, which keep the build's -O1.
    if(MOVRA_SANITIZE)
      set_source_files_properties(${test_source} PROPERTIES COMPILE_OPTIONS -O0)
    endif()
    # A test may call what its library uses privately (a static library
    # hands those on; a shared one does not).
    target_link_libraries(${exe} PRIVATE ${name} ${ML_PRIVATE_DEPS} ${ML_TEST_DEPS} movra_core_testing GTest::gtest GTest::gtest_main pthread)
    file(STRINGS ${test_source} label_lines REGEX "^// test-labels:")
    set(labels "")
    foreach(line IN LISTS label_lines)
      string(REGEX REPLACE "^// test-labels:[ ]*" "" line "${line}")
      string(REPLACE " " ";" line "${line}")
      list(APPEND labels ${line})
    endforeach()
    # A long test file may run as several ctest cases, each a share of its
    # tests (Google Test's sharding), on a line
    #   // test-shards: 3
    # they are named <test>_shard<k> and run side by side like any others.
    file(STRINGS ${test_source} shard_lines REGEX "^// test-shards:")
    set(shards 1)
    if(shard_lines)
      string(REGEX REPLACE "^// test-shards:[ ]*([0-9]+).*" "\\1" shards "${shard_lines}")
    endif()
    set(ctest_names "")
    if(shards GREATER 1)
      math(EXPR last_shard "${shards} - 1")
      foreach(shard RANGE ${last_shard})
        list(APPEND ctest_names ${name}.${test_name}_shard${shard})
      endforeach()
    else()
      set(ctest_names ${name}.${test_name})
    endif()
    set(shard 0)
    foreach(ctest_name IN LISTS ctest_names)
      if("x11" IN_LIST labels)
        # on the X display ctest lends it (scripts/on-display)
        add_test(NAME ${ctest_name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/on-display $<TARGET_FILE:${exe}>
                 WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      else()
        add_test(NAME ${ctest_name} COMMAND ${exe}
                 WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      endif()
      set(environment "MOVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};MOVRA_BINARY_DIR=${PROJECT_BINARY_DIR};LC_ALL=C.UTF-8")
      if(shards GREATER 1)
        list(APPEND environment GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard})
        math(EXPR shard "${shard} + 1")
      endif()
      set_tests_properties(${ctest_name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600)
      if(labels)
        set_tests_properties(${ctest_name} PROPERTIES LABELS "${labels}")
      endif()
      # Tests on an X server show windows, press keys, move the pointer, own
      # the clipboard or read the screen: each has a display of its own while
      # it runs. scripts/test starts several and names them to ctest as the
      # resource "displays" (one slot each); without that every x11 test runs
      # on $DISPLAY.
      # Tests that time or count the frames of real-time captures hold one
      # of the few "realtime" slots scripts/test lends (movra_realtime_test).
      set(groups "")
      if("x11" IN_LIST labels)
        list(APPEND groups displays:1)
      endif()
      if("realtime" IN_LIST labels)
        list(APPEND groups realtime:1)
      endif()
      if(groups)
        string(REPLACE ";" "," groups "${groups}")
        set_tests_properties(${ctest_name} PROPERTIES RESOURCE_GROUPS "${groups}")
      endif()
    endforeach()
    # the programs of the tests that need no service (target movra_plain_tests)
    set(service_labels ${labels})
    list(FILTER service_labels INCLUDE REGEX "^(x11|pulse|gpu|ffmpeg|net)$")
    if(NOT service_labels)
      set_property(GLOBAL APPEND PROPERTY MOVRA_PLAIN_TEST_TARGETS ${exe})
    endif()
  endforeach()
endfunction()

# movra_realtime_test(<ctest name>...)
#
# A test that times or counts the frames of real-time recordings holds one of
# the "realtime" slots scripts/test lends to ctest (a few for the machine), so
# that only a few such recordings share the cores at once; every other test
# runs beside them. Its display, if it has one, stays in the same group.
function(movra_realtime_test)
  foreach(test IN LISTS ARGN)
    get_test_property(${test} RESOURCE_GROUPS groups)
    if(NOT groups)
      set(groups "")
    endif()
    if(NOT groups MATCHES "realtime:")
      if(groups)
        set(groups "${groups},realtime:1")
      else()
        set(groups "realtime:1")
      endif()
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "${groups}")
    endif()
  endforeach()
endfunction()
