# The cross builds whose programs the native tree tests under their emulators, from Linux
# test programs: set HEATPLATE_WINDOWS_BUILD_DIR to a built tree of the windows preset (run
# under wine; tests labelled "windows") or HEATPLATE_ARM64_BUILD_DIR to one of the arm64
# preset (run under qemu; tests labelled "arm64"). The server's tests (tests/) and the
# viewer's (viewer/tests/) read the same description of each tree found:
#
#   HEATPLATE_CROSS_TREES                 the labels of the trees found
#   HEATPLATE_CROSS_<label>_DIR           the tree
#   HEATPLATE_CROSS_<label>_SUFFIX        how its programs' names end (".exe" or nothing)
#   HEATPLATE_CROSS_<label>_LAUNCHER      the one program that runs them (wine, qemu-aarch64)
#   HEATPLATE_CROSS_<label>_ENVIRONMENT   what the launcher needs in the environment
#
# Each folder gives the tests it lists for a tree their environment with
# heatplate_test_environment (cmake/HeatplateTestEnvironment.cmake).

set(HEATPLATE_CROSS_TREES "")

set(HEATPLATE_WINDOWS_BUILD_DIR "" CACHE PATH "A built Windows tree whose programs are tested under wine")
if(HEATPLATE_WINDOWS_BUILD_DIR AND NOT EXISTS ${HEATPLATE_WINDOWS_BUILD_DIR}/CMakeCache.txt)
  message(WARNING "No Windows tree in ${HEATPLATE_WINDOWS_BUILD_DIR}: configure the windows preset first")
elseif(HEATPLATE_WINDOWS_BUILD_DIR)
  find_program(HEATPLATE_WINE wine REQUIRED)
  load_cache(${HEATPLATE_WINDOWS_BUILD_DIR} READ_WITH_PREFIX windows_build_ HEATPLATE_WINEPREFIX)
  list(APPEND HEATPLATE_CROSS_TREES windows)
  set(HEATPLATE_CROSS_windows_DIR ${HEATPLATE_WINDOWS_BUILD_DIR})
  set(HEATPLATE_CROSS_windows_SUFFIX .exe)
  set(HEATPLATE_CROSS_windows_LAUNCHER ${HEATPLATE_WINE})
  include(HeatplateWineLocale)
  set(HEATPLATE_CROSS_windows_ENVIRONMENT "WINEDEBUG=-all" "WINEPREFIX=${windows_build_HEATPLATE_WINEPREFIX}"
      ${HEATPLATE_WINE_LOCALE})
endif()

set(HEATPLATE_ARM64_BUILD_DIR "" CACHE PATH "A built arm64 tree whose programs are tested under qemu")
if(HEATPLATE_ARM64_BUILD_DIR AND NOT EXISTS ${HEATPLATE_ARM64_BUILD_DIR}/CMakeCache.txt)
  message(WARNING "No arm64 tree in ${HEATPLATE_ARM64_BUILD_DIR}: configure the arm64 preset first")
elseif(HEATPLATE_ARM64_BUILD_DIR)
  load_cache(${HEATPLATE_ARM64_BUILD_DIR} READ_WITH_PREFIX arm64_build_
    HEATPLATE_QEMU_AARCH64 HEATPLATE_AARCH64_SYSROOT)
  if(NOT arm64_build_HEATPLATE_QEMU_AARCH64)
    message(FATAL_ERROR "The arm64 tree in ${HEATPLATE_ARM64_BUILD_DIR} found no qemu-aarch64")
  endif()
  list(APPEND HEATPLATE_CROSS_TREES arm64)
  set(HEATPLATE_CROSS_arm64_DIR ${HEATPLATE_ARM64_BUILD_DIR})
  set(HEATPLATE_CROSS_arm64_SUFFIX "")
  # The launcher is one program; qemu finds the target's loader and libraries through
  # QEMU_LD_PREFIX, as it would through -L.
  set(HEATPLATE_CROSS_arm64_LAUNCHER ${arm64_build_HEATPLATE_QEMU_AARCH64})
  set(HEATPLATE_CROSS_arm64_ENVIRONMENT "QEMU_LD_PREFIX=${arm64_build_HEATPLATE_AARCH64_SYSROOT}")
endif()
