# movra_library(<name> [DEPS <targets or libraries>...] [PRIVATE_DEPS ...]
#               [TEST_DEPS ...] [SOURCES_EXTRA ...])
#
# Declares the static library of one layout folder from every .cpp file in
# it (tests and benchmarks excluded), and one test program per foo_test.cpp
# beside it. A test file declares the services it needs on a line
#   // test-labels: x11 pulse
# and ctest carries them as labels. Tests run in their own source folder,
# with MOVRA_SOURCE_DIR, MOVRA_BINARY_DIR and LC_ALL=C.UTF-8 (the outside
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
    add_test(NAME ${name}.${test_name} COMMAND ${exe}
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    file(STRINGS ${test_source} label_lines REGEX "^// test-labels:")
    set(labels "")
    foreach(line IN LISTS label_lines)
      string(REGEX REPLACE "^// test-labels:[ ]*" "" line "${line}")
      string(REPLACE " " ";" line "${line}")
      list(APPEND labels ${line})
    endforeach()
    set_tests_properties(${name}.${test_name} PROPERTIES
      ENVIRONMENT "MOVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};MOVRA_BINARY_DIR=${PROJECT_BINARY_DIR};LC_ALL=C.UTF-8"
      TIMEOUT 600)
    if(labels)
      set_tests_properties(${name}.${test_name} PROPERTIES LABELS "${labels}")
    endif()
    # Tests on the shared X server show windows, press keys, move the pointer
    # or read the screen: they take turns. A library's own lock list for a
    # test replaces this one and must name x11-keyboard too.
    if("x11" IN_LIST labels)
      set_tests_properties(${name}.${test_name} PROPERTIES RESOURCE_LOCK x11-keyboard)
    endif()
  endforeach()
endfunction()
