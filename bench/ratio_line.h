#pragma once
// One ratio line of a benchmark report, the form that bench/run.sh and the scripts read:
//   LABEL RATIO  (NUMERATOR_NAME T us / DENOMINATOR_NAME T us)

#include <cstdio>

inline void print_ratio(const char* label, double numerator, const char* numerator_name, double denominator,
                        const char* denominator_name) {
  if (numerator <= 0.0 || denominator <= 0.0) {
    std::printf("%s n/a (not measured)\n", label);
    return;
  }
  std::printf("%s %.3f  (%s %.1f us / %s %.1f us)\n", label, numerator / denominator, numerator_name, numerator,
              denominator_name, denominator);
}
