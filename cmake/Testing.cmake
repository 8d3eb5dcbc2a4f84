# GoogleTest from Debian's source package, built with this configuration's compiler and flags
# (so the ARM and sanitizer builds get a matching copy).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# pts_add_gtest(<name> SOURCES ... LIBS ...): one test executable, each case registered with CTest.
# Discovery runs at test time so cross builds list their cases through the emulator.
function(pts_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "PTS_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
