#pragma once
// The portable path: plain C++ that every target builds and every IEEE 754 double machine
// runs with the same bits. It is the path of every architecture without a wider one
// (64-bit ARM among them), and it is compiled everywhere, so the tests hold it to the
// one-cell rules on x86 as well.

#include <cstddef>
#include <cstdint>

void snapshot_and_relax_portable(double* __restrict current, double* __restrict previous);
void encode_cells_portable(const double* __restrict cells, std::uint8_t* __restrict bytes, std::size_t count);
