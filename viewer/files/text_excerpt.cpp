#include "viewer/files/text_excerpt.h"

namespace viewer {

namespace {
constexpr std::string_view ELLIPSIS = "...";

// A byte that continues a UTF-8 character (10xxxxxx): no character begins there.
bool continues_a_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::string excerpt(std::string_view text, std::size_t most) {
  if (text.size() <= most) return std::string(text);
  std::size_t cut = most > ELLIPSIS.size() ? most - ELLIPSIS.size() : 0;
  while (cut > 0 && continues_a_character(text[cut])) --cut;
  std::string shown(text.substr(0, cut));
  shown += ELLIPSIS;
  return shown;
}

}  // namespace viewer
