# Installing and packaging: `cmake --install` puts the programs where a user's programs go,
# CPack makes the Debian package of the native build and of the arm64 cross build
# (heatplate_<version>_amd64.deb, heatplate_<version>_arm64.deb: the server and the viewer,
# whose page is built into it) and the Windows archive of the Windows cross build
# (heatplate-<version>-win32.zip: heatplate.exe, heatplate-view.exe, a script that starts
# both, and a README for Windows users). scripts/package.sh builds them.

include(GNUInstallDirs)

if(WIN32)
  # A folder of its own that the user unpacks anywhere: the programs, the script that starts
  # them and the README side by side.
  set(HEATPLATE_INSTALL_BINDIR .)
  install(FILES packaging/README-windows.txt DESTINATION . RENAME README.txt)
  install(PROGRAMS packaging/start-heatplate.cmd DESTINATION .)
else()
  set(HEATPLATE_INSTALL_BINDIR "${CMAKE_INSTALL_BINDIR}")
  install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
endif()

set(CPACK_PACKAGE_NAME heatplate)
set(CPACK_PACKAGE_VENDOR "heatplate developers")
set(CPACK_PACKAGE_CONTACT "heatplate developers <heatplate@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Heated-plate relaxation server and its live browser viewer")
set(CPACK_PACKAGE_DESCRIPTION "heatplate relaxes a 500 x 500 grid with Jacobi steps and streams every step's
frame to one TCP client; heatplate-view reads the frames, serves a web page that shows and
steers the plate, and writes PNG snapshots for scripts.")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "heatplate-${PROJECT_VERSION}-win32")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    # dpkg-shlibdeps reads the libraries' package records, which a cross toolchain's copies
    # of them lack: the C and C++ runtimes the programs link (no other: Boost, CLI11 and stb
    # are header-only) are declared as the native package's shlibdeps finds them.
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
  else()
    # The run-time libraries the programs link (the C and C++ runtimes and, where it was found,
    # the NATS C client; Boost, CLI11 and stb are header-only), found by dpkg-shlibdeps from the
    # binaries themselves.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
