# The viewer's header-only libraries, Boost (Asio and Beast), CLI11 and stb, as the targets
# Boost::headers, CLI11::CLI11 and heatplate_stb, for the native build and the cross builds
# alike.
#
# Debian packages these headers for the build machine only, and a cross build must not see
# the build machine's /usr/include (its C library and system headers are not the target's).
# A cross build therefore reaches each library through a folder of its own in the build
# tree that holds nothing but a link to that library's headers.

set(HEATPLATE_HEADERS_ROOT /usr/include CACHE PATH "Where Debian's header-only libraries are (boost/, CLI/, stb/)")

# stb is one folder of headers only, found the same way everywhere.
find_path(HEATPLATE_STB_INCLUDE_DIR stb_image_write.h
  PATHS "${HEATPLATE_HEADERS_ROOT}/stb" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT HEATPLATE_STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb_image_write.h not found in ${HEATPLATE_HEADERS_ROOT}/stb (Debian's libstb-dev)")
endif()
add_library(heatplate_stb INTERFACE)
# SYSTEM: stb's own code is compiled in the one file that asks for it, without our warnings.
target_include_directories(heatplate_stb SYSTEM INTERFACE "${HEATPLATE_STB_INCLUDE_DIR}")

if(NOT CMAKE_CROSSCOMPILING)
  find_package(Boost 1.74 REQUIRED)
  find_package(CLI11 CONFIG REQUIRED)
  return()
endif()

set(_heatplate_header_links "${PROJECT_BINARY_DIR}/header-libraries")
foreach(folder IN ITEMS boost CLI)
  if(NOT IS_DIRECTORY "${HEATPLATE_HEADERS_ROOT}/${folder}")
    message(FATAL_ERROR "${HEATPLATE_HEADERS_ROOT}/${folder} not found (Debian's libboost-dev and libcli11-dev)")
  endif()
  file(MAKE_DIRECTORY "${_heatplate_header_links}/${folder}")
  file(CREATE_LINK "${HEATPLATE_HEADERS_ROOT}/${folder}" "${_heatplate_header_links}/${folder}/${folder}" SYMBOLIC)
endforeach()

add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_heatplate_header_links}/boost"
  INTERFACE_INCLUDE_DIRECTORIES "${_heatplate_header_links}/boost")
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_heatplate_header_links}/CLI"
  INTERFACE_INCLUDE_DIRECTORIES "${_heatplate_header_links}/CLI")
if(WIN32)
  # Asio's sockets on Windows: Windows Sockets 2 and its Microsoft extensions (AcceptEx,
  # ConnectEx); Windows 7 or later, so that Asio takes the newer calls it knows.
  set_property(TARGET Boost::headers APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock)
  set_property(TARGET Boost::headers APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS _WIN32_WINNT=0x0601)
endif()
