#include "link/console_line.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace {
// The longest line is the receive line with 100 bytes of text: about 150 bytes.
inline constexpr std::size_t LINE_CAPACITY = 256;
}  // namespace

void print_line(const char* format, ...) {
  char line[LINE_CAPACITY];
  std::va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length <= 0) return;
  std::fwrite(line, 1, std::min(static_cast<std::size_t>(length), sizeof line - 1), stdout);
}
