#pragma once
// Bytes as base64 text (RFC 4648, with padding), for tables and series the page reads with atob().

#include <cstdint>
#include <span>
#include <string>

namespace viewer {

std::string to_base64(std::span<const std::uint8_t> bytes);

}  // namespace viewer
