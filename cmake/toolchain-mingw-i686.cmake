# Cross build for 32-bit Windows with Debian's mingw-w64 compilers in their POSIX-threads
# flavour (the -posix names), whose runtime carries winpthreads for pthread_create and
# std::thread alike. Test programs run under wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(HEATPLATE_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${HEATPLATE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HEATPLATE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HEATPLATE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HEATPLATE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under wine, quietly, in a prefix of the project's own that the test
# script creates once before the tests (see scripts/wine-prefix.sh), in a UTF-8 locale
# whatever the shell's (cmake/HeatplateWineLocale.cmake).
set(HEATPLATE_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "The wine prefix the tests run in")
include(${CMAKE_CURRENT_LIST_DIR}/HeatplateWineLocale.cmake)
find_program(HEATPLATE_WINE wine)
if(HEATPLATE_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${CMAKE_COMMAND};-E;env;WINEDEBUG=-all;WINEPREFIX=${HEATPLATE_WINEPREFIX};${HEATPLATE_WINE_LOCALE};${HEATPLATE_WINE}")
endif()
