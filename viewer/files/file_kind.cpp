#include "viewer/files/file_kind.h"

#include "platform/device_file.h"

namespace viewer {

namespace {
// As many links in a row as Linux follows before it calls it a loop.
constexpr int MOST_LINKS = 40;
}  // namespace

FileKind kind_of(const std::filesystem::path& path) {
  using type = std::filesystem::file_type;
  if (platform::names_a_device(path)) return {FileKind::device, "a device"};
  std::error_code error;
  switch (std::filesystem::status(path, error).type()) {
    case type::regular: return {FileKind::file, {}};
    case type::directory: return {FileKind::folder, "a folder"};
    case type::character: return {FileKind::device, "a device"};
    case type::fifo: return {FileKind::other, "a FIFO"};
    case type::socket: return {FileKind::other, "a socket"};
    case type::block: return {FileKind::other, "a disk's device"};
    case type::not_found:
    case type::none:  // cannot be looked at: opening it says why
      return {FileKind::nothing, {}};
    default: return {FileKind::other, "not a file"};
  }
}

std::filesystem::path link_followed(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  std::filesystem::path at = path;
  for (int followed = 0; followed <= MOST_LINKS; ++followed) {
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, error)) || error) {
      // Nothing there, or no link: this is where the file goes.
      error.clear();
      return at;
    }
    const std::filesystem::path target = std::filesystem::read_symlink(at, error);
    if (error) return {};
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return {};
}

}  // namespace viewer
