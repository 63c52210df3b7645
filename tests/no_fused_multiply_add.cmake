# Disassembles the grid library and fails if the compiler fused a multiplication with an
# addition anywhere in it: a fused multiply-add rounds once where the arithmetic rounds
# twice, and the grid would drift from the other platforms' in its last bits. Looks for
# the aarch64 forms (fmadd, fmsub, fnmadd, fnmsub; fmla, fmls on vectors) and the x86
# ones (vfmadd..., vfnmsub..., and the like).
#
#   cmake -DOBJDUMP=... -DLIBRARY=... -P no_fused_multiply_add.cmake
execute_process(COMMAND ${OBJDUMP} --disassemble --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}: ${errors}")
endif()
if(NOT listing MATCHES "\t(fadd|addsd|addpd|vaddpd)[ \t]")
  message(FATAL_ERROR "No double addition found in the listing of ${LIBRARY}: is it the grid library?")
endif()
string(REGEX MATCHALL "[^\n]*\t(v?fn?m(add|sub)[a-z0-9]*|fml[as])[ \t][^\n]*" fused "${listing}")
if(fused)
  list(JOIN fused "\n" fused_lines)
  message(FATAL_ERROR "Fused multiply-add in ${LIBRARY}:\n${fused_lines}")
endif()
message(STATUS "No fused multiply-add in ${LIBRARY}")
