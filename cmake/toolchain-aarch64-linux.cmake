# Cross build for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and
# its target libraries under /usr/aarch64-linux-gnu. Test programs run under qemu's
# user-mode emulation, which takes the target's dynamic loader and libraries from there.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(HEATPLATE_AARCH64_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${HEATPLATE_AARCH64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HEATPLATE_AARCH64_TRIPLET}-g++)

# Cached, so that the native tree that tests this one's server finds it too.
set(HEATPLATE_AARCH64_SYSROOT /usr/${HEATPLATE_AARCH64_TRIPLET} CACHE PATH "The target's libraries and loader")
set(CMAKE_FIND_ROOT_PATH ${HEATPLATE_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(HEATPLATE_QEMU_AARCH64 qemu-aarch64)
if(HEATPLATE_QEMU_AARCH64 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${HEATPLATE_QEMU_AARCH64};-L;${HEATPLATE_AARCH64_SYSROOT}")
endif()
