# Writes the page's files into one C++ source as byte arrays (run in script mode):
#   cmake -DPAGE_DIR=<dir> -DOUTPUT=<file.cpp> -DFILES="index.html;main.js;..." -P embed_page.cmake

set(types_html "text/html; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_svg "image/svg+xml")

set(arrays "")
set(table "")
set(index 0)
foreach(name IN LISTS FILES)
  get_filename_component(extension "${name}" LAST_EXT)
  string(SUBSTRING "${extension}" 1 -1 extension)
  if(NOT DEFINED types_${extension})
    message(FATAL_ERROR "no content type for page file ${name}")
  endif()
  file(READ "${PAGE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "const char file_${index}[] = {${bytes}};\n")
  string(APPEND table "    {\"/${name}\", \"${types_${extension}}\", {file_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated from the page's files by embed_page.cmake; do not edit.
#include \"viewer/web/protocol/page_assets.h\"

#include <array>

namespace viewer {
namespace {
${arrays}
const std::array<PageAsset, ${index}> ASSETS = {{
${table}}};
}  // namespace

const PageAsset* find_page_asset(std::string_view path) {
  if (path == \"/\") path = \"/index.html\";
  for (const PageAsset& asset : ASSETS) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace viewer
")

# Rewritten only when it changes, so an unchanged page rebuilds nothing.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${source}" @ONLY)
