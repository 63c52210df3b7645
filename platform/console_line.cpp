#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "platform/console.h"

// The same on every platform: only use_binary_console differs.

namespace {

// The longest line is the receive line with 100 bytes of text: about 150 bytes.
inline constexpr std::size_t LINE_CAPACITY = 256;

[[gnu::format(printf, 1, 0)]] void write_line(const char* format, std::va_list arguments) {
  char line[LINE_CAPACITY];
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  if (length <= 0) return;
  std::fwrite(line, 1, std::min(static_cast<std::size_t>(length), sizeof line - 1), stdout);
}

}  // namespace

void print_line(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  write_line(format, arguments);
  va_end(arguments);
}

void print_line_now(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  write_line(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}
