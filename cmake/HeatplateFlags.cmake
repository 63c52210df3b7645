# Compiler settings shared by every target of the project.
#
# The frames must be the same bytes on every platform, so all code that computes
# temperatures rounds each operation to double: no fused multiply-add, and on 32-bit
# x86 SSE2 arithmetic instead of the x87 unit's 80-bit registers.

add_library(heatplate_flags INTERFACE)
target_compile_options(heatplate_flags INTERFACE -Wall -Wextra -Wpedantic -ffp-contract=off)
# Every header is named from the root of the sources ("grid/grid.h", "wire/wire.h").
target_include_directories(heatplate_flags INTERFACE ${PROJECT_SOURCE_DIR})
# The receiver, the viewer's pool and the test clients run threads.
find_package(Threads REQUIRED)
target_link_libraries(heatplate_flags INTERFACE Threads::Threads)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  target_compile_options(heatplate_flags INTERFACE -msse2 -mfpmath=sse)
endif()

if(WIN32)
  # A self-contained console program: no runtime DLLs beside the .exe.
  target_link_options(heatplate_flags INTERFACE -static -static-libgcc -static-libstdc++)
  # The C99 printf family (two-digit %e exponents) instead of the old system runtime's.
  target_compile_definitions(heatplate_flags INTERFACE __USE_MINGW_ANSI_STDIO=1)
endif()

if(HEATPLATE_SANITIZE)
  string(REPLACE ";" "," _heatplate_sanitizers "${HEATPLATE_SANITIZE}")
  target_compile_options(heatplate_flags INTERFACE
    -fsanitize=${_heatplate_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(heatplate_flags INTERFACE -fsanitize=${_heatplate_sanitizers})
endif()

if(HEATPLATE_BUILD_FUZZ)
  # Coverage feedback from every library the fuzz target reaches, and the sanitizers that
  # turn a fault into a finding. Only the fuzz target itself links libFuzzer.
  target_compile_options(heatplate_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(heatplate_flags INTERFACE -fsanitize=address,undefined)
endif()

# heatplate_avx2_sources(FILE...): files whose functions carry AVX2 by their target
# attribute. 32-bit code has no 32-byte stack alignment to count on, so in a 32-bit build
# such a file assumes and keeps one, and its entry points realign once on the way in
# (AVX2_ENTRY_POINT, grid/avx2_kernels.h); its inner functions then need no realigning
# prologue and keep the frame register for a pointer.
function(heatplate_avx2_sources)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set_source_files_properties(${ARGN} PROPERTIES
      COMPILE_OPTIONS "-mincoming-stack-boundary=5;-mpreferred-stack-boundary=5")
  endif()
endfunction()
