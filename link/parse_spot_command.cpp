#include "link/commands.h"

namespace {

// White space as the C locale's isspace knows it.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One "%03d" conversion. Returns false, leaving `value` alone, when no digit is read.
bool scan_number(const char*& cursor, std::int32_t& value) {
  while (is_blank(*cursor)) ++cursor;
  const char* p = cursor;
  int width = 3;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
    --width;
  }
  if (!is_digit(*p)) return false;
  std::int32_t magnitude = 0;
  for (; width > 0 && is_digit(*p); --width, ++p) magnitude = magnitude * 10 + (*p - '0');
  value = negative ? -magnitude : magnitude;
  cursor = p;
  return true;
}

}  // namespace

int parse_spot_command(const char* text, SpotCommand& spot) {
  if (*text != '$') return 0;
  const char* cursor = text + 1;
  std::int32_t* const fields[] = {&spot.spot_x, &spot.spot_y, &spot.spot_temperature};
  int read = 0;
  for (std::int32_t* field : fields) {
    if (!scan_number(cursor, *field)) break;
    ++read;
  }
  return read;
}
