/*
 * Encodes bytes as padded base64, three bytes to four digits, with a shorter last group filled up
 * with '='.
 */
#include "viewer/web/protocol/base64.h"

namespace viewer {

std::string to_base64(std::span<const std::uint8_t> bytes) {
  constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Four characters for each group begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const unsigned group = (unsigned{bytes[at]} << 16) | (unsigned{bytes[at + 1]} << 8) | bytes[at + 2];
    for (const int shift : {18, 12, 6, 0}) text += DIGITS[(group >> shift) & 63];
  }
  const std::size_t left = bytes.size() - at;
  if (left > 0) {
    // Absent bytes count as zero bits: the single byte 0x4D gives "TQ==".
    const unsigned group = (unsigned{bytes[at]} << 16) | (left == 2 ? unsigned{bytes[at + 1]} << 8 : 0U);
    text += DIGITS[(group >> 18) & 63];
    text += DIGITS[(group >> 12) & 63];
    text += left == 2 ? DIGITS[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

}  // namespace viewer
