# GoogleTest for the native build and the cross builds, and how a test program's cases are
# listed. Included once, before any folder that builds tests.
include(GoogleTest)

if(CMAKE_CROSSCOMPILING)
  # Debian ships GoogleTest built for the host only; a cross build compiles it from the
  # sources Debian ships beside it.
  set(HEATPLATE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${HEATPLATE_GTEST_SOURCE_DIR} "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  # Listing the tests runs the programs, under the emulator (wine, qemu): at test time,
  # once the test script has made wine's prefix, not while building.
  set(HEATPLATE_DISCOVERY_MODE PRE_TEST)
else()
  find_package(GTest REQUIRED)
  set(HEATPLATE_DISCOVERY_MODE POST_BUILD)
endif()

# Emulated test programs (the Windows build under wine) start slowly the first time.
set(HEATPLATE_DISCOVERY_TIMEOUT 120)
