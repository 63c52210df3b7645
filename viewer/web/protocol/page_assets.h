#pragma once
// The page's files, built into the binary so the viewer runs from anywhere.

#include <string_view>

namespace viewer {

struct PageAsset {
  std::string_view path;  // as requested: "/index.html"
  std::string_view content_type;
  std::string_view body;
};

// nullptr when there is no such file.
const PageAsset* find_page_asset(std::string_view path);

}  // namespace viewer
