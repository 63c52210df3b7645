#include "link/console_line.h"

#include <cstdarg>
#include <cstdio>

namespace {
// The longest line is the receive line with 100 bytes of text: about 150 bytes.
inline constexpr int LINE_CAPACITY = 256;
}  // namespace

void print_line(const char* format, ...) {
  char line[LINE_CAPACITY];
  std::va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length <= 0) return;
  const std::size_t whole = static_cast<std::size_t>(length) < sizeof line ? static_cast<std::size_t>(length) : sizeof line - 1;
  std::fwrite(line, 1, whole, stdout);
}
