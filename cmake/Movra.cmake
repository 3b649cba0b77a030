# movra_library(<name> [DEPS <targets or libraries>...] [PRIVATE_DEPS ...]
#               [TEST_DEPS ...] [SOURCES_EXTRA ...])
#
# Declares the static library of one layout folder from every .cpp file in
# it (tests and benchmarks excluded), and one test program per foo_test.cpp
# beside it. A test file declares the services it needs on a line
#   // test-labels: x11 pulse
# and ctest carries them as labels (x11: a display of its own while it runs;
# realtime: takes turns with the other real-time captures). Tests run in
# their own source folder, with MOVRA_SOURCE_DIR, MOVRA_BINARY_DIR and LC_ALL=C.UTF-8 (the outside
# tools they run print UTF-8 whatever the caller's locale) in their
# environment, and link movra_core_testing (core/testing/test_support.h).
function(movra_library name)
  cmake_parse_arguments(ML "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;SOURCES_EXTRA" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(test|bench)\\.cpp$")
  list(APPEND sources ${ML_SOURCES_EXTRA})
  if(sources)
    add_library(${name} STATIC ${sources})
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
    target_link_libraries(${exe} PRIVATE ${name} ${ML_TEST_DEPS} movra_core_testing GTest::gtest GTest::gtest_main pthread)
    file(STRINGS ${test_source} label_lines REGEX "^// test-labels:")
    set(labels "")
    foreach(line IN LISTS label_lines)
      string(REGEX REPLACE "^// test-labels:[ ]*" "" line "${line}")
      string(REPLACE " " ";" line "${line}")
      list(APPEND labels ${line})
    endforeach()
    if("x11" IN_LIST labels)
      # on the X display ctest lends it (scripts/on-display)
      add_test(NAME ${name}.${test_name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/on-display $<TARGET_FILE:${exe}>
               WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    else()
      add_test(NAME ${name}.${test_name} COMMAND ${exe}
               WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set_tests_properties(${name}.${test_name} PROPERTIES
      ENVIRONMENT "MOVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};MOVRA_BINARY_DIR=${PROJECT_BINARY_DIR};LC_ALL=C.UTF-8"
      TIMEOUT 600)
    if(labels)
      set_tests_properties(${name}.${test_name} PROPERTIES LABELS "${labels}")
    endif()
    # the programs of the tests that need no service (target movra_plain_tests)
    set(service_labels ${labels})
    list(FILTER service_labels INCLUDE REGEX "^(x11|pulse|gpu|ffmpeg|net)$")
    if(NOT service_labels)
      set_property(GLOBAL APPEND PROPERTY MOVRA_PLAIN_TEST_TARGETS ${exe})
    endif()
    # Tests on an X server show windows, press keys, move the pointer, own
    # the clipboard or read the screen: each has a display of its own while it
    # runs. scripts/test starts several and names them to ctest as the
    # resource "displays" (one slot each); without that every x11 test runs on
    # $DISPLAY.
    if("x11" IN_LIST labels)
      set_tests_properties(${name}.${test_name} PROPERTIES RESOURCE_GROUPS displays:1)
    endif()
    # Tests that count the frames of real-time captures take turns, so that
    # one capture does not make another miss frames.
    if("realtime" IN_LIST labels)
      set_tests_properties(${name}.${test_name} PROPERTIES RESOURCE_LOCK realtime)
    endif()
  endforeach()
endfunction()
