#pragma once
// A text from a file or a command line as an error message quotes it: short enough for one
// line whatever the text's length (a recording's header may hold kilobytes), and cut, where
// it must be, between two UTF-8 characters, never inside one.

#include <cstddef>
#include <string>
#include <string_view>

namespace viewer {

// What an error quotes of a text, at most: a line's worth beside the message around it.
inline constexpr std::size_t QUOTED_TEXT_MOST = 60;

// `text` whole if it is at most `most` bytes; else as much of it as fits in `most` bytes
// with "..." after it.
std::string excerpt(std::string_view text, std::size_t most = QUOTED_TEXT_MOST);

}  // namespace viewer
