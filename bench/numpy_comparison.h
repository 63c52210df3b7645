#pragma once
// numpy's step of the same field, run by bench/numpy_step.py after the benchmarks: the
// script checks that it gives the same bits as relax_step and times it.

#include <string>

// The script and its interpreter come from the build (HEATPLATE_NUMPY_SCRIPT and
// HEATPLATE_NUMPY_PYTHON) and can be given on the command line.
struct NumpyOptions {
  bool enabled = true;
  std::string script;
  std::string python;
};

// Takes --numpy=off, --numpy_script=PATH and --numpy_python=PATH out of argv; the rest
// stays for Google Benchmark.
NumpyOptions take_numpy_options(int& argc, char** argv);

struct NumpyResult {
  bool identical = false;   // the script ran and found the same bits
  double microseconds = 0;  // its median step, when identical
};

// Steps a field with spots here, hands the grid to the script, which rebuilds the same
// run, and reads its verdict and timing. Prints the script's output.
NumpyResult run_numpy_comparison(const NumpyOptions& options);
